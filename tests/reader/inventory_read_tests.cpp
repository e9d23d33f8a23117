// The inventory (UIDs of the tags in the field) and the block reads behind
// ReadData and ReadText.
#include <cstring>
#include <cwchar>

#include "reader_fixture.h"
#include "zizire_errors.h"

namespace reader_test {
namespace {

// Scripts the device's replies and checks what the reader makes of them: a joined list of UIDs,
// raw bytes in a caller's buffer, or text. A test queues replies with Answer before it calls
// Device(), then compares the result, the error code and message, or the bytes sent. Case tables
// drive the inventory, block range and text conversion checks; single tests cover failures, pauses
// and stored text. Calls within a test act on the same reader, so text and messages left by one
// call can show in the next.
const std::string kInventoryCommand = "1B 69 61 41 00 02 03 35 20 16";

// ---------------------------------------------------------------------------
// Inventory.

struct InventoryCase {
    const char* name;
    std::string data;     // reply data, hex
    const wchar_t* text;  // ReadUidList
};

// The reply carries a UID in the reverse of its text order, so the leading 08 becomes the last two
// digits.
const std::string kTagA = "08 07 06 05 04 03 02 01";  // 0102030405060708
const std::string kTagB = "F0 DE BC 9A 78 56 34 80";  // 803456789ABCDEF0
const std::string kNineTags =
    "01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 03 00 00 00 00 00 00 00 "
    "04 00 00 00 00 00 00 00 05 00 00 00 00 00 00 00 06 00 00 00 00 00 00 00 "
    "07 00 00 00 00 00 00 00 08 00 00 00 00 00 00 00 09 00 00 00 00 00 00 00";

// The rows are built from the strings above, which must stay defined first, since dynamic
// initialization within a file runs from top to bottom. Twenty bytes give 20 / 8 = 2 tags and the
// last four are dropped; nine tags bring 72 bytes, of which 64 are used.
const InventoryCase kInventories[] = {
    {"NoTag", "", L""},
    {"OneTag", kTagA, L"0102030405060708"},
    {"ByteOf0x80GivesDigits80", kTagB, L"803456789ABCDEF0"},
    {"TwoTags", kTagA + kTagB, L"0102030405060708,803456789ABCDEF0"},
    {"TwentyBytesAreStillTwoTags", kTagA + kTagB + "AA BB CC DD", L"0102030405060708,803456789ABCDEF0"},
    {"NineTagsReportTheFirstEight", kNineTags,
     L"0000000000000001,0000000000000002,0000000000000003,0000000000000004,"
     L"0000000000000005,0000000000000006,0000000000000007,0000000000000008"},
};

class InventoryTest : public ReaderTest, public ::testing::WithParamInterface<InventoryCase> {};

TEST_P(InventoryTest, JoinsTheUidsInTextOrder) {
    const InventoryCase& c = GetParam();
    Answer(Ok(c.data));
    EXPECT_STREQ(Device().ReadUidList(), c.text);
    ExpectError(0, L"");
    // In this frame 03 counts 35, 20 and the closing byte, and the closing byte is the XOR from
    // the count on: 03 ^ 35 ^ 20 = 16.
    EXPECT_EQ(SentHex(), std::vector<std::string>{kInventoryCommand});
}

INSTANTIATE_TEST_SUITE_P(Reader, InventoryTest, ::testing::ValuesIn(kInventories), CaseName());

class ReaderInventoryTest : public ReaderTest {};

TEST_F(ReaderInventoryTest, ModuleFailureGivesTheEmptyTextAndItsCode) {
    // A successful inventory comes first, so the empty text below shows that the old UID was
    // cleared.
    Answer(Ok(kTagA));
    ASSERT_STREQ(Device().ReadUidList(), L"0102030405060708");
    Answer(Reply(0x61));
    EXPECT_STREQ(Device().ReadUidList(), L"");
    ExpectError(ZIZIRE_ERR_NO_TAG, L"Tag cannot be found. ");
    Answer(Reply(0x62));
    EXPECT_STREQ(Device().ReadUidList(), L"");
    ExpectError(ZIZIRE_ERR_MULTIPLE_TAGS, L"Multi tag could be found");
}

TEST_F(ReaderInventoryTest, PausesAfterEveryOutcome) {
    {
        Answer(Ok(kTagA));
        const Stopwatch watch;
        Device().ReadUidList();
        EXPECT_GE(watch.ElapsedMs(), kPausedAtLeastMs) << "success";
    }
    {
        // The failure holds for one write only: the next inventory in this test gets through and
        // reads its 0x63 reply.
        fake_lxfilo_fail_write(0, 0, 0);
        const Stopwatch watch;
        EXPECT_STREQ(Device().ReadUidList(), L"");
        EXPECT_GE(watch.ElapsedMs(), kPausedAtLeastMs) << "failed send";
        EXPECT_EQ(Device().GetLastErrorCode(), ZIZIRE_ERR_USB_TRANSMISSION);
    }
    {
        Answer(Reply(0x63));
        const Stopwatch watch;
        EXPECT_STREQ(Device().ReadUidList(), L"");
        EXPECT_GE(watch.ElapsedMs(), kPausedAtLeastMs) << "failed reply";
        EXPECT_EQ(Device().GetLastErrorCode(), ZIZIRE_ERR_NO_MODULE_RESPONSE);
    }
}

TEST_F(ReaderInventoryTest, TextStaysValidUntilTheNextInventory) {
    Answer(Ok(kTagA));
    // The pointer is kept, not a copy of the text, so the last check fails if ReadText or the lock
    // query writes to the inventory's text.
    const wchar_t* text = Device().ReadUidList();
    Answer(Ok("41 42 43 44"));
    ASSERT_STREQ(Device().ReadText(0, 4, 0, kUid), L"ABCD");
    Answer(Ok("00 00 01"));
    Answer(Ok("00 00 00"));
    ASSERT_NE(Device().GetLockedBlocks(kUid), nullptr);
    EXPECT_STREQ(text, L"0102030405060708");
}

// ---------------------------------------------------------------------------
// Block reads: the mask sent for a first block and a byte length, and the
// bytes kept of a reply that brings whole blocks.

struct RangeCase {
    const char* name;
    int firstBlock;
    int length;
    const char* mask;    // 32-bit block mask, most significant byte first
    std::size_t blocks;  // in the scripted reply
    std::size_t kept;    // bytes returned
};

// Block n is bit n of the mask, for blocks 0 to 27 of four bytes each. Five bytes from block 26
// round up to two blocks, bits 26 and 27, hence 0C 00 00 00. Length zero from block 20 takes 28 -
// 20 = 8 blocks, or 32 bytes.
const RangeCase kRanges[] = {
    {"OneByteOfBlock3", 3, 1, "00 00 00 08", 1, 1},
    {"FourBytesAreOneBlock", 0, 4, "00 00 00 01", 1, 4},
    {"FiveBytesFromBlock26AreTwoBlocks", 26, 5, "0C 00 00 00", 2, 5},
    {"LastBlock", 27, 4, "08 00 00 00", 1, 4},
    {"LengthZeroFromBlock20ReadsToTheEnd", 20, 0, "0F F0 00 00", 8, 32},
    {"LengthZeroFromBlock0ReadsTheWholeTag", 0, 0, "0F FF FF FF", 28, 112},
    {"WholeTagByLength", 0, 112, "0F FF FF FF", 28, 112},
};

// Repeats the letters A to Z: none equals zero or the 0xCC filler, and neighbouring blocks differ,
// so a copy shifted by a block would show.
Bytes Counting(std::size_t size) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<unsigned char>(0x41 + i % 26);
    return b;
}

class ReadRangeTest : public ReaderTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(ReadRangeTest, SendsTheMaskAndKeepsTheBytesAskedFor) {
    const RangeCase& c = GetParam();
    const Bytes data = Counting(c.blocks * 4);
    Answer(Reply(0x00, data));
    Answer(Reply(0x00, data));
    Bytes buffer(200, 0xCC);
    EXPECT_EQ(Device().ReadData(c.firstBlock, c.length, buffer.data(), 200, kUid), static_cast<int>(c.kept));
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(c.kept)),
              Bytes(data.begin(), data.begin() + static_cast<long>(c.kept)));
    EXPECT_EQ(buffer[c.kept], 0xCC);

    const wchar_t* hex = Device().ReadText(c.firstBlock, c.length, 1, kUid);
    ASSERT_NE(hex, nullptr);
    EXPECT_EQ(std::wcslen(hex), 2 * c.kept);

    const std::string command = ToHex(Command(std::string("31 90 18 ") + c.mask + " " + kWireUid));
    EXPECT_EQ(SentHex(), (std::vector<std::string>{command, command}));
}

