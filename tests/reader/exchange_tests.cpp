// How a reader-mode operation talks to the printer: the drain before each
// exchange, the bytes and time-outs of every write and read, the framing of
// replies, transport failures, the argument checks that send nothing, and the
// operations that are not tag operations.
#include <climits>
#include <functional>

#include "reader_fixture.h"
#include "zizire_errors.h"

namespace reader_test {
namespace {

// WriteTagFlag(1, 0, kUid): one command with a status-only answer.
const Bytes kFlagCommand = Command("43 80 18 " + kWireUid + " 01 01");

class ReaderExchangeTest : public ReaderTest {};

TEST_F(ReaderExchangeTest, TagOperationDrainsThenSendsAndReadsHeaderAndBody) {
    Answer(Ok());
    EXPECT_TRUE(Device().WriteTagFlag(1, 0, kUid));
    ExpectError(0, L"");
    // Purge, a draining read with time-out 0, the command with 10000, the
    // 7-byte header with 10000, the declared body with 100, nothing more.
    EXPECT_EQ(Shape(Calls()), "P R64/0 W21/10000 R7/10000 R2/100") << fake::Transcript();
    EXPECT_EQ(SentHex(), std::vector<std::string>{ToHex(kFlagCommand)});
    EXPECT_EQ(ToHex(kFlagCommand), "1B 69 61 41 00 02 0E 43 80 18 08 07 06 05 04 03 02 01 01 01 DD");
}

TEST_F(ReaderExchangeTest, DrainDiscardsUnsolicitedBytesAndReadsAgainAfterAFullChunk) {
    // Exactly 64 stale bytes: the drain must read again (with 100) and stop
    // only on a read that brings nothing.
    fake::Unsolicited(Bytes(64, 0x5A));
    Answer(Ok());
    EXPECT_TRUE(Device().WriteTagFlag(1, 0, kUid));
    const auto calls = Calls();
    EXPECT_EQ(Shape(calls), "P R64/0 R64/100 W21/10000 R7/10000 R2/100") << fake::Transcript();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[1].bytes.size(), 64u);
    EXPECT_TRUE(calls[2].bytes.empty());
}

TEST_F(ReaderExchangeTest, StaleBytesShorterThanAChunkEndTheDrainOnTheNextEmptyRead) {
    fake::Unsolicited(Hex("1B 69 61 41 00 02 02 72 00"));  // an old reply with an error
    Answer(Ok());
    EXPECT_TRUE(Device().WriteTagFlag(1, 0, kUid));
    ExpectError(0, L"");
    EXPECT_EQ(Shape(Calls()), "P R64/0 R64/100 W21/10000 R7/10000 R2/100") << fake::Transcript();
}

// The seventh header byte is the body length, read as a signed byte: 0 and
// 0x80 and above make the body an open-ended read in 64-byte chunks.
struct BodyLengthCase {
    const char* name;
    unsigned char lengthByte;
    unsigned bodySize;      // bytes that follow the header
    const char* readShape;  // the reads after the header
};

const BodyLengthCase kBodyLengths[] = {
    {"Declared5", 0x05, 5, "R5/100"},
    {"Zero", 0x00, 2, "R64/100 R64/100"},
    {"HighBit85", 0x85, 0x85, "R64/100 R64/100 R64/100 R64/100"},
};

class BodyLengthTest : public ReaderTest, public ::testing::WithParamInterface<BodyLengthCase> {};

TEST_P(BodyLengthTest, ReadsTheBodyAsTheLengthByteSays) {
    const BodyLengthCase& c = GetParam();
    Bytes reply = kPrefix;
    reply.push_back(0x02);
    reply.push_back(c.lengthByte);
    Bytes body(c.bodySize, 0x11);
    body[0] = 0x00;  // status: success
    reply.insert(reply.end(), body.begin(), body.end());
    Answer(reply);

    EXPECT_TRUE(Device().WriteTagFlag(1, 0, kUid));
    ExpectError(0, L"");
    EXPECT_EQ(Shape(Calls()), std::string("P R64/0 W21/10000 R7/10000 ") + c.readShape) << fake::Transcript();
    EXPECT_EQ(fake_lxfilo_pending_bytes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Reader, BodyLengthTest, ::testing::ValuesIn(kBodyLengths), CaseName());

TEST_F(ReaderExchangeTest, DeclaredBodyIsReadOnceAndNothingPastIt) {
    // LEN 2 but three more bytes are waiting: they stay unread.
    Bytes reply = Ok();
    reply.insert(reply.end(), {0xEE, 0xEE, 0xEE});
    Answer(reply);
    EXPECT_TRUE(Device().WriteTagFlag(1, 0, kUid));
    EXPECT_EQ(Shape(Calls()), "P R64/0 W21/10000 R7/10000 R2/100");
    EXPECT_EQ(fake_lxfilo_pending_bytes(), 3u);
}

TEST_F(ReaderExchangeTest, OpenEndedBodyArrivingInPiecesIsCollectedWhole) {
    // A read reply with LEN 0x85 (131 data bytes) delivered 7 bytes per read:
    // the open-ended body read gathers every piece until the line is quiet.
    Bytes data(131);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i);
    Answer(Reply(0x00, data), 7);
    Bytes buffer(112, 0xCC);
    EXPECT_EQ(Device().ReadData(0, 112, buffer.data(), 112, kUid), 112);
    EXPECT_EQ(Device().GetLastErrorCode(), 0);
    EXPECT_EQ(buffer, Bytes(data.begin(), data.begin() + 112));
    EXPECT_EQ(fake_lxfilo_pending_bytes(), 0u);
}

TEST_F(ReaderExchangeTest, HeaderAndBodyInSeparatePiecesMakeOneReply) {
    Answer(Ok("00 00 01"), 7);  // a lock word reply: header, then body
    EXPECT_TRUE(Device().LockBlocks(0, 1, kUid));
    ExpectError(0, L"");
    EXPECT_EQ(Shape(Calls()), "P R64/0 W22/10000 R7/10000 R5/100");
}

TEST_F(ReaderExchangeTest, HeaderShorterThanSevenBytesIsUninterpretableAndEndsTheRead) {
    Answer(Ok(), 3);
    EXPECT_FALSE(Device().WriteTagFlag(1, 0, kUid));
    ExpectError(ZIZIRE_ERR_UNINTERPRETABLE, L"Received data cannot be interpreted");
    EXPECT_EQ(Shape(Calls()), "P R64/0 W21/10000 R7/10000");
}

TEST_F(ReaderExchangeTest, ShortWriteRecords314WhileTheExchangeGoesOn) {
    // The write is reported short; the reply is still read, the lock command
    // still follows the successful write, and the result reports 314.
    Answer(Ok());
    Answer(Ok());
    fake_lxfilo_fail_write(0, 1, 5);
    EXPECT_FALSE(Device().WriteTagFlag(1, 1, kUid));
    ExpectError(ZIZIRE_ERR_USB_TIMEOUT, L"USB reception timeout");
    EXPECT_EQ(Shape(Calls()), "P R64/0 W21/10000 R7/10000 R2/100 W21/10000 R7/10000 R2/100")
        << fake::Transcript();
}

TEST_F(ReaderExchangeTest, RejectedWriteRecords313AndReadsNothing) {
    fake_lxfilo_fail_write(0, 0, 0);
    EXPECT_FALSE(Device().WriteTagFlag(1, 1, kUid));
    ExpectError(ZIZIRE_ERR_USB_TRANSMISSION, L"USB data transmission error");
    EXPECT_EQ(Shape(Calls()), "P R64/0 W21/10000");
}

TEST_F(ReaderExchangeTest, RejectedReadRecords314AndReadsNothingFurther) {
    Answer(Ok());
    fake_lxfilo_fail_read(1);  // read 0 is the drain, read 1 the header
    EXPECT_FALSE(Device().WriteTagFlag(1, 1, kUid));
    ExpectError(ZIZIRE_ERR_USB_TIMEOUT, L"USB reception timeout");
    EXPECT_EQ(Shape(Calls()), "P R64/0 W21/10000 R7/10000");
}

TEST_F(ReaderExchangeTest, ModuleErrorStatusBecomesItsCode) {
    Answer(Reply(0x63));
    EXPECT_FALSE(Device().WriteTagFlag(1, 0, kUid));
    ExpectError(ZIZIRE_ERR_NO_MODULE_RESPONSE, L"No RFID R/W response");
}

TEST_F(ReaderExchangeTest, ReplyEchoingAnotherPrefixIsUninterpretable) {
    Bytes reply = Ok();
    reply[3] = 'B';
    Answer(reply);
    EXPECT_FALSE(Device().WriteTagFlag(1, 0, kUid));
    ExpectError(ZIZIRE_ERR_UNINTERPRETABLE, L"Received data cannot be interpreted");
}

TEST_F(ReaderExchangeTest, UidOfSixteenNonHexCharactersPassesTheLengthCheck) {
    // Only the length is checked; "zz" converts to 0x00.
    Answer(Ok());
    EXPECT_TRUE(Device().WriteTagFlag(1, 0, L"zz00000000000001"));
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(ToHex(sent[0]), ToHex(Command("43 80 18 01 00 00 00 00 00 00 00 01 01")));
}

TEST_F(ReaderExchangeTest, AfterCloseOperationsFailWithoutTouchingTheChannel) {
    Device().Close();
    mark_ = fake::Mark();
    EXPECT_STREQ(Device().ReadUidList(), L"");
    ExpectError(ZIZIRE_ERR_USB_CONNECTION, L"USB connection error");
    EXPECT_FALSE(Device().WriteTagFlag(1, 0, kUid));
    EXPECT_EQ(Device().GetLastErrorCode(), ZIZIRE_ERR_USB_CONNECTION);
    EXPECT_EQ(Device().GetStatus(), 0);
    EXPECT_EQ(Device().GetLastErrorCode(), ZIZIRE_ERR_USB_CONNECTION);
    EXPECT_TRUE(Calls().empty()) << fake::Transcript();
}

// Argument checks: which come before the drain (nothing at all touches the
// channel) and which after it (purge and draining read, but no command).
enum class Reached { Nothing, DrainOnly };

struct CheckCase {
    const char* name;
    std::function<bool(CZiZireDevice&)> failsAsExpected;  // the call, with its failure value
    int code;                                             // 0: the earlier code and message stay
    const wchar_t* message;
    Reached reached;
};

const unsigned char kFourBytes[] = {1, 2, 3, 4};
const wchar_t* const kShortUid = L"010203040506070";   // 15 characters
const wchar_t* const kLongUid = L"01020304050607080";  // 17 characters

const CheckCase kChecks[] = {
    // A null uid: failure at once, code 0, the message left as it was.
    {"NullUidWriteData", [](CZiZireDevice& d) { return !d.WriteData(0, kFourBytes, 4, nullptr); }, 0, nullptr,
     Reached::Nothing},
    {"NullUidWriteText", [](CZiZireDevice& d) { return !d.WriteText(0, L"ABCD", 0, nullptr); }, 0, nullptr,
     Reached::Nothing},
    {"NullUidLockBlocks", [](CZiZireDevice& d) { return !d.LockBlocks(0, 1, nullptr); }, 0, nullptr,
     Reached::Nothing},
    {"NullUidWriteTagFlag", [](CZiZireDevice& d) { return !d.WriteTagFlag(1, 0, nullptr); }, 0, nullptr,
     Reached::Nothing},
    {"NullUidWriteTagByteA", [](CZiZireDevice& d) { return !d.WriteTagByteA(1, 0, nullptr); }, 0, nullptr,
     Reached::Nothing},
    {"NullUidWriteTagByteB", [](CZiZireDevice& d) { return !d.WriteTagByteB(1, 0, nullptr); }, 0, nullptr,
     Reached::Nothing},
    {"NullUidReadData",
     [](CZiZireDevice& d) {
         unsigned char b[4];
         return d.ReadData(0, 4, b, 4, nullptr) == -1;
     },
     0, nullptr, Reached::Nothing},
    {"NullUidReadText", [](CZiZireDevice& d) { return d.ReadText(0, 4, 0, nullptr) == nullptr; }, 0, nullptr,
     Reached::Nothing},
    {"NullUidQueryTagFlag", [](CZiZireDevice& d) { return !d.QueryTagFlag(nullptr); }, 0, nullptr,
     Reached::Nothing},
    {"NullUidGetTagAfi", [](CZiZireDevice& d) { return d.GetTagAfi(nullptr) == 0; }, 0, nullptr,
     Reached::Nothing},
    {"NullUidGetTagDsfid", [](CZiZireDevice& d) { return d.GetTagDsfid(nullptr) == 0; }, 0, nullptr,
     Reached::Nothing},
    {"NullUidGetLockedBlocks", [](CZiZireDevice& d) { return d.GetLockedBlocks(nullptr) == nullptr; }, 0,
     nullptr, Reached::Nothing},

    // First block outside 0..27, before the drain (and before the uid).
    {"ReadDataFromBlock28",
     [](CZiZireDevice& d) {
         unsigned char b[4];
         return d.ReadData(28, 4, b, 4, kShortUid) == -1;
     },
     ZIZIRE_ERR_ADDRESS_RANGE, L"Address setting area error", Reached::Nothing},
    {"ReadTextFromBlockMinus1", [](CZiZireDevice& d) { return d.ReadText(-1, 4, 0, kUid) == nullptr; },
     ZIZIRE_ERR_ADDRESS_RANGE, L"Address setting area error", Reached::Nothing},
    {"WriteTextToBlock28", [](CZiZireDevice& d) { return !d.WriteText(28, L"ABCD", 0, kUid); },
     ZIZIRE_ERR_ADDRESS_RANGE, L"Address setting area error", Reached::Nothing},
    {"WriteTextBlockBeforeFormat", [](CZiZireDevice& d) { return !d.WriteText(-1, L"ABCD", 2, kShortUid); },
     ZIZIRE_ERR_ADDRESS_RANGE, L"Address setting area error", Reached::Nothing},
    {"WriteDataToBlock28", [](CZiZireDevice& d) { return !d.WriteData(28, kFourBytes, 4, kUid); },
     ZIZIRE_ERR_ADDRESS_RANGE, L"Address setting area error", Reached::Nothing},
    {"LockBlocksFromBlock28", [](CZiZireDevice& d) { return !d.LockBlocks(28, 1, kUid); },
     ZIZIRE_ERR_ADDRESS_RANGE, L"Address setting area error", Reached::Nothing},
    {"LockBlocksFromBlockMinus1", [](CZiZireDevice& d) { return !d.LockBlocks(-1, 2, kUid); },
     ZIZIRE_ERR_ADDRESS_RANGE, L"Address setting area error", Reached::Nothing},

    // Format and lock arguments, before the drain.
    {"ReadTextFormat2EvenWithNullUid",
     [](CZiZireDevice& d) { return d.ReadText(0, 4, 2, nullptr) != nullptr; }, ZIZIRE_ERR_INVALID_FLAG,
     L"Invalid flag", Reached::Nothing},
    {"WriteTextFormat2", [](CZiZireDevice& d) { return !d.WriteText(0, L"ABCD", 2, kUid); },
     ZIZIRE_ERR_INVALID_FLAG, L"Invalid flag", Reached::Nothing},
    {"WriteTagFlagLock2", [](CZiZireDevice& d) { return !d.WriteTagFlag(1, 2, kUid); },
     ZIZIRE_ERR_INVALID_FLAG, L"Invalid flag", Reached::Nothing},
    {"WriteTagByteALockMinus1", [](CZiZireDevice& d) { return !d.WriteTagByteA(1, -1, kUid); },
     ZIZIRE_ERR_INVALID_FLAG, L"Invalid flag", Reached::Nothing},
    {"WriteTagByteBLock2", [](CZiZireDevice& d) { return !d.WriteTagByteB(1, 2, kShortUid); },
     ZIZIRE_ERR_INVALID_FLAG, L"Invalid flag", Reached::Nothing},

    // The uid length, after the drain.
    {"ShortUidWriteData", [](CZiZireDevice& d) { return !d.WriteData(0, kFourBytes, 4, kShortUid); },
     ZIZIRE_ERR_INVALID_UID, L"Invalid UID", Reached::DrainOnly},
    {"LongUidWriteText", [](CZiZireDevice& d) { return !d.WriteText(0, L"ABCD", 0, kLongUid); },
     ZIZIRE_ERR_INVALID_UID, L"Invalid UID", Reached::DrainOnly},
    {"UidBeforeHexCheck", [](CZiZireDevice& d) { return !d.WriteText(0, L"xyz", 1, kShortUid); },
     ZIZIRE_ERR_INVALID_UID, L"Invalid UID", Reached::DrainOnly},
    {"UidBeforeEmptyData", [](CZiZireDevice& d) { return !d.WriteText(0, L"", 0, kLongUid); },
     ZIZIRE_ERR_INVALID_UID, L"Invalid UID", Reached::DrainOnly},
    {"UidBeforeBlockCount", [](CZiZireDevice& d) { return !d.LockBlocks(0, 0, kShortUid); },
     ZIZIRE_ERR_INVALID_UID, L"Invalid UID", Reached::DrainOnly},
    {"UidBeforeReadRange",
     [](CZiZireDevice& d) {
         unsigned char b[4];
         return d.ReadData(26, 9, b, 4, kLongUid) == -1;
     },
     ZIZIRE_ERR_INVALID_UID, L"Invalid UID", Reached::DrainOnly},
    {"ShortUidWriteTagFlag", [](CZiZireDevice& d) { return !d.WriteTagFlag(1, 1, kShortUid); },
     ZIZIRE_ERR_INVALID_UID, L"Invalid UID", Reached::DrainOnly},
    {"EmptyUidWriteTagByteA", [](CZiZireDevice& d) { return !d.WriteTagByteA(1, 0, L""); },
     ZIZIRE_ERR_INVALID_UID, L"Invalid UID", Reached::DrainOnly},
    {"ShortUidQueryTagFlag", [](CZiZireDevice& d) { return !d.QueryTagFlag(kShortUid); },
     ZIZIRE_ERR_INVALID_UID, L"Invalid UID", Reached::DrainOnly},
    {"ShortUidGetTagAfi", [](CZiZireDevice& d) { return d.GetTagAfi(kShortUid) == 0; },
     ZIZIRE_ERR_INVALID_UID, L"Invalid UID", Reached::DrainOnly},
    {"LongUidGetTagDsfid", [](CZiZireDevice& d) { return d.GetTagDsfid(kLongUid) == 0; },
     ZIZIRE_ERR_INVALID_UID, L"Invalid UID", Reached::DrainOnly},
    {"ShortUidGetLockedBlocks", [](CZiZireDevice& d) { return d.GetLockedBlocks(kShortUid) == nullptr; },
     ZIZIRE_ERR_INVALID_UID, L"Invalid UID", Reached::DrainOnly},
    {"ShortUidReadText", [](CZiZireDevice& d) { return d.ReadText(0, 4, 1, kShortUid) == nullptr; },
     ZIZIRE_ERR_INVALID_UID, L"Invalid UID", Reached::DrainOnly},

    // Ranges, data and block counts, after the drain.
    {"ReadPastBlock27", [](CZiZireDevice& d) { return d.ReadText(26, 9, 1, kUid) == nullptr; },
     ZIZIRE_ERR_ADDRESS_RANGE, L"Address setting area error", Reached::DrainOnly},
    {"ReadNegativeLength",
     [](CZiZireDevice& d) {
         unsigned char b[4];
         return d.ReadData(3, -1, b, 4, kUid) == -1;
     },
     ZIZIRE_ERR_ADDRESS_RANGE, L"Address setting area error", Reached::DrainOnly},
    {"ReadHugeLength", [](CZiZireDevice& d) { return d.ReadText(0, INT_MAX, 0, kUid) == nullptr; },
     ZIZIRE_ERR_ADDRESS_RANGE, L"Address setting area error", Reached::DrainOnly},
    {"WriteFiveBytesAtBlock27", [](CZiZireDevice& d) { return !d.WriteText(27, L"ABCDE", 0, kUid); },
     ZIZIRE_ERR_ADDRESS_RANGE, L"Address setting area error", Reached::DrainOnly},
    {"WriteDataMoreThanTheTag",
     [](CZiZireDevice& d) {
         static const Bytes big(200, 0x41);
         return !d.WriteData(0, big.data(), 200, kUid);
     },
     ZIZIRE_ERR_ADDRESS_RANGE, L"Address setting area error", Reached::DrainOnly},
    {"WriteTextNotHex", [](CZiZireDevice& d) { return !d.WriteText(0, L"0x1F", 1, kUid); },
     ZIZIRE_ERR_INVALID_HEX, L"Invalid hexadecimal string", Reached::DrainOnly},
    {"WriteTextEmpty", [](CZiZireDevice& d) { return !d.WriteText(0, L"", 0, kUid); },
     ZIZIRE_ERR_INVALID_WRITE_DATA, L"Invalid write data", Reached::DrainOnly},
    {"WriteTextNullText", [](CZiZireDevice& d) { return !d.WriteText(0, nullptr, 1, kUid); },
     ZIZIRE_ERR_INVALID_WRITE_DATA, L"Invalid write data", Reached::DrainOnly},
    {"WriteTextOnlyBlanks", [](CZiZireDevice& d) { return !d.WriteText(0, L"   ", 1, kUid); },
     ZIZIRE_ERR_INVALID_WRITE_DATA, L"Invalid write data", Reached::DrainOnly},
    {"WriteDataNoBytes", [](CZiZireDevice& d) { return !d.WriteData(0, kFourBytes, 0, kUid); },
     ZIZIRE_ERR_INVALID_WRITE_DATA, L"Invalid write data", Reached::DrainOnly},
    {"WriteDataNullBytes", [](CZiZireDevice& d) { return !d.WriteData(0, nullptr, 4, kUid); },
     ZIZIRE_ERR_INVALID_WRITE_DATA, L"Invalid write data", Reached::DrainOnly},
    {"LockZeroBlocks", [](CZiZireDevice& d) { return !d.LockBlocks(3, 0, kUid); }, ZIZIRE_ERR_ADDRESS_RANGE,
     L"Address setting area error", Reached::DrainOnly},
    {"LockNegativeCount", [](CZiZireDevice& d) { return !d.LockBlocks(5, -1, kUid); },
     ZIZIRE_ERR_ADDRESS_RANGE, L"Address setting area error", Reached::DrainOnly},
    {"LockPastBlock27", [](CZiZireDevice& d) { return !d.LockBlocks(27, 2, kUid); }, ZIZIRE_ERR_ADDRESS_RANGE,
     L"Address setting area error", Reached::DrainOnly},
    {"LockCountThatOverflows", [](CZiZireDevice& d) { return !d.LockBlocks(20, INT_MAX, kUid); },
     ZIZIRE_ERR_ADDRESS_RANGE, L"Address setting area error", Reached::DrainOnly},
};

class ArgumentCheckTest : public ReaderTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(ArgumentCheckTest, FailsWithItsCodeAndSendsNoCommand) {
    const CheckCase& c = GetParam();
    LeaveEarlierMessage();
    Answer(Ok());  // would be taken by any command that went out

