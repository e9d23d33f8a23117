// The factory, the per-mode device cache and mode switching, seen through the
// public interface over the scripted lxfilo.
#include <gtest/gtest.h>

#include <string>

#include "fake_script.h"
#include "zizire_errors.h"

namespace {

using fake::Bytes;
using fake::Hex;

const Bytes kOptionPrefix = Hex("1B 69 61 44 00");

class FacadeTest : public fake::DeviceTest {};

TEST_F(FacadeTest, OpenConnectsByNameAndPurgesAfterTheOpen) {
    CZiZireDevice* device = OpenDevice(CZiZireDevice::ModePrinter);
    ASSERT_NE(device, nullptr);
    const auto calls = fake::Calls();
    ASSERT_EQ(calls.size(), 2u) << fake::Transcript();
    EXPECT_EQ(calls[0].kind, FAKE_OPEN);
    EXPECT_EQ(std::string(calls[0].bytes.begin(), calls[0].bytes.end()), "QD-test");
    EXPECT_EQ(calls[1].kind, FAKE_PURGE);
    EXPECT_STREQ(device->GetPrinterName(), L"QD-test");
    EXPECT_EQ(device->GetMode(), CZiZireDevice::ModePrinter);
    EXPECT_TRUE(device->CanPrint());
    EXPECT_EQ(device->GetLastErrorCode(), 0);
}

TEST_F(FacadeTest, OpenThatTheChannelRefusesReturnsNullAfterPurging) {
    fake_lxfilo_set_open_result(0);
    for (auto mode : {CZiZireDevice::ModePrinter, CZiZireDevice::ModeReader}) {
        fake_lxfilo_reset();
        fake_lxfilo_set_open_result(0);
        EXPECT_EQ(CZiZireDevice::Open(L"missing", nullptr, mode), nullptr);
        const auto calls = fake::Calls();
        ASSERT_EQ(calls.size(), 2u) << fake::Transcript();
        EXPECT_EQ(calls[0].kind, FAKE_OPEN);
        EXPECT_EQ(calls[1].kind, FAKE_PURGE);
    }
}

TEST_F(FacadeTest, NullNameNeverReachesLxfilo) {
    EXPECT_EQ(CZiZireDevice::Open(nullptr, nullptr, CZiZireDevice::ModeReader), nullptr);
    EXPECT_EQ(fake_lxfilo_call_count(), 0u);
}

TEST_F(FacadeTest, EmptyNameIsPassedOnAsAnEmptyName) {
    device_ = CZiZireDevice::Open(L"", nullptr, CZiZireDevice::ModeReader);
    ASSERT_NE(device_, nullptr);
    const auto opens = fake::CallsOf(FAKE_OPEN);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_TRUE(opens[0].bytes.empty());
    EXPECT_STREQ(device_->GetPrinterName(), L"");
}

TEST_F(FacadeTest, NameIsConvertedToTheAnsiCodePage) {
    device_ = CZiZireDevice::Open(L"Caf\u00e9 \u20ac \u4e00", nullptr, CZiZireDevice::ModeReader);
    ASSERT_NE(device_, nullptr);
    const auto opens = fake::CallsOf(FAKE_OPEN);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(fake::ToHex(opens[0].bytes), "43 61 66 E9 20 80 20 3F");
}

TEST_F(FacadeTest, ReservedArgumentIsNeverRead) {
    for (const wchar_t* reserved : {static_cast<const wchar_t*>(nullptr), L"", L"anything at all"}) {
        CZiZireDevice* device = CZiZireDevice::Open(L"QD-test", reserved, CZiZireDevice::ModeReader);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->GetMode(), CZiZireDevice::ModeReader);
        device->Release();
    }
}

TEST_F(FacadeTest, EveryOtherModeValueIsAReaderKeptUnderItsOwnKey) {
    auto* device = OpenDevice(static_cast<CZiZireDevice::DeviceMode>(5));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(static_cast<int>(device->GetMode()), 5);
    EXPECT_FALSE(device->CanPrint());
    // The mode 5 device records an error; the message outlives a reconnect
    // (connecting clears only the code), which tells which object answers.
    EXPECT_FALSE(device->SetRfidOption(3));
    EXPECT_STREQ(device->GetLastErrorMessage(), L"Invalid flag");

    ASSERT_TRUE(device->ChangeMode(CZiZireDevice::ModeReader));
    EXPECT_EQ(device->GetMode(), CZiZireDevice::ModeReader);
    EXPECT_EQ(device->GetLastErrorCode(), 0);
    EXPECT_STREQ(device->GetLastErrorMessage(), L"");  // a new reader under key 1

    ASSERT_TRUE(device->ChangeMode(static_cast<CZiZireDevice::DeviceMode>(5)));
    EXPECT_EQ(device->GetLastErrorCode(), 0);
    EXPECT_STREQ(device->GetLastErrorMessage(), L"Invalid flag");  // the first one again
}

