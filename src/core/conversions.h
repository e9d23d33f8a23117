// Conversions between the application's wide texts, 8-bit text in the ANSI
// code page, hexadecimal text and bytes.
#ifndef ZIZIRE_CONVERSIONS_H
#define ZIZIRE_CONVERSIONS_H

#include <string>

#include "packets/byte_string.h"

// 8-bit text in the ANSI code page.
using AnsiText = std::string;

AnsiText WideToAnsi(const wchar_t* text);
std::wstring AnsiToWide(const AnsiText& text);
bool NormaliseHexText(AnsiText& text);
// Pairs of digits from the start, an odd last digit padded ("ABC" gives AB 0C).
// A pair that is not hexadecimal (possible only in a UID, whose characters
// are not checked) gives 0x00, so the result always has half as many bytes
// as the text has digits; nothing past the text is read.
ByteString HexTextToBytes(const AnsiText& hex);
// False, and value untouched, for a character other than 0-9, A-F and a-f.
bool HexPairToByte(const char* twoDigits, unsigned char* value);
AnsiText BytesToHexText(const ByteString& bytes);

#endif
