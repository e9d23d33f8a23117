// Text between UTF-8 and wide strings, hexadecimal bytes and UIDs, and what
// the tag's code page holds.
#include <gtest/gtest.h>

#include <string>

#include "labels/tag_data.h"
#include "labels/text_codec.h"

namespace labels {
namespace {

TEST(Hex, BytesAndUids) {
    Bytes bytes;
    EXPECT_TRUE(HexToBytes("0a:B1 ff", bytes));
    EXPECT_EQ(bytes, (Bytes{0x0A, 0xB1, 0xFF}));
    EXPECT_FALSE(HexToBytes("ABC", bytes));
    EXPECT_FALSE(HexToBytes("0x12", bytes));
    EXPECT_FALSE(HexToBytes("A B", bytes));  // a separator inside a byte
    std::string uid;
    EXPECT_TRUE(NormaliseUid("e0 04 01 00 00 00 00 01", uid));
    EXPECT_EQ(uid, "E004010000000001");
    for (const char* bad : {"E00401000000001", "E0040100000000011", "E00401000000000G", ""}) {
        EXPECT_FALSE(NormaliseUid(bad, uid)) << bad;
    }
}

TEST(Utf8, RoundTripsThroughWideText) {
    const std::string text =
        "Stra\xC3\x9F"
        "e \xE2\x82\xAC \xF0\x9F\x8F\xB7";  // 2-, 3- and 4-byte sequences
    const std::wstring wide = Utf8ToWide(text);
    EXPECT_EQ(WideToUtf8(wide), text);
    EXPECT_EQ(wide[4], L'\xDF');
    EXPECT_EQ(WideToUtf8(Utf8ToWide("a\xFF"
                                    "b")),
              "a\xEF\xBF\xBD"
              "b");  // a bad byte becomes U+FFFD
}

TEST(TagText, WhatTheCodePageHolds) {
    if (TagCodePageName().find("1252") == std::string::npos)
        GTEST_SKIP() << "the code page is " << TagCodePageName();
    Bytes bytes;
    std::u32string lost;
    // Windows-1252 holds these: Latin-1, the euro sign, curly quotes, and
    // the C1 controls of its five undefined bytes.
    EncodeForTag(L"Gr\u00FC\u00DFe \u20AC\u201C\u0081", bytes, lost);
    EXPECT_TRUE(lost.empty());
    EXPECT_EQ(bytes, (Bytes{'G', 'r', 0xFC, 0xDF, 'e', ' ', 0x80, 0x93, 0x81}));
    // It lacks these: each is named once, in order, and stored as the library does.
    EncodeForTag(L"\u65E5\u672C\u00E9\u65E5\u0100", bytes, lost);
    EXPECT_EQ(lost, (std::u32string{0x65E5, 0x672C, 0x0100}));
#if !defined(_WIN32)
    EXPECT_EQ(bytes, (Bytes{'?', '?', 0xE9, '?', '?'}));  // Windows puts look-alikes for some
#endif
    EXPECT_EQ(CharacterList(lost),
              "\"\xE6\x97\xA5\" (U+65E5), \"\xE6\x9C\xAC\" (U+672C), \"\xC4\x80\" (U+0100)");
    EXPECT_EQ(CharacterList(U"\u0085"), "U+0085");
}

}  // namespace
}  // namespace labels
