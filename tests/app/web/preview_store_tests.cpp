// The label page's kept previews: found by token and printer only, and
// bounded in count, bytes and age.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "web/preview_store.h"

namespace {

using app::PreviewStore;
using std::chrono::minutes;

TEST(PreviewStore, FindsAPictureByItsTokenForItsPrinterOnly) {
    PreviewStore store(4, 1000, minutes(10));
    const auto now = PreviewStore::Clock::now();
    const std::string a = store.Put("lab", "a.png", labels::Bytes{1, 2, 3}, now);
    const std::string b = store.Put("lab", "b.png", labels::Bytes{4}, now);
    ASSERT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
    std::string name;
    labels::Bytes bytes;
    ASSERT_TRUE(store.Get(a, "lab", name, bytes, now));
    EXPECT_EQ(name, "a.png");
    EXPECT_EQ(bytes, (labels::Bytes{1, 2, 3}));
    EXPECT_FALSE(store.Get(a, "other", name, bytes, now));
    EXPECT_FALSE(store.Get(a.substr(0, 31) + (a[31] == '0' ? "1" : "0"), "lab", name, bytes, now));
    EXPECT_FALSE(store.Get("", "lab", name, bytes, now));
}

TEST(PreviewStore, TheOldestGoesWhenCountBytesOrAgeAreReached) {
    PreviewStore store(2, 10, minutes(10));
    const auto t0 = PreviewStore::Clock::now();
    std::string name;
    labels::Bytes bytes;
    const std::string first = store.Put("lab", "1", labels::Bytes(4), t0);
    const std::string second = store.Put("lab", "2", labels::Bytes(4), t0);
    const std::string third = store.Put("lab", "3", labels::Bytes(4), t0);  // a third: the first goes
    EXPECT_FALSE(store.Get(first, "lab", name, bytes, t0));
    EXPECT_TRUE(store.Get(second, "lab", name, bytes, t0));
    const std::string big =
        store.Put("lab", "4", labels::Bytes(8), t0);  // 12 bytes with the third: it goes too
    EXPECT_FALSE(store.Get(second, "lab", name, bytes, t0));
    EXPECT_FALSE(store.Get(third, "lab", name, bytes, t0));
    EXPECT_TRUE(store.Get(big, "lab", name, bytes, t0));
    EXPECT_TRUE(store.Put("lab", "5", labels::Bytes(11), t0).empty());  // more than the store holds
    EXPECT_TRUE(store.Get(big, "lab", name, bytes, t0 + minutes(10)));
    EXPECT_FALSE(store.Get(big, "lab", name, bytes, t0 + minutes(11)));
}

}  // namespace
