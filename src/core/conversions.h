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
// A letter counts as its low four bits plus 9 (A to F give 10 to 15, P to V
// give 9 to 15); G to O, W to Z and any character that
// is neither a digit nor a letter give false, with value untouched.
bool HexPairToByte(const char* twoDigits, unsigned char* value);
AnsiText BytesToHexText(const ByteString& bytes);
// The bytes up to the first zero byte (all of them when there is none), as
// 8-bit text: tag memory and device information read as text.
AnsiText TextBeforeZero(const ByteString& bytes);

// The same conversions into a caller's buffer, whose capacity is reused from
// call to call (out is replaced, not appended to; it must not be the input).
void WideToAnsi(const wchar_t* text, AnsiText& out);
void HexTextToBytes(const AnsiText& hex, ByteString& out);
// AnsiToWide(BytesToHexText(bytes)) without the 8-bit text: hexadecimal
// digits are ASCII, which every ANSI code page keeps as it is.
void BytesToWideHexText(const ByteString& bytes, std::wstring& out);

#endif
