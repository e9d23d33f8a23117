/* lxfilo: the byte channel to the printer that libzizire loads at run time.
   Four C entries (exported by ordinals 3 to 6 on Windows). The printer name
   says where the printer is:
     sim:[key=value,...]    a simulated printer inside this process
     unix:PATH              a unix socket (zizire-printer-sim --unix), not on Windows
     tcp:[HOST:]PORT        a TCP port, 127.0.0.1 by default ([::1]:PORT for IPv6)
     /PATH or dev:PATH      a printer's character device such as /dev/usb/lp0, not on Windows
     MODEL                  (no ':', no leading '/') the USB printer whose IEEE 1284 device ID
                            has that model (MDL), matched without regard to case, not on Windows
   LXFILO_TRACE=1 (or stderr) traces every call to standard error; any other
   value is a file that the trace is appended to. LXFILO_SYSFS_USBMISC and
   LXFILO_DEV_USB replace /sys/class/usbmisc and /dev/usb, where models are
   looked up and their device nodes opened. */
#ifndef LXFILO_H
#define LXFILO_H

#if defined(_WIN32)
#  define LXFILO_CALL __stdcall
#  if defined(LXFILO_BUILDING)
#    define LXFILO_API __declspec(dllexport)
#  else
#    define LXFILO_API __declspec(dllimport)
#  endif
#else
#  define LXFILO_CALL
#  define LXFILO_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the printer; non-zero when it can be used. Replaces the connection
   of an earlier open. block (20 bytes of the caller's) is not used. */
LXFILO_API int LXFILO_CALL lxfilo_ordinal_3(const char* printerName, void* block);
/* Sends size bytes within timeoutMs; *written is the count sent. Zero only
   when no connection is open or it is gone. */
LXFILO_API int LXFILO_CALL lxfilo_ordinal_4(const void* data, unsigned size, unsigned* written,
                                            unsigned timeoutMs);
/* Returns as soon as size bytes have arrived, or when timeoutMs has passed
   with what has arrived (0 returns at once with what is there); *received is
   the count. Zero when nothing arrived. */
LXFILO_API int LXFILO_CALL lxfilo_ordinal_5(void* buffer, unsigned size, unsigned* received,
                                            unsigned timeoutMs);
/* Discards what has arrived unread. */
LXFILO_API int LXFILO_CALL lxfilo_ordinal_6(void);

#ifdef __cplusplus
}
#endif

#endif
