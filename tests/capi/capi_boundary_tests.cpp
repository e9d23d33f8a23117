// The C interface's own parts: the UTF-8 conversions, and that an exception
// raised inside an operation stops at the C boundary as a failure result.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "facade/utf8_text.h"
#include "fake_script.h"
#include "zizire_c.h"

namespace {

// ---------------------------------------------------------------------------
// UTF-8 <-> wchar_t.

struct DecodeCase {
    const char* name;
    std::string utf8;
    std::u32string codePoints;
};

const DecodeCase kDecodeCases[] = {
    {"Empty", "", U""},
    {"Ascii", "QD-620 a~", U"QD-620 a~"},
    {"TwoThreeAndFourBytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"\u00e9\u20ac\U0001F600"},
    {"HighestCodePoint", "\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
    // Every byte of a broken sequence that cannot start one becomes U+FFFD.
    {"LoneContinuation", "a\x80z", U"a\uFFFDz"},
    {"InvalidLead", "\xFF\xFE", U"\uFFFD\uFFFD"},
    {"TruncatedAtTheEnd", "a\xE2\x82", U"a\uFFFD\uFFFD"},
    {"InterruptedByAscii",
     "\xE2\x82"
     "b",
     U"\uFFFD\uFFFDb"},
    {"Overlong", "\xC0\xAF\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"EncodedSurrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
    {"BeyondUnicode", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

// The wide text of code points as this platform's wchar_t holds them.
std::wstring Wide(const std::u32string& codePoints) {
    std::wstring out;
    for (char32_t c : codePoints) utf8_text::AppendWide(out, c);
    return out;
}

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, GivesTheCodePoints) {
    const DecodeCase& c = GetParam();
    EXPECT_EQ(utf8_text::FromUtf8(c.utf8), Wide(c.codePoints));
}

INSTANTIATE_TEST_SUITE_P(Utf8, DecodeTest, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST(Utf8Text, SupplementaryCharactersUseSurrogatePairsOnlyWhereWcharIsUtf16) {
    const std::wstring wide = utf8_text::FromUtf8("\xF0\x9F\x98\x80");
    if (sizeof(wchar_t) == 2) {
        ASSERT_EQ(wide.size(), 2u);
        EXPECT_EQ(static_cast<unsigned>(wide[0]), 0xD83Du);
        EXPECT_EQ(static_cast<unsigned>(wide[1]), 0xDE00u);
    } else {
        ASSERT_EQ(wide.size(), 1u);
        EXPECT_EQ(static_cast<unsigned>(wide[0]), 0x1F600u);
    }
}

TEST(Utf8Text, ValidTextSurvivesTheRoundTrip) {
    for (const std::string text : {"", "plain", "Caf\xC3\xA9 \xE2\x82\xAC",
                                   "\xF0\x9F\x98\x80x\xF4\x8F\xBF\xBF", "\xEF\xBF\xBD", "a\xC2\x80\x62"}) {
        EXPECT_EQ(utf8_text::ToUtf8(utf8_text::FromUtf8(text).c_str()), text);
    }
}

TEST(Utf8Text, WhatIsNoCharacterBecomesTheReplacementCharacter) {
    // An unpaired surrogate, high or low, at the end or followed by a letter.
    const std::wstring unpaired = {static_cast<wchar_t>(0xD800), L'a', static_cast<wchar_t>(0xDC00),
                                   static_cast<wchar_t>(0xD83D)};
    EXPECT_EQ(utf8_text::ToUtf8(unpaired.c_str()),
              "\xEF\xBF\xBD"
              "a\xEF\xBF\xBD\xEF\xBF\xBD");
    if (sizeof(wchar_t) == 4) {
        const std::wstring beyond = {static_cast<wchar_t>(0x110000), L'z'};
        EXPECT_EQ(utf8_text::ToUtf8(beyond.c_str()), "\xEF\xBF\xBDz");
    }
    EXPECT_EQ(utf8_text::ToUtf8(nullptr), "");
}

// ---------------------------------------------------------------------------
// Exceptions stop at the boundary.

#if defined(__SANITIZE_ADDRESS__)
#define ZIZIRE_CAN_REPLACE_NEW 0
#else
#define ZIZIRE_CAN_REPLACE_NEW 1
#endif

#if ZIZIRE_CAN_REPLACE_NEW
// The library is linked into this program, whose operator new is then the
// one the library calls, so that a test can make the library's allocations
// fail. AddressSanitizer keeps its own allocator: there the test is skipped.
bool g_failAllocations = false;
#endif

class ExceptionBoundaryTest : public fake::DeviceTest {};

TEST_F(ExceptionBoundaryTest, AllocationFailureIsAFailureResultAndAnInternalError) {
#if !ZIZIRE_CAN_REPLACE_NEW
    GTEST_SKIP() << "the library's allocations cannot be replaced in this build";
#else
    zizire_device* device = zizire_open_utf8("QD-test", ZIZIRE_MODE_READER);
    ASSERT_NE(device, nullptr);

    g_failAllocations = true;
    const int32_t written = zizire_write_text_utf8(device, 0, "text", 0, "0102030405060708");
    const char* uids = zizire_read_uid_list_utf8(device);
    g_failAllocations = false;

    EXPECT_EQ(written, 0);
    EXPECT_EQ(uids, nullptr);
    EXPECT_EQ(zizire_get_last_error_code(device), 390);
    EXPECT_STREQ(zizire_get_last_error_message_utf8(device), "Internal error");
    EXPECT_STREQ(zizire_get_last_error_message(device), L"Internal error");

    // The next operation reports its own outcome again.
    EXPECT_EQ(zizire_set_rfid_option(device, 7), 0);
    EXPECT_EQ(zizire_get_last_error_code(device), 324);
    zizire_release(device);

    g_failAllocations = true;
    zizire_device* none = zizire_open_utf8("QD-test", ZIZIRE_MODE_READER);
    g_failAllocations = false;
    EXPECT_EQ(none, nullptr);
#endif
}

}  // namespace

#if ZIZIRE_CAN_REPLACE_NEW
// The replacements pair malloc with free throughout; the compiler sees only
// the free inside an operator delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    void* p = g_failAllocations ? nullptr : std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif
