// What the parts of the simulated printer share: the status bytes of its
// replies and the texts its log decodes commands into. Private to sim/.
#ifndef ZIZIRE_SIM_PRINTER_WIRE_H
#define ZIZIRE_SIM_PRINTER_WIRE_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace zizire_sim {
namespace wire {

constexpr std::uint8_t kEsc = 0x1B;

// Module statuses the printer answers by itself.
constexpr std::uint8_t kOk = 0x00;
constexpr std::uint8_t kWriteError = 0x71;
constexpr std::uint8_t kNotFound = 0x72;
constexpr std::uint8_t kUnknownCommand = 0x79;
constexpr std::uint8_t kAddressError = 0x7A;
constexpr std::uint8_t kFormatError = 0x14;
constexpr std::uint8_t kFrameError = 0x18;
constexpr std::uint8_t kNoTag = 0x61;
constexpr std::uint8_t kMultiTag = 0x62;

// Status types and phases of the 32-byte status reply.
constexpr std::uint8_t kStatusReply = 0;
constexpr std::uint8_t kStatusPrinted = 1;
constexpr std::uint8_t kStatusError = 2;
constexpr std::uint8_t kStatusPhase = 6;

inline std::string Hex(unsigned value, int digits = 2) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// Block numbers of a mask as ranges: "0-3,5", or "none".
inline std::string Blocks(std::uint32_t mask) {
    std::string text;
    for (int b = 0; b < 32;) {
        if (!(mask & (1u << b))) {
            ++b;
            continue;
        }
        int e = b;
        while (e + 1 < 32 && (mask & (1u << (e + 1)))) ++e;
        if (!text.empty()) text += ",";
        text += std::to_string(b);
        if (e != b) text += "-" + std::to_string(e);
        b = e + 1;
    }
    return text.empty() ? "none" : text;
}

inline int PopCount(std::uint32_t mask) {
    int n = 0;
    for (; mask != 0; mask &= mask - 1) ++n;
    return n;
}

inline std::uint32_t Be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace wire
}  // namespace zizire_sim

#endif
