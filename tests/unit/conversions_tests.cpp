// Wide text, 8-bit text in the ANSI code page, hexadecimal text and bytes.
#include <gtest/gtest.h>

#include "core/conversions.h"

namespace {

TEST(WideToAnsi, NullAndEmptyGiveTheEmptyText) {
    EXPECT_EQ(WideToAnsi(nullptr), "");
    EXPECT_EQ(WideToAnsi(L""), "");
}

TEST(WideToAnsi, UsesTheAnsiCodePageWithItsDefaultCharacter) {
    EXPECT_EQ(WideToAnsi(L"ABC 123"), "ABC 123");
    EXPECT_EQ(WideToAnsi(L"\u00e9\u20ac\u0160"), "\xE9\x80\x8A");
    EXPECT_EQ(WideToAnsi(L"x\u4e00y"), "x?y");
}

TEST(AnsiToWide, RoundTripsEveryByteOfTheCodePage) {
    std::string all;
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::wstring wide = AnsiToWide(all);
    ASSERT_EQ(wide.size(), all.size());
    EXPECT_EQ(WideToAnsi(wide.c_str()), all);
}

struct NormaliseCase {
    std::string in;
    bool ok;
    std::string out;
};

TEST(NormaliseHexText, RemovesBlanksUppercasesAndRejectsOthers) {
    const NormaliseCase cases[] = {
        {" 0a b1 ", true, "0AB1"},   {"deadBEEF", true, "DEADBEEF"}, {"", true, ""},
        {"   ", true, ""},           {"0x1F", false, "0x1F"},        {"12G4", false, "12G4"},
        {"AB\xE9", false, "AB\xE9"}, {"A\tB", false, "A\tB"},
    };
    for (const auto& c : cases) {
        std::string text = c.in;
        EXPECT_EQ(NormaliseHexText(text), c.ok) << c.in;
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST(HexTextToBytes, PairsFromTheStartWithAnOddLastDigitPadded) {
    EXPECT_EQ(HexTextToBytes("ABC"), (ByteString{0xAB, 0x0C}));
    EXPECT_EQ(HexTextToBytes("A"), (ByteString{0x0A}));
    EXPECT_EQ(HexTextToBytes("0AB1"), (ByteString{0x0A, 0xB1}));
    EXPECT_EQ(HexTextToBytes("e004ff"), (ByteString{0xE0, 0x04, 0xFF}));
    EXPECT_TRUE(HexTextToBytes("").empty());
}

TEST(HexTextToBytes, PairsThatAreNotHexadecimalGiveZeroAndKeepTheLength) {
    // A 16-character UID always gives 8 bytes, whatever its characters.
    const ByteString bytes = HexTextToBytes("E0GG01#2zz0304!!");
    EXPECT_EQ(bytes, (ByteString{0xE0, 0x00, 0x01, 0x00, 0x00, 0x03, 0x04, 0x00}));
}

TEST(HexPairToByte, DigitsAndLettersAToF) {
    struct Case {
        const char* digits;
        bool ok;
        unsigned char value;
    } cases[] = {
        {"FF", true, 0xFF}, {"ff", true, 0xFF}, {"00", true, 0x00}, {"9a", true, 0x9A}, {"G0", false, 0},
        {"0g", false, 0},   {"Z1", false, 0},   {"#1", false, 0},   {" 1", false, 0},
    };
    for (const auto& c : cases) {
        unsigned char value = 0x5A;
        EXPECT_EQ(HexPairToByte(c.digits, &value), c.ok) << c.digits;
        EXPECT_EQ(value, c.ok ? c.value : 0x5A) << c.digits;  // untouched on failure
    }
}

TEST(BytesToHexText, TwoUppercaseDigitsPerByte) {
    EXPECT_EQ(BytesToHexText(ByteString{0x8F, 0x05}), "8F05");
    EXPECT_EQ(BytesToHexText(ByteString{0x00, 0x80, 0xFF}), "0080FF");
    EXPECT_EQ(BytesToHexText(ByteString{}), "");
}

}  // namespace