INSTANTIATE_TEST_SUITE_P(Reader, ReadRangeTest, ::testing::ValuesIn(kRanges), CaseName());

class ReaderReadTest : public ReaderTest {};

TEST_F(ReaderReadTest, WholeTagReadCommandBytes) {
    Answer(Ok());
    Device().ReadText(0, 0, 1, kUid);
    // The frame is spelled out here instead of built with Command. Its count, hex 10, is 16 bytes:
    // three of command, four of mask, eight of UID and the closing XOR, 51.
    EXPECT_EQ(SentHex(), std::vector<std::string>{
                             "1B 69 61 41 00 02 10 31 90 18 0F FF FF FF 08 07 06 05 04 03 02 01 51"});
}

TEST_F(ReaderReadTest, ReadDataCopiesNoMoreThanTheBuffer) {
    Answer(Ok("0A 0B 0C 0D"));
    unsigned char small[4] = {0xCC, 0xCC, 0xCC, 0xCC};
    // The result is the smaller of the bytes read and the buffer size, so the fourth byte keeps
    // its filler.
    EXPECT_EQ(Device().ReadData(0, 4, small, 3, kUid), 3);
    EXPECT_EQ(ToHex(Bytes(small, small + 4)), "0A 0B 0C CC");

    Answer(Ok("0A 0B 0C 0D"));
    unsigned char large[10];
    std::memset(large, 0xCC, sizeof large);
    EXPECT_EQ(Device().ReadData(0, 4, large, 10, kUid), 4);
    EXPECT_EQ(ToHex(Bytes(large, large + 5)), "0A 0B 0C 0D CC");
}

