// Helpers of the simulator's tests: bytes from hexadecimal text, commands as
// the host sends them (written here from the wire layout, independent of the
// library), temporary folders.
#ifndef ZIZIRE_SIM_TEST_UTIL_H
#define ZIZIRE_SIM_TEST_UTIL_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "zizire_sim/options.h"

namespace simtest {

using zizire_sim::Bytes;
using zizire_sim::Uid;

inline Bytes Hex(const std::string& text) {
    Bytes out;
    unsigned value = 0;
    int digits = 0;
    for (char c : text) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        if (d < 0) continue;
        value = value * 16 + static_cast<unsigned>(d);
        if (++digits == 2) {
            out.push_back(static_cast<std::uint8_t>(value));
            value = 0;
            digits = 0;
        }
    }
    return out;
}

inline std::string ToHex(const Bytes& bytes) {
    std::string text;
    char hex[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += hex;
    }
    return text;
}

inline Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes Prefix(char letter) { return {0x1B, 0x69, 0x61, static_cast<std::uint8_t>(letter), 0x00}; }

// prefix, 0x02, LEN, body, check byte (XOR of LEN and the body).
inline Bytes Frame(char letter, const Bytes& body) {
    Bytes out = Prefix(letter);
    out.push_back(0x02);
    out.push_back(static_cast<std::uint8_t>(body.size() + 1));
    std::uint8_t check = out.back();
    for (std::uint8_t b : body) {
        out.push_back(b);
        check ^= b;
    }
    out.push_back(check);
    return out;
}

// The reply of the module: prefix echo, 0x02, LEN, status, data, check byte.
inline Bytes ModuleReply(char letter, std::uint8_t status, const Bytes& data = {}) {
    Bytes out = Prefix(letter);
    out.push_back(0x02);
    out.push_back(static_cast<std::uint8_t>(data.size() + 2));
    out.push_back(status);
    out.insert(out.end(), data.begin(), data.end());
    std::uint8_t check = 0;
    for (size_t i = 6; i < out.size(); ++i) check ^= out[i];
    out.push_back(check);
    return out;
}

inline Bytes Wire(const Uid& uid) { return Bytes(uid.rbegin(), uid.rend()); }

inline Uid MakeUid(const std::string& text) {
    Uid uid{};
    zizire_sim::UidFromText(text, uid);
    return uid;
}

// Addressed bodies: command, addressing byte, 0x18, the arguments before the
// UID, the UID last byte first, the arguments after it.
inline Bytes Addressed(std::uint8_t command, const Bytes& before, const Uid& uid, const Bytes& after = {}) {
    const std::uint8_t addressing = command == 0x31 || command == 0x32 ? 0x90 : 0x80;
    Bytes body{command, addressing, 0x18};
    body = Cat(body, before);
    body = Cat(body, Wire(uid));
    return Cat(body, after);
}

inline Bytes Unaddressed(std::uint8_t command, const Bytes& args) {
    const std::uint8_t addressing = command == 0x31 || command == 0x32 ? 0x30 : 0x20;
    return Cat({command, addressing}, args);
}

inline Bytes Mask(std::uint32_t mask) {
    return {static_cast<std::uint8_t>(mask >> 24), static_cast<std::uint8_t>(mask >> 16),
            static_cast<std::uint8_t>(mask >> 8), static_cast<std::uint8_t>(mask)};
}

const Bytes kStatusRequest{0x1B, 0x69, 0x53};

class TempDir {
public:
    TempDir() {
        std::random_device random;
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        m_path = std::filesystem::temp_directory_path() /
                 ("zizire-sim-test-" + std::to_string(random()) + "-" + std::to_string(stamp % 1000000));
        std::filesystem::create_directories(m_path);
    }
    ~TempDir() {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

}  // namespace simtest

#endif
