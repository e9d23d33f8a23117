// Writing tag memory from text, hexadecimal text or bytes, locking blocks one
// 16-bit page at a time, and listing the locked blocks.
#include "reader_fixture.h"
#include "zizire_errors.h"

namespace reader_test {
namespace {

// ---------------------------------------------------------------------------
// Writes: the mask of the blocks written and the data padded to whole blocks.

struct WriteCase {
    const char* name;
    int block;
    const wchar_t* text;
    unsigned format;
    const char* mask;  // before the UID
    const char* data;  // after the UID
};

const WriteCase kWrites[] = {
    {"AnsiAbcIsOneBlock", 0, L"ABC", 0, "00 00 00 01", "41 42 43 00"},
    {"AnsiFourBytesAtBlock5", 5, L"WXYZ", 0, "00 00 00 20", "57 58 59 5A"},
    {"AnsiCodePage", 2, L"\u20ac\u00e9", 0, "00 00 00 04", "80 E9 00 00"},
    {"HexFiveBytesAreTwoBlocks", 0, L"0102030405", 1, "00 00 00 03", "01 02 03 04 05 00 00 00"},
    {"HexWithBlanksAndLowercase", 1, L" 0a b1 ", 1, "00 00 00 02", "0A B1 00 00"},
    {"HexOddDigitCount", 0, L"ABC", 1, "00 00 00 01", "AB 0C 00 00"},
    {"FourBytesAtBlock27", 27, L"1234", 0, "08 00 00 00", "31 32 33 34"},
    {"WholeTag", 0,
     L"000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F"
     L"202122232425262728292A2B2C2D2E2F303132333435363738393A3B3C3D3E3F"
     L"404142434445464748494A4B4C4D4E4F505152535455565758595A5B5C5D5E5F"
     L"606162636465666768696A6B6C6D6E6F",
     1, "0F FF FF FF",
     "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F "
     "20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F 30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F "
     "40 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 52 53 54 55 56 57 58 59 5A 5B 5C 5D 5E 5F "
     "60 61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F"},
};

class WriteTextTest : public ReaderTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteTextTest, SendsTheMaskAndThePaddedData) {
    const WriteCase& c = GetParam();
    Answer(Ok());
    EXPECT_TRUE(Device().WriteText(c.block, c.text, c.format, kUid));
    ExpectError(0, L"");
    const std::string body = std::string("32 90 18 ") + c.mask + " " + kWireUid + " " + c.data;
    EXPECT_EQ(SentHex(), std::vector<std::string>{ToHex(Command(body))});
}

INSTANTIATE_TEST_SUITE_P(Reader, WriteTextTest, ::testing::ValuesIn(kWrites), CaseName());

class ReaderWriteTest : public ReaderTest {};

TEST_F(ReaderWriteTest, AbcCommandBytes) {
    Answer(Ok());
    EXPECT_TRUE(Device().WriteText(0, L"ABC", 0, kUid));
    EXPECT_EQ(SentHex(), std::vector<std::string>{"1B 69 61 41 00 02 14 32 90 18 00 00 00 01 "
                                                  "08 07 06 05 04 03 02 01 41 42 43 00 E7"});
}

TEST_F(ReaderWriteTest, WriteDataSendsWhatWriteTextSendsForItsHexText) {
    Answer(Ok());
    Answer(Ok());
    const unsigned char bytes[] = {0xAB, 0x01};
    EXPECT_TRUE(Device().WriteData(3, bytes, 2, kUid));
    EXPECT_TRUE(Device().WriteText(3, L"AB01", 1, kUid));
    const auto sent = SentHex();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], sent[1]);
    EXPECT_EQ(sent[0], ToHex(Command("32 90 18 00 00 00 08 " + kWireUid + " AB 01 00 00")));
}

TEST_F(ReaderWriteTest, WriteDataOfAWholeTag) {
    Answer(Ok());
    Bytes bytes(112);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(0xFF - i);
    EXPECT_TRUE(Device().WriteData(0, bytes.data(), 112, kUid));
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].size(), 5u + 2u + 127u + 1u);  // LEN 0x80
    EXPECT_EQ(sent[0][6], 0x80);
    EXPECT_EQ(Bytes(sent[0].begin() + 22, sent[0].end() - 1), bytes);
}

TEST_F(ReaderWriteTest, ModuleFailureIsReported) {
    Answer(Reply(0x71));
    EXPECT_FALSE(Device().WriteText(0, L"ABCD", 0, kUid));
    ExpectError(ZIZIRE_ERR_TAG_WRITE, L"Tag write error");
    fake_lxfilo_fail_write(0, 0, 0);
    EXPECT_FALSE(Device().WriteData(0, reinterpret_cast<const unsigned char*>("ABCD"), 4, kUid));
    ExpectError(ZIZIRE_ERR_USB_TRANSMISSION, L"USB data transmission error");
}

// ---------------------------------------------------------------------------
// Block locks: one command per page touched, page 0 first.

struct LockCase {
    const char* name;
    int firstBlock;
    int blockCount;
    std::vector<std::string> pagesAndMasks;  // P H L of each command sent
};

const LockCase kLocks[] = {
    {"Block0", 0, 1, {"00 00 01"}},
    {"Block15", 15, 1, {"00 80 00"}},
    {"Block16", 16, 1, {"01 00 01"}},
    {"AcrossThePagesFrom14For4", 14, 4, {"00 C0 00", "01 00 03"}},
    {"WholeTag", 0, 28, {"00 FF FF", "01 0F FF"}},
    {"Page1Only", 16, 12, {"01 0F FF"}},
};

