// Calls to lxfilo as values, and transcripts of them: what the scripted fake
// recorded, or what our lxfilo's trace (LXFILO_TRACE) wrote during a real
// run, so that a run on a printer can be replayed as a test.
#ifndef ZIZIRE_TESTS_SUPPORT_TRANSCRIPT_H
#define ZIZIRE_TESTS_SUPPORT_TRANSCRIPT_H

#include <string>
#include <vector>

#include "hex_bytes.h"
#include "lxfilo_call_kind.h"

namespace test_support {

// One call. For an open, bytes holds the printer name; for a write, the
// bytes passed (a trace has only those that were sent); for a read, the
// bytes delivered. size is the size passed to a write or read, timeout the
// time-out passed, verdict what the entry returned.
struct Call {
    int kind = 0;
    unsigned size = 0;
    unsigned timeout = 0;
    int verdict = 0;
    Bytes bytes;
};

// One call as a line: "open QD-test", "W 5000 1B 40",
// "R 32/1000 -> 80 20 ...", "purge".
std::string Line(const Call& call);
// The lines of every call, each ended by a line feed, for failure messages.
std::string Transcript(const std::vector<Call>& calls);
// The calls' shape on one line, without their bytes, so that a test states a
// whole exchange at once: "P" (purge), "R<size>/<timeout>",
// "W<size>/<timeout>" and "open", separated by blanks.
std::string Shape(const std::vector<Call>& calls);

// The calls of a trace that our lxfilo wrote. Each of its lines is
//   lxfilo HH:MM:SS.micros open "NAME" -> V[ (reason)]      (or open (null) -> 0)
//   lxfilo HH:MM:SS.micros > write N bytes, time-out T ms -> V, K written[ (note)][: XX ...]
//   lxfilo HH:MM:SS.micros < read N bytes, time-out T ms -> V, K received[ (note)][: XX ...]
//   lxfilo HH:MM:SS.micros purge -> N bytes discarded
// with the K bytes sent or received in hexadecimal; a note says what became
// of the connection ("no connection", "gone: ..."). Lines that do not begin
// with "lxfilo " (comments, other output on the same stream) are passed
// over. False, with the line's number and what is wrong with it in error,
// when a line that begins so is not one of these.
bool ParseTrace(const std::string& text, std::vector<Call>& calls, std::string& error);

}  // namespace test_support

#endif
