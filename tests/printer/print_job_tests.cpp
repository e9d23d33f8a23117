// Print in printer mode: the bytes of a whole job in order, its failures and
// what they leave of the staged data, the settings taken from the layout, the
// cut lines that count and the status loop after the last label.
#include <string>
#include <vector>

#include "printer_test_support.h"
#include "zizire_errors.h"

namespace {

using fake::Bytes;
using fake::Concat;
using fake::Hex;
using namespace printer_test;

// The expected calls are compared as text, so raw bytes are turned into the same spaced
// hexadecimal form the transcript lines have.
std::string H(const Bytes& b) { return fake::ToHex(b); }

// The byte comes first here, the reverse of the Bytes constructor, which takes the count first.
Bytes Repeat(unsigned char byte, std::size_t n) { return Bytes(n, byte); }

// A raster line of 24 mm tape: 'G', length 44, four bytes of left offset and
// the 40 bytes of dots.
Bytes Line24(const Bytes& dots) { return Concat({Hex("47 2C 00 00 00 00 00"), dots}); }

// ---- A two-label job on the wire -------------------------------------------

struct TwoLabelCase {
    int options;
    // Hexadecimal text, spliced into the expected settings write as the byte after 1B 69 4D.
    std::string modeByte;
    // Hexadecimal text of the print command. It is compared with the last write and, decoded to
    // one byte, handed to ScriptJob, so a case with 1A gets its status replies scripted for that
    // command instead of 0C.
    std::string lastCommand;
};

class TwoLabelJobTest : public PrinterTest, public ::testing::WithParamInterface<TwoLabelCase> {};

// The tag is staged first and the transcript is marked just before Print, so the comparison covers
// the calls of Print alone. Timeouts and sizes are part of each compared line: a changed timeout
// fails the test as surely as a changed byte.
TEST_P(TwoLabelJobTest, SendsTheWholeJobInOrder) {
    const TwoLabelCase& c = GetParam();
    // 800 columns cut at 760; the margin of 29 half dots trims 14 columns at
    // both ends of each label: label 0 is columns 14 to 745, label 1 774 to
    // 785.
    Bmp image(800, kHeight24);
    // Rows 10 to 329 are the 320 printed ones, 40 bytes of eight dots. Row 10 is therefore bit 7
    // of byte 0 and row 329 bit 0 of byte 39, which gives the 80 and the 01 expected below.
    image.SetDot(14, 10);           // first column, first printed row: MSB of dot byte 0
    image.SetColumn(13, 10, 330);   // in the margin
    image.SetDot(20, 0);            // an edge row: not printed
    image.SetDot(745, 329);         // last column of label 0, last printed row
    image.SetColumn(746, 10, 330);  // in the margin at the end of label 0
    image.SetColumn(780, 10, 330);  // a whole column of label 1
    const int cuts[] = {760};
    // The 14 columns trimmed at both ends come from the 29, halved and rounded down. The 7 has no
    // part in that: label 0 still ends at 745, which is 760 - 14 - 1.
    const SheetLayout layout{cuts, 1, kSheetWidth24, 29, 7};

    ASSERT_TRUE(device_->WriteText(15, L"11223344", 1, nullptr));
    ASSERT_TRUE(device_->WriteText(16, L"55667788", 1, nullptr));
    ASSERT_TRUE(device_->LockBlocks(15, 2, nullptr));

    Status start;
    // An unusual value, so that it can be recognised when the job copies it from the status reply
    // into the settings, where it follows the tape width 18.
    start.byte17 = 0x37;
    const Bytes statusReply = start.ToBytes();
    // Status replies for the loop after the last label: one still printing, one that ends the job.
    // That is why two reads of 30000 ms close the expected list.
    ScriptJob(true, 2, start, Statuses({Printing(), Through()}), Hex(c.lastCommand)[0]);
    const unsigned mark = fake::Mark();

    ASSERT_TRUE(device_->Print(c.options, &layout, image.data(), 0)) << fake::Transcript();
    EXPECT_EQ(device_->GetLastErrorCode(), 0);

    // 1 + 730 + 1 lines are the 732 columns from 14 to 745. The dots in the margins and in row 0
    // would show up here as extra or non-blank lines.
    const Bytes label0 = Concat({Line24(Concat({Hex("80"), Bytes(39, 0)})), BlankLines(730),
                                 Line24(Concat({Bytes(39, 0), Hex("01")}))});
    // Columns 774 to 785 make 12 lines; column 780 is the seventh of them, after 6 blank lines and
    // before 5.
    const Bytes label1 = Concat({BlankLines(6), Line24(Repeat(0xFF, 40)), BlankLines(5)});
    // A module reply is taken in two reads: seven bytes with a wait of 10000 ms, then the
    // remaining two with 100 ms.
    const std::string reply7Write = "R 7/10000 -> 1B 69 61 42 00 02 02";
    // The eight bytes of both staged blocks in one frame, block 15 first. Locking the same two
    // blocks takes two frames, each with its own reply.
    const std::string tagData = "11 22 33 44 55 66 77 88 AB";
    const std::string reply7Lock = "R 7/10000 -> 1B 69 61 4B 00 02 02";
    // Order matters to the job: the tape is checked from the status reply before the settings go
    // out, and the tag is written and locked before the first raster line. 0B separates the two
    // labels and the print command ends the last one.
    const std::vector<std::string> expected = {
        "purge",
        "R 64/0 -> ",
        "W 5000 1B 40",
        "W 5000 1B 69 53",
        "R 32/1000 -> " + H(statusReply),
        "W 5000 1B 69 63 04 10 18 37 00 1B 69 4D " + c.modeByte +
            " 1B 69 4B 0C 1B 69 64 0E 00 4D 00 1B 69 61 01",
        "W 10000 1B 69 61 42 00 02 18 32 90 18 00 01 80 00 00 00 00 00 00 00 00 00 " + tagData,
        reply7Write,
        "R 2/100 -> 00 02",
        "W 10000 1B 69 61 4B 00 02 0F 39 80 18 00 80 00 00 00 00 00 00 00 00 00 2E",
        reply7Lock,
        "R 2/100 -> 00 02",
        "W 10000 1B 69 61 4B 00 02 0F 39 80 18 01 00 01 00 00 00 00 00 00 00 00 AE",
        reply7Lock,
        "R 2/100 -> 00 02",
        "W 5000 " + H(label0),
        "W 5000 0B",
        "W 5000 " + H(label1),
        "W 5000 " + c.lastCommand,
        "R 32/30000 -> " + H(Printing().ToBytes()),
        "R 32/30000 -> " + H(Through().ToBytes()),
    };
    const std::vector<std::string> actual = LinesSince(mark);
    // Stops here on a different count, since the loop below indexes both lists by the expected
    // size.
    ASSERT_EQ(actual.size(), expected.size()) << fake::Transcript();
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(actual[i], expected[i]) << "call " << i;
}

// Bit 0 of the options sets mode bit 6 and ends the job with kind 0; bit 2
// sets mode bit 7; the other bits are not read.
INSTANTIATE_TEST_SUITE_P(Printer, TwoLabelJobTest,
                         ::testing::Values(TwoLabelCase{0, "00", "0C"}, TwoLabelCase{1, "40", "1A"},
                                           TwoLabelCase{4, "80", "0C"}, TwoLabelCase{0x7B, "40", "1A"},
                                           TwoLabelCase{5, "C0", "1A"}));

// ---- Failures of a job ------------------------------------------------------

enum class ImageKind { kFits, kTooShort, kNoSignature, kNull };

// Outside the range of write indexes, because 0 already stands for the initialise command.
constexpr int kNoFault = -1;

// The defaults describe a job that would succeed, so a case states just what differs from it and
// what it expects. With one staged block and one label the writes are 0 initialise, 1 status
// request, 2 settings, 3 tag write, 4 lock, 5 raster lines and 6 print command; a count of 5 thus
// means the job stopped after the lock.
struct FailureCase {
    const char* name;
    Status start = Ready();
    unsigned sheetWidth = kSheetWidth24;
    std::vector<int> cutLines = {};
    ImageKind image = ImageKind::kFits;
    Bytes writeReply = ModuleReply(kWriteBlocksPrefix, 0x00);
    Bytes lockReply = ModuleReply(kLockBlocksPrefix, 0x00);
    Bytes monitoring = Statuses({Through()});
    int faultyWrite = kNoFault;  // the write of the job (0 = initialise) that goes wrong
    int faultVerdict = 1;        // 1 with nothing written: a short write; 0: rejected
    bool nullLayout = false;
    bool nullCutLines = false;
    // Expected.
    bool result = false;
    // May stay 0 although Print returns false: a null layout or media other than RFID tape fails
    // without an error code.
    int code = 0;
    std::size_t writes = 0;  // writes of the failing job
    // True in the cases turned down before any call to the printer; once a job has begun, its
    // failure discards the staged data.
    bool stagedKept = false;
};

FailureCase Case(const char* name) {
    FailureCase c;
    c.name = name;
    return c;
}

// Takes the case by value, lets the callable edit that copy and returns it, so a whole case can be
// written as one expression inside the list.
template <typename F>
FailureCase With(FailureCase c, F change) {
    change(c);
    return c;
}

// The lambdas that capture by reference run at once inside With, so the local Status objects
// outlive their use; the returned cases hold copies.
std::vector<FailureCase> FailureCases() {
    Status narrow;
    narrow.mediaWidth = 12;
    Status tape25;
    tape25.mediaWidth = 25;
    Status plainPaper;
    plainPaper.mediaType = 0x0A;
    return {
        With(Case("TapeOfAnotherWidth"),
             [&](FailureCase& c) {
                 c.start = narrow;
                 c.code = ZIZIRE_ERR_TAPE_WIDTH;
                 c.writes = 2;
             }),
        With(Case("ImageThatDoesNotFit"),
             [](FailureCase& c) {
                 // The image is examined after the tag work: five writes have gone out, tag write
                 // and lock included, when a picture of 100 rows is refused.
                 c.image = ImageKind::kTooShort;
                 c.code = ZIZIRE_ERR_UNSUPPORTED_BMP;
                 c.writes = 5;
             }),
        With(Case("TapeWidthWithoutGeometry"),
             [&](FailureCase& c) {
                 // 695 half dots round to 25 mm, which agrees with the tape reported, so the width
                 // check passes and the job fails later, when it needs the geometry.
                 c.start = tape25;
                 c.sheetWidth = 695;
                 c.code = ZIZIRE_ERR_INVALID_TAPE_WIDTH;
                 c.writes = 5;
             }),
        With(Case("TwoEqualCutLinesAfterTwoLabels"),
             [](FailureCase& c) {
                 // Labels 0 to 760 and 760 to 770 are sent, each followed by 0B: 5 + 4 = 9 writes.
                 // The third would run from 770 to 770, has no columns and ends the job.
                 c.cutLines = {760, 770, 770};
                 c.code = ZIZIRE_ERR_LIBRARY;
                 c.writes = 9;
             }),
        With(Case("ImageWithoutTheBmpSignature"),
             [](FailureCase& c) {
                 c.image = ImageKind::kNoSignature;
                 c.code = ZIZIRE_ERR_LIBRARY;
                 c.writes = 5;
             }),
        With(Case("CoverOpenAtTheStart"),
             [](FailureCase& c) {
                 c.start = PrinterError(0x10);
                 c.code = ZIZIRE_ERR_COVER_OPEN;
                 c.writes = 2;
             }),
        With(Case("RfidFailureAtTheStart"),
             [](FailureCase& c) {
                 // The second value is a module status. 0x71 leads to the same error code here as
                 // it does in a reply to the tag write.
                 c.start = PrinterError(0x80, 0x71);
                 c.code = ZIZIRE_ERR_TAG_WRITE;
                 c.writes = 2;
             }),
        With(Case("PrinterConditionWhilePrinting"),
             [](FailureCase& c) {
                 c.monitoring = Statuses({Printing(), PrinterError(0x02)});
                 c.code = ZIZIRE_ERR_EXPANSION_BUFFER_FULL;
                 c.writes = 7;
             }),
        With(Case("RfidFailureWhilePrinting"),
             [](FailureCase& c) {
                 c.monitoring = Statuses({PrinterError(0x80, 0x63)});
                 c.code = ZIZIRE_ERR_NO_MODULE_RESPONSE;
                 c.writes = 7;
             }),
        With(Case("StatusTimeOutWhilePrinting"),
             [](FailureCase& c) {
                 // One reply and then nothing: the next status read comes back empty and is
                 // reported as a time-out.
                 c.monitoring = Statuses({Printing()});
                 c.code = ZIZIRE_ERR_USB_TIMEOUT;
                 c.writes = 7;
             }),
        With(Case("TagWriteReportsAModuleError"),
             [](FailureCase& c) {
                 // The lock is not sent after a failed tag write, hence 4 writes and not 5.
                 c.writeReply = ModuleReply(kWriteBlocksPrefix, 0x71);
                 c.code = ZIZIRE_ERR_TAG_WRITE;
                 c.writes = 4;
             }),
        With(Case("LockReportsAModuleError"),
             [](FailureCase& c) {
                 c.lockReply = ModuleReply(kLockBlocksPrefix, 0x7A);
                 c.code = ZIZIRE_ERR_TAG_ADDRESS;
                 c.writes = 5;
             }),
        With(Case("LockReplyWithAnotherEcho"),
             [](FailureCase& c) {
                 // The status byte says success, but the echo has 41 where a lock reply has 4B,
                 // and a reply that does not match its command is refused.
                 c.lockReply = ModuleReply(Hex("1B 69 61 41 00"), 0x00);
                 c.code = ZIZIRE_ERR_UNINTERPRETABLE;
                 c.writes = 5;
             }),
        With(Case("ShortWriteOfTheStatusRequest"),
             [](FailureCase& c) {
                 c.faultyWrite = 1;
                 c.code = ZIZIRE_ERR_USB_TIMEOUT;
                 c.writes = 2;
             }),
        With(Case("ShortWriteOfTheTagWrite"),
             [](FailureCase& c) {
                 c.faultyWrite = 3;
                 c.code = ZIZIRE_ERR_USB_TIMEOUT;
                 c.writes = 4;
             }),
        With(Case("ShortWriteOfTheRasterLines"),
             [](FailureCase& c) {
                 c.faultyWrite = 5;
                 c.code = ZIZIRE_ERR_USB_TIMEOUT;
                 c.writes = 6;
             }),
        With(Case("ShortWriteOfThePrintCommand"),
             [](FailureCase& c) {
                 c.faultyWrite = 6;
                 c.code = ZIZIRE_ERR_USB_TIMEOUT;
                 c.writes = 7;
             }),
        With(Case("RejectedWriteOfTheRasterLines"),
             [](FailureCase& c) {
                 c.faultyWrite = 5;
                 // Same write as in the short-write case, other verdict: a rejected write gives
                 // the transmission error, a short one the time-out.
                 c.faultVerdict = 0;
                 c.code = ZIZIRE_ERR_USB_TRANSMISSION;
                 c.writes = 6;
             }),
        With(Case("MediaOtherThanRfidTape"),
             [&](FailureCase& c) {
                 // The settings still go out as the third write, but no tag frame follows, and the
                 // staged data is lost all the same.
                 c.start = plainPaper;
                 c.writes = 3;
             }),
        With(Case("NullLayout"),
             [](FailureCase& c) {
                 c.nullLayout = true;
                 c.stagedKept = true;
             }),
        With(Case("SheetWidth0"),
             [](FailureCase& c) {
                 c.sheetWidth = 0;
                 c.stagedKept = true;
             }),
        With(Case("NullCutLinesWithACount"),
             [](FailureCase& c) {
                 c.nullCutLines = true;
                 c.stagedKept = true;
             }),
        With(Case("NullImage"),
             [](FailureCase& c) {
                 // Unlike an unsuitable image, a null one is caught before the first call, so the
                 // tag is untouched and the data stays staged; unlike the other refused arguments
                 // it sets an error code.
                 c.image = ImageKind::kNull;
                 c.code = ZIZIRE_ERR_UNSUPPORTED_BMP;
                 c.stagedKept = true;
             }),
    };
}

class PrintFailureTest : public PrinterTest, public ::testing::WithParamInterface<FailureCase> {};

// Runs two jobs on one device: the first fails as the case describes, the second is a plain blank
// job that shows whether the tag data survived. It must succeed in either case, so a failure may
// not leave the device unusable.
TEST_P(PrintFailureTest, EndsTheJobAndKeepsOrDiscardsTheStagedData) {
    const FailureCase& c = GetParam();
    Bmp fits(800, kHeight24);
    Bmp tooShort(800, 100);
    Bmp noSignature(800, kHeight24);
    // The signature 'BM' reads as 0x4D42 in little-endian order; one bit pattern off is enough to
    // make it invalid.
    noSignature.Put16(0, 0x4D41);
    const unsigned char* images[] = {fits.data(), tooShort.data(), noSignature.data(), nullptr};
    // A null list is wrong only together with a count, so that case passes 2; the other cases may
    // pass an empty vector with count 0.
    const SheetLayout layout{c.nullCutLines ? nullptr : c.cutLines.data(),
                             c.nullCutLines ? 2u : static_cast<unsigned>(c.cutLines.size()), c.sheetWidth, 0,
                             0};

    ASSERT_TRUE(device_->WriteText(0, L"01020304", 1, nullptr));
    ASSERT_TRUE(device_->LockBlocks(0, 1, nullptr));
    fake::ReplyTo(kStatusRequest, c.start.ToBytes());
    fake::ReplyTo(kWriteBlocksPrefix, c.writeReply);
    fake::ReplyTo(kLockBlocksPrefix, c.lockReply);
    // Options are 0 throughout this test, so the print command is 0C and the status replies are
    // tied to it.
    fake::ReplyTo(Hex("0C"), c.monitoring, 32);
    if (c.faultyWrite != kNoFault)
        fake_lxfilo_fail_write(static_cast<unsigned>(c.faultyWrite), c.faultVerdict, 0);
    const unsigned mark = fake::Mark();

    EXPECT_EQ(device_->Print(0, c.nullLayout ? nullptr : &layout, images[static_cast<int>(c.image)], 0),
              c.result);
    EXPECT_EQ(device_->GetLastErrorCode(), c.code);
    // The message is empty exactly when the code is 0.
    EXPECT_EQ(device_->GetLastErrorMessage()[0] == L'\0', c.code == 0);
    EXPECT_EQ(WrittenSince(mark).size(), c.writes) << fake::Transcript();
    if (c.faultyWrite != kNoFault) {
        // Nothing follows the faulty write, not even a read.
        const auto calls = fake::CallsSince(mark);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().kind, FAKE_WRITE) << fake::Transcript();
    }
    // Not even the purge may happen when the arguments are refused.
    if (c.writes == 0) {
        EXPECT_TRUE(fake::CallsSince(mark).empty()) << fake::Transcript();
    }

