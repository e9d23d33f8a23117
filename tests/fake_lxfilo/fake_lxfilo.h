/* A scripted stand-in for lxfilo: it records every call (open with its name,
   write with its bytes and time-out, read with the size asked and its
   time-out, purge) and serves replies that the test scripted. Built as a
   shared library with the real one's name, so that libzizire loads it through
   its normal path. Its control entries are plain C, so that nothing of the
   C++ runtime crosses the library boundary. */
#ifndef FAKE_LXFILO_H
#define FAKE_LXFILO_H

#if defined(_WIN32)
#  if defined(FAKE_LXFILO_BUILDING)
#    define FAKE_LXFILO_API __declspec(dllexport)
#  else
#    define FAKE_LXFILO_API __declspec(dllimport)
#  endif
#else
#  define FAKE_LXFILO_API __attribute__((visibility("default")))
#endif

#include "lxfilo_call_kind.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Forgets the script, the recorded calls and every pending byte; opens succeed again. */
FAKE_LXFILO_API void fake_lxfilo_reset(void);
/* The verdict of every later open. */
FAKE_LXFILO_API void fake_lxfilo_set_open_result(int result);
/* When a write whose bytes start with prefix arrives (the oldest unmatched
   expectation first), reply becomes readable, in pieces of pieceSize bytes
   (0: whole). One read never returns more than one piece. */
FAKE_LXFILO_API void fake_lxfilo_reply_to(const unsigned char* prefix, unsigned prefixLength,
                                          const unsigned char* reply, unsigned replyLength,
                                          unsigned pieceSize);
/* Bytes that the printer sends unasked: they arrive right after the next
   purge, so that only a read can take them away. */
FAKE_LXFILO_API void fake_lxfilo_unsolicited(const unsigned char* data, unsigned length);
/* The nth write from now (0 = the next) returns verdict and reports written bytes. */
FAKE_LXFILO_API void fake_lxfilo_fail_write(unsigned nth, int verdict, unsigned written);
/* The nth read from now (0 = the next) fails: verdict 0, nothing received. */
FAKE_LXFILO_API void fake_lxfilo_fail_read(unsigned nth);
/* Recorded calls, oldest first. For open, bytes holds the name; for write,
   the bytes written; for read, the bytes delivered. size is the size passed
   (write, read), timeout the time-out passed, verdict the result returned.
   Returns 0 when index is out of range. */
FAKE_LXFILO_API unsigned fake_lxfilo_call_count(void);
FAKE_LXFILO_API int fake_lxfilo_call(unsigned index, int* kind, unsigned* size, unsigned* timeout,
                                     int* verdict, unsigned char* bytes, unsigned capacity,
                                     unsigned* length);
/* Readable bytes not yet read, and expectations not yet matched. */
FAKE_LXFILO_API unsigned fake_lxfilo_pending_bytes(void);
FAKE_LXFILO_API unsigned fake_lxfilo_pending_replies(void);

#ifdef __cplusplus
}
#endif

#endif
