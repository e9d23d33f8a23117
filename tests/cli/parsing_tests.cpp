// The tool's parsing of what people type, and its tables: options and
// integers, error classes, cut lines and the label layout.
#include <gtest/gtest.h>

#include "commands/print_job.h"
#include "frame/arguments.h"
#include "frame/report.h"
#include "labels_names.h"
#include "zizire_errors.h"

namespace cli {
namespace {

TEST(Arguments, OptionsValuesAndOperands) {
    const std::vector<OptionSpec> options = {
        {"block", "N", ""}, {"lock", nullptr, ""}, {"text", "TEXT", ""}, {"set", "N=V", "", true}};
    ParsedArguments parsed;
    std::string error;
    ASSERT_TRUE(ParseArguments(
        {"on", "--set", "a=1", "--lock", "--set=b=2", "--block", "3", "--text=--lock", "--", "--x"}, options,
        parsed, error));
    EXPECT_EQ(parsed.All("set"), (std::vector<std::string>{"a=1", "b=2"}));
    EXPECT_EQ(parsed.Get("block"), "3");
    EXPECT_EQ(parsed.Get("text"), "--lock");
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
        {{"--block", "3", "--block=5"}, "--block is given twice (\"3\" and \"5\"); give it once"},
        {{"--text", "--lock"},
         "--text needs a value (TEXT), and --lock is one of the options; to give that as "
         "the value, write --text=--lock"},
        {{"--text", "--block=2"}, "write --text=--block=2"},
        {{"--text", "-h"}, "write --text=-h"},
    };
    for (const auto& c : kBad) {
        ParsedArguments ignored;
        EXPECT_FALSE(ParseArguments(c.args, options, ignored, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(Arguments, Integers) {
    long value = 0;
    EXPECT_TRUE(ParseInteger("08", 0, 27, value));
    EXPECT_EQ(value, 8);
    EXPECT_TRUE(ParseInteger("0x1F", 0, 255, value));
    EXPECT_EQ(value, 31);
    for (const char* bad : {"28", "-1", "", "1e3", " 1", "+1"})
        EXPECT_FALSE(ParseInteger(bad, 0, 27, value)) << bad;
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

}  // namespace
}  // namespace cli