    // The next job writes and locks the tag only if the data stayed staged.
    fake_lxfilo_reset();
    // The script expects tag traffic just when the case says the data is still staged, matching
    // the counts checked below.
    ScriptJob(c.stagedKept, c.stagedKept ? 1 : 0);
    const unsigned next = fake::Mark();
    EXPECT_TRUE(PrintBlank()) << fake::Transcript();
    EXPECT_EQ(WritesStartingWith(next, kWriteBlocksPrefix).size(), c.stagedKept ? 1u : 0u);
    EXPECT_EQ(WritesStartingWith(next, kLockBlocksPrefix).size(), c.stagedKept ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Printer, PrintFailureTest, ::testing::ValuesIn(FailureCases()), CaseName());

// ---- A long label ------------------------------------------------------------

// 6000 columns of 24 mm tape, every one a full line: 282,000 bytes of raster
// lines, more than one piece of the send.
class LongLabelTest : public PrinterTest {
protected:
    static constexpr int kColumns = 6000;
    void SetUp() override {
        PrinterTest::SetUp();
        // Dots in all printed rows make each line the full 47 bytes, so 6000 columns give 282,000
        // bytes.
        for (int x = 0; x < kColumns; ++x) image_.SetColumn(x, 10, 330);
    }
    bool PrintIt() {
        // No cut lines, so the image is one label and no 0B comes between the pieces.
        const SheetLayout layout{nullptr, 0, kSheetWidth24, 0, 0};
        return device_->Print(0, &layout, image_.data(), 0);
    }
    Bmp image_{kColumns, kHeight24};
};

TEST_F(LongLabelTest, GoesInPiecesOfWholeLinesThatTogetherAreItsRasterLines) {
    ScriptJob(false, 0);
    const unsigned mark = fake::Mark();
    ASSERT_TRUE(PrintIt()) << fake::Transcript();

    const Bytes line = Line24(Repeat(0xFF, 40));
    Bytes joined;
    std::size_t pieces = 0;
    for (const fake::Call& c : fake::CallsSince(mark)) {
        // Pieces are recognised by the 'G' of their first line. One that began inside a line could
        // be missed here, but the comparison of the joined bytes would then fail.
        if (c.kind != FAKE_WRITE || c.bytes.empty() || c.bytes[0] != 0x47) continue;
        ++pieces;
        EXPECT_EQ(c.timeout, 5000u);
        // 262,144 bytes hold at most 5577 lines of 47 bytes, 262,119 in all; the other 423 lines
        // need at least one more piece.
        EXPECT_LE(c.bytes.size(), 256u * 1024u);
        EXPECT_EQ(c.bytes.size() % line.size(), 0u) << "a piece ends inside a line";
        joined.insert(joined.end(), c.bytes.begin(), c.bytes.end());
    }
    EXPECT_GT(pieces, 1u);
    Bytes expected;
    for (int x = 0; x < kColumns; ++x) expected.insert(expected.end(), line.begin(), line.end());
    // Shows that no line is lost, repeated or reordered where one piece ends and the next begins.
    EXPECT_EQ(joined, expected);
    const auto writes = WrittenSince(mark);
    EXPECT_EQ(writes.size(), 3 + pieces + 1);  // initialise, status request, settings; print command
    EXPECT_EQ(writes.back(), Hex("0C"));
}

TEST_F(LongLabelTest, AShortWriteOfALaterPieceEndsTheJobThere) {
    ScriptJob(false, 0);
    fake_lxfilo_fail_write(4, 1, 0);  // the second piece
    const unsigned mark = fake::Mark();
    EXPECT_FALSE(PrintIt());
    EXPECT_EQ(device_->GetLastErrorCode(), ZIZIRE_ERR_USB_TIMEOUT);
    const auto writes = WrittenSince(mark);
    // The faulty write is recorded too: three commands, the first piece and the second.
    ASSERT_EQ(writes.size(), 5u) << fake::Transcript();
    EXPECT_EQ(writes.back()[0], 0x47) << "the job went on past the piece";
    const auto calls = fake::CallsSince(mark);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().kind, FAKE_WRITE) << fake::Transcript();
}

