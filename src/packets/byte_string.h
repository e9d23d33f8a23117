// A counted sequence of 8-bit values that may hold zero bytes: every command
// block and every reply travels as one.
#ifndef ZIZIRE_BYTE_STRING_H
#define ZIZIRE_BYTE_STRING_H

#include <vector>

using ByteString = std::vector<unsigned char>;

#endif
