/*
 * Checks CLxSheetInfo as a plain value: its defaults, which getter returns which constructor
 * argument, and that copies and assignments hold their own cut lines.
 */
#include <gtest/gtest.h>

#include <memory>

#include "zizire.h"

namespace {

TEST(SheetInfo, DefaultIsEmpty) {
    const CLxSheetInfo info;
    EXPECT_EQ(info.GetType(), 1);
    EXPECT_TRUE(info.GetCutLines().empty());
    EXPECT_EQ(info.GetSheetWidth(), 0u);
    EXPECT_EQ(info.GetMarginLeft(), 0u);
    EXPECT_EQ(info.GetMarginRight(), 0u);
}

TEST(SheetInfo, KeepsValuesInConstructorOrder) {
    // All numbers differ, so swapping the margins 5 and 7 would fail.
    const CLxSheetInfo info({10, 20}, 300, 5, 7);
    EXPECT_EQ(info.GetSheetWidth(), 300u);
    EXPECT_EQ(info.GetMarginLeft(), 5u);
    EXPECT_EQ(info.GetMarginRight(), 7u);
    EXPECT_EQ(info.GetCutLines(), (std::vector<int>{10, 20}));
}

TEST(SheetInfo, CopiesOwnTheirVector) {
    auto source = std::make_unique<CLxSheetInfo>(std::vector<int>{1, 2, 3}, 680, 29, 0);
    const CLxSheetInfo copy(*source);
    CLxSheetInfo assigned;
    assigned = *source;
    // Destroyed before the checks, so a copy sharing its vector would be left dangling.
    source.reset();
    // Without the cast the list would mix const and non-const pointers and its type could not be
    // deduced.
    for (const CLxSheetInfo* info : {&copy, static_cast<const CLxSheetInfo*>(&assigned)}) {
        EXPECT_EQ(info->GetCutLines(), (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(info->GetSheetWidth(), 680u);
        EXPECT_EQ(info->GetMarginLeft(), 29u);
    }
}

TEST(SheetInfo, SelfAssignmentChangesNothing) {
    CLxSheetInfo info({4, 5}, 9, 1, 2);
    CLxSheetInfo& alias = info;
    // An operator that freed its own vector before copying would lose 4 and 5 here.
    info = alias;
    EXPECT_EQ(info.GetCutLines(), (std::vector<int>{4, 5}));
    EXPECT_EQ(info.GetSheetWidth(), 9u);
    EXPECT_EQ(info.GetMarginRight(), 2u);
}

}  // namespace
