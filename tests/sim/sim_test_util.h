// Helpers of the simulator's tests: commands as the host sends them (written
// here from the wire layout, independent of the library), and the shared
// hexadecimal helpers and temporary folders by the names these tests use.
#ifndef ZIZIRE_SIM_TEST_UTIL_H
#define ZIZIRE_SIM_TEST_UTIL_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "hex_bytes.h"
#include "module_frames.h"
#include "temp_dir.h"
#include "zizire_sim/options.h"

namespace simtest {

using zizire_sim::Bytes;
using zizire_sim::Uid;

using test_support::Hex;
using test_support::TempDir;
using test_support::ToHex;

inline Bytes Cat(Bytes a, const Bytes& b) { return test_support::Concat(std::move(a), b); }

using test_support::Frame;
using test_support::ModuleReply;
using test_support::Prefix;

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

}  // namespace simtest

#endif