class LockBlocksTest : public ReaderTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(LockBlocksTest, SendsOneCommandPerPage) {
    const LockCase& c = GetParam();
    Answer(Ok("00 00 00"));
    Answer(Ok("00 00 00"));
    EXPECT_TRUE(Device().LockBlocks(c.firstBlock, c.blockCount, kUid));
    ExpectError(0, L"");
    std::vector<std::string> expected;
    for (const std::string& pm : c.pagesAndMasks) {
        expected.push_back(ToHex(Command("39 80 18 " + pm + " " + kWireUid)));
    }
    EXPECT_EQ(SentHex(), expected);
}

INSTANTIATE_TEST_SUITE_P(Reader, LockBlocksTest, ::testing::ValuesIn(kLocks), CaseName());

class ReaderLockTest : public ReaderTest {};

TEST_F(ReaderLockTest, Page1FailureAfterPage0SucceededIsReported) {
    Answer(Ok("00 00 00"));
    Answer(Reply(0x71));
    EXPECT_FALSE(Device().LockBlocks(14, 4, kUid));
    ExpectError(ZIZIRE_ERR_TAG_WRITE, L"Tag write error");
    EXPECT_EQ(Sent().size(), 2u);
}

TEST_F(ReaderLockTest, Page0FailureSendsNoPage1) {
    Answer(Reply(0x72));
    Answer(Ok("00 00 00"));
    EXPECT_FALSE(Device().LockBlocks(0, 28, kUid));
    ExpectError(ZIZIRE_ERR_TAG_NOT_FOUND, L"Tag cannot be found");
    EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(ReaderLockTest, Page0SendFailureSendsNoPage1) {
    Answer(Ok("00 00 00"));
    fake_lxfilo_fail_write(0, 0, 0);
    EXPECT_FALSE(Device().LockBlocks(0, 28, kUid));
    ExpectError(ZIZIRE_ERR_USB_TRANSMISSION, L"USB data transmission error");
    EXPECT_EQ(Sent().size(), 1u);
}

// ---------------------------------------------------------------------------
// Locked blocks: both pages queried with an empty mask.

struct LockedCase {
    const char* name;
    const char* page0Word;
    const char* page1Word;
    std::vector<int> blocks;
};

const LockedCase kLocked[] = {
    {"NoneLocked", "00 00", "00 00", {}},
    {"Blocks0And1And16", "00 03", "00 01", {0, 1, 16}},
    {"Block15And27", "80 00", "08 00", {15, 27}},
    {"BitsPastBlock27AreIgnored", "FF FF", "FF FF", {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                                     14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27}},
    {"OnlyBitsPastBlock27", "00 00", "F0 00", {}},
};

class LockedBlocksTest : public ReaderTest, public ::testing::WithParamInterface<LockedCase> {};

TEST_P(LockedBlocksTest, ListsTheLockedBlocksAscending) {
    const LockedCase& c = GetParam();
    Answer(Ok(std::string("00 ") + c.page0Word));
    Answer(Ok(std::string("00 ") + c.page1Word));
    const std::vector<int>* blocks = Device().GetLockedBlocks(kUid);
    ASSERT_NE(blocks, nullptr);
    EXPECT_EQ(*blocks, c.blocks);
    ExpectError(0, L"");
    EXPECT_EQ(SentHex(), (std::vector<std::string>{ToHex(Command("39 80 18 00 00 00 " + kWireUid)),
                                                   ToHex(Command("39 80 18 01 00 00 " + kWireUid))}));
}

INSTANTIATE_TEST_SUITE_P(Reader, LockedBlocksTest, ::testing::ValuesIn(kLocked), CaseName());

TEST_F(ReaderLockTest, LockedListIsRebuiltAndStaysWhereItWas) {
    Answer(Ok("00 00 03"));
    Answer(Ok("00 00 01"));
    const std::vector<int>* first = Device().GetLockedBlocks(kUid);
    ASSERT_NE(first, nullptr);
    Answer(Ok("00 00 04"));
    Answer(Ok("00 00 00"));
    const std::vector<int>* second = Device().GetLockedBlocks(kUid);
    EXPECT_EQ(second, first);
    EXPECT_EQ(*second, std::vector<int>{2});
}

TEST_F(ReaderLockTest, LockedBlocksFailureOnEitherPageIsNull) {
    Answer(Reply(0x70));
    EXPECT_EQ(Device().GetLockedBlocks(kUid), nullptr);
    ExpectError(ZIZIRE_ERR_TAG_ACCESS, L"Tag access error");
    EXPECT_EQ(Sent().size(), 1u);

    mark_ = fake::Mark();
    Answer(Ok("00 00 03"));
    Answer(Ok("00"));  // no lock word
    EXPECT_EQ(Device().GetLockedBlocks(kUid), nullptr);
    ExpectError(ZIZIRE_ERR_UNINTERPRETABLE, L"Received data cannot be interpreted");
    EXPECT_EQ(Sent().size(), 2u);
}

TEST_F(ReaderLockTest, WritesAndLocksTakeNoPause) {
    const Stopwatch watch;
    for (int i = 0; i < kUnpausedRuns; ++i) {
        Answer(Ok());
        for (int reply = 0; reply < 4; ++reply) Answer(Ok("00 00 00"));
        EXPECT_TRUE(Device().WriteText(0, L"ABCD", 0, kUid));
        EXPECT_TRUE(Device().LockBlocks(15, 2, kUid));
        EXPECT_NE(Device().GetLockedBlocks(kUid), nullptr);
    }
    EXPECT_LT(watch.ElapsedMs(), kUnpausedRunsBelowMs);
}

}  // namespace
}  // namespace reader_test