// ---- Settings taken from the layout ---------------------------------------

struct SettingsCase {
    unsigned sheetWidth;
    unsigned marginLeft;
    // Used twice: as the width the printer reports, so that the tape check passes, and as the
    // width expected in the settings. 694 half dots still go with 24, 695 with 25.
    unsigned char tapeWidth;
    // Half the margin in whole dots, low byte first: 29 gives 14 or "0E 00", 600 gives 300 =
    // 0x012C or "2C 01", and 1 gives 0.
    std::string marginBytes;
    // The margin comes off both ends: 600 leaves 800 - 2 * 300 = 200 lines. 0 means that no raster
    // lines are checked.
    std::size_t lines;  // raster lines of one label over 800 columns
};

class PrintSettingsTest : public PrinterTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(PrintSettingsTest, TapeWidthIsRoundedAndTheMarginHalved) {
    const SettingsCase& c = GetParam();
    const Bmp image(800, kHeight24);
    const SheetLayout layout{nullptr, 0, c.sheetWidth, c.marginLeft, 0};
    Status start;
    start.mediaWidth = c.tapeWidth;
    ScriptJob(false, 0, start);
    const unsigned mark = fake::Mark();
    // The result is left unchecked because the 25 mm case fails for lack of geometry after its
    // settings have been sent.
    device_->Print(0, &layout, image.data(), 0);
    EXPECT_NE(device_->GetLastErrorCode(), ZIZIRE_ERR_TAPE_WIDTH);