    EXPECT_TRUE(c.failsAsExpected(Device()));
    if (c.code == 0) {
        ExpectError(0, L"Invalid flag");
    } else {
        ExpectError(c.code, c.message);
    }
    EXPECT_EQ(Shape(Calls()), c.reached == Reached::Nothing ? "" : "P R64/0") << fake::Transcript();
    EXPECT_EQ(fake_lxfilo_pending_replies(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Reader, ArgumentCheckTest, ::testing::ValuesIn(kChecks), CaseName());

// Identity and the operations of printing, connected or not.
TEST_F(ReaderExchangeTest, IsAReaderThatNeverPrints) {
    for (bool connected : {true, false}) {
        if (!connected) Device().Close();
        mark_ = fake::Mark();
        LeaveEarlierMessage();
        EXPECT_EQ(Device().GetMode(), CZiZireDevice::ModeReader);
        EXPECT_FALSE(Device().CanPrint());
        const unsigned char image[2] = {0x42, 0x4D};
        const int cut = 10;
        const SheetLayout layout{&cut, 1, 360, 14, 14};
        EXPECT_FALSE(Device().Print(0, &layout, image, 0));
        EXPECT_EQ(Device().GetBlockSize(), 4);
        EXPECT_EQ(Device().GetBlockCount(), 28);
        ExpectError(ZIZIRE_ERR_INVALID_FLAG, L"Invalid flag");  // Print touches no error state
        EXPECT_TRUE(Calls().empty()) << fake::Transcript();
    }
}

// The device information text: queried once, then served from the cache.
const Bytes kInfoRequest = Hex("55 08 31 00 09 00");

TEST_F(ReaderExchangeTest, DeviceInfoIsQueriedOnceAndServedFromTheCacheAfterClose) {
    fake::ReplyTo(kInfoRequest, Hex("51 44 36 32 30 20 76 31 00"));
    EXPECT_STREQ(Device().GetDeviceInfo(), L"QD620 v1");
    ExpectError(0, L"");
    EXPECT_EQ(Shape(Calls()), "P R64/0 W6/5000 R9/1000");
    EXPECT_EQ(SentHex(), std::vector<std::string>{ToHex(kInfoRequest)});

    Device().Close();
    mark_ = fake::Mark();
    LeaveEarlierMessage();
    EXPECT_STREQ(Device().GetDeviceInfo(), L"QD620 v1");
    ExpectError(ZIZIRE_ERR_INVALID_FLAG, L"Invalid flag");
    EXPECT_TRUE(Calls().empty());
}

TEST_F(ReaderExchangeTest, DeviceInfoKeepsTheEarlierError) {
    EXPECT_FALSE(Device().QueryTagFlag(kShortUid));
    fake::ReplyTo(kInfoRequest, Hex("41 42 43 44 45 46 47 48 49"));  // no zero byte
    EXPECT_STREQ(Device().GetDeviceInfo(), L"ABCDEFGHI");
    ExpectError(ZIZIRE_ERR_INVALID_UID, L"Invalid UID");
}

TEST_F(ReaderExchangeTest, DeviceInfoTakesTheBytesThatArrivedUpToTheFirstZero) {
    fake::ReplyTo(kInfoRequest, Hex("41 42 00 43"));
    EXPECT_STREQ(Device().GetDeviceInfo(), L"AB");
    ExpectError(0, L"");
}

TEST_F(ReaderExchangeTest, FailedDeviceInfoIsEmptyAndAskedAgainNextTime) {
    EXPECT_STREQ(Device().GetDeviceInfo(), L"");  // no answer: the read fails
    ExpectError(ZIZIRE_ERR_USB_TIMEOUT, L"USB reception timeout");

    fake_lxfilo_fail_write(0, 0, 0);
    EXPECT_STREQ(Device().GetDeviceInfo(), L"");
    ExpectError(ZIZIRE_ERR_USB_TRANSMISSION, L"USB data transmission error");

    fake::ReplyTo(kInfoRequest, Hex("51 44 00 00 00 00 00 00 00"));
    EXPECT_STREQ(Device().GetDeviceInfo(), L"QD");
    EXPECT_EQ(fake::CallsOf(FAKE_WRITE).size(), 3u);
}

}  // namespace
}  // namespace reader_test
