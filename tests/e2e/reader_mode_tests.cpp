// Reader mode through the whole chain: inventory, reads in both formats and
// into a buffer, writes from text, hexadecimal text and bytes, block locks,
// the option bytes, status, device information and the RFID option.
#include <cstring>

#include "e2e_support.h"
#include "zizire_errors.h"

using namespace e2e;

namespace {

const std::wstring kUid1 = L"E004010000000001";
// The second and third UIDs contain bytes of 0x80 and above, which would come out wrong if they
// were handled as signed characters.
const std::wstring kUid2 = L"E0040100000000A2";
const std::wstring kUid3 = L"E0040180000000FF";
const std::string kThreeTags = "uids=E004010000000001/E0040100000000A2/E0040180000000FF";

class ReaderMode : public ::testing::TestWithParam<Transport> {
protected:
    void SetUp() override { Start(kThreeTags); }

    // Also called in the middle of a test to change what is in the field. The old device is
    // released first, while its printer still exists; the assignment then replaces the printer,
    // and the new device connects to the new one.
    void Start(const std::string& options) {
        device.reset();
        printer = std::make_unique<SimPrinter>(GetParam(), options);
        ASSERT_TRUE(printer->Ready()) << printer->Log();
        device = Open(*printer, CZiZireDevice::ModeReader);
        ASSERT_NE(device, nullptr);
    }

