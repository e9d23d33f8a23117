// A tag's option values: the flag and the bytes A and B, each written and on
// request locked; the flag query and the AFI and DSFID of the system
// information.
#include <functional>

#include "reader_fixture.h"
#include "zizire_errors.h"

namespace reader_test {
namespace {

using WriteCall = std::function<bool(CZiZireDevice&, int value, int lock)>;

struct OptionWriteCase {
    const char* name;
    WriteCall call;
    int value;
    int lock;
    // One entry for each expected command, in sending order; the bytes after the bar are those
    // that follow the UID.
    std::vector<std::string> bodiesAfterUid;  // letter first, the UID left out
};

// These wrappers give three methods one signature, so the same test bodies serve them all. They
// must stay above the tables that copy them, because dynamic initialization within a file runs
// from top to bottom.
const WriteCall kFlag = [](CZiZireDevice& d, int v, int l) { return d.WriteTagFlag(v, l, kUid); };
const WriteCall kByteA = [](CZiZireDevice& d, int v, int l) { return d.WriteTagByteA(v, l, kUid); };
const WriteCall kByteB = [](CZiZireDevice& d, int v, int l) { return d.WriteTagByteB(v, l, kUid); };

// After the UID, 01 writes and 02 locks. The flag is reduced to 00 or 01, so 5 and -1 both send
// 01; A and B keep the low eight bits, so 0x1FF sends FF. The lock's last byte is 00 whatever the
// value, as the row with 0x42 shows.
const OptionWriteCase kOptionWrites[] = {
    {"FlagOnFiveWritesOne", kFlag, 5, 0, {"43|01 01"}},
    {"FlagOffAndLock", kFlag, 0, 1, {"43|01 00", "43|02 00"}},
    {"FlagNegativeIsOn", kFlag, -1, 0, {"43|01 01"}},
    {"ByteASendsTheLowEightBits", kByteA, 0x1FF, 0, {"36|01 FF"}},
    {"ByteAAndLock", kByteA, 0x42, 1, {"36|01 42", "36|02 00"}},
    {"ByteB", kByteB, 0x80, 0, {"37|01 80"}},
    {"ByteBAndLock", kByteB, 7, 1, {"37|01 07", "37|02 00"}},
};

// "43|01 01" -> the command 43 80 18 <uid> 01 01.
std::string OptionCommand(const std::string& row) {
    // Every row needs its bar: without one, find gives npos, bar + 1 wraps to 0 and the whole row
    // would be used twice.
    const std::size_t bar = row.find('|');
    return ToHex(Command(row.substr(0, bar) + " 80 18 " + kWireUid + " " + row.substr(bar + 1)));
}

class OptionWriteTest : public ReaderTest, public ::testing::WithParamInterface<OptionWriteCase> {};

TEST_P(OptionWriteTest, SendsTheWriteAndOnRequestTheLock) {
    const OptionWriteCase& c = GetParam();
    // Two replies are queued even where one command is expected; the exact list of sent commands
    // below exposes a lock that was not asked for.
    Answer(Ok());
    Answer(Ok());
    EXPECT_TRUE(c.call(Device(), c.value, c.lock));
    ExpectError(0, L"");
    std::vector<std::string> expected;
    for (const std::string& body : c.bodiesAfterUid) expected.push_back(OptionCommand(body));
    EXPECT_EQ(SentHex(), expected);
}

INSTANTIATE_TEST_SUITE_P(Reader, OptionWriteTest, ::testing::ValuesIn(kOptionWrites), CaseName());

struct OptionFailureCase {
    const char* name;
    WriteCall call;
};

const OptionFailureCase kFamilies[] = {{"Flag", kFlag}, {"ByteA", kByteA}, {"ByteB", kByteB}};

class OptionFailureTest : public ReaderTest, public ::testing::WithParamInterface<OptionFailureCase> {};

TEST_P(OptionFailureTest, FailedWriteIsNotFollowedByTheLock) {
    Answer(Reply(0x71));
    Answer(Ok());
    EXPECT_FALSE(GetParam().call(Device(), 1, 1));
    ExpectError(ZIZIRE_ERR_TAG_WRITE, L"Tag write error");
    EXPECT_EQ(Sent().size(), 1u);
    // The reply meant for the lock is still queued, so no second exchange took place.
    EXPECT_EQ(fake_lxfilo_pending_replies(), 1u);
}

TEST_P(OptionFailureTest, FailedWriteSendIsNotFollowedByTheLock) {
    fake_lxfilo_fail_write(0, 0, 0);
    EXPECT_FALSE(GetParam().call(Device(), 1, 1));
    ExpectError(ZIZIRE_ERR_USB_TRANSMISSION, L"USB data transmission error");
    // A failed send is still recorded, so the 1 is the write itself and an attempted lock would
    // make it 2.
    EXPECT_EQ(Sent().size(), 1u);
}

TEST_P(OptionFailureTest, FailedLockAfterASuccessfulWriteIsReported) {
    Answer(Ok());
    Answer(Reply(0x79));
    // False does not mean that nothing was written: the write was accepted before the lock failed,
    // and no further command follows to undo it.
    EXPECT_FALSE(GetParam().call(Device(), 1, 1));
    ExpectError(ZIZIRE_ERR_TAG_COMMAND, L"Tag command error");
    EXPECT_EQ(Sent().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Reader, OptionFailureTest, ::testing::ValuesIn(kFamilies), CaseName());

// ---------------------------------------------------------------------------
// The flag query: true when the answer carries data.

class ReaderQueryTest : public ReaderTest {};

TEST_F(ReaderQueryTest, FlagQueryIsTrueWhenTheAnswerCarriesData) {
    const std::string command = ToHex(Command("42 80 18 " + kWireUid));
    Answer(Ok("01"));
    EXPECT_TRUE(Device().QueryTagFlag(kUid));
    ExpectError(0, L"");
    // The presence of data decides, not its value, so three zero bytes count as true. An answer
    // without data is false with code 0, and only the code tells it from a failure.
    Answer(Ok("00 00 00"));
    EXPECT_TRUE(Device().QueryTagFlag(kUid));
    ExpectError(0, L"");
    Answer(Ok());
    EXPECT_FALSE(Device().QueryTagFlag(kUid));
    ExpectError(0, L"");
    EXPECT_EQ(SentHex(), (std::vector<std::string>{command, command, command}));
}

TEST_F(ReaderQueryTest, FlagQueryFailuresAreFalseWithTheirCode) {
    Answer(Reply(0x72));
    EXPECT_FALSE(Device().QueryTagFlag(kUid));
    ExpectError(ZIZIRE_ERR_TAG_NOT_FOUND, L"Tag cannot be found");
    // A module failure after an earlier answer with data is still false.
    Answer(Ok("01"));
    // The true answer comes first, so a result carried over from it would show in the next call.
    ASSERT_TRUE(Device().QueryTagFlag(kUid));
    Answer(Reply(0x18));
    EXPECT_FALSE(Device().QueryTagFlag(kUid));
    ExpectError(ZIZIRE_ERR_RFID_FRAME, L"RFID frame error");
}

TEST_F(ReaderQueryTest, FlagQueryPausesAfterTheReplyAndAfterAFailedSend) {
    {
        Answer(Ok("01"));
        const Stopwatch watch;
        EXPECT_TRUE(Device().QueryTagFlag(kUid));
        EXPECT_GE(watch.ElapsedMs(), kPausedAtLeastMs) << "answer";
    }
    {
        Answer(Reply(0x72));
        const Stopwatch watch;
        EXPECT_FALSE(Device().QueryTagFlag(kUid));
        EXPECT_GE(watch.ElapsedMs(), kPausedAtLeastMs) << "failed answer";
    }
    {
        fake_lxfilo_fail_write(0, 0, 0);
        const Stopwatch watch;
        EXPECT_FALSE(Device().QueryTagFlag(kUid));
        EXPECT_EQ(Device().GetLastErrorCode(), ZIZIRE_ERR_USB_TRANSMISSION);
        EXPECT_GE(watch.ElapsedMs(), kPausedAtLeastMs) << "failed send";
    }
}

// ---------------------------------------------------------------------------
// AFI and DSFID: data bytes 10 and 9 of the system information, when its
// flags byte has both low bits set.

struct SystemInfoCase {
    const char* name;
    // Byte 0 holds the flags, bytes 1 to 8 the UID, byte 9 the DSFID and byte 10 the AFI.
    std::string data;
    unsigned char afi;
    unsigned char dsfid;
};

// The spaces at both ends keep the hex bytes apart when the rows join their parts.
const std::string kInfoUid = " 08 07 06 05 04 03 02 01 ";

// Both values depend on (flags & 3) == 3: 0F and 03 pass, while 01 and 0E give zero for both
// although the bytes are present.
const SystemInfoCase kSystemInfos[] = {
    {"FlagsAnnounceBoth", "0F" + kInfoUid + "3C A5 1F 03", 0xA5, 0x3C},
    {"FlagsThree", "03" + kInfoUid + "01 E0", 0xE0, 0x01},
    {"FlagsLackBit1", "01" + kInfoUid + "3C A5", 0x00, 0x00},
    {"FlagsLackBit0", "0E" + kInfoUid + "3C A5", 0x00, 0x00},
};

class SystemInfoTest : public ReaderTest, public ::testing::WithParamInterface<SystemInfoCase> {};

TEST_P(SystemInfoTest, AfiAndDsfidComeFromTheSystemInformation) {
    const SystemInfoCase& c = GetParam();
    Answer(Ok(c.data));
    // Each getter sends its own query, so it needs its own reply; nothing is reused from the first
    // call.
    Answer(Ok(c.data));
    EXPECT_EQ(Device().GetTagAfi(kUid), c.afi);
    ExpectError(0, L"");
    EXPECT_EQ(Device().GetTagDsfid(kUid), c.dsfid);
    ExpectError(0, L"");
    const std::string command = ToHex(Command("3A 80 18 " + kWireUid));
    EXPECT_EQ(SentHex(), (std::vector<std::string>{command, command}));
}

INSTANTIATE_TEST_SUITE_P(Reader, SystemInfoTest, ::testing::ValuesIn(kSystemInfos), CaseName());

TEST_F(ReaderQueryTest, SystemInformationFailuresGiveZeroWithTheirCode) {
    Answer(Reply(0x61));
    // Zero is also the result when the flag bits are lacking, so a caller must look at the code to
    // recognise a failure.
    EXPECT_EQ(Device().GetTagAfi(kUid), 0);
    ExpectError(ZIZIRE_ERR_NO_TAG, L"Tag cannot be found. ");
    fake_lxfilo_fail_write(0, 0, 0);
    EXPECT_EQ(Device().GetTagDsfid(kUid), 0);
    ExpectError(ZIZIRE_ERR_USB_TRANSMISSION, L"USB data transmission error");
}

TEST_F(ReaderQueryTest, OptionWritesAndSystemInformationTakeNoPause) {
    const Stopwatch watch;
    for (int i = 0; i < kUnpausedRuns; ++i) {
        // Each round uses three replies: for the write, for the lock and for the system
        // information.
        Answer(Ok());
        Answer(Ok());
        Answer(Ok("0F" + kInfoUid + "3C A5"));
        EXPECT_TRUE(Device().WriteTagByteA(1, 1, kUid));
        EXPECT_EQ(Device().GetTagAfi(kUid), 0xA5);
    }
    EXPECT_LT(watch.ElapsedMs(), kUnpausedRunsBelowMs);
}

}  // namespace
}  // namespace reader_test