    const auto writes = WrittenSince(mark);
    ASSERT_GE(writes.size(), 3u) << fake::Transcript();
    // Writes 0 and 1 are the initialise command and the status request. Byte 5 of the settings is
    // the tape width; bytes 19 and 20 are the margin, right after 1B 69 64.
    const Bytes& settings = writes[2];
    ASSERT_EQ(settings.size(), 27u);
    EXPECT_EQ(settings[5], c.tapeWidth);
    EXPECT_EQ(H(Bytes(settings.begin() + 19, settings.begin() + 21)), c.marginBytes);
    if (c.lines > 0) {
        ASSERT_GE(writes.size(), 4u);
        EXPECT_EQ(writes[3], BlankLines(static_cast<int>(c.lines)));
    }
}

// 680 half dots are 24.49 mm, 694 are 24.98 and 695 are 25.02 (no geometry:
// nothing is printed).
INSTANTIATE_TEST_SUITE_P(Printer, PrintSettingsTest,
                         ::testing::Values(SettingsCase{680, 29, 24, "0E 00", 800 - 2 * 14},
                                           SettingsCase{694, 0, 24, "00 00", 800},
                                           SettingsCase{695, 1, 25, "00 00", 0},
                                           SettingsCase{680, 600, 24, "2C 01", 800 - 2 * 300}));

