#include "module_frames.h"

namespace test_support {
namespace {

// Prefix, 0x02, then LEN and the rest, closed by their XOR.
Bytes Framed(char letter, const Bytes& afterStart) {
    Bytes out = Prefix(letter);
    out.push_back(0x02);
    unsigned char check = 0;
    for (unsigned char b : afterStart) {
        out.push_back(b);
        check ^= b;
    }
    out.push_back(check);
    return out;
}

}  // namespace

Bytes Prefix(char letter) { return {0x1B, 0x69, 0x61, static_cast<unsigned char>(letter), 0x00}; }

Bytes Frame(char letter, const Bytes& body) {
    return Framed(letter, Concat({static_cast<unsigned char>(body.size() + 1)}, body));
}

Bytes ModuleReply(char letter, unsigned char status, const Bytes& data) {
    return Framed(letter, Concat({static_cast<unsigned char>(data.size() + 2), status}, data));
}

}  // namespace test_support
