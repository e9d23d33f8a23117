// The tag of the loaded label in printer mode: every read is one whole-tag
// read cut down to what was asked; the option bytes are written (and locked)
// through the printer with the all-zero UID.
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

// Kept in the spaced form that the transcript uses, because one test splices it into a wire line
// and compares the text exactly.
const std::string kZeroUid = "00 00 00 00 00 00 00 00";

// Tag memory holding 0x00 to 0x6F: block n is 4n to 4n + 3.
Bytes CountingMemory() {
    // 28 blocks of 4 bytes. Each byte equals its own offset, so a wrong range shows up at once in
    // the values read.
    Bytes memory(112);
    for (std::size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<unsigned char>(i);
    return memory;
}

// Each scripted reply answers one whole-tag command, so a test queues as many replies as it makes
// reads. A read without a reply left ends in a time-out.
class TagReadTest : public PrinterTest {
protected:
    void ScriptTag(const WholeTag& tag) { fake::ReplyTo(kWholeTagPrefix, tag.ToBytes()); }
    void ScriptTag(const Bytes& reply) { fake::ReplyTo(kWholeTagPrefix, reply); }
    WholeTag Counting() {
        WholeTag tag;
        tag.memory = CountingMemory();
        return tag;
    }
};

struct ReadTextCase {
    const char* name;
    int firstBlock;
    // In bytes, not blocks. 0 asks for everything from the first block to the end of the tag.
    int length;
    // 0 gives text; 1 gives hex, and so does 7 in the table below.
    unsigned format;
    const wchar_t* text;  // null: the read fails
    int code;
};

// Block 27 starts at byte 27 * 4 = 108, or 0x6C, and is the last of the 112. Five bytes from there
// would end at 113 and are refused, while a length of 0 or 4 gives the same four bytes.
const ReadTextCase kReadTextCases[] = {
    {"WholeTagAsHex", 0, 0, 1,
     L"000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F"
     L"202122232425262728292A2B2C2D2E2F303132333435363738393A3B3C3D3E3F"
     L"404142434445464748494A4B4C4D4E4F505152535455565758595A5B5C5D5E5F"
     L"606162636465666768696A6B6C6D6E6F",
     0},
    {"Block27Alone", 27, 0, 1, L"6C6D6E6F", 0},
    {"LengthInBytesFromABlock", 2, 6, 1, L"08090A0B0C0D", 0},
    {"AnyOtherFormatIsHex", 27, 4, 7, L"6C6D6E6F", 0},
    {"RangePastTheTag", 27, 5, 1, nullptr, ZIZIRE_ERR_ADDRESS_RANGE},
    {"NegativeLength", 0, -1, 1, nullptr, ZIZIRE_ERR_ADDRESS_RANGE},
    {"LengthPastTheTagFromBlock0", 0, 113, 1, nullptr, ZIZIRE_ERR_ADDRESS_RANGE},
};

class ReadTextTest : public TagReadTest, public ::testing::WithParamInterface<ReadTextCase> {};

TEST_P(ReadTextTest, CutsTheWholeTagRead) {
    const ReadTextCase& c = GetParam();
    ScriptTag(Counting());
    const unsigned mark = fake::Mark();
    const wchar_t* text = device_->ReadText(c.firstBlock, c.length, c.format, L"ignored");
    if (c.text == nullptr) {
        EXPECT_EQ(text, nullptr);
    } else {
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.text);
    }
    EXPECT_EQ(device_->GetLastErrorCode(), c.code);
    const Bytes reply = Counting().ToBytes();
    const std::vector<std::string> expected = {
        "purge",
        "R 64/0 -> ",
        "W 10000 1B 69 61 43 00",
        "R 6/10000 -> " + fake::ToHex(Bytes(reply.begin(), reply.begin() + 6)),
    };
    const auto lines = LinesSince(mark);
    ASSERT_EQ(lines.size(), 5u) << fake::Transcript();
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]);
    EXPECT_EQ(lines[4].substr(0, 11), "R 124/10000");
}

INSTANTIATE_TEST_SUITE_P(Printer, ReadTextTest, ::testing::ValuesIn(kReadTextCases), CaseName());