TEST_F(FacadeTest, ErrorStateBelongsToTheDeviceOfEachMode) {
    auto* device = OpenDevice(CZiZireDevice::ModePrinter);
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(device->SetRfidOption(-1));
    EXPECT_EQ(device->GetLastErrorCode(), ZIZIRE_ERR_INVALID_FLAG);

    ASSERT_TRUE(device->ChangeMode(CZiZireDevice::ModeReader));
    EXPECT_EQ(device->GetLastErrorCode(), 0);
    EXPECT_FALSE(device->CanPrint());

    ASSERT_TRUE(device->ChangeMode(CZiZireDevice::ModePrinter));
    EXPECT_TRUE(device->CanPrint());
    EXPECT_EQ(device->GetLastErrorCode(), 0);                      // cleared by the new connect
    EXPECT_STREQ(device->GetLastErrorMessage(), L"Invalid flag");  // kept: the same object
}

TEST_F(FacadeTest, SwitchReconnectsToTheSamePrinterName) {
    ASSERT_NE(OpenDevice(CZiZireDevice::ModeReader), nullptr);
    ASSERT_TRUE(device_->ChangeMode(CZiZireDevice::ModePrinter));
    const auto opens = fake::CallsOf(FAKE_OPEN);
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[1].bytes, opens[0].bytes);
    EXPECT_STREQ(device_->GetPrinterName(), L"QD-test");
}

TEST_F(FacadeTest, ChangeToTheCurrentModeTouchesNothingEvenAfterClose) {
    ASSERT_NE(OpenDevice(CZiZireDevice::ModeReader), nullptr);
    device_->Close();
    const unsigned mark = fake::Mark();
    EXPECT_TRUE(device_->ChangeMode(CZiZireDevice::ModeReader));
    EXPECT_TRUE(fake::CallsSince(mark).empty());
}

TEST_F(FacadeTest, FailedSwitchReportsTheNewModeWithNoChannel) {
    ASSERT_NE(OpenDevice(CZiZireDevice::ModePrinter), nullptr);
    fake_lxfilo_set_open_result(0);
    EXPECT_FALSE(device_->ChangeMode(CZiZireDevice::ModeReader));
    EXPECT_EQ(device_->GetMode(), CZiZireDevice::ModeReader);
    EXPECT_EQ(device_->GetLastErrorCode(), 0);

    // With no channel an operation that talks to the printer sends nothing
    // and reports the missing connection.
    const unsigned mark = fake::Mark();
    EXPECT_FALSE(device_->SetRfidOption(1));
    EXPECT_EQ(device_->GetLastErrorCode(), ZIZIRE_ERR_USB_CONNECTION);
    EXPECT_STREQ(device_->GetLastErrorMessage(), L"USB connection error");
    EXPECT_TRUE(fake::CallsSince(mark).empty()) << fake::Transcript();

    // Switching back reuses the printer device, which connects again.
    fake_lxfilo_set_open_result(1);
    EXPECT_TRUE(device_->ChangeMode(CZiZireDevice::ModePrinter));
    EXPECT_TRUE(device_->CanPrint());
}

TEST_F(FacadeTest, OperationsAfterCloseFailWithoutTouchingTheChannel) {
    for (auto mode : {CZiZireDevice::ModePrinter, CZiZireDevice::ModeReader}) {
        fake_lxfilo_reset();
        CZiZireDevice* device = CZiZireDevice::Open(L"QD-test", nullptr, mode);
        ASSERT_NE(device, nullptr);
        device->Close();
        device->Close();  // harmless twice
        const unsigned mark = fake::Mark();
        EXPECT_FALSE(device->SetRfidOption(0));
        EXPECT_EQ(device->GetLastErrorCode(), ZIZIRE_ERR_USB_CONNECTION);
        EXPECT_TRUE(fake::CallsSince(mark).empty()) << fake::Transcript();
        EXPECT_STREQ(device->GetPrinterName(), L"QD-test");
        device->Release();
    }
}

TEST_F(FacadeTest, BlockGeometryIsFixedInBothModes) {
    for (auto mode : {CZiZireDevice::ModePrinter, CZiZireDevice::ModeReader}) {
        CZiZireDevice* device = CZiZireDevice::Open(L"QD-test", nullptr, mode);
        ASSERT_NE(device, nullptr);
        device->Close();
        EXPECT_EQ(device->GetBlockSize(), 4);
        EXPECT_EQ(device->GetBlockCount(), 28);
        device->Release();
    }
}

// SetRfidOption: the same six bytes and echo check in both modes.
struct OptionCase {
    const char* name;
    int option;
    std::string answer;  // hex; empty: no answer
    bool result;
    int code;
    const wchar_t* message;
};

class SetRfidOptionTest : public fake::DeviceTest,
                          public ::testing::WithParamInterface<std::tuple<int, OptionCase>> {};

