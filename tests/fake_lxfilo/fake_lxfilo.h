/* A scripted stand-in for lxfilo: it records every call (open with its name,
   write with its bytes and time-out, read with the size asked and its
   time-out, purge) and serves replies that the test scripted, or replays a
   trace that our lxfilo wrote during a real run. A static library that puts
   itself under the library's transport when the program starts, for the
   tests that link the library's internal targets; libzizire itself always
   loads the real lxfilo. Its control entries are plain C, for the C tests. */
#ifndef FAKE_LXFILO_H
#define FAKE_LXFILO_H

#include "lxfilo_call_kind.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Puts the fake under the transport, in place of the loaded lxfilo, and
   forgets the script, the trace being replayed, the recorded calls and every
   pending byte; opens succeed again. Every test starts with it. */
void fake_lxfilo_reset(void);
/* The verdict of every later open. */
void fake_lxfilo_set_open_result(int result);
/* When a write whose bytes start with prefix arrives (the oldest unmatched
   expectation first), reply becomes readable, in pieces of pieceSize bytes
   (0: whole). One read never returns more than one piece. */
void fake_lxfilo_reply_to(const unsigned char* prefix, unsigned prefixLength, const unsigned char* reply,
                          unsigned replyLength, unsigned pieceSize);
/* Bytes that the printer sends unasked: they arrive right after the next
   purge, so that only a read can take them away. */
void fake_lxfilo_unsolicited(const unsigned char* data, unsigned length);
/* The nth write from now (0 = the next) returns verdict and reports written bytes. */
void fake_lxfilo_fail_write(unsigned nth, int verdict, unsigned written);
/* The nth read from now (0 = the next) fails: verdict 0, nothing received. */
void fake_lxfilo_fail_read(unsigned nth);
/* Recorded calls, oldest first. For open, bytes holds the name; for write,
   the bytes written; for read, the bytes delivered. size is the size passed
   (write, read), timeout the time-out passed, verdict the result returned.
   Returns 0 when index is out of range. */
unsigned fake_lxfilo_call_count(void);
int fake_lxfilo_call(unsigned index, int* kind, unsigned* size, unsigned* timeout, int* verdict,
                     unsigned char* bytes, unsigned capacity, unsigned* length);
/* Readable bytes not yet read, and expectations not yet matched. */
unsigned fake_lxfilo_pending_bytes(void);
unsigned fake_lxfilo_pending_replies(void);

/* Replays the trace in text (length bytes, as LXFILO_TRACE wrote it) in
   place of the script: every later call must be the trace's next one, of
   the same kind with the same size and time-out, a write with the same
   bytes (open names are not compared), and returns what the trace recorded,
   a read the bytes it received. The first call that differs fails, as does
   every call after it. Returns 0, with the reason in error (capacity bytes
   at most, with its zero), when text is not a trace; the fake is then left
   as it was. */
int fake_lxfilo_replay(const char* text, unsigned length, char* error, unsigned capacity);
/* The trace's calls that have not come yet. */
unsigned fake_lxfilo_replay_left(void);
/* The first call that differed from the trace, described in message
   (capacity bytes at most, with its zero); returns the description's
   length, 0 while every call has been as traced. */
unsigned fake_lxfilo_replay_mismatch(char* message, unsigned capacity);

#ifdef __cplusplus
}
#endif

#endif