    std::unique_ptr<SimPrinter> printer;
    Device device;
};

TEST_P(ReaderMode, InventoryListsEveryTagInTheField) {
    EXPECT_EQ(Narrow(device->ReadUidList()), "E004010000000001,E0040100000000A2,E0040180000000FF");
    EXPECT_EQ(device->GetLastErrorCode(), 0);
    EXPECT_EQ(Narrow(device->GetLastErrorMessage()), "");

    // An empty field: the module says so, and the list is empty.
    Start("tags=0");
    // An empty list comes with an error code here, so a caller can tell an empty field from an
    // inventory that found tags.
    EXPECT_EQ(Narrow(device->ReadUidList()), "");
    EXPECT_EQ(device->GetLastErrorCode(), ZIZIRE_ERR_NO_TAG);
    // The trailing space is part of this message. The one for a UID that is not in the field has
    // none, and the comparison is exact.
    EXPECT_EQ(Narrow(device->GetLastErrorMessage()), "Tag cannot be found. ");
}

TEST_P(ReaderMode, WrittenDataReadsBackInBothFormatsAndIntoABuffer) {
    // Five characters take block 0 and the first byte of block 1; the other three bytes of block 1
    // read back as zeros.
    ASSERT_TRUE(device->WriteText(0, L"HELLO", 0, kUid2.c_str())) << LastError(*device);
    // Spaces between the digits are skipped and both letter cases are accepted: this is the 5
    // bytes 01 02 0A 0B 0C, from block 3 on.
    ASSERT_TRUE(device->WriteText(3, L"01 02 0a0B 0c", 1, kUid2.c_str())) << LastError(*device);
    const unsigned char bytes[] = {0xDE, 0xAD, 0x00, 0xEF, 0x80, 0x7F};
    // Six bytes from block 26 cover bytes 104 to 109, so the last two bytes of the tag stay zero.
    // The zero inside the data checks that bytes are written by count and not up to a terminator.
    ASSERT_TRUE(device->WriteData(26, bytes, sizeof bytes, kUid2.c_str())) << LastError(*device);

    // Text stops at the first zero byte; hexadecimal shows every byte of
    // the blocks, the padding included.
    EXPECT_EQ(Narrow(device->ReadText(0, 5, 0, kUid2.c_str())), "HELLO");
    // Length 0 means up to the end of the tag, yet the text still ends at the zero after the O.
    EXPECT_EQ(Narrow(device->ReadText(0, 0, 0, kUid2.c_str())), "HELLO");
    EXPECT_EQ(Narrow(device->ReadText(0, 8, 1, kUid2.c_str())), "48454C4C4F000000");
    EXPECT_EQ(Narrow(device->ReadText(3, 8, 1, kUid2.c_str())), "01020A0B0C000000");
    // From block 26 to the end are 8 bytes, hence 16 digits.
    EXPECT_EQ(Narrow(device->ReadText(26, 0, 1, kUid2.c_str())), "DEAD00EF807F0000");
    // A length may end inside a block: 5 bytes take block 26 and one byte of block 27.
    EXPECT_EQ(Narrow(device->ReadText(26, 5, 1, kUid2.c_str())), "DEAD00EF80");

    unsigned char buffer[112];
    std::memset(buffer, 0x55, sizeof buffer);
    EXPECT_EQ(device->ReadData(26, 6, buffer, sizeof buffer, kUid2.c_str()), 6) << LastError(*device);
    EXPECT_EQ(std::memcmp(buffer, bytes, sizeof bytes), 0);
    EXPECT_EQ(buffer[6], 0x55) << "ReadData wrote past the bytes it returned";
    // The whole tag is 28 blocks of 4 bytes, which is why the buffer has 112.
    EXPECT_EQ(device->ReadData(0, 0, buffer, sizeof buffer, kUid2.c_str()), 112);
    // The length 8 is given to memcmp explicitly, so the padding zeros are compared too.
    EXPECT_EQ(std::memcmp(buffer, "HELLO\0\0\0", 8), 0);
    // The buffer size given as 3 cuts the 8 bytes asked for.
    EXPECT_EQ(device->ReadData(0, 8, buffer, 3, kUid2.c_str()), 3);

    // The other tags in the field were not touched.
    EXPECT_EQ(Narrow(device->ReadText(0, 0, 1, kUid1.c_str())), std::string(224, '0'));
    EXPECT_EQ(Narrow(device->ReadText(0, 0, 1, kUid3.c_str())), std::string(224, '0'));
}

TEST_P(ReaderMode, LockedBlocksAreListedAndRefuseWrites) {
    // Null would mean that the query failed; a tag without locks gives an empty list. So the
    // pointer is checked before its contents.
    const std::vector<int>* none = device->GetLockedBlocks(kUid1.c_str());
    ASSERT_NE(none, nullptr) << LastError(*device);
    EXPECT_TRUE(none->empty());

    // Sixteen characters fill blocks 14 to 17, the same blocks that are locked next. The order
    // matters, since a locked block refuses data.
    ASSERT_TRUE(device->WriteText(14, L"ABCDEFGHIJKLMNOP", 0, kUid1.c_str())) << LastError(*device);
    // Blocks 14 to 17 span both pages of the lock command.
    ASSERT_TRUE(device->LockBlocks(14, 4, kUid1.c_str())) << LastError(*device);
    // A second lock call adds to the first; the list then holds both ranges in ascending order.
    ASSERT_TRUE(device->LockBlocks(27, 1, kUid1.c_str())) << LastError(*device);
    const std::vector<int>* locked = device->GetLockedBlocks(kUid1.c_str());
    ASSERT_NE(locked, nullptr) << LastError(*device);
    EXPECT_EQ(*locked, (std::vector<int>{14, 15, 16, 17, 27}));

    EXPECT_FALSE(device->WriteText(15, L"XXXX", 0, kUid1.c_str()));
    EXPECT_EQ(device->GetLastErrorCode(), ZIZIRE_ERR_TAG_WRITE);
    EXPECT_EQ(Narrow(device->GetLastErrorMessage()), "Tag write error");
    // The refused write to block 15 left the four blocks as they were.
    EXPECT_EQ(Narrow(device->ReadText(14, 16, 0, kUid1.c_str())), "ABCDEFGHIJKLMNOP");
    // Block 13 lies directly before the locked range, so this fails if the lock reaches one block
    // too far down.
    EXPECT_TRUE(device->WriteText(13, L"free", 0, kUid1.c_str())) << LastError(*device);

    const std::vector<int>* other = device->GetLockedBlocks(kUid3.c_str());
    ASSERT_NE(other, nullptr) << LastError(*device);
    EXPECT_TRUE(other->empty());
}

TEST_P(ReaderMode, OptionBytesAreWrittenQueriedAndLocked) {
    EXPECT_FALSE(device->QueryTagFlag(kUid1.c_str()));
    EXPECT_EQ(device->GetLastErrorCode(), 0);
    // A nonzero value sets the flag; the query answers only yes or no, so the 5 does not come
    // back.
    ASSERT_TRUE(device->WriteTagFlag(5, 0, kUid1.c_str())) << LastError(*device);
    EXPECT_TRUE(device->QueryTagFlag(kUid1.c_str())) << LastError(*device);
    EXPECT_FALSE(device->QueryTagFlag(kUid2.c_str()));

    // Only the low byte is stored: 0x1A5 becomes 0xA5.
    ASSERT_TRUE(device->WriteTagByteA(0x1A5, 0, kUid1.c_str())) << LastError(*device);
    ASSERT_TRUE(device->WriteTagByteB(0x3C, 1, kUid1.c_str())) << LastError(*device);
    EXPECT_EQ(device->GetTagAfi(kUid1.c_str()), 0xA5);
    EXPECT_EQ(device->GetTagDsfid(kUid1.c_str()), 0x3C);
    EXPECT_EQ(device->GetLastErrorCode(), 0);
    EXPECT_EQ(device->GetTagAfi(kUid2.c_str()), 0);

    // A locked byte keeps its value; an unlocked one still changes.
    EXPECT_FALSE(device->WriteTagByteB(0x11, 0, kUid1.c_str()));
    EXPECT_EQ(device->GetLastErrorCode(), ZIZIRE_ERR_TAG_WRITE);
    EXPECT_EQ(device->GetTagDsfid(kUid1.c_str()), 0x3C);
    // A write that also locks still stores its own value, 0x07; the lock stops the writes after
    // it.
    ASSERT_TRUE(device->WriteTagByteA(0x07, 1, kUid1.c_str())) << LastError(*device);
    EXPECT_FALSE(device->WriteTagByteA(0x08, 0, kUid1.c_str()));
    EXPECT_EQ(device->GetTagAfi(kUid1.c_str()), 0x07);

    // Clears the flag and locks it in that state, so the attempt to set it again is refused.
    ASSERT_TRUE(device->WriteTagFlag(0, 1, kUid1.c_str())) << LastError(*device);
    EXPECT_FALSE(device->WriteTagFlag(1, 0, kUid1.c_str()));
    EXPECT_EQ(device->GetLastErrorCode(), ZIZIRE_ERR_TAG_WRITE);
    EXPECT_FALSE(device->QueryTagFlag(kUid1.c_str()));
    // The error of the refused write does not linger: the query resets it, and its false means a
    // cleared flag.
    EXPECT_EQ(device->GetLastErrorCode(), 0);
}

TEST_P(ReaderMode, TagsAreAddressedByTheirUid) {
    // A well-formed UID of a tag that is not in the field.
    EXPECT_EQ(device->ReadText(0, 4, 1, L"E004010000000099"), nullptr);
    // Without a tag to answer, a read returns null and a lock returns false, both with the same
    // code.
    EXPECT_EQ(device->GetLastErrorCode(), ZIZIRE_ERR_TAG_NOT_FOUND);
    EXPECT_EQ(Narrow(device->GetLastErrorMessage()), "Tag cannot be found");
    EXPECT_FALSE(device->LockBlocks(0, 1, L"E004010000000099"));
    EXPECT_EQ(device->GetLastErrorCode(), ZIZIRE_ERR_TAG_NOT_FOUND);

    // A UID of the wrong length goes nowhere.
    EXPECT_EQ(device->ReadData(0, 4, nullptr, 0, L"E00401000000001"), -1);
    // The UID above has 15 digits instead of 16. ReadData reports failure as -1, since its other
    // results are byte counts.
    EXPECT_EQ(device->GetLastErrorCode(), ZIZIRE_ERR_INVALID_UID);
    EXPECT_EQ(Narrow(device->GetLastErrorMessage()), "Invalid UID");

    // The UID as the inventory reports it reaches its tag, the byte 0x80 included.
    const std::string uids = Narrow(device->ReadUidList());
    // Three UIDs of 16 digits and two commas make 50 characters; the third begins at 2 * 17 = 34.
    ASSERT_EQ(uids.size(), 50u);
    const std::wstring third = Widen(uids.substr(34));
    ASSERT_TRUE(device->WriteText(0, L"third", 0, third.c_str())) << LastError(*device);
    // Read through the constant, so the UID from the list and the one given to the simulator must
    // name the same tag.
    EXPECT_EQ(Narrow(device->ReadText(0, 0, 0, kUid3.c_str())), "third");
}

TEST_P(ReaderMode, StatusDeviceInformationAndRfidOption) {
    EXPECT_EQ(device->GetStatus(), 1) << LastError(*device);
    EXPECT_EQ(Narrow(device->GetDeviceInfo()), "ZZSIM1.0");
    EXPECT_EQ(device->GetLastErrorCode(), 0);
    // 0 to 2 are the accepted options; 3 is the first value above them and is refused.
    for (int option : {0, 1, 2})
        EXPECT_TRUE(device->SetRfidOption(option)) << option << " " << LastError(*device);
    EXPECT_FALSE(device->SetRfidOption(3));
    EXPECT_EQ(device->GetLastErrorCode(), ZIZIRE_ERR_INVALID_FLAG);

    EXPECT_EQ(device->GetMode(), CZiZireDevice::ModeReader);
    EXPECT_FALSE(device->CanPrint());
    EXPECT_EQ(device->GetBlockSize(), 4);
    EXPECT_EQ(device->GetBlockCount(), 28);
    // The same layout numbers as the 24 mm jobs of the print tests, but in reader mode Print
    // returns false, as CanPrint announces.
    const SheetLayout layout{nullptr, 0, 680, 29, 0};
    const unsigned char notAnImage[64] = {};
    EXPECT_FALSE(device->Print(0, &layout, notAnImage, 0));
    EXPECT_EQ(Narrow(device->GetPrinterName()), Narrow(printer->Name().c_str()));
}

// Runs the fixture's tests once for each transport, so both formats, locks and errors must behave
// alike on all of them.
INSTANTIATE_TEST_SUITE_P(Transports, ReaderMode, ::testing::ValuesIn(Transports()), TransportName);

}  // namespace
