// Printer mode without printing, through the whole chain: the tag of the
// loaded label read whole and cut to ranges, its option bytes, status and
// the RFID option; and switching modes back and forth on one printer.
#include <cstring>

#include "e2e_support.h"
#include "zizire_errors.h"

using namespace e2e;

namespace {

const std::wstring kLabelUid = L"E004010000000001";  // the tag at the print position
const std::wstring kOtherUid = L"E004010000000002";

class PrinterMode : public ::testing::TestWithParam<Transport> {
protected:
    // Builds a new simulator and device for each test, so written data and lock bits do not carry
    // over from one test to the next. The two UIDs give the simulator a tag at the print position
    // and a second one behind it. A failed ASSERT here makes GoogleTest skip the test body, so the
    // tests can use device without checking it.
    void SetUp() override {
        printer = std::make_unique<SimPrinter>(GetParam(), "uids=E004010000000001/E004010000000002");
        ASSERT_TRUE(printer->Ready()) << printer->Log();
        device = Open(*printer, CZiZireDevice::ModePrinter);
        ASSERT_NE(device, nullptr);
    }

    // Declared before device because members are destroyed in reverse order: the device goes
    // first, while its printer still exists.
    std::unique_ptr<SimPrinter> printer;
    Device device;
};

TEST_P(PrinterMode, ReadsTheLoadedLabelsTagWrittenInReaderMode) {
    ASSERT_TRUE(device->ChangeMode(CZiZireDevice::ModeReader)) << LastError(*device);
    // Eight characters fill blocks 0 and 1 exactly, at 4 bytes a block.
    ASSERT_TRUE(device->WriteText(0, L"LABEL-01", 0, kLabelUid.c_str())) << LastError(*device);
    // Starts at block 2, which is byte 8, directly after the text. Its leading zero byte is what
    // ends the plain text read of block 0 further down.
    const unsigned char serial[] = {0x00, 0x2A, 0xFF, 0x10, 0x80, 0x01, 0x02, 0x03};
    ASSERT_TRUE(device->WriteData(2, serial, sizeof serial, kLabelUid.c_str())) << LastError(*device);
    // Format 1 takes hexadecimal text, so eight digits become the 4 bytes of block 27, the last
    // one.
    ASSERT_TRUE(device->WriteText(27, L"0A0B0C0D", 1, kLabelUid.c_str())) << LastError(*device);
    // Different text at the same block of the second tag: a printer mode read that reached the
    // wrong tag would return it.
    ASSERT_TRUE(device->WriteText(0, L"other", 0, kOtherUid.c_str())) << LastError(*device);
    ASSERT_TRUE(device->ChangeMode(CZiZireDevice::ModePrinter)) << LastError(*device);

    // Printer mode reaches only the label's tag; the uid argument is not read.
    EXPECT_EQ(Narrow(device->ReadUidList()), Narrow(kLabelUid.c_str()));
    // Length 0 reads to the end of the tag: 28 blocks of 4 bytes are 112 bytes, or 224 hexadecimal
    // digits.
    const std::string all = Narrow(device->ReadText(0, 0, 1, nullptr));
    ASSERT_EQ(all.size(), 224u) << LastError(*device);
    // The first 24 digits are bytes 0 to 11: the eight text characters, then the first half of
    // serial.
    EXPECT_EQ(all.substr(0, 24), "4C4142454C2D3031002AFF10");
    EXPECT_EQ(all.substr(24, 8), "80010203");
    // Digit 216 is byte 108, where block 27 begins.
    EXPECT_EQ(all.substr(216), "0A0B0C0D");
    EXPECT_EQ(Narrow(device->ReadText(0, 0, 0, kOtherUid.c_str())), "LABEL-01");
    EXPECT_EQ(Narrow(device->ReadText(27, 0, 1, nullptr)), "0A0B0C0D");
    // The length counts bytes, not blocks or digits: 3 bytes from block 2 give six digits.
    EXPECT_EQ(Narrow(device->ReadText(2, 3, 1, nullptr)), "002AFF");

    unsigned char buffer[16];
    // The 0x55 filler shows which bytes ReadData leaves alone.
    std::memset(buffer, 0x55, sizeof buffer);
    // Eight bytes are asked for but the buffer is declared as 4, so the smaller number wins and
    // buffer[4] keeps its filler. With the full 16 declared, the requested length is the limit.
    EXPECT_EQ(device->ReadData(2, 8, buffer, 4, nullptr), 4) << LastError(*device);
    EXPECT_EQ(std::memcmp(buffer, serial, 4), 0);
    EXPECT_EQ(buffer[4], 0x55);
    EXPECT_EQ(device->ReadData(2, 8, buffer, sizeof buffer, nullptr), 8);
    EXPECT_EQ(std::memcmp(buffer, serial, 8), 0);

    // A range past the tag's end is refused after the read.
    EXPECT_EQ(device->ReadText(27, 5, 1, nullptr), nullptr);
    // Block 27 starts at byte 108 of 112, so 4 bytes are left and a length of 5 runs one past the
    // end.
    EXPECT_EQ(device->GetLastErrorCode(), ZIZIRE_ERR_ADDRESS_RANGE);
    EXPECT_EQ(Narrow(device->GetLastErrorMessage()), "Address setting area error");
}

TEST_P(PrinterMode, OptionBytesOfTheLoadedLabelsTag) {
    // False is also the answer for a flag that is not set; only the error code 0 tells it from a
    // failed query.
    EXPECT_FALSE(device->QueryTagFlag(nullptr));
    EXPECT_EQ(device->GetLastErrorCode(), 0);
    ASSERT_TRUE(device->WriteTagFlag(3, 0, nullptr)) << LastError(*device);
    // Only the low byte is kept: 0x142 is stored as 0x42, which GetTagAfi returns below.
    ASSERT_TRUE(device->WriteTagByteA(0x142, 0, nullptr)) << LastError(*device);
    // The second argument 1 locks the byte along with writing it.
    ASSERT_TRUE(device->WriteTagByteB(0x99, 1, nullptr)) << LastError(*device);
    EXPECT_TRUE(device->QueryTagFlag(nullptr)) << LastError(*device);
    EXPECT_EQ(device->GetTagAfi(nullptr), 0x42);
    EXPECT_EQ(device->GetTagDsfid(nullptr), 0x99);

    // The locked byte refuses a new value.
    EXPECT_FALSE(device->WriteTagByteB(0x01, 0, nullptr));
    EXPECT_EQ(device->GetLastErrorCode(), ZIZIRE_ERR_TAG_WRITE);
    // Reading the value again shows that the refused write changed nothing.
    EXPECT_EQ(device->GetTagDsfid(nullptr), 0x99);
    // The lock argument takes 0 or 1; 2 is reported as an invalid flag, not as a tag write error.
    EXPECT_FALSE(device->WriteTagFlag(1, 2, nullptr));
    EXPECT_EQ(device->GetLastErrorCode(), ZIZIRE_ERR_INVALID_FLAG);

    // Reader mode sees the same bytes on that tag, and none on the other.
    ASSERT_TRUE(device->ChangeMode(CZiZireDevice::ModeReader));
    EXPECT_TRUE(device->QueryTagFlag(kLabelUid.c_str())) << LastError(*device);
    EXPECT_EQ(device->GetTagAfi(kLabelUid.c_str()), 0x42);
    EXPECT_EQ(device->GetTagDsfid(kLabelUid.c_str()), 0x99);
    EXPECT_EQ(device->GetTagAfi(kOtherUid.c_str()), 0);
    // The lock is held by the tag, not by the mode, so reader mode is refused as well.
    EXPECT_FALSE(device->WriteTagByteB(0x02, 0, kLabelUid.c_str()));
    EXPECT_EQ(device->GetLastErrorCode(), ZIZIRE_ERR_TAG_WRITE);
}

TEST_P(PrinterMode, StatusAndTheOperationsThatAnswerAtOnce) {
    EXPECT_EQ(device->GetStatus(), 1) << LastError(*device);
    EXPECT_EQ(Narrow(device->GetLastErrorMessage()), "");
    EXPECT_TRUE(device->SetRfidOption(1)) << LastError(*device);
    EXPECT_FALSE(device->SetRfidOption(-1));
    EXPECT_EQ(device->GetLastErrorCode(), ZIZIRE_ERR_INVALID_FLAG);
    EXPECT_EQ(device->GetMode(), CZiZireDevice::ModePrinter);
    EXPECT_TRUE(device->CanPrint());
    // In printer mode these two return null. For the locked blocks that differs from an empty
    // list, which would mean that no block is locked.
    EXPECT_EQ(device->GetDeviceInfo(), nullptr);
    EXPECT_EQ(device->GetLockedBlocks(nullptr), nullptr);
    EXPECT_EQ(device->GetBlockSize(), 4);
    EXPECT_EQ(device->GetBlockCount(), 28);
}

TEST_P(PrinterMode, ModeChangesReconnectToTheSamePrinter) {
    const std::string name = Narrow(printer->Name().c_str());
    // The second round enters reader mode from a printer mode that was itself reached by a switch,
    // not by Open.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(device->ChangeMode(CZiZireDevice::ModeReader)) << LastError(*device);
        EXPECT_EQ(device->GetMode(), CZiZireDevice::ModeReader);
        EXPECT_EQ(Narrow(device->GetPrinterName()), name);
        // Two UIDs here against one after the switch back show that the mode really changed, not
        // just the value GetMode returns.
        EXPECT_EQ(Narrow(device->ReadUidList()), "E004010000000001,E004010000000002") << LastError(*device);
        EXPECT_EQ(Narrow(device->GetDeviceInfo()), "ZZSIM1.0");

        ASSERT_TRUE(device->ChangeMode(CZiZireDevice::ModePrinter)) << LastError(*device);
        EXPECT_EQ(device->GetMode(), CZiZireDevice::ModePrinter);
        EXPECT_EQ(Narrow(device->GetPrinterName()), name);
        EXPECT_EQ(device->GetStatus(), 1) << LastError(*device);
        EXPECT_EQ(Narrow(device->ReadUidList()), "E004010000000001");
    }
    EXPECT_TRUE(device->ChangeMode(CZiZireDevice::ModePrinter));  // already there

