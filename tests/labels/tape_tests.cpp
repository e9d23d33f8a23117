// The tapes' geometry and lengths along the feed, and what the library's
// answer to a probing Print says about the loaded tape.
#include <gtest/gtest.h>

#include <string>

#include "labels/tape.h"
#include "labels/tape_probe.h"
#include "zizire_errors.h"

namespace labels {
namespace {

TEST(ParseLength, DotsAndMillimetres) {
    const struct {
        const char* text;
        bool ok;
        int dots;
    } kCases[] = {
        {"300", true, 300},  {"300dots", true, 300}, {"10mm", true, 142}, {"53.5mm", true, 758},
        {"0", true, 0},      {"-3", false, 0},       {"1.5", false, 0},   {"mm", false, 0},
        {"12 mm", false, 0}, {"", false, 0},         {"3x", false, 0},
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

TEST(TapeProbe, ReadsThePrintAnswers) {
    EXPECT_EQ(InterpretProbe(false, ZIZIRE_ERR_LIBRARY), TapeAnswer::Matches);
    EXPECT_EQ(InterpretProbe(false, ZIZIRE_ERR_TAPE_WIDTH), TapeAnswer::Differs);
    EXPECT_EQ(InterpretProbe(false, ZIZIRE_ERR_NONE), TapeAnswer::MatchesWithoutRfid);
    EXPECT_EQ(InterpretProbe(false, ZIZIRE_ERR_COVER_OPEN), TapeAnswer::Failed);
    EXPECT_EQ(InterpretProbe(false, ZIZIRE_ERR_USB_TIMEOUT), TapeAnswer::Failed);
    EXPECT_EQ(InterpretProbe(true, ZIZIRE_ERR_NONE), TapeAnswer::Failed);
}

}  // namespace
}  // namespace labels
