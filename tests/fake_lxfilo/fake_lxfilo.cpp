/*
 * Gives the transport four entries that record each call in one shared State and answer it from a
 * script or from a trace. In script mode a write that matches the front expectation moves that
 * expectation's pieces to the readable queue, and reads then drain the queue piece by piece. Once
 * a replay is active the script is not consulted: ReplayStep checks the call against the trace's
 * next one, and the entry answers with what that one recorded. The plain C functions below fill
 * this state before the library runs and read it back afterwards.
 */
#include "fake_lxfilo.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "transcript.h"
#include "transport/lxfilo_seam.h"

namespace {

using test_support::Bytes;
using test_support::Call;

// An empty prefix matches whatever write comes next. An empty reply gives no pieces, yet the
// matching write still uses the expectation up.
struct Expectation {
    Bytes prefix;
    std::deque<Bytes> pieces;
};

struct WriteFault {
    int verdict;
    unsigned written;
};

// A trace being replayed: its calls, the next one to come, and the first
// call that differed from it.
struct Replay {
    // Stays true after a mismatch or the trace's end, so later calls do not fall back to the
    // script.
    bool active = false;
    std::vector<Call> calls;
    // Does not move on a mismatch, so the differing call still counts as left.
    std::size_t next = 0;
    std::string mismatch;
};

struct State {
    int openResult = 1;
    std::deque<Expectation> expectations;
    std::deque<Bytes> readable;                  // pieces, front first
    std::deque<Bytes> unsolicited;               // arrive after the next purge
    // Keys count from the last reset. Entries are not erased after use, since the counter has
    // moved past them.
    std::map<unsigned, WriteFault> writeFaults;  // by write number
    // Only the key's presence counts; the bool is not looked at.
    std::map<unsigned, bool> readFaults;         // by read number
    unsigned writes = 0;
    unsigned reads = 0;
    std::vector<Call> calls;
    Replay replay;
};

State& TheState() {
    // Built on first use, so it is ready even when another file's static initializer calls in
    // early.
    static State state;
    return state;
}

// Five bytes in pieces of 2 become 2, 2 and 1.
std::deque<Bytes> Split(const unsigned char* data, unsigned length, unsigned pieceSize) {
    std::deque<Bytes> pieces;
    // With length 0 as well, the step stays 0, but the loop below is then never entered.
    if (pieceSize == 0) pieceSize = length;
    for (unsigned at = 0; at < length; at += pieceSize) {
        const unsigned n = std::min(pieceSize, length - at);
        pieces.emplace_back(data + at, data + at + n);
    }
    return pieces;
}

void CopyText(const std::string& text, char* out, unsigned capacity) {
    if (out == nullptr || capacity == 0) return;
    // One place is kept for the zero: "trace" with capacity 4 becomes "tra".
    const std::size_t n = std::min<std::size_t>(text.size(), capacity - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// A call without its bytes, for a mismatch: "a write of 3 bytes, time-out 5000 ms".
std::string Describe(const Call& call) {
    const std::string sizes =
        " of " + std::to_string(call.size) + " bytes, time-out " + std::to_string(call.timeout) + " ms";
    switch (call.kind) {
    case FAKE_OPEN:
        return "an open";
    case FAKE_WRITE:
        return "a write" + sizes;
    case FAKE_READ:
        return "a read" + sizes;
    default:
        return "a purge";
    }
}

// The trace's call that the library's call stands for, or null (and the
// mismatch noted) when the library has gone another way.
const Call* ReplayStep(Replay& replay, const Call& actual) {
    // The first difference is kept; later calls fail without overwriting it or being compared.
    if (!replay.mismatch.empty()) return nullptr;
    const std::string number = "call " + std::to_string(replay.next + 1);
    if (replay.next >= replay.calls.size()) {
        replay.mismatch = number + ": " + Describe(actual) + " after the trace's last call";
        return nullptr;
    }
    const Call& expected = replay.calls[replay.next];
    std::string difference;
    if (expected.kind != actual.kind || expected.size != actual.size || expected.timeout != actual.timeout) {
        difference = Describe(actual) + " where the trace has " + Describe(expected);
    } else if (actual.kind == FAKE_WRITE) {
        // The trace holds the bytes that went out: all of them, or the first
        // ones of a write that came up short (the sizes are equal here).
        const auto differs =
            std::mismatch(expected.bytes.begin(), expected.bytes.end(), actual.bytes.begin());
        // Reaching the end means that all traced bytes agree. For a 4-byte write traced with 1
        // byte sent, only that first byte is compared.
        if (differs.first != expected.bytes.end()) {
            const std::size_t at = static_cast<std::size_t>(differs.first - expected.bytes.begin());
            difference = Describe(actual) + " whose byte " + std::to_string(at) + " is " +
                         test_support::ToHex({*differs.second}) + " where the trace has " +
                         test_support::ToHex({*differs.first});
        }
    }
    if (!difference.empty()) {
        // The call number counts from 1, the byte position from 0: with next at 8 the message says
        // "call 9".
        replay.mismatch = number + ": " + difference;
        return nullptr;
    }
    ++replay.next;
    // Points into replay.calls, so it holds only until the replay is replaced or reset; the
    // entries use it at once.
    return &expected;
}

// The four entries libzizire uses.

int FakeOpen(const char* printerName, void* /*block*/) {
    State& s = TheState();
    const std::string name = printerName != nullptr ? printerName : "";
    Call call{FAKE_OPEN, 0, 0, s.openResult, Bytes(name.begin(), name.end())};
    if (s.replay.active) {
        const Call* traced = ReplayStep(s.replay, call);
        call.verdict = traced != nullptr ? traced->verdict : 0;
    }
    s.calls.push_back(call);
    return call.verdict;
}

int FakeWrite(const void* data, unsigned size, unsigned* written, unsigned timeoutMs) {
    State& s = TheState();
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Taken before the increment, so the first write is number 0. Replayed writes are counted too.
    const unsigned number = s.writes++;
    // Records all the bytes passed in, even when a fault or the trace reports fewer as written.
    Call call{FAKE_WRITE, size, timeoutMs, 1, Bytes(bytes, bytes + size)};
    unsigned sent = size;
    if (s.replay.active) {
        const Call* traced = ReplayStep(s.replay, call);
        call.verdict = traced != nullptr ? traced->verdict : 0;
        sent = traced != nullptr ? static_cast<unsigned>(traced->bytes.size()) : 0;
    } else {
        auto fault = s.writeFaults.find(number);
        if (fault != s.writeFaults.end()) {
            call.verdict = fault->second.verdict;
            sent = std::min(fault->second.written, size);
        }
        // A write with verdict 0 leaves the expectation waiting for a later one. A short write
        // with another verdict still triggers its reply, matched on the full bytes.
        if (call.verdict != 0 && !s.expectations.empty()) {
            const Expectation& e = s.expectations.front();
            // Only the front expectation is tried, so one that does not match holds back those
            // behind it. The size test comes first because std::equal reads prefix.size() bytes
            // from the data.
            if (e.prefix.size() <= size && std::equal(e.prefix.begin(), e.prefix.end(), bytes)) {
                for (const Bytes& piece : e.pieces) s.readable.push_back(piece);
                s.expectations.pop_front();
            }
        }
    }
    s.calls.push_back(std::move(call));
    if (written != nullptr) *written = sent;
    // call has been moved from, so the verdict is read from the recorded copy.
    return s.calls.back().verdict;
}

int FakeRead(void* buffer, unsigned size, unsigned* received, unsigned timeoutMs) {
    State& s = TheState();
    const unsigned number = s.reads++;
    // These defaults are the failed read: they stand on a fault, an empty queue, a size of 0 or a
    // replay mismatch.
    Call call{FAKE_READ, size, timeoutMs, 0, Bytes()};
    if (s.replay.active) {
        if (const Call* traced = ReplayStep(s.replay, call)) {
            call.bytes = traced->bytes;  // never more than size: the size is the trace's
            call.verdict = traced->verdict;
        }
    } else if (s.readFaults.count(number) == 0 && !s.readable.empty() && size > 0) {
        Bytes& piece = s.readable.front();
        // A 5-byte piece read with size 3 gives 3 bytes, then 2, even if another piece waits
        // behind it.
        const unsigned n = std::min<unsigned>(size, static_cast<unsigned>(piece.size()));
        call.bytes.assign(piece.begin(), piece.begin() + n);
        piece.erase(piece.begin(), piece.begin() + n);
        if (piece.empty()) s.readable.pop_front();
        call.verdict = 1;
    }
    // On a read that delivers nothing the caller's buffer stays untouched.
    if (!call.bytes.empty()) std::memcpy(buffer, call.bytes.data(), call.bytes.size());
    if (received != nullptr) *received = static_cast<unsigned>(call.bytes.size());
    s.calls.push_back(std::move(call));
    return s.calls.back().verdict;
}

int FakePurge() {
    State& s = TheState();
    const Call call{FAKE_PURGE, 0, 0, 1, Bytes()};
    if (s.replay.active) {
        ReplayStep(s.replay, call);
    } else {
        // Cleared before the unsolicited pieces move in; the other way round they would be
        // discarded too.
        s.readable.clear();
        for (Bytes& piece : s.unsolicited) s.readable.push_back(std::move(piece));
        s.unsolicited.clear();
    }
    s.calls.push_back(call);
    return 1;
}

const platform::LxfiloEntries kFakeEntries{FakeOpen, FakeWrite, FakeRead, FakePurge};

// Under the transport from the program's start, so that a test that opens a
// device before its first reset reaches the fake and never a printer.
struct InstallAtStart {
    // Runs after kFakeEntries is initialized, because that is defined earlier in the same file.
    InstallAtStart() { transport::InstallLxfilo(&kFakeEntries); }
} g_installAtStart;

}  // namespace

extern "C" {

void fake_lxfilo_reset(void) {
    // Also sets the write and read counters back to 0, so fault numbers start afresh.
    TheState() = State();
    transport::InstallLxfilo(&kFakeEntries);
}

void fake_lxfilo_set_open_result(int result) { TheState().openResult = result; }

void fake_lxfilo_reply_to(const unsigned char* prefix, unsigned prefixLength, const unsigned char* reply,
                          unsigned replyLength, unsigned pieceSize) {
    Expectation e;
    e.prefix.assign(prefix, prefix + prefixLength);
    e.pieces = Split(reply, replyLength, pieceSize);
    TheState().expectations.push_back(std::move(e));
}

void fake_lxfilo_unsolicited(const unsigned char* data, unsigned length) {
    // Each call adds a piece of its own, so two calls need at least two reads.
    TheState().unsolicited.emplace_back(data, data + length);
}

void fake_lxfilo_fail_write(unsigned nth, int verdict, unsigned written) {
    State& s = TheState();
    // After 3 writes, nth 0 gives key 3, the number the next write will take.
    s.writeFaults[s.writes + nth] = WriteFault{verdict, written};
}

void fake_lxfilo_fail_read(unsigned nth) {
    State& s = TheState();
    s.readFaults[s.reads + nth] = true;
}

unsigned fake_lxfilo_call_count(void) { return static_cast<unsigned>(TheState().calls.size()); }

int fake_lxfilo_call(unsigned index, int* kind, unsigned* size, unsigned* timeout, int* verdict,
                     unsigned char* bytes, unsigned capacity, unsigned* length) {
    const State& s = TheState();
    if (index >= s.calls.size()) return 0;
    const Call& c = s.calls[index];
    if (kind) *kind = c.kind;
    if (size) *size = c.size;
    if (timeout) *timeout = c.timeout;
    if (verdict) *verdict = c.verdict;
    // The full length, even when fewer bytes are copied, so a caller can ask with null bytes first
    // and then size its buffer.
    if (length) *length = static_cast<unsigned>(c.bytes.size());
    if (bytes && capacity > 0 && !c.bytes.empty()) {
        std::memcpy(bytes, c.bytes.data(), std::min<std::size_t>(capacity, c.bytes.size()));
    }
    return 1;
}

unsigned fake_lxfilo_pending_bytes(void) {
    unsigned total = 0;
    // Replies whose write has not come, and unsolicited bytes before their purge, are not counted.
    for (const Bytes& piece : TheState().readable) total += static_cast<unsigned>(piece.size());
    return total;
}

unsigned fake_lxfilo_pending_replies(void) { return static_cast<unsigned>(TheState().expectations.size()); }

int fake_lxfilo_replay(const char* text, unsigned length, char* error, unsigned capacity) {
    std::vector<Call> calls;
    std::string problem;
    // Parses into a local vector, so a refused text leaves the state alone.
    if (text == nullptr || !test_support::ParseTrace(std::string(text, length), calls, problem)) {
        CopyText(text == nullptr ? "no trace" : problem, error, capacity);
        return 0;
    }
    Replay& replay = TheState().replay;
    // Restarts the trace at its first call; the script, counters and recorded calls stay.
    replay = Replay();
    replay.active = true;
    replay.calls = std::move(calls);
    return 1;
}

unsigned fake_lxfilo_replay_left(void) {
    const Replay& replay = TheState().replay;
    // In a trace of 28 calls that differs at call 9, next is 8 and 20 are left. Without a replay
    // the result is 0.
    return static_cast<unsigned>(replay.calls.size() - replay.next);
}

unsigned fake_lxfilo_replay_mismatch(char* message, unsigned capacity) {
    const std::string& mismatch = TheState().replay.mismatch;
    CopyText(mismatch, message, capacity);
    // The untruncated length: a first call with a null message tells how large a buffer to bring,
    // plus one for the zero.
    return static_cast<unsigned>(mismatch.size());
}

}  // extern "C"
