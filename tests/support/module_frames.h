// The RFID module's frames as they travel, written here from the wire
// layout and independent of the library: what the host sends to the module
// and what the module answers. Every frame starts with a prefix of five
// bytes whose fourth is the command letter ('A' in reader mode).
#ifndef ZIZIRE_TESTS_SUPPORT_MODULE_FRAMES_H
#define ZIZIRE_TESTS_SUPPORT_MODULE_FRAMES_H

#include "hex_bytes.h"

namespace test_support {

// 1B 69 61 <letter> 00.
Bytes Prefix(char letter);

// A command: the prefix, 0x02, LEN (the body's size + 1), the body, and the
// check byte, the XOR of LEN and the body.
Bytes Frame(char letter, const Bytes& body);

// A reply: the prefix, 0x02, LEN (the data's size + 2), the status, the
// data, and the check byte, the XOR of LEN, the status and the data.
Bytes ModuleReply(char letter, unsigned char status, const Bytes& data = {});

}  // namespace test_support

#endif
