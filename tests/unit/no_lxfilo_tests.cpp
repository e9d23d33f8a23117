// Runs in a folder that holds libzizire but no lxfilo at all.
#include <gtest/gtest.h>

#include "zizire.h"

namespace {

TEST(WithoutLxfilo, OpenReturnsNullInEveryMode) {
    EXPECT_EQ(CZiZireDevice::Open(L"QD-test", nullptr, CZiZireDevice::ModePrinter), nullptr);
    EXPECT_EQ(CZiZireDevice::Open(L"QD-test", nullptr, CZiZireDevice::ModeReader), nullptr);
    // Still nothing on a second attempt: loading is retried, and fails again.
    EXPECT_EQ(CZiZireDevice::Open(L"QD-test", nullptr, CZiZireDevice::ModeReader), nullptr);
}

}  // namespace