TEST_P(SetRfidOptionTest, SendsSixBytesAndChecksTheEcho) {
    const auto mode = static_cast<CZiZireDevice::DeviceMode>(std::get<0>(GetParam()));
    const OptionCase& c = std::get<1>(GetParam());
    ASSERT_NE(OpenDevice(mode), nullptr);
    if (!c.answer.empty()) fake::ReplyTo(kOptionPrefix, Hex(c.answer));
    const unsigned mark = fake::Mark();

    EXPECT_EQ(device_->SetRfidOption(c.option), c.result);
    EXPECT_EQ(device_->GetLastErrorCode(), c.code);
    EXPECT_STREQ(device_->GetLastErrorMessage(), c.message);

    const auto calls = fake::CallsSince(mark);
    if (static_cast<unsigned>(c.option) > 2) {
        EXPECT_TRUE(calls.empty()) << fake::Transcript();
        return;
    }
    // purge, draining read (time-out 0), the command, the 6-byte answer.
    ASSERT_EQ(calls.size(), 4u) << fake::Transcript();
    EXPECT_EQ(calls[0].kind, FAKE_PURGE);
    EXPECT_EQ(calls[1].kind, FAKE_READ);
    EXPECT_EQ(calls[1].timeout, 0u);
    EXPECT_EQ(calls[1].size, 64u);
    EXPECT_EQ(calls[2].kind, FAKE_WRITE);
    EXPECT_EQ(calls[2].bytes, fake::Concat({kOptionPrefix, Bytes{static_cast<unsigned char>(c.option)}}));
    EXPECT_EQ(calls[2].timeout, 10000u);
    EXPECT_EQ(calls[3].kind, FAKE_READ);
    EXPECT_EQ(calls[3].size, 6u);
    EXPECT_EQ(calls[3].timeout, 10000u);
}

const OptionCase kOptionCases[] = {
    {"Echoed", 2, "1B 69 61 44 00 00", true, 0, L""},
    {"OnlyFourBytesCompared", 0, "1B 69 61 44 07 55", true, 0, L""},
    {"WrongLetter", 1, "1B 69 61 45 00 00", false, ZIZIRE_ERR_UNINTERPRETABLE,
     L"Received data cannot be interpreted"},
    {"ShortAnswerDiffers", 1, "1B 69", false, ZIZIRE_ERR_UNINTERPRETABLE,
     L"Received data cannot be interpreted"},
    {"NoAnswer", 1, "", false, ZIZIRE_ERR_USB_TIMEOUT, L"USB reception timeout"},
    {"OptionThree", 3, "", false, ZIZIRE_ERR_INVALID_FLAG, L"Invalid flag"},
    {"NegativeOption", -1, "", false, ZIZIRE_ERR_INVALID_FLAG, L"Invalid flag"},
};

INSTANTIATE_TEST_SUITE_P(BothModes, SetRfidOptionTest,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::ValuesIn(kOptionCases)),
                         [](const auto& paramInfo) {
                             return std::string(std::get<0>(paramInfo.param) == 0 ? "Printer" : "Reader") +
                                    std::get<1>(paramInfo.param).name;
                         });

TEST_F(FacadeTest, RejectedAndShortWritesOfTheOptionCommand) {
    ASSERT_NE(OpenDevice(CZiZireDevice::ModeReader), nullptr);
    fake_lxfilo_fail_write(0, 0, 0);
    EXPECT_FALSE(device_->SetRfidOption(1));
    EXPECT_EQ(device_->GetLastErrorCode(), ZIZIRE_ERR_USB_TRANSMISSION);
    EXPECT_STREQ(device_->GetLastErrorMessage(), L"USB data transmission error");

    // A short write goes on with the exchange and leaves 314.
    fake::ReplyTo(kOptionPrefix, Hex("1B 69 61 44 00 00"));
    fake_lxfilo_fail_write(0, 1, 3);
    EXPECT_FALSE(device_->SetRfidOption(1));
    EXPECT_EQ(device_->GetLastErrorCode(), ZIZIRE_ERR_USB_TIMEOUT);
    EXPECT_EQ(fake::CallsOf(FAKE_READ).back().size, 6u);
}

TEST_F(FacadeTest, DrainDiscardsWhatThePrinterSentUnasked) {
    ASSERT_NE(OpenDevice(CZiZireDevice::ModeReader), nullptr);
    Bytes stale(64, 0xEE);  // exactly one chunk: the drain must read again
    fake::Unsolicited(stale);
    fake::Unsolicited(Hex("EE EE"));
    fake::ReplyTo(kOptionPrefix, Hex("1B 69 61 44 00 00"));
    const unsigned mark = fake::Mark();
    EXPECT_TRUE(device_->SetRfidOption(0));
    const auto calls = fake::CallsSince(mark);
    ASSERT_GE(calls.size(), 5u) << fake::Transcript();
    EXPECT_EQ(calls[1].bytes.size(), 64u);
    EXPECT_EQ(calls[1].timeout, 0u);
    EXPECT_EQ(calls[2].bytes.size(), 2u);
    EXPECT_EQ(calls[2].timeout, 100u);
    EXPECT_EQ(calls[3].bytes.size(), 0u);  // quiet: the drain ends
    EXPECT_EQ(calls[3].timeout, 100u);
    EXPECT_EQ(calls[4].kind, FAKE_WRITE);
}

}  // namespace