    // After Close nothing reaches the printer, until a mode change connects again.
    device->Close();
    // Status 0 alone gives no reason; the error code and message name the lost connection.
    EXPECT_EQ(device->GetStatus(), 0);
    EXPECT_EQ(device->GetLastErrorCode(), ZIZIRE_ERR_USB_CONNECTION);
    EXPECT_EQ(Narrow(device->GetLastErrorMessage()), "USB connection error");
    ASSERT_TRUE(device->ChangeMode(CZiZireDevice::ModeReader)) << LastError(*device);
    EXPECT_EQ(device->GetStatus(), 1) << LastError(*device);
}

// Open reports failure only by returning null, so there is no device to ask for an error code.
// This is a plain TEST because it needs neither a simulator nor a transport.
TEST(E2eOpen, UnknownPrinterNamesGiveNoDevice) {
    EXPECT_EQ(CZiZireDevice::Open(L"sim:tape=wide", nullptr, CZiZireDevice::ModePrinter), nullptr);
    EXPECT_EQ(CZiZireDevice::Open(L"nowhere", nullptr, CZiZireDevice::ModeReader), nullptr);
    EXPECT_EQ(CZiZireDevice::Open(nullptr, nullptr, CZiZireDevice::ModeReader), nullptr);
#ifndef _WIN32
    TempDir dir;
    // The directory has just been made and nothing listens in it, so the name is well formed but
    // the connection has no server.
    const std::wstring missing = Widen("unix:" + dir.File("no-server.sock"));
    EXPECT_EQ(CZiZireDevice::Open(missing.c_str(), nullptr, CZiZireDevice::ModeReader), nullptr);
#endif
}

// Runs the PrinterMode tests once for each value from Transports(); TransportName supplies the
// suffix of the test names.
INSTANTIATE_TEST_SUITE_P(Transports, PrinterMode, ::testing::ValuesIn(Transports()), TransportName);

}  // namespace
