// GetStatus in both modes against one table of 32-byte status replies. Byte 18
// is 2 when the reply reports an error; byte 8 then names a printer condition,
// else byte 9 does; byte 9 = 0x80 is an RFID failure whose module status is
// byte 23. Printer mode refreshes the message on every path; reader mode not
// on its RFID and undecodable paths.
#include <tuple>

#include "reader_fixture.h"
#include "zizire_errors.h"

namespace reader_test {
namespace {

const Bytes kStatusRequest = Hex("1B 69 53");

struct StatusReply {
    unsigned char byte7;
    unsigned char byte8;
    unsigned char byte9;
    unsigned char byte18;
    unsigned char byte23;
    std::size_t size;
};

Bytes BuildStatusReply(const StatusReply& r) {
    Bytes reply(r.size, 0x00);
    const auto put = [&reply](std::size_t at, unsigned char value) {
        if (at < reply.size()) reply[at] = value;
    };
    put(0, 0x80);
    put(1, 0x20);
    put(7, r.byte7);
    put(8, r.byte8);
    put(9, r.byte9);
    put(10, 24);    // media width
    put(11, 0x10);  // media type
    put(18, r.byte18);
    put(23, r.byte23);
    return reply;
}

// The earlier message that a path without refresh leaves in place.
const wchar_t* const kKept = L"Invalid flag";

struct ModeOutcome {
    int result;
    const wchar_t* message;
};

struct StatusCase {
    const char* name;
    StatusReply reply;
    int code;  // the same in both modes
    ModeOutcome printer;
    ModeOutcome reader;
};

const StatusCase kStatusCases[] = {
    {"Ready", {0x00, 0x00, 0x00, 0x00, 0x00, 32}, 0, {1, L""}, {1, L""}},
    {"Byte18NotTwoIsReadyWhateverTheBits", {0x00, 0x40, 0x10, 0x01, 0x00, 32}, 0, {1, L""}, {1, L""}},
    {"Byte18ThreeIsReady", {0x00, 0x00, 0x80, 0x03, 0x72, 32}, 0, {1, L""}, {1, L""}},
    {"NoMedia",
     {0x00, 0x01, 0x00, 0x02, 0x00, 32},
     ZIZIRE_ERR_NO_MEDIA,
     {ZIZIRE_ERR_NO_MEDIA, L"No media"},
     {ZIZIRE_ERR_NO_MEDIA, L"No media"}},
    {"EndOfMediaBeforeByte9",
     {0x00, 0x02, 0x10, 0x02, 0x00, 32},
     ZIZIRE_ERR_END_OF_MEDIA,
     {ZIZIRE_ERR_END_OF_MEDIA, L"End of media"},
     {ZIZIRE_ERR_END_OF_MEDIA, L"End of media"}},
    {"CutterJam04",
     {0x00, 0x04, 0x00, 0x02, 0x00, 32},
     ZIZIRE_ERR_CUTTER_JAM,
     {ZIZIRE_ERR_CUTTER_JAM, L"Cutter jam"},
     {ZIZIRE_ERR_CUTTER_JAM, L"Cutter jam"}},
    {"CutterJam40",
     {0x00, 0x40, 0x00, 0x02, 0x00, 32},
     ZIZIRE_ERR_CUTTER_JAM,
     {ZIZIRE_ERR_CUTTER_JAM, L"Cutter jam"},
     {ZIZIRE_ERR_CUTTER_JAM, L"Cutter jam"}},
    {"TurnedOff",
     {0x00, 0x20, 0x00, 0x02, 0x00, 32},
     ZIZIRE_ERR_TURNED_OFF,
     {ZIZIRE_ERR_TURNED_OFF, L"Turned off"},
     {ZIZIRE_ERR_TURNED_OFF, L"Turned off"}},
    {"Byte9One108ShowsNoMedia",
     {0x00, 0x00, 0x01, 0x02, 0x00, 32},
     ZIZIRE_ERR_REPLACE_MEDIA,
     {ZIZIRE_ERR_REPLACE_MEDIA, L"No media"},
     {ZIZIRE_ERR_REPLACE_MEDIA, L"No media"}},
    {"Byte9Eight111ShowsNoMedia",
     {0x00, 0x00, 0x08, 0x02, 0x00, 32},
     ZIZIRE_ERR_COMMUNICATION_BUFFER_FULL,
     {ZIZIRE_ERR_COMMUNICATION_BUFFER_FULL, L"No media"},
     {ZIZIRE_ERR_COMMUNICATION_BUFFER_FULL, L"No media"}},
    {"CoverOpen",
     {0x00, 0x00, 0x10, 0x02, 0x00, 32},
     ZIZIRE_ERR_COVER_OPEN,
     {ZIZIRE_ERR_COVER_OPEN, L"Cover open"},
     {ZIZIRE_ERR_COVER_OPEN, L"Cover open"}},
    {"MediaEndDetection",
     {0x00, 0x00, 0x40, 0x02, 0x00, 32},
     ZIZIRE_ERR_MEDIA_END_DETECTION,
     {ZIZIRE_ERR_MEDIA_END_DETECTION, L"Media end detection error"},
     {ZIZIRE_ERR_MEDIA_END_DETECTION, L"Media end detection error"}},
    {"OtherCondition",
     {0x00, 0x03, 0x00, 0x02, 0x00, 32},
     ZIZIRE_ERR_PRINTER_UNKNOWN,
     {ZIZIRE_ERR_PRINTER_UNKNOWN, L"Print status error"},
     {ZIZIRE_ERR_PRINTER_UNKNOWN, L"Print status error"}},
    {"OtherConditionWithByte7x10IsReady", {0x10, 0x03, 0x00, 0x02, 0x00, 32}, 0, {1, L""}, {1, L""}},
    {"RfidTagNotFound",
     {0x00, 0x00, 0x80, 0x02, 0x72, 32},
     ZIZIRE_ERR_TAG_NOT_FOUND,
     {0, L"Tag cannot be found"},
     {0, kKept}},
    {"RfidNoResponse",
     {0x00, 0x00, 0x80, 0x02, 0x63, 32},
     ZIZIRE_ERR_NO_MODULE_RESPONSE,
     {0, L"No RFID R/W response"},
     {0, kKept}},
    {"RfidUnknownStatus",
     {0x00, 0x00, 0x80, 0x02, 0x01, 32},
     ZIZIRE_ERR_MODULE_UNKNOWN,
     {0, L"RFID command error"},
     {0, kKept}},
    {"ThirtyOneBytes",
     {0x00, 0x00, 0x10, 0x02, 0x00, 31},
     ZIZIRE_ERR_STATUS_UNREADABLE,
     {ZIZIRE_ERR_STATUS_UNREADABLE, L"Print status error"},
     {0, kKept}},
};

class StatusTableTest
    : public fake::DeviceTest,
      public ::testing::WithParamInterface<std::tuple<StatusCase, CZiZireDevice::DeviceMode>> {};

TEST_P(StatusTableTest, ResultCodeAndMessage) {
    const StatusCase& c = std::get<0>(GetParam());
    const CZiZireDevice::DeviceMode mode = std::get<1>(GetParam());
    const ModeOutcome& expected = mode == CZiZireDevice::ModeReader ? c.reader : c.printer;
    ASSERT_NE(OpenDevice(mode), nullptr);
    ASSERT_FALSE(device_->SetRfidOption(3));
    ASSERT_STREQ(device_->GetLastErrorMessage(), kKept);
    fake::ReplyTo(kStatusRequest, BuildStatusReply(c.reply));
    const unsigned mark = fake::Mark();

    EXPECT_EQ(device_->GetStatus(), expected.result);
    EXPECT_EQ(device_->GetLastErrorCode(), c.code);
    EXPECT_STREQ(device_->GetLastErrorMessage(), expected.message);

    // Purge and drain, the request with 5000, exactly 32 bytes with 1000.
    const auto calls = fake::CallsSince(mark);
    EXPECT_EQ(Shape(calls), "P R64/0 W3/5000 R32/1000") << fake::Transcript();
    if (calls.size() == 4) {
        EXPECT_EQ(ToHex(calls[2].bytes), ToHex(kStatusRequest));
    }
}

INSTANTIATE_TEST_SUITE_P(BothModes, StatusTableTest,
                         ::testing::Combine(::testing::ValuesIn(kStatusCases),
                                            ::testing::Values(CZiZireDevice::ModePrinter,
                                                              CZiZireDevice::ModeReader)),
                         [](const ::testing::TestParamInfo<StatusTableTest::ParamType>& row) {
                             return std::string(std::get<0>(row.param).name) +
                                    (std::get<1>(row.param) == CZiZireDevice::ModeReader ? "_Reader"
                                                                                         : "_Printer");
                         });

// Reader mode: a failed send or receive returns 0 and keeps the message.
class ReaderStatusTest : public ReaderTest {};

TEST_F(ReaderStatusTest, TransportFailuresReturnZeroWithoutRefreshingTheMessage) {
    LeaveEarlierMessage();
    fake_lxfilo_fail_write(0, 0, 0);
    EXPECT_EQ(Device().GetStatus(), 0);
    ExpectError(ZIZIRE_ERR_USB_TRANSMISSION, kKept);
    EXPECT_EQ(Shape(Calls()), "P R64/0 W3/5000");

    LeaveEarlierMessage();
    EXPECT_EQ(Device().GetStatus(), 0);  // nothing answers: the read fails
    ExpectError(ZIZIRE_ERR_USB_TIMEOUT, kKept);
    EXPECT_EQ(Shape(Calls()), "P R64/0 W3/5000 R32/1000");
}

TEST_F(ReaderStatusTest, ShortWriteOfAReadyStatusIsNoSuccess) {
    fake::ReplyTo(kStatusRequest, BuildStatusReply({0x00, 0x00, 0x00, 0x00, 0x00, 32}));
    fake_lxfilo_fail_write(0, 1, 1);
    EXPECT_EQ(Device().GetStatus(), 0);
    ExpectError(ZIZIRE_ERR_USB_TIMEOUT, L"USB reception timeout");
}

TEST_F(ReaderStatusTest, PrinterConditionOverwritesAShortWrite) {
    fake::ReplyTo(kStatusRequest, BuildStatusReply({0x00, 0x00, 0x10, 0x02, 0x00, 32}));
    fake_lxfilo_fail_write(0, 1, 1);
    EXPECT_EQ(Device().GetStatus(), ZIZIRE_ERR_COVER_OPEN);
    ExpectError(ZIZIRE_ERR_COVER_OPEN, L"Cover open");
}

}  // namespace
}  // namespace reader_test