TEST_F(TagReadTest, TextFormatEndsAtTheFirstZeroByte) {
    WholeTag tag;
    tag.memory[0] = 0x41;
    tag.memory[1] = 0x42;
    // The text must stop here although more characters follow within the 8 bytes asked for.
    tag.memory[2] = 0x00;
    tag.memory[3] = 0x43;
    tag.memory[4] = 0xE9;
    ScriptTag(tag);
    EXPECT_STREQ(device_->ReadText(0, 8, 0, nullptr), L"AB");
    // With a space in place of the zero the text runs on to byte 5, which is zero. Byte 0xE9 must
    // come out as one accented letter, not be dropped as non-ASCII.
    tag.memory[2] = 0x20;
    ScriptTag(tag);
    EXPECT_STREQ(device_->ReadText(0, 8, 0, nullptr), L"AB C\u00e9");
    EXPECT_EQ(device_->GetLastErrorCode(), 0);
}

TEST_F(TagReadTest, BlockPastTheTagIsRefusedWithoutAWordToThePrinter) {
    ScriptTag(Counting());
    const wchar_t* before = device_->ReadText(1, 4, 1, nullptr);
    ASSERT_NE(before, nullptr);
    const unsigned mark = fake::Mark();
    // A bad first block is refused before the tag is read, unlike a bad length, and the length of
    // 0 does not excuse it.
    EXPECT_EQ(device_->ReadText(28, 0, 1, nullptr), nullptr);
    EXPECT_EQ(device_->GetLastErrorCode(), ZIZIRE_ERR_ADDRESS_RANGE);
    EXPECT_STREQ(device_->GetLastErrorMessage(), L"Address setting area error");
    EXPECT_EQ(device_->ReadData(-1, 0, nullptr, 0, nullptr), -1);
    EXPECT_EQ(device_->GetLastErrorCode(), ZIZIRE_ERR_ADDRESS_RANGE);
    // The one reply was used up by the first read, so a further command would also have shown up
    // here.
    EXPECT_TRUE(fake::CallsSince(mark).empty());
    // The text returned before is still there.
    EXPECT_STREQ(before, L"04050607");
}

// Whole-tag replies that fail, and how much of them is read.
struct BadReplyCase {
    const char* name;
    Bytes reply;
    unsigned piece;  // 0: one piece
    int code;
    std::size_t reads;  // reads after the command
};

std::vector<BadReplyCase> BadReplyCases() {
    WholeTag moduleError;
    moduleError.status = 0x72;
    Bytes otherEcho = WholeTag().ToBytes();
    otherEcho[3] = 0x41;
    const Bytes full = WholeTag().ToBytes();
    return {
        {"ModuleErrorInByte5StopsAfterTheHead", moduleError.ToBytes(), 0, ZIZIRE_ERR_TAG_NOT_FOUND, 1},
        {"HeadOfFourBytes", Bytes(full.begin(), full.begin() + 4), 0, ZIZIRE_ERR_UNINTERPRETABLE, 1},
        {"ReplyThatFailsTheCheck", otherEcho, 0, ZIZIRE_ERR_UNINTERPRETABLE, 2},
        {"ReplyThatEndsAfterTheHead", Bytes(full.begin(), full.begin() + 6), 0, ZIZIRE_ERR_USB_TIMEOUT, 2},
        {"ReplyShortOfItsLastBytes", Bytes(full.begin(), full.begin() + 120), 0, ZIZIRE_ERR_UNINTERPRETABLE,
         2},
    };
}

class BadWholeTagTest : public TagReadTest, public ::testing::WithParamInterface<BadReplyCase> {};

TEST_P(BadWholeTagTest, RecordsItsCodeAndReadsNoFurther) {
    const BadReplyCase& c = GetParam();
    fake::ReplyTo(kWholeTagPrefix, c.reply, c.piece);
    const unsigned mark = fake::Mark();
    EXPECT_EQ(device_->ReadUidList(), nullptr);
    EXPECT_EQ(device_->GetLastErrorCode(), c.code);
    EXPECT_NE(device_->GetLastErrorMessage()[0], L'\0');
    const auto calls = fake::CallsSince(mark);
    ASSERT_GE(calls.size(), 3u);
    std::size_t reads = 0;
    // Calls 0 to 2 are the purge, the draining read and the command, so counting from 3 leaves the
    // drain out.
    for (std::size_t i = 3; i < calls.size(); ++i) reads += calls[i].kind == FAKE_READ ? 1 : 0;
    EXPECT_EQ(reads, c.reads) << fake::Transcript();
}

