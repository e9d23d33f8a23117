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
ByteString HexTextToBytes(const AnsiText& hex);
bool HexPairToByte(const char* twoDigits, unsigned char* value);
AnsiText BytesToHexText(const ByteString& bytes);

#endif