// ---- Which cut lines count ---------------------------------------------------

struct CutLineCase {
    const char* name;
    std::vector<int> cutLines;
    std::vector<int> labelColumns;  // raster lines of each label over 1000 columns
};

class CutLineTest : public PrinterTest, public ::testing::WithParamInterface<CutLineCase> {};

// The image is blank and the margin 0, so the number of blank lines in each label gives the
// distance between the cut lines that were used.
TEST_P(CutLineTest, LabelsStartAtTheFirstCutLineOf758OrMore) {
    const CutLineCase& c = GetParam();
    const Bmp image(1000, kHeight24);
    const SheetLayout layout{c.cutLines.data(), static_cast<unsigned>(c.cutLines.size()), kSheetWidth24, 0,
                             0};
    ScriptJob(false, 0);
    const unsigned mark = fake::Mark();
    ASSERT_TRUE(device_->Print(0, &layout, image.data(), 0)) << fake::Transcript();

    std::vector<Bytes> expected;
    for (std::size_t i = 0; i < c.labelColumns.size(); ++i) {
        expected.push_back(BlankLines(c.labelColumns[i]));
        // 0B follows a label when another comes after it, 0C follows the last.
        expected.push_back(i + 1 == c.labelColumns.size() ? Hex("0C") : Hex("0B"));
    }
    const auto writes = WrittenSince(mark);
    ASSERT_EQ(writes.size(), 3 + expected.size()) << fake::Transcript();
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(writes[3 + i], expected[i]) << "write " << 3 + i;
}