INSTANTIATE_TEST_SUITE_P(Printer, BadWholeTagTest, ::testing::ValuesIn(BadReplyCases()), CaseName());

TEST_F(TagReadTest, ModuleErrorLeavesTheRestOfTheReplyUnread) {
    WholeTag tag;
    // The command only reads, yet the module's status alone decides the code, so a write error is
    // what gets reported.
    tag.status = 0x71;
    ScriptTag(tag);
    EXPECT_EQ(device_->ReadText(0, 0, 1, nullptr), nullptr);
    EXPECT_EQ(device_->GetLastErrorCode(), ZIZIRE_ERR_TAG_WRITE);
    EXPECT_STREQ(device_->GetLastErrorMessage(), L"Tag write error");
    // 130 bytes less the head of 6.
    EXPECT_EQ(fake_lxfilo_pending_bytes(), 124u);
}

struct ReadDataCase {
    const char* name;
    int firstBlock;
    int length;
    // The size told to the library. The real buffer is always 32 bytes, so small and negative
    // sizes can be tried without overrunning it.
    int bufferSize;
    bool nullBuffer;
    // Bytes copied, or -1 when the read is refused. 0 is a success that copied nothing.
    int result;
    // Trailing EE bytes are filler that must have survived, so they mark where copying had to
    // stop.
    std::string copied;  // the bytes found at the start of the buffer
};

// The count copied is the smaller of the range and the buffer: 8 bytes asked with room for 4 gives
// 4. From block 26 a length of 0 leaves 112 - 104 = 8 bytes, starting at 0x68.
const ReadDataCase kReadDataCases[] = {
    {"BufferOf4TakesBlock2", 2, 8, 4, false, 4, "08 09 0A 0B EE EE EE EE"},
    {"BufferOf16TakesBlocks2And3", 2, 8, 16, false, 8, "08 09 0A 0B 0C 0D 0E 0F EE"},
    {"LengthOfTheRestFromBlock26", 26, 0, 16, false, 8, "68 69 6A 6B 6C 6D 6E 6F EE"},
    {"ZeroBytesAreCopiedToo", 0, 3, 16, false, 3, "00 01 02 EE"},
    {"NegativeSizeCopiesNothing", 2, 8, -4, false, 0, "EE EE EE EE"},
    {"NullBufferCopiesNothing", 2, 8, 16, true, 0, ""},
    {"RangePastTheTag", 27, 8, 16, false, -1, "EE EE EE EE"},
};

class ReadDataTest : public TagReadTest, public ::testing::WithParamInterface<ReadDataCase> {};

TEST_P(ReadDataTest, CopiesAtMostTheBufferSize) {
    const ReadDataCase& c = GetParam();
    ScriptTag(Counting());
    Bytes buffer(32, 0xEE);
    EXPECT_EQ(device_->ReadData(c.firstBlock, c.length, c.nullBuffer ? nullptr : buffer.data(), c.bufferSize,
                                L"ignored"),
              c.result);
    EXPECT_EQ(device_->GetLastErrorCode(), c.result < 0 ? ZIZIRE_ERR_ADDRESS_RANGE : 0);
    const Bytes expected = Hex(c.copied);
    EXPECT_EQ(fake::ToHex(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(expected.size()))),
              c.copied);
}

INSTANTIATE_TEST_SUITE_P(Printer, ReadDataTest, ::testing::ValuesIn(kReadDataCases), CaseName());

TEST_F(TagReadTest, UidFlagAfiAndDsfidEachComeFromOneRead) {
    WholeTag tag;
    tag.flag = 0x05;
    tag.afi = 0xA7;
    tag.dsfid = 0x3C;
    for (int i = 0; i < 4; ++i) ScriptTag(tag);
    const unsigned mark = fake::Mark();
    // The reply carries the UID last byte first, so this also checks that it is turned round.
    EXPECT_STREQ(device_->ReadUidList(), L"E004010012345678");
    EXPECT_TRUE(device_->QueryTagFlag(L"ignored"));
    EXPECT_EQ(device_->GetTagAfi(nullptr), 0xA7);
    EXPECT_EQ(device_->GetTagDsfid(nullptr), 0x3C);
    EXPECT_EQ(device_->GetLastErrorCode(), 0);
    // Equal counts here and on the next line mean that the four operations sent four whole-tag
    // reads and nothing else: no value is reused from an earlier read.
    EXPECT_EQ(WritesStartingWith(mark, kWholeTagPrefix).size(), 4u);
    EXPECT_EQ(WrittenSince(mark).size(), 4u);

    tag.flag = 0;
    ScriptTag(tag);
    // False is a real answer here. Only the error code tells it from a failed read.
    EXPECT_FALSE(device_->QueryTagFlag(nullptr));
    EXPECT_EQ(device_->GetLastErrorCode(), 0);
}

