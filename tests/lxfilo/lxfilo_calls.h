// lxfilo's entries as the tests call them: open by name, write and read
// with the verdict, the count and, for a read, the time it took; why the
// last open failed.
#ifndef ZIZIRE_LXFILO_LXFILO_CALLS_H
#define ZIZIRE_LXFILO_LXFILO_CALLS_H

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "lxfilo.h"
#include "sim_test_util.h"

namespace simtest {

using Clock = std::chrono::steady_clock;

inline unsigned char g_block[20];

inline int Open(const char* name) { return lxfilo_ordinal_3(name, g_block); }
inline int Open(const std::string& name) { return Open(name.c_str()); }

inline bool Write(const Bytes& bytes, unsigned* written = nullptr, unsigned timeoutMs = 5000) {
    unsigned count = 0;
    const int verdict =
        lxfilo_ordinal_4(bytes.data(), static_cast<unsigned>(bytes.size()), &count, timeoutMs);
    if (written != nullptr) *written = count;
    return verdict != 0;
}

inline double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct ReadResult {
    int verdict;
    Bytes bytes;
    double elapsedMs;
};

inline ReadResult Read(unsigned size, unsigned timeoutMs) {
    Bytes buffer(size);
    unsigned received = 777;
    const auto start = Clock::now();
    const int verdict = lxfilo_ordinal_5(buffer.data(), size, &received, timeoutMs);
    const double elapsed = MsSince(start);
    EXPECT_LE(received, size);
    buffer.resize(std::min(received, size));
    return {verdict, buffer, elapsed};
}

// The kind and reason of the last open, as the tools ask for them; size is
// the buffer that the reason is copied into.
struct OpenFailure {
    int kind;
    std::string text;
};
inline OpenFailure LastOpenFailure(unsigned size = 1024) {
    std::string text(size, '\x7F');
    const int kind = lxfilo_open_failure(&text[0], size);
    const size_t end = text.find('\0');
    EXPECT_NE(end, std::string::npos) << "no terminating zero";
    text.resize(end == std::string::npos ? 0 : end);
    return {kind, text};
}

}  // namespace simtest

#endif