// The limit serves to find the first cut line: with 300, 600, 800, 900 the first two are dropped
// and the labels have 800, 100 and 100 columns. Later distances are not held to it: 758 and 760
// give a label of 2 columns.
INSTANTIATE_TEST_SUITE_P(
    Printer, CutLineTest,
    ::testing::Values(CutLineCase{"NoneIsOneLabel", {}, {1000}},
                      CutLineCase{"FromThe800On", {300, 600, 800, 900}, {800, 100, 100}},
                      CutLineCase{"AllBelow758AreDropped", {300, 600}, {1000}},
                      CutLineCase{"A757IsDropped", {757}, {1000}},
                      CutLineCase{"A758Stays", {758}, {758, 242}},
                      CutLineCase{"ValuesAfterTheFirstStayAsTheyAre", {100, 758, 760}, {758, 2, 240}}),
    CaseName());

// ---- The status loop after the last label ------------------------------------

struct MonitorCase {
    const char* name;
    std::vector<Status> replies;
    bool result;
    int code;
    std::size_t reads;  // status reads of 30000 ms
};

Status WithPhase(Status s, unsigned char type, unsigned char number) {
    s.phaseType = type;
    s.phaseNumber = number;
    return s;
}

// Builds the two signs of a finished job, status type 1 or 0x10 in byte 7, while the phase keeps
// its default unless WithPhase changes it.
Status FinishedBy(unsigned char statusType, unsigned char byte7) {
    Status s;
    s.statusType = statusType;
    s.byte7 = byte7;
    return s;
}

