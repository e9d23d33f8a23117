// The shared hexadecimal helpers and module frames, by the names the packet
// tests use.
#ifndef ZIZIRE_TESTS_PACKETS_TEST_BYTES_H
#define ZIZIRE_TESTS_PACKETS_TEST_BYTES_H

#include "hex_bytes.h"
#include "module_frames.h"
#include "packets/byte_string.h"

using test_support::Concat;
using test_support::Hex;
using test_support::ModuleReply;
using test_support::Prefix;
using test_support::ToHex;

#endif
