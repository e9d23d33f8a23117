/* lxfilo: the byte channel to the printer that libzizire loads at run time.
   Four C entries (exported by ordinals 3 to 6 on Windows), and two more that
   only the tools use, exported by name (on Windows with the ordinals 7 and 8):
   why the last open failed, and the USB printers found. Another lxfilo may
   have only the four, so a caller looks these two up by name and does without
   them when they are missing. The printer name says where the printer is:
     sim:[key=value,...]    a simulated printer inside this process
     unix:PATH              a unix socket (zizire-printer-sim --unix), not on Windows
     tcp:[HOST:]PORT        a TCP port, 127.0.0.1 by default ([::1]:PORT for IPv6)
     /PATH or dev:PATH      a printer's character device such as /dev/usb/lp0; on Windows
                            dev:\\?\usb#... , a USB printer's device interface
     MODEL                  (no ':', no leading '/') the USB printer whose IEEE 1284 device ID
                            has that model (MDL), matched without regard to case
   LXFILO_TRACE=1 (or stderr) traces every call to standard error; any other
   value is a file that the trace is appended to. LXFILO_SYSFS_USBMISC and
   LXFILO_DEV_USB replace /sys/class/usbmisc and /dev/usb, where models are
   looked up and their device nodes opened; on Windows LXFILO_USBPRINT_TABLE
   names a file that replaces the system's list of USB printer interfaces
   (a path, a tab and the device ID, one a line). */
#ifndef LXFILO_H
#define LXFILO_H

#if defined(_WIN32)
#define LXFILO_CALL __stdcall
#if defined(LXFILO_BUILDING)
#define LXFILO_API __declspec(dllexport)
#else
#define LXFILO_API __declspec(dllimport)
#endif
#else
#define LXFILO_CALL
#define LXFILO_API __attribute__((visibility("default")))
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

/* The kinds of failure of an open. */
enum {
    LXFILO_OPEN_OK = 0,            /* the last open succeeded (or none was made) */
    LXFILO_OPEN_BAD_NAME = 1,      /* a name that names nothing this lxfilo reaches */
    LXFILO_OPEN_NO_DEVICE = 2,     /* no such device node or socket */
    LXFILO_OPEN_PERMISSION = 3,    /* the device node exists; this user may not open it */
    LXFILO_OPEN_NO_MODEL = 4,      /* no USB printer of that model */
    LXFILO_OPEN_NOT_A_DEVICE = 5,  /* a regular file, a folder or a block device, not a printer's node */
    LXFILO_OPEN_BUSY = 6,          /* another program holds the printer */
    LXFILO_OPEN_REFUSED = 7,       /* nobody accepts connections there */
    LXFILO_OPEN_TIMED_OUT = 8,     /* the connection was not accepted in time */
    LXFILO_OPEN_BAD_OPTION = 9,    /* an unknown option of the simulated printer */
    LXFILO_OPEN_BAD_VALUE = 10,    /* a simulator option's value: malformed or out of range */
    LXFILO_OPEN_CANNOT_WRITE = 11, /* the simulated printer's output folder cannot be written */
    LXFILO_OPEN_OTHER = 12         /* any other failure of the system */
};

/* The kind of failure of the last open (LXFILO_OPEN_OK after one that
   succeeded); its reason in words goes into text as a zero-terminated
   string, cut to size bytes (nothing is written when text is null or size
   is 0). */
LXFILO_API int LXFILO_CALL lxfilo_open_failure(char* text, unsigned size);
#define LXFILO_OPEN_FAILURE_ENTRY "lxfilo_open_failure"
typedef int(LXFILO_CALL* lxfilo_open_failure_fn)(char* text, unsigned size);

/* The USB printers found, one a line: the device node, the model of its
   IEEE 1284 device ID (empty when it has none) and "yes" when this user may
   open the node, else why not, separated by tabs. Written into text as
   lxfilo_open_failure writes; returns the length of the whole list, so that
   a caller whose buffer was too small can ask again. On Windows the node is
   the printer's device interface path, opened as dev:PATH. */
LXFILO_API unsigned LXFILO_CALL lxfilo_usb_printers(char* text, unsigned size);
#define LXFILO_USB_PRINTERS_ENTRY "lxfilo_usb_printers"
typedef unsigned(LXFILO_CALL* lxfilo_usb_printers_fn)(char* text, unsigned size);

#ifdef __cplusplus
}
#endif

#endif