// Success needs both a finished sign and the idle phase, in either order and possibly from
// different replies. With byte 7 the idle phase of the same reply does not count, so one more read
// is needed. Where an unhandled phase ends the loop, the second reply stays unread, which the
// count of 1 proves.
const MonitorCase kMonitorCases[] = {
    {"FinishedAndIdleAtOnce", {Through()}, true, 0, 1},
    {"FinishedThenIdle", {WithPhase(FinishedBy(1, 0), 0, 1), Ready()}, true, 0, 2},
    {"IdleThenFinishedByByte7", {Ready(), WithPhase(FinishedBy(0, 0x10), 0, 1)}, true, 0, 2},
    {"Byte7SkipsTheIdlePhaseOfItsOwnReply", {FinishedBy(0, 0x10), Ready()}, true, 0, 2},
    {"FeedingAndPrintingGoOn", {WithPhase(Ready(), 1, 0), Printing(), Through()}, true, 0, 3},
    {"Phase4EndsAtOnceWithSuccess", {WithPhase(Ready(), 1, 20), Printing()}, true, 0, 1},
    {"UnknownPhaseEndsAtOnceWithSuccess", {WithPhase(Ready(), 2, 0), Printing()}, true, 0, 1},
    {"NoMoreRepliesIsATimeOut", {Printing()}, false, ZIZIRE_ERR_USB_TIMEOUT, 2},
    {"PrinterConditionEndsTheJob",
     {Printing(), PrinterError(0x40)},
     false,
     ZIZIRE_ERR_MEDIA_END_DETECTION,
     2},
};

