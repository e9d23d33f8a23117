#include "fake_lxfilo.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "transcript.h"

#if defined(_WIN32)
#  define LXFILO_CALL __stdcall
#else
#  define LXFILO_CALL
#endif

namespace {

using test_support::Bytes;
using test_support::Call;

struct Expectation {
    Bytes prefix;
    std::deque<Bytes> pieces;
};

struct WriteFault {
    int verdict;
    unsigned written;
};

struct State {
    int openResult = 1;
    std::deque<Expectation> expectations;
    std::deque<Bytes> readable;      // pieces, front first
    std::deque<Bytes> unsolicited;   // arrive after the next purge
    std::map<unsigned, WriteFault> writeFaults;  // by write number
    std::map<unsigned, bool> readFaults;         // by read number
    unsigned writes = 0;
    unsigned reads = 0;
    std::vector<Call> calls;
};

State& TheState() {
    static State state;
    return state;
}

std::deque<Bytes> Split(const unsigned char* data, unsigned length, unsigned pieceSize) {
    std::deque<Bytes> pieces;
    if (pieceSize == 0) pieceSize = length;
    for (unsigned at = 0; at < length; at += pieceSize) {
        const unsigned n = std::min(pieceSize, length - at);
        pieces.emplace_back(data + at, data + at + n);
    }
    return pieces;
}

}  // namespace

extern "C" {

FAKE_LXFILO_API void fake_lxfilo_reset(void) { TheState() = State(); }

FAKE_LXFILO_API void fake_lxfilo_set_open_result(int result) { TheState().openResult = result; }

FAKE_LXFILO_API void fake_lxfilo_reply_to(const unsigned char* prefix, unsigned prefixLength,
                                          const unsigned char* reply, unsigned replyLength,
                                          unsigned pieceSize) {
    Expectation e;
    e.prefix.assign(prefix, prefix + prefixLength);
    e.pieces = Split(reply, replyLength, pieceSize);
    TheState().expectations.push_back(std::move(e));
}

FAKE_LXFILO_API void fake_lxfilo_unsolicited(const unsigned char* data, unsigned length) {
    TheState().unsolicited.emplace_back(data, data + length);
}

FAKE_LXFILO_API void fake_lxfilo_fail_write(unsigned nth, int verdict, unsigned written) {
    State& s = TheState();
    s.writeFaults[s.writes + nth] = WriteFault{verdict, written};
}

FAKE_LXFILO_API void fake_lxfilo_fail_read(unsigned nth) {
    State& s = TheState();
    s.readFaults[s.reads + nth] = true;
}

FAKE_LXFILO_API unsigned fake_lxfilo_call_count(void) {
    return static_cast<unsigned>(TheState().calls.size());
}

FAKE_LXFILO_API int fake_lxfilo_call(unsigned index, int* kind, unsigned* size, unsigned* timeout,
                                     int* verdict, unsigned char* bytes, unsigned capacity,
                                     unsigned* length) {
    const State& s = TheState();
    if (index >= s.calls.size()) return 0;
    const Call& c = s.calls[index];
    if (kind) *kind = c.kind;
    if (size) *size = c.size;
    if (timeout) *timeout = c.timeout;
    if (verdict) *verdict = c.verdict;
    if (length) *length = static_cast<unsigned>(c.bytes.size());
    if (bytes && capacity > 0 && !c.bytes.empty()) {
        std::memcpy(bytes, c.bytes.data(), std::min<std::size_t>(capacity, c.bytes.size()));
    }
    return 1;
}

FAKE_LXFILO_API unsigned fake_lxfilo_pending_bytes(void) {
    unsigned total = 0;
    for (const Bytes& piece : TheState().readable) total += static_cast<unsigned>(piece.size());
    return total;
}

FAKE_LXFILO_API unsigned fake_lxfilo_pending_replies(void) {
    return static_cast<unsigned>(TheState().expectations.size());
}

// The four entries libzizire uses.

FAKE_LXFILO_API int LXFILO_CALL lxfilo_ordinal_3(const char* printerName, void* /*block*/) {
    State& s = TheState();
    const std::string name = printerName != nullptr ? printerName : "";
    s.calls.push_back(Call{FAKE_OPEN, 0, 0, s.openResult, Bytes(name.begin(), name.end())});
    return s.openResult;
}

FAKE_LXFILO_API int LXFILO_CALL lxfilo_ordinal_4(const void* data, unsigned size, unsigned* written,
                                                 unsigned timeoutMs) {
    State& s = TheState();
    const auto* bytes = static_cast<const unsigned char*>(data);
    const unsigned number = s.writes++;
    int verdict = 1;
    unsigned sent = size;
    auto fault = s.writeFaults.find(number);
    if (fault != s.writeFaults.end()) {
        verdict = fault->second.verdict;
        sent = std::min(fault->second.written, size);
    }
    s.calls.push_back(Call{FAKE_WRITE, size, timeoutMs, verdict, Bytes(bytes, bytes + size)});
    if (written != nullptr) *written = sent;
    if (verdict != 0 && !s.expectations.empty()) {
        const Expectation& e = s.expectations.front();
        if (e.prefix.size() <= size && std::equal(e.prefix.begin(), e.prefix.end(), bytes)) {
            for (const Bytes& piece : e.pieces) s.readable.push_back(piece);
            s.expectations.pop_front();
        }
    }
    return verdict;
}

FAKE_LXFILO_API int LXFILO_CALL lxfilo_ordinal_5(void* buffer, unsigned size, unsigned* received,
                                                 unsigned timeoutMs) {
    State& s = TheState();
    const unsigned number = s.reads++;
    Bytes delivered;
    int verdict = 0;
    if (s.readFaults.count(number) == 0 && !s.readable.empty() && size > 0) {
        Bytes& piece = s.readable.front();
        const unsigned n = std::min<unsigned>(size, static_cast<unsigned>(piece.size()));
        delivered.assign(piece.begin(), piece.begin() + n);
        piece.erase(piece.begin(), piece.begin() + n);
        if (piece.empty()) s.readable.pop_front();
        std::memcpy(buffer, delivered.data(), n);
        verdict = 1;
    }
    if (received != nullptr) *received = static_cast<unsigned>(delivered.size());
    s.calls.push_back(Call{FAKE_READ, size, timeoutMs, verdict, delivered});
    return verdict;
}

FAKE_LXFILO_API int LXFILO_CALL lxfilo_ordinal_6(void) {
    State& s = TheState();
    s.readable.clear();
    for (Bytes& piece : s.unsolicited) s.readable.push_back(std::move(piece));
    s.unsolicited.clear();
    s.calls.push_back(Call{FAKE_PURGE, 0, 0, 1, Bytes()});
    return 1;
}

}  // extern "C"