TEST_F(TagReadTest, FailedReadsGiveZeroAndNull) {
    WholeTag tag;
    tag.status = 0x63;
    // Values other than zero in a failing reply, so that a field taken from it in spite of the
    // status would show.
    tag.flag = 1;
    tag.afi = 0xA7;
    tag.dsfid = 0x3C;
    for (int i = 0; i < 3; ++i) ScriptTag(tag);
    EXPECT_FALSE(device_->QueryTagFlag(nullptr));
    EXPECT_EQ(device_->GetTagAfi(nullptr), 0);
    EXPECT_EQ(device_->GetTagDsfid(nullptr), 0);
    EXPECT_EQ(device_->GetLastErrorCode(), ZIZIRE_ERR_NO_MODULE_RESPONSE);
    EXPECT_STREQ(device_->GetLastErrorMessage(), L"No RFID R/W response");
    // No answer at all.
    EXPECT_EQ(device_->ReadUidList(), nullptr);
    EXPECT_EQ(device_->GetLastErrorCode(), ZIZIRE_ERR_USB_TIMEOUT);
}

TEST_F(TagReadTest, ShortWriteOfTheReadCommandIsReported) {
    ScriptTag(Counting());
    fake_lxfilo_fail_write(0, 1, 2);
    device_->ReadText(0, 4, 1, nullptr);
    EXPECT_EQ(device_->GetLastErrorCode(), ZIZIRE_ERR_USB_TIMEOUT);
}

// ---- Option bytes ------------------------------------------------------------

struct OptionCommand {
    char letter;       // prefix letter of the frame type
    std::string body;  // the module command body
};

struct OptionCase {
    const char* name;
    std::function<bool(CZiZireDevice*)> call;
    // May be shorter than the list of commands, which leaves the last command without an answer,
    // but not longer, because both are indexed together.
    std::vector<unsigned char> replyStatuses;  // one per command answered
    std::vector<OptionCommand> commands;       // what must be sent
    bool result;
    int code;
};

std::vector<OptionCase> OptionCases() {
    const std::string u = " " + kZeroUid + " ";
    return {
        {"FlagOnSendsValue1Once",
         [](CZiZireDevice* d) { return d->WriteTagFlag(5, 0, L"ignored"); },
         {0x00},
         {{'I', "43 80 18" + u + "01 01"}},
         true,
         0},
        {"FlagOffThenLock",
         [](CZiZireDevice* d) { return d->WriteTagFlag(0, 1, nullptr); },
         {0x00, 0x00},
         {{'I', "43 80 18" + u + "01 00"}, {'J', "43 80 18" + u + "02 00"}},
         true,
         0},
        {"Lock2IsAnInvalidFlag",
         [](CZiZireDevice* d) { return d->WriteTagFlag(1, 2, nullptr); },
         {},
         {},
         false,
         ZIZIRE_ERR_INVALID_FLAG},
        {"NegativeLockIsAnInvalidFlag",
         [](CZiZireDevice* d) { return d->WriteTagByteA(1, -1, nullptr); },
         {},
         {},
         false,
         ZIZIRE_ERR_INVALID_FLAG},
        {"ByteASendsItsLowByte",
         [](CZiZireDevice* d) { return d->WriteTagByteA(0x1234, 0, nullptr); },
         {0x00},
         {{'E', "36 80 18" + u + "01 34"}},
         true,
         0},
        {"ByteAWithLock",
         [](CZiZireDevice* d) { return d->WriteTagByteA(0x1FF, 1, nullptr); },
         {0x00, 0x00},
         {{'E', "36 80 18" + u + "01 FF"}, {'F', "36 80 18" + u + "02 00"}},
         true,
         0},
        {"ByteBWithLock",
         [](CZiZireDevice* d) { return d->WriteTagByteB(7, 1, nullptr); },
         {0x00, 0x00},
         {{'G', "37 80 18" + u + "01 07"}, {'H', "37 80 18" + u + "02 00"}},
         true,
         0},
        {"FailedWriteIsNotLocked",
         [](CZiZireDevice* d) { return d->WriteTagByteB(7, 1, nullptr); },
         {0x71},
         {{'G', "37 80 18" + u + "01 07"}},
         false,
         ZIZIRE_ERR_TAG_WRITE},
        {"FailedLock",
         [](CZiZireDevice* d) { return d->WriteTagFlag(1, 1, nullptr); },
         {0x00, 0x72},
         {{'I', "43 80 18" + u + "01 01"}, {'J', "43 80 18" + u + "02 00"}},
         false,
         ZIZIRE_ERR_TAG_NOT_FOUND},
        {"NoAnswerToTheWrite",
         [](CZiZireDevice* d) { return d->WriteTagFlag(1, 1, nullptr); },
         {},
         {{'I', "43 80 18" + u + "01 01"}},
         false,
         ZIZIRE_ERR_USB_TIMEOUT},
    };
}