class MonitorJobTest : public PrinterTest, public ::testing::WithParamInterface<MonitorCase> {};

TEST_P(MonitorJobTest, ReadsStatusUntilTheJobHasRunThrough) {
    const MonitorCase& c = GetParam();
    Bytes replies;
    // The replies form one byte stream, from which each read of 32 bytes takes one status.
    for (const Status& s : c.replies) replies = Concat({replies, s.ToBytes()});
    ScriptJob(false, 0, Ready(), replies);
    const unsigned mark = fake::Mark();
    EXPECT_EQ(PrintBlank(), c.result);
    EXPECT_EQ(device_->GetLastErrorCode(), c.code);
    std::size_t reads = 0;
    // The timeout tells the loop's reads from the status read at the start of the job, which waits
    // 1000 ms. A read that returns nothing counts as well: the time-out case has one reply but two
    // reads.
    for (const fake::Call& call : fake::CallsSince(mark))
        if (call.kind == FAKE_READ && call.timeout == 30000) {
            EXPECT_EQ(call.size, 32u);
            ++reads;
        }
    EXPECT_EQ(reads, c.reads) << fake::Transcript();
}

INSTANTIATE_TEST_SUITE_P(Printer, MonitorJobTest, ::testing::ValuesIn(kMonitorCases), CaseName());

}  // namespace