TEST_F(ReaderReadTest, ReadDataWithoutARoomyBufferReadsButCopiesNothing) {
    unsigned char buffer[4] = {0xCC, 0xCC, 0xCC, 0xCC};
    Answer(Ok("0A 0B 0C 0D"));
    EXPECT_EQ(Device().ReadData(0, 4, buffer, -1, kUid), 0);
    Answer(Ok("0A 0B 0C 0D"));
    EXPECT_EQ(Device().ReadData(0, 4, buffer, 0, kUid), 0);
    Answer(Ok("0A 0B 0C 0D"));
    EXPECT_EQ(Device().ReadData(0, 4, nullptr, 4, kUid), 0);
    EXPECT_EQ(ToHex(Bytes(buffer, buffer + 4)), "CC CC CC CC");
    EXPECT_EQ(Device().GetLastErrorCode(), 0);
    // A missing or empty buffer does not skip the exchange: each of the three calls sent its
    // command.
    EXPECT_EQ(Sent().size(), 3u);
}

TEST_F(ReaderReadTest, ReadDataSuccessLeavesTheEarlierMessage) {
    LeaveEarlierMessage();
    Answer(Ok("0A 0B 0C 0D"));
    unsigned char buffer[4];
    EXPECT_EQ(Device().ReadData(0, 4, buffer, 4, kUid), 4);
    // The code is 0 while the old message remains, so a caller must judge success by the code.
    ExpectError(0, L"Invalid flag");
}

TEST_F(ReaderReadTest, ReplyShorterThanAskedGivesWhatArrived) {
    Answer(Ok("0A 0B 0C 0D"));
    unsigned char buffer[8];
    std::memset(buffer, 0xCC, sizeof buffer);
    // Eight bytes are two blocks but the reply brings one; the count returned follows the reply.
    EXPECT_EQ(Device().ReadData(0, 8, buffer, 8, kUid), 4);
    EXPECT_EQ(buffer[4], 0xCC);
}

