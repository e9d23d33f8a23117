// Printer mode: staging of tag data and block locks (seen through the tag
// write and lock commands of the next Print) and the small operations. The
// status query of both modes has its table in the reader tests.
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "printer_test_support.h"
#include "zizire_errors.h"

namespace {

using fake::Bytes;
using fake::Concat;
using fake::Hex;
using namespace printer_test;

// One staging call with the result and code it must leave.
struct StagingCall {
    // Names the call in failure messages, because one case runs several calls.
    std::string what;
    std::function<bool(CZiZireDevice*)> run;
    bool result;
    // A refusal can come with code 0: a data range outside the tag returns false and records
    // nothing.
    int code;
};

// The size is passed apart from the hex text, so a case can claim 113 bytes while supplying one.
// The lambda captures by value because it runs long after these arguments are gone.
StagingCall Data(int block, const std::string& hex, unsigned size, bool result, int code) {
    return {"WriteData(" + std::to_string(block) + ", " + hex + ", " + std::to_string(size) + ")",
            [=](CZiZireDevice* d) {
                // Built inside the lambda so that the bytes live for the whole call. Empty hex
                // becomes a null pointer, which is how the table asks for null data.
                const Bytes bytes = Hex(hex);
                return d->WriteData(block, bytes.empty() ? nullptr : bytes.data(), size, L"ignored");
            },
            result, code};
}

StagingCall Text(int block, const wchar_t* text, unsigned format, bool result, int code) {
    return {"WriteText(" + std::to_string(block) + ", format " + std::to_string(format) + ")",
            [=](CZiZireDevice* d) { return d->WriteText(block, text, format, L"ignored"); }, result, code};
}

// Passes a null UID, which a reader-mode device refuses; in printer mode the lock must still be
// staged.
StagingCall Lock(int first, int count, bool result, int code) {
    return {"LockBlocks(" + std::to_string(first) + ", " + std::to_string(count) + ")",
            [=](CZiZireDevice* d) { return d->LockBlocks(first, count, nullptr); }, result, code};
}

// One lock command. Page 0 covers blocks 0 to 15 and page 1 blocks 16 to 27, and bit n of the mask
// is block 16 * page + n. Blocks 20 and 21 are bits 4 and 5 of page 1, hence 0x0030.
struct LockPage {
    unsigned char page;
    std::uint16_t mask;
};

struct StagingCase {
    const char* name;
    std::vector<StagingCall> calls;
    // Bit n stands for block n, so 0x60 means blocks 5 and 6. The data must then hold four bytes
    // for each set bit.
    std::uint32_t writeMask;  // 0: no tag write command
    std::string data;         // the staged blocks' bytes, ascending
    // One entry for each expected command, in sending order: page 0 before page 1.
    std::vector<LockPage> locks;
};

const StagingCase kStagingCases[] = {
    {"HexTextOfFourBytesStagesBlock0", {Text(0, L"01 02 03 04", 1, true, 0)}, 0x1, "01020304", {}},
    {"HexTextIsNormalisedAndOddDigitsPadded",
     {Text(0, L" de ad be ef ", 1, true, 0), Text(1, L"ABC", 1, true, 0)},
     0x3,
     "DEADBEEF AB0C0000",
     {}},
    {"TextIsPaddedWithZeroBytesToWholeBlocks", {Text(1, L"ABCDE", 0, true, 0)}, 0x6, "4142434445000000", {}},
    {"TextIsTakenInTheAnsiCodePage", {Text(0, L"Caf\u00e9", 0, true, 0)}, 0x1, "436166E9", {}},
    {"EightBytesAtBlock5StageBlocks5And6",
     {Data(5, "0102030405060708", 8, true, 0)},
     0x60,
     "0102030405060708",
     {}},
    {"DataPastTheTagOrBelowBlock0IsRefusedWithoutACode",
     {Data(27, "0102030405060708", 8, false, 0), Data(-1, "01020304", 4, false, 0),
      Data(0, "01", 113, false, 0), Data(27, "AABBCCDD", 4, true, 0)},
     1u << 27,
     "AABBCCDD",
     {}},
    {"DataOfAPartialBlockStagesWholeBlocksOnly", {Data(4, "112233445566", 6, true, 0)}, 0x10, "11223344", {}},
    {"NullDataIsRefusedUnlessItIsEmpty",
     {Data(3, "", 4, false, ZIZIRE_ERR_INVALID_WRITE_DATA), Data(3, "", 0, true, 0),
      Data(3, "01020304", 4, true, 0)},
     0x8,
     "01020304",
     {}},
    {"StagedBlocksTravelInAscendingOrder",
     {Data(20, "CCCCCCCC", 4, true, 0), Data(3, "AAAAAAAA", 4, true, 0), Text(10, L"BBBBBBBB", 1, true, 0)},
     (1u << 3) | (1u << 10) | (1u << 20),
     "AAAAAAAA BBBBBBBB CCCCCCCC",
     {}},
    {"TextEndingPastBlock27IsRefused",
     {Text(26, L"ABCDEFGHIJKL", 0, false, ZIZIRE_ERR_ADDRESS_RANGE)},
     0,
     "",
     {}},
    {"ABlockStagedTwiceIsRefusedAndTheFirstDataStays",
     {Text(2, L"12345678", 0, true, 0), Text(3, L"wxyz", 0, false, ZIZIRE_ERR_OVERLAP)},
     0xC,
     "3132333435363738",
     {}},
    {"TextArgumentsAreCheckedBlockFormatHexThenEmptiness",
     {Text(28, L"zz", 2, false, ZIZIRE_ERR_ADDRESS_RANGE),
      Text(-1, L"00", 1, false, ZIZIRE_ERR_ADDRESS_RANGE), Text(0, L"zz", 2, false, ZIZIRE_ERR_INVALID_FLAG),
      Text(0, L"0x1F", 1, false, ZIZIRE_ERR_INVALID_HEX),
      Text(0, L"", 0, false, ZIZIRE_ERR_INVALID_WRITE_DATA),
      Text(0, nullptr, 1, false, ZIZIRE_ERR_INVALID_WRITE_DATA),
      Text(0, L"   ", 1, false, ZIZIRE_ERR_INVALID_WRITE_DATA)},
     0,
     "",
     {}},
    {"LockOfTheWholeTagUsesBothPages",
     {Lock(0, 28, true, 0), Lock(27, 1, false, ZIZIRE_ERR_OVERLAP)},
     0,
     "",
     {{0, 0xFFFF}, {1, 0x0FFF}}},
    {"LockRangesOutsideTheTagAreRefused",
     {Lock(27, 2, false, ZIZIRE_ERR_ADDRESS_RANGE), Lock(3, 0, false, ZIZIRE_ERR_ADDRESS_RANGE),
      Lock(-1, 1, false, ZIZIRE_ERR_ADDRESS_RANGE), Lock(0, -1, false, ZIZIRE_ERR_ADDRESS_RANGE),
      Lock(1, INT_MAX, false, ZIZIRE_ERR_ADDRESS_RANGE), Lock(28, 1, false, ZIZIRE_ERR_ADDRESS_RANGE)},
     0,
     "",
     {}},
    {"LockOfBlocks20And21SendsPage1Alone", {Lock(20, 2, true, 0)}, 0, "", {{1, 0x0030}}},
    {"LockAcrossBlocks15And16SendsBothPages", {Lock(15, 2, true, 0)}, 0, "", {{0, 0x8000}, {1, 0x0001}}},
    {"WritesAndLocksAreSeparateSets",
     {Text(7, L"01020304", 1, true, 0), Lock(7, 1, true, 0), Lock(7, 1, false, ZIZIRE_ERR_OVERLAP)},
     0x80,
     "01020304",
     {{0, 0x0080}}},
};

// The fixture opens a device for each case, so blocks staged by one case cannot overlap those of
// the next.
class StagingTest : public PrinterTest, public ::testing::WithParamInterface<StagingCase> {};

// The mask goes out high byte first, so block 27 alone gives 08 00 00 00. Eight zero bytes
// separate it from the block data.
Bytes ExpectedWriteBody(std::uint32_t mask, const std::string& data) {
    const Bytes maskBytes = {static_cast<unsigned char>(mask >> 24), static_cast<unsigned char>(mask >> 16),
                             static_cast<unsigned char>(mask >> 8), static_cast<unsigned char>(mask)};
    return Concat({Hex("32 90 18"), maskBytes, Bytes(8, 0), Hex(data)});
}

// The 16-bit mask also goes high byte first: page 1 with 0x0030 gives 01 00 30.
Bytes ExpectedLockBody(const LockPage& lock) {
    const Bytes pageMask = {lock.page, static_cast<unsigned char>(lock.mask >> 8),
                            static_cast<unsigned char>(lock.mask)};
    return Concat({Hex("39 80 18"), pageMask, Bytes(8, 0)});
}

TEST_P(StagingTest, PrintWritesAndLocksWhatWasStaged) {
    const StagingCase& c = GetParam();
    for (const StagingCall& call : c.calls) {
        // A new mark for each call pins any traffic on the call that caused it.
        const unsigned mark = fake::Mark();
        EXPECT_EQ(call.run(device_), call.result) << call.what;
        EXPECT_EQ(device_->GetLastErrorCode(), call.code) << call.what;
        EXPECT_TRUE(fake::CallsSince(mark).empty()) << call.what << " talked to the printer";
    }

    // The scripted replies must match the commands expected: one for the write, if there is one,
    // and one for each lock page.
    ScriptJob(c.writeMask != 0, static_cast<int>(c.locks.size()));
    const unsigned mark = fake::Mark();
    ASSERT_TRUE(PrintBlank()) << device_->GetLastErrorCode() << "\n" << fake::Transcript();

    const auto writes = WritesStartingWith(mark, kWriteBlocksPrefix);
    if (c.writeMask == 0) {
        EXPECT_TRUE(writes.empty());
    } else {
        // Stops here on a wrong count, because the next line indexes the first write.
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(fake::ToHex(ModuleBody(writes[0])), fake::ToHex(ExpectedWriteBody(c.writeMask, c.data)));
    }
    const auto locks = WritesStartingWith(mark, kLockBlocksPrefix);
    ASSERT_EQ(locks.size(), c.locks.size());
    for (std::size_t i = 0; i < locks.size(); ++i)
        EXPECT_EQ(fake::ToHex(ModuleBody(locks[i])), fake::ToHex(ExpectedLockBody(c.locks[i])));
}

INSTANTIATE_TEST_SUITE_P(Printer, StagingTest, ::testing::ValuesIn(kStagingCases), CaseName());

TEST_F(PrinterTest, StagingFailureShowsItsMessageAndARefusedRangeLeavesTheOldOne) {
    ASSERT_TRUE(device_->LockBlocks(0, 1, nullptr));
    // Locking the same block again is the overlap that plants the message checked after the next
    // refusal.
    EXPECT_FALSE(device_->LockBlocks(0, 1, nullptr));
    EXPECT_STREQ(device_->GetLastErrorMessage(), L"Overlap set address ");
    // A data range past the tag clears the code but does not rebuild the text.
    EXPECT_FALSE(device_->WriteData(30, nullptr, 0, nullptr));
    EXPECT_EQ(device_->GetLastErrorCode(), 0);
    EXPECT_STREQ(device_->GetLastErrorMessage(), L"Overlap set address ");
    EXPECT_FALSE(device_->WriteText(0, L"0x", 1, nullptr));
    EXPECT_STREQ(device_->GetLastErrorMessage(), L"Invalid hexadecimal string");
}

TEST_F(PrinterTest, PrintConsumesTheStagedSets) {
    ASSERT_TRUE(device_->WriteText(3, L"11111111", 1, nullptr));
    ASSERT_TRUE(device_->LockBlocks(3, 1, nullptr));
    ScriptJob(true, 1);
    ASSERT_TRUE(PrintBlank()) << fake::Transcript();

    // Nothing staged: the next job sends no RFID command.
    fake_lxfilo_reset();
    // Neither write nor lock replies are scripted, as neither command may be sent.
    ScriptJob(false, 0);
    unsigned mark = fake::Mark();
    ASSERT_TRUE(PrintBlank()) << fake::Transcript();
    // These three bytes open the write, lock and whole-tag read commands alike, so one check
    // covers them all; the status request differs in its third byte.
    EXPECT_TRUE(WritesStartingWith(mark, Hex("1B 69 61")).empty());

    // The same blocks can be staged again for a new job.
    EXPECT_TRUE(device_->WriteText(3, L"22222222", 1, nullptr));
    EXPECT_TRUE(device_->LockBlocks(3, 1, nullptr));
    fake_lxfilo_reset();
    ScriptJob(true, 1);
    mark = fake::Mark();
    ASSERT_TRUE(PrintBlank()) << fake::Transcript();
    const auto writes = WritesStartingWith(mark, kWriteBlocksPrefix);
    ASSERT_EQ(writes.size(), 1u);
    // Blocks still held from the first job would have made the second staging fail as an overlap.
    EXPECT_EQ(fake::ToHex(ModuleBody(writes[0])), fake::ToHex(ExpectedWriteBody(0x8, "22222222")));
}

TEST_F(PrinterTest, SmallOperationsLeaveTheErrorStateAlone) {
    // Plants an error on purpose: a call below that cleared or replaced it would show at the end.
    EXPECT_FALSE(device_->SetRfidOption(7));
    ASSERT_EQ(device_->GetLastErrorCode(), ZIZIRE_ERR_INVALID_FLAG);
    const unsigned mark = fake::Mark();
    EXPECT_EQ(device_->GetMode(), CZiZireDevice::ModePrinter);
    EXPECT_TRUE(device_->CanPrint());
    EXPECT_EQ(device_->GetLockedBlocks(L"E004010012345678"), nullptr);
    EXPECT_EQ(device_->GetDeviceInfo(), nullptr);
    EXPECT_EQ(device_->GetBlockSize(), 4);
    EXPECT_EQ(device_->GetBlockCount(), 28);
    EXPECT_STREQ(device_->GetPrinterName(), L"QD-test");
    EXPECT_EQ(device_->GetLastErrorCode(), ZIZIRE_ERR_INVALID_FLAG);
    EXPECT_STREQ(device_->GetLastErrorMessage(), L"Invalid flag");
    EXPECT_TRUE(fake::CallsSince(mark).empty());
}

}  // namespace
