// Bytes written as hexadecimal text and back, for every suite: "1B 69 53"
// is {0x1B, 0x69, 0x53}.
#ifndef ZIZIRE_TESTS_SUPPORT_HEX_BYTES_H
#define ZIZIRE_TESTS_SUPPORT_HEX_BYTES_H

#include <initializer_list>
#include <string>
#include <vector>

namespace test_support {

using Bytes = std::vector<unsigned char>;

// Pairs of hexadecimal digits, either case; blanks (spaces, tabs, line ends)
// may stand between and inside pairs. Throws std::invalid_argument on any
// other character and on a digit left without its pair, so that a typing
// error in a test's data fails the test instead of changing its bytes.
Bytes Hex(const std::string& text);

// "1B 69 53": upper case, one blank between bytes, none at the ends.
std::string ToHex(const Bytes& bytes);

Bytes Concat(std::initializer_list<Bytes> parts);
Bytes Concat(Bytes first, const Bytes& second);

}  // namespace test_support

#endif
