// Text between UTF-8 and the library's wide strings (UTF-16 on
// Windows, UTF-32 elsewhere), and the hexadecimal forms of bytes.
#ifndef ZIZIRE_LABELS_TEXT_CODEC_H
#define ZIZIRE_LABELS_TEXT_CODEC_H

#include <cstdint>
#include <string>
#include <vector>

namespace labels {

using Bytes = std::vector<std::uint8_t>;

// Malformed UTF-8 sequences become U+FFFD.
std::wstring Utf8ToWide(const std::string& text);
// Unpaired surrogates become U+FFFD.
std::string WideToUtf8(const std::wstring& text);
std::string WideToUtf8(const wchar_t* text);  // null gives ""
// Code points that are no character become U+FFFD.
std::string CodePointsToUtf8(const std::u32string& text);

// Text as the library stores it on a tag: one byte per character (or two in
// a double-byte code page) in the code page that the library converts with
// on this system: Windows-1252 outside Windows, the system's ANSI code page
// on Windows. The characters that would not come back from the tag as they
// were (the library stores a replacement, or on Windows a look-alike) go to
// lost, each once, in the order of the text; bytes is what the library
// stores, replacements included.
void EncodeForTag(const std::wstring& text, Bytes& bytes, std::u32string& lost);
// "Windows-1252", or "the ANSI code page 932" on Windows.
std::string TagCodePageName();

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

}  // namespace labels

#endif
