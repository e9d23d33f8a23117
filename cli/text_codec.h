// Text between the tool's UTF-8 and the library's wide strings (UTF-16 on
// Windows, UTF-32 elsewhere), and the hexadecimal forms of bytes.
#ifndef ZIZIRE_CLI_TEXT_CODEC_H
#define ZIZIRE_CLI_TEXT_CODEC_H

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

using Bytes = std::vector<std::uint8_t>;

// Malformed UTF-8 sequences become U+FFFD.
std::wstring Utf8ToWide(const std::string& text);
// Unpaired surrogates become U+FFFD.
std::string WideToUtf8(const std::wstring& text);
std::string WideToUtf8(const wchar_t* text);  // null gives ""

// Two uppercase digits per byte, no separators.
std::string BytesToHex(const Bytes& bytes);
// Hexadecimal digits, upper or lower case; blanks, ':' and '-' between bytes
// are skipped. False on any other character or an odd number of digits.
bool HexToBytes(const std::string& text, Bytes& bytes);

// 16 hexadecimal digits (separators as HexToBytes skips them), returned in
// the library's form: uppercase, no separators. False when malformed.
bool NormaliseUid(const std::string& text, std::string& uid);

// The parts of "a,b,c" (an empty text gives none).
std::vector<std::string> SplitList(const std::string& text, char separator);

}  // namespace cli

#endif