class OptionWriteTest : public PrinterTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(OptionWriteTest, SendsTheWriteAndTheLockWithTheZeroUid) {
    const OptionCase& c = GetParam();
    for (std::size_t i = 0; i < c.replyStatuses.size(); ++i) {
        const Bytes prefix = {0x1B, 0x69, 0x61, static_cast<unsigned char>(c.commands[i].letter), 0x00};
        fake::ReplyTo(prefix, ModuleReply(prefix, c.replyStatuses[i]));
    }
    const unsigned mark = fake::Mark();
    EXPECT_EQ(c.call(device_), c.result);
    EXPECT_EQ(device_->GetLastErrorCode(), c.code);

    const auto calls = fake::CallsSince(mark);
    // A refused argument must not cause even the drain, so the list of calls is empty, not just
    // the list of writes.
    if (c.commands.empty()) {
        EXPECT_TRUE(calls.empty()) << fake::Transcript();
    }
    std::vector<fake::Call> writes;
    for (const fake::Call& call : calls)
        if (call.kind == FAKE_WRITE) writes.push_back(call);
    ASSERT_EQ(writes.size(), c.commands.size()) << fake::Transcript();
    for (std::size_t i = 0; i < writes.size(); ++i) {
        // Guards the index below; a command of fewer than 8 bytes would also give an empty body.
        ASSERT_GE(writes[i].bytes.size(), 8u);
        EXPECT_EQ(writes[i].bytes[3], static_cast<unsigned char>(c.commands[i].letter));
        EXPECT_EQ(fake::ToHex(ModuleBody(writes[i].bytes)), fake::ToHex(Hex(c.commands[i].body)));
        EXPECT_EQ(writes[i].timeout, 10000u);
    }
}

INSTANTIATE_TEST_SUITE_P(Printer, OptionWriteTest, ::testing::ValuesIn(OptionCases()), CaseName());

TEST_F(PrinterTest, OptionWriteOnTheWireByteForByte) {
    const Bytes prefix = Hex("1B 69 61 49 00");
    fake::ReplyTo(prefix, ModuleReply(prefix, 0x00));
    const unsigned mark = fake::Mark();
    ASSERT_TRUE(device_->WriteTagFlag(5, 0, nullptr));
    const auto lines = LinesSince(mark);
    // 0E counts the 13 body bytes and the check byte. The check byte is the XOR of the length and
    // the body: 0E, 43, 80 and 18 give D5, and the two 01 bytes cancel out. The answer comes as a
    // 7-byte header whose last byte, 02, announces the status and check byte read next.
    const std::vector<std::string> expected = {
        "purge",
        "R 64/0 -> ",
        "W 10000 1B 69 61 49 00 02 0E 43 80 18 " + kZeroUid + " 01 01 D5",
        "R 7/10000 -> 1B 69 61 49 00 02 02",
        "R 2/100 -> 00 02",
    };
    EXPECT_EQ(lines, expected) << fake::Transcript();
}

}  // namespace
