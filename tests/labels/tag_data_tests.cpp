// Block ranges and locks: one grammar for the tool's options, the batch and
// the printer application's job attributes.
#include <gtest/gtest.h>

#include <string>

#include "labels/tag_data.h"

namespace labels {
namespace {

TEST(BlockRange, NumbersAndDashWithBlanksAround) {
    const struct {
        const char* text;
        bool ok;
        int first, count;
    } kCases[] = {
        {"4-7", true, 4, 4},     {"27", true, 27, 1},    {"0 - 3", true, 0, 4}, {" 5 ", true, 5, 1},
        {"\t2-\t2", true, 2, 1}, {"007", true, 7, 1},    {"7-4", false, 0, 0},  {"0-28", false, 0, 0},
        {"28", false, 0, 0},     {"-3", false, 0, 0},    {"3-", false, 0, 0},   {"a-b", false, 0, 0},
        {"0x3", false, 0, 0},    {"1-2-3", false, 0, 0}, {"1 2", false, 0, 0},  {"", false, 0, 0},
        {"+1", false, 0, 0},
    };
    for (const auto& c : kCases) {
        int first = -1;
        int count = -1;
        EXPECT_EQ(ParseBlockRange(c.text, first, count), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(first, c.first) << c.text;
            EXPECT_EQ(count, c.count) << c.text;
        }
    }
    EXPECT_EQ(BlockRangeMistake("7 - 4"),
              "blocks \"7 - 4\" run backwards: give the first block, then the last");
    EXPECT_EQ(BlockRangeMistake("0-28"), "blocks \"0-28\" are outside 0 to 27");
}

TEST(Lock, NoneWrittenInAnyCaseOrARange) {
    using Kind = LockRequest::Kind;
    const struct {
        const char* text;
        bool ok;
        Kind kind;
        int first, count;
    } kCases[] = {
        {"none", true, Kind::None, 0, 0},
        {"NONE", true, Kind::None, 0, 0},
        {" None ", true, Kind::None, 0, 0},
        {"written", true, Kind::Written, 0, 0},
        {"Written", true, Kind::Written, 0, 0},
        {"2 - 5", true, Kind::Blocks, 2, 4},
        {"9", true, Kind::Blocks, 9, 1},
        {"all", false, Kind::None, 0, 0},
        {"", false, Kind::None, 0, 0},
        {"3-1", false, Kind::None, 0, 0},
        {"written 0-3", false, Kind::None, 0, 0},
    };
    for (const auto& c : kCases) {
        LockRequest lock;
        lock.kind = Kind::Blocks;  // what ParseLock must overwrite
        EXPECT_EQ(ParseLock(c.text, lock), c.ok) << '"' << c.text << '"';
        if (!c.ok) continue;
        EXPECT_EQ(lock.kind, c.kind) << c.text;
        EXPECT_EQ(lock.first, c.first) << c.text;
        EXPECT_EQ(lock.count, c.count) << c.text;
    }
}

TEST(BlockRange, Text) {
    EXPECT_EQ(BlockRangeText(0, 4), "0-3");
    EXPECT_EQ(BlockRangeText(5, 1), "5");
    EXPECT_EQ(BlockRangeText(5, 0), "none");
}

}  // namespace
}  // namespace labels
