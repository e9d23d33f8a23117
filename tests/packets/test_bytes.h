// Helpers shared by the packet tests.
#ifndef ZIZIRE_TESTS_PACKETS_TEST_BYTES_H
#define ZIZIRE_TESTS_PACKETS_TEST_BYTES_H

#include <cstdio>
#include <sstream>
#include <string>

#include "packets/byte_string.h"

// "1B 69 61" -> {0x1B, 0x69, 0x61}.
inline ByteString Hex(const std::string& text) {
    ByteString out;
    std::istringstream in(text);
    std::string pair;
    while (in >> pair) out.push_back(static_cast<unsigned char>(std::stoul(pair, nullptr, 16)));
    return out;
}

inline std::string ToHex(const ByteString& bytes) {
    std::string out;
    char buf[4];
    for (unsigned char b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X ", b);
        out += buf;
    }
    if (!out.empty()) out.pop_back();
    return out;
}

inline ByteString Concat(ByteString a, const ByteString& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

#endif
