// The transport's seam: a program that links the library's layers puts its
// own four entries under the channel, and takes them away again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transport/lxfilo_seam.h"
#include "zizire.h"

namespace {

struct Call {
    char kind;  // 'o'pen, 'w'rite, 'r'ead, 'p'urge
    std::string bytes;
    const void* block;
};
std::vector<Call> g_calls;
int g_openResult = 1;

int Open(const char* name, void* block) {
    g_calls.push_back({'o', name, block});
    return g_openResult;
}
int Write(const void* data, unsigned size, unsigned* written, unsigned) {
    g_calls.push_back({'w', std::string(static_cast<const char*>(data), size), nullptr});
    *written = size;
    return 1;
}
int Read(void*, unsigned, unsigned* received, unsigned) {
    g_calls.push_back({'r', std::string(), nullptr});
    *received = 0;  // silence
    return 0;
}
int Purge() {
    g_calls.push_back({'p', std::string(), nullptr});
    return 1;
}
const platform::LxfiloEntries kEntries{Open, Write, Read, Purge};

std::string Kinds() {
    std::string kinds;
    for (const Call& call : g_calls) kinds += call.kind;
    return kinds;
}

class LxfiloSeamTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        g_openResult = 1;
        transport::InstallLxfilo(&kEntries);
    }
    void TearDown() override { transport::InstallLxfilo(nullptr); }
};

TEST_F(LxfiloSeamTest, EveryCallOfTheChannelReachesTheInstalledEntries) {
    CZiZireDevice* device = CZiZireDevice::Open(L"seam-printer", nullptr, CZiZireDevice::ModePrinter);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(Kinds(), "op");
    EXPECT_EQ(g_calls[0].bytes, "seam-printer");
    EXPECT_NE(g_calls[0].block, nullptr);
    const void* block = g_calls[0].block;

    // A status request goes out through the write entry and its reply is
    // awaited through the read entry, which stays silent.
    g_calls.clear();
    EXPECT_EQ(device->GetStatus(), 0);
    EXPECT_NE(Kinds().find('w'), std::string::npos) << Kinds();
    EXPECT_NE(Kinds().find('r'), std::string::npos) << Kinds();
    device->Release();

    // Every connection hands lxfilo the same block.
    g_calls.clear();
    device = CZiZireDevice::Open(L"second", nullptr, CZiZireDevice::ModeReader);
    ASSERT_NE(device, nullptr);
    ASSERT_FALSE(g_calls.empty());
    EXPECT_EQ(g_calls[0].block, block);
    device->Release();
}

TEST_F(LxfiloSeamTest, AnOpenThatTheEntriesRefuseGivesNoDevice) {
    g_openResult = 0;
    EXPECT_EQ(CZiZireDevice::Open(L"refused", nullptr, CZiZireDevice::ModeReader), nullptr);
    EXPECT_EQ(Kinds(), "op");
}

TEST_F(LxfiloSeamTest, TakenAwayTheEntriesGetNoFurtherCall) {
    transport::InstallLxfilo(nullptr);
    CZiZireDevice* device = CZiZireDevice::Open(L"seam-printer", nullptr, CZiZireDevice::ModePrinter);
    if (device != nullptr) device->Release();  // whatever lxfilo the platform found answered
    EXPECT_TRUE(g_calls.empty()) << Kinds();
}

}  // namespace