TEST_F(ReaderReadTest, FailedReadsReportTheirCodes) {
    unsigned char buffer[4];
    Answer(Reply(0x70));
    // Failure is -1 here, distinct from the 0 of a read that copied nothing; ReadText returns
    // null, distinct from an empty text.
    EXPECT_EQ(Device().ReadData(0, 4, buffer, 4, kUid), -1);
    ExpectError(ZIZIRE_ERR_TAG_ACCESS, L"Tag access error");
    Answer(Reply(0x7A));
    EXPECT_EQ(Device().ReadText(0, 4, 0, kUid), nullptr);
    ExpectError(ZIZIRE_ERR_TAG_ADDRESS, L"Tag address error");
    fake_lxfilo_fail_write(0, 0, 0);
    EXPECT_EQ(Device().ReadText(0, 4, 1, kUid), nullptr);
    ExpectError(ZIZIRE_ERR_USB_TRANSMISSION, L"USB data transmission error");
}

struct TextCase {
    const char* name;
    unsigned format;
    int length;
    std::string data;
    const wchar_t* text;
};

// Format 0 converts characters up to a zero byte or the length, whichever comes first; format 1
// writes two digits for each byte and carries on past zeros. E9 becomes U+00E9, as in
// Windows-1252.
const TextCase kTexts[] = {
    {"AnsiUpToTheFirstZero", 0, 0, "41 42 43 00 44 45 46 47", L"ABC"},
    {"AnsiFirstByteZeroIsEmpty", 0, 8, "00 41 42 43 44 45 46 47", L""},
    {"AnsiCutToLength", 0, 5, "41 42 43 44 45 46 47 48", L"ABCDE"},
    {"AnsiCodePage", 0, 4, "43 61 66 E9", L"Caf\u00e9"},
    {"HexAllBytes", 1, 0, "8F 05 00 FF", L"8F0500FF"},
    {"HexCutToLength", 1, 5, "01 02 03 04 05 06 07 08", L"0102030405"},
};

class ReadTextTest : public ReaderTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(ReadTextTest, ConvertsTheReadBytes) {
    const TextCase& c = GetParam();
    Answer(Ok(c.data));
    EXPECT_STREQ(Device().ReadText(0, c.length, c.format, kUid), c.text);
    ExpectError(0, L"");
}

INSTANTIATE_TEST_SUITE_P(Reader, ReadTextTest, ::testing::ValuesIn(kTexts), CaseName());

TEST_F(ReaderReadTest, InvalidFormatReturnsThePreviousText) {
    Answer(Ok("41 42 43 44"));
    ASSERT_STREQ(Device().ReadText(0, 4, 0, kUid), L"ABCD");
    // Moving the mark keeps the first read out of Calls(), so the empty list speaks for the
    // refused call alone.
    mark_ = fake::Mark();
    EXPECT_STREQ(Device().ReadText(0, 4, 2, kUid), L"ABCD");
    ExpectError(ZIZIRE_ERR_INVALID_FLAG, L"Invalid flag");
    EXPECT_TRUE(Calls().empty());
}

TEST_F(ReaderReadTest, EveryBlockReadEmptiesTheReadText) {
    // A failed ReadText and a ReadData both empty the text of the last read:
    // an invalid format then hands back the empty text.
    for (int variant = 0; variant < 2; ++variant) {
        Answer(Ok("41 42 43 44"));
        ASSERT_STREQ(Device().ReadText(0, 4, 0, kUid), L"ABCD");
        if (variant == 0) {
            // No reply is queued for this malformed UID. Unlike a wrong format, it returns null
            // and empties the stored text.
            EXPECT_EQ(Device().ReadText(0, 4, 0, L"short"), nullptr);
        } else {
            Answer(Ok("0A 0B 0C 0D"));
            unsigned char buffer[4];
            EXPECT_EQ(Device().ReadData(0, 4, buffer, 4, kUid), 4);
        }
        EXPECT_STREQ(Device().ReadText(0, 4, 2, kUid), L"") << variant;
    }
}

TEST_F(ReaderReadTest, ReadsTakeNoPause) {
    const Stopwatch watch;
    // The limit covers the whole loop, so even a short pause in each read would add up.
    for (int i = 0; i < kUnpausedRuns; ++i) {
        Answer(Ok("41 42 43 44"));
        EXPECT_STREQ(Device().ReadText(0, 4, 0, kUid), L"ABCD");
    }
    EXPECT_LT(watch.ElapsedMs(), kUnpausedRunsBelowMs);
}

}  // namespace
}  // namespace reader_test
