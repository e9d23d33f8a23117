// The tool's parsing of what people type, and its tables: lengths, UIDs and
// hexadecimal data, block ranges, options, text, error classes, cut lines and
// the tape probe's reading of the library's answers.
#include <gtest/gtest.h>

#include "frame/arguments.h"
#include "commands/print_job.h"
#include "frame/report.h"
#include "tape.h"
#include "tag_data.h"
#include "tape_probe.h"
#include "text_codec.h"
#include "zizire_errors.h"

namespace cli {
namespace {

TEST(ParseLength, DotsAndMillimetres) {
    const struct {
        const char* text;
        bool ok;
        int dots;
    } kCases[] = {
        {"300", true, 300}, {"300dots", true, 300}, {"10mm", true, 142}, {"53.5mm", true, 758},
        {"0", true, 0},     {"-3", false, 0},       {"1.5", false, 0},   {"mm", false, 0},
        {"12 mm", false, 0}, {"", false, 0},        {"3x", false, 0},
    };
    for (const auto& c : kCases) {
        int dots = -1;
        EXPECT_EQ(ParseLength(c.text, dots), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(dots, c.dots) << c.text;
        }
    }
}

TEST(Tape, SheetWidthGivesBackTheTapeWidth) {
    // The library rounds sheetWidth / 28.346 half up to whole millimetres.
    for (int width : TapeWidthsToTry()) {
        const double back = SheetWidthForTape(width) * 1000.0 / 14173.0 * 0.5 + 0.5;
        EXPECT_EQ(static_cast<int>(back), width);
        ASSERT_NE(FindTape(width), nullptr);
    }
    EXPECT_EQ(SheetWidthForTape(24), 680u);
    EXPECT_EQ(FindTape(24)->ImageHeight(), 340);
    EXPECT_EQ(FindTape(36)->ImageHeight(), 512);
    EXPECT_EQ(FindTape(10), nullptr);
}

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
    const std::string text = "Stra\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x8F\xB7";  // 2-, 3- and 4-byte sequences
    const std::wstring wide = Utf8ToWide(text);
    EXPECT_EQ(WideToUtf8(wide), text);
    EXPECT_EQ(wide[4], L'\xDF');
    EXPECT_EQ(WideToUtf8(Utf8ToWide("a\xFF" "b")), "a\xEF\xBF\xBD" "b");  // a bad byte becomes U+FFFD
}

TEST(Arguments, OptionsValuesAndOperands) {
    const std::vector<OptionSpec> options = {{"block", "N", ""}, {"lock", nullptr, ""}};
    ParsedArguments parsed;
    std::string error;
    ASSERT_TRUE(ParseArguments({"on", "--block", "3", "--lock", "--block=5", "--", "--x"}, options, parsed, error));
    EXPECT_EQ(parsed.Get("block"), "5");
    EXPECT_EQ(parsed.All("block"), (std::vector<std::string>{"3", "5"}));
    EXPECT_TRUE(parsed.Has("lock"));
    EXPECT_EQ(parsed.Operands(), (std::vector<std::string>{"on", "--x"}));
    const struct {
        std::vector<std::string> args;
        const char* message;
    } kBad[] = {
        {{"--colour"}, "unknown option --colour"},
        {{"--block"}, "--block needs a value"},
        {{"--lock=1"}, "--lock takes no value"},
        {{"-x"}, "unknown option -x"},
    };
    for (const auto& c : kBad) {
        ParsedArguments ignored;
        EXPECT_FALSE(ParseArguments(c.args, options, ignored, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(Arguments, IntegersAndBlockRanges) {
    long value = 0;
    EXPECT_TRUE(ParseInteger("08", 0, 27, value));
    EXPECT_EQ(value, 8);
    EXPECT_TRUE(ParseInteger("0x1F", 0, 255, value));
    EXPECT_EQ(value, 31);
    for (const char* bad : {"28", "-1", "", "1e3", " 1", "+1"}) EXPECT_FALSE(ParseInteger(bad, 0, 27, value)) << bad;
    int first = 0;
    int count = 0;
    EXPECT_TRUE(ParseBlockRange("4-7", first, count));
    EXPECT_EQ(first, 4);
    EXPECT_EQ(count, 4);
    EXPECT_TRUE(ParseBlockRange("27", first, count));
    EXPECT_EQ(count, 1);
    for (const char* bad : {"7-4", "0-28", "28", "-3", "a-b"}) EXPECT_FALSE(ParseBlockRange(bad, first, count)) << bad;
}

TEST(Report, LibraryCodesByClass) {
    const struct {
        int code;
        ExitStatus status;
    } kCases[] = {
        {ZIZIRE_ERR_NONE, ExitStatus::Failed},
        {ZIZIRE_ERR_NO_MEDIA, ExitStatus::PrinterCondition},
        {ZIZIRE_ERR_COVER_OPEN, ExitStatus::PrinterCondition},
        {ZIZIRE_ERR_PRINTER_UNKNOWN, ExitStatus::PrinterCondition},
        {ZIZIRE_ERR_TAG_NOT_FOUND, ExitStatus::Rfid},
        {ZIZIRE_ERR_NO_TAG, ExitStatus::Rfid},
        {ZIZIRE_ERR_MODULE_UNKNOWN, ExitStatus::Rfid},
        {ZIZIRE_ERR_LIBRARY, ExitStatus::Transport},
        {ZIZIRE_ERR_TAPE_WIDTH, ExitStatus::PrinterCondition},
        {ZIZIRE_ERR_UNSUPPORTED_BMP, ExitStatus::Transport},
        {ZIZIRE_ERR_INVALID_HEX, ExitStatus::BadInput},
        {ZIZIRE_ERR_OVERLAP, ExitStatus::BadInput},
        {ZIZIRE_ERR_INVALID_UID, ExitStatus::BadInput},
        {ZIZIRE_ERR_USB_CONNECTION, ExitStatus::Transport},
        {ZIZIRE_ERR_USB_TRANSMISSION, ExitStatus::Transport},
        {ZIZIRE_ERR_UNINTERPRETABLE, ExitStatus::Transport},
        {ZIZIRE_ERR_ADDRESS_RANGE, ExitStatus::BadInput},
        {ZIZIRE_ERR_INVALID_FLAG, ExitStatus::BadInput},
        {ZIZIRE_ERR_INVALID_WRITE_DATA, ExitStatus::BadInput},
        {ZIZIRE_ERR_INVALID_RETRY_COUNT, ExitStatus::Transport},
        {ZIZIRE_ERR_INTERNAL, ExitStatus::Transport},
    };
    for (const auto& c : kCases) EXPECT_EQ(ClassifyLibraryCode(c.code), c.status) << c.code;
    // Every status the tool can end with is documented.
    for (int status = 0; status <= 5; ++status) {
        EXPECT_EQ(static_cast<int>(InfoOf(static_cast<ExitStatus>(status)).status), status);
    }
}

TEST(CutLines, TheLibraryKeepsThemFromTheFirstLongOneOn) {
    EXPECT_EQ(CutLinesKept({300, 600, 800, 900}), (std::vector<int>{800, 900}));
    EXPECT_EQ(CutLinesKept({300, 600}), std::vector<int>());
    EXPECT_EQ(CutLinesKept({kShortestCutLine, 800}), (std::vector<int>{kShortestCutLine, 800}));
    EXPECT_EQ(CutLinesKept({kShortestCutLine - 1, 900}), (std::vector<int>{900}));
}

TEST(Layout, RefusesWhatTheLibraryWouldPrintOtherwise) {
    // A 2000-dot image with margins of 14 dots, as the library gets it.
    const struct {
        std::vector<int> cuts;
        int width;
        const char* message;  // null: printed as given
    } kCases[] = {
        {{}, 2000, nullptr},
        {{758, 1600}, 2000, nullptr},
        {{800}, 0, nullptr},  // the image's width not known yet
        {{2000}, 0, nullptr},
        {{757}, 2000, "the first cut position, 757 dots"},
        {{300, 900}, 2000, "is below 758 dots"},
        {{900, 900}, 2000, "cut positions must increase: 900 comes after 900"},
        {{900, 800}, 0, "cut positions must increase"},
        {{0}, 2000, "cut position 0 is not inside the label"},
        {{2000}, 2000, "cut position 2000 is at or past the end of the label (2000 dots long)"},
        {{800, 2400}, 2000, "cut position 2400 is at or past the end"},
        {{800, 828}, 2000, "label 2 (dots 800 to 828) is 28 dots long"},
        {{800, 829}, 2000, nullptr},
        {{1000}, 1028, "label 2 (dots 1000 to 1028)"},
        {{}, 28, "label 1 (dots 0 to 28)"},
    };
    for (const auto& c : kCases) {
        std::string error;
        const bool ok = CheckLayout(c.cuts, c.width, 14, error);
        EXPECT_EQ(ok, c.message == nullptr) << error;
        if (c.message != nullptr) {
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
        }
    }
}

TEST(TagText, WhatTheCodePageHolds) {
    if (TagCodePageName().find("1252") == std::string::npos) GTEST_SKIP() << "the code page is " << TagCodePageName();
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
    EXPECT_EQ(CharacterList(lost), "\"\xE6\x97\xA5\" (U+65E5), \"\xE6\x9C\xAC\" (U+672C), \"\xC4\x80\" (U+0100)");
    EXPECT_EQ(CharacterList(U"\u0085"), "U+0085");
}

TEST(TapeProbe, ReadsThePrintAnswers) {
    EXPECT_EQ(InterpretProbe(false, ZIZIRE_ERR_LIBRARY), TapeAnswer::Matches);
    EXPECT_EQ(InterpretProbe(false, ZIZIRE_ERR_TAPE_WIDTH), TapeAnswer::Differs);
    EXPECT_EQ(InterpretProbe(false, ZIZIRE_ERR_NONE), TapeAnswer::MatchesWithoutRfid);
    EXPECT_EQ(InterpretProbe(false, ZIZIRE_ERR_COVER_OPEN), TapeAnswer::Failed);
    EXPECT_EQ(InterpretProbe(false, ZIZIRE_ERR_USB_TIMEOUT), TapeAnswer::Failed);
    EXPECT_EQ(InterpretProbe(true, ZIZIRE_ERR_NONE), TapeAnswer::Failed);
}

}  // namespace
}  // namespace cli
