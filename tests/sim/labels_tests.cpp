// The labels of the simulated printer: the statuses of a job, the next tag
// brought up, printed tags kept in the field, and each label's raster and
// picture.
#include <gtest/gtest.h>

#include "printer_helpers.h"
#include "stb_image.h"

using namespace simtest;
using zizire_sim::Options;
using zizire_sim::Printer;

// A tag belongs to the label that is at the print position when the print command comes, so the
// data written with 'B' ends up in the first label's record and the second label starts with a
// blank tag. 0x0B ends a label silently; 0x0C also queues the status replies.
TEST(SimPrintJob, EveryLabelBringsUpTheNextTagAndTheLastQueuesThePrintingSequence) {
    Printer printer(Opts("uids=E004010000000001"));
    EXPECT_EQ(Exchange(printer, Frame('B', Addressed(0x32, Mask(1), kZero, Hex("DE AD BE EF")))),
              ModuleReply('B', 0x00));
    EXPECT_TRUE(Exchange(printer, Hex("5A 5A 0B")).empty());  // more labels follow: nothing queued
    // The next label's tag: a new UID and blank memory.
    ASSERT_EQ(printer.Field().size(), 1u);
    // Copied before the second label is printed, because by then this field entry holds yet
    // another tag. The copy is what ties the last label to the tag seen here.
    const Uid second = printer.Field()[0].uid;
    EXPECT_NE(second, kUid1);
    EXPECT_EQ(printer.Field()[0].memory[0], 0x00);

    const Bytes replies = Exchange(printer, Hex("5A 0C"));
    ASSERT_EQ(replies.size(), 96u);
    // Three 32-byte statuses make the 96 bytes, so status i starts at 32 * i. Bytes 18, 19 and 21
    // of each must follow this order: type 6 with phase type 1, then type 1, then type 6 with
    // phase type back at 0.
    const struct {
        std::uint8_t type, phaseType, phaseNumber;
    } expected[] = {{6, 1, 0}, {1, 1, 0}, {6, 0, 0}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(replies[32 * i], 0x80);
        EXPECT_EQ(replies[32 * i + 7], 0x00);
        EXPECT_EQ(replies[32 * i + 18], expected[i].type);
        EXPECT_EQ(replies[32 * i + 19], expected[i].phaseType);
        EXPECT_EQ(replies[32 * i + 21], expected[i].phaseNumber);
    }
    ASSERT_EQ(printer.Labels().size(), 2u);
    const zizire_sim::Label& first = printer.Labels()[0];
    const zizire_sim::Label& last = printer.Labels()[1];
    EXPECT_EQ(first.columns, 2);
    EXPECT_EQ(first.printCommand, 0x0B);
    EXPECT_EQ(first.tag.uid, kUid1);
    EXPECT_EQ(first.tag.memory[0], 0xDE);
    EXPECT_EQ(last.columns, 1);
    EXPECT_EQ(last.printCommand, 0x0C);
    EXPECT_EQ(last.tag.uid, second);
    EXPECT_EQ(last.tag.memory[0], 0x00);
    ASSERT_EQ(printer.Field().size(), 1u);
    EXPECT_NE(printer.Field()[0].uid, kUid1);
    EXPECT_NE(printer.Field()[0].uid, second);
    // 0x1A ends a label with the same three statuses as 0x0C, and it counts as a label even though
    // no column came before it.
    EXPECT_TRUE(Exchange(printer, Hex("1A")).size() == 96u);
    EXPECT_EQ(printer.Labels().size(), 3u);
}

namespace {

// A dot is set where row and column leave the same remainder by 5. Row 1, column 6 gives 7 + 18 =
// 25, set; row 1, column 0 gives 7, not set. Neighbouring columns therefore differ, and a picture
// shifted by one row or column does not match.
bool Pattern(int row, int column) { return (row * 7 + column * 3) % 5 == 0 || row == column; }

// A job of two labels whose first label's tag got data and a lock, on a
// printer with one tag in the field.
Printer PrintTwoLabels(const std::string& options) {
    Printer printer(Opts("uids=E004010000000001" + options));
    Exchange(printer, Frame('B', Addressed(0x32, Mask(1), kZero, Hex("DE AD BE EF"))));
    Exchange(printer, Frame('K', Addressed(0x39, Hex("00 00 01"), kZero)));
    Exchange(printer, Hex("5A 0B 5A 0C"));
    return printer;
}

}  // namespace

TEST(SimPrintJob, KeepPrintedLeavesThePrintedTagsInTheFieldForReaderMode) {
    Printer printer = PrintTwoLabels(",keep_printed=1");
    ASSERT_EQ(printer.Labels().size(), 2u);
    const Uid second = printer.Labels()[1].tag.uid;
    // Two printed tags plus the one waiting at the print position.
    ASSERT_EQ(printer.Field().size(), 3u);
    const Uid next = printer.Field()[0].uid;
    // The label at the print position first, then the printed ones, oldest first.
    EXPECT_EQ(Exchange(printer, Frame('A', Unaddressed(0x35, {}))),
              ModuleReply('A', 0x00, Cat(Cat(Wire(next), Wire(kUid1)), Wire(second))));
    EXPECT_EQ(Exchange(printer, Frame('A', Addressed(0x31, Mask(1), kUid1))),
              ModuleReply('A', 0x00, Hex("DE AD BE EF")));
    // Block 0 was locked before printing and the lock stays with the printed tag, so the write is
    // refused with 0x71. Block 1 was not locked, so the next write succeeds.
    EXPECT_EQ(Exchange(printer, Frame('A', Addressed(0x32, Mask(1), kUid1, Hex("00 00 00 00")))),
              ModuleReply('A', 0x71));
    EXPECT_EQ(Exchange(printer, Frame('A', Addressed(0x32, Mask(2), kUid1, Hex("01 02 03 04")))),
              ModuleReply('A', 0x00));
    // The reply gives all locked blocks, not just the new one: bit 0 from before printing and bit
    // 1 from this command make 03.
    EXPECT_EQ(Exchange(printer, Frame('A', Addressed(0x39, Hex("00 00 02"), kUid1))),
              ModuleReply('A', 0x00, Hex("00 00 03")));
    EXPECT_EQ(Exchange(printer, Frame('A', Addressed(0x31, Mask(1), second))),
              ModuleReply('A', 0x00, Hex("00 00 00 00")));
    // Several tags answer now; printer mode still reaches the label at the print position only.
    EXPECT_EQ(Exchange(printer, Frame('A', Unaddressed(0x31, Mask(1)))), ModuleReply('A', 0x62));
    // Mask(3) selects blocks 0 and 1, hence eight bytes. They are zero although the first printed
    // tag has data in both blocks, which shows that the reply comes from the fresh tag.
    EXPECT_EQ(Exchange(printer, Frame('B', Addressed(0x31, Mask(3), kZero))),
              ModuleReply('B', 0x00, Bytes(8, 0)));

    // The same job without keep_printed: the printed tag has left the field, so addressing it
    // gives 0x72. With a single tag remaining, the unaddressed read that failed above now works.
    Printer gone = PrintTwoLabels("");
    ASSERT_EQ(gone.Field().size(), 1u);
    EXPECT_EQ(Exchange(gone, Frame('A', Addressed(0x31, Mask(1), kUid1))), ModuleReply('A', 0x72));
    EXPECT_EQ(Exchange(gone, Frame('A', Unaddressed(0x31, Mask(1)))),
              ModuleReply('A', 0x00, Hex("00 00 00 00")));
}

// With two tags at the start, index 0 is the print position and changes with every label, while
// index 1 is never printed and must not be pushed out. Printed tags share the other kMaxFieldTags
// - 2 places, and the oldest of them makes room for a new one.
TEST(SimPrintJob, KeepPrintedHoldsAsManyTagsAsOneInventoryListsAndTheOldestLeave) {
    Printer printer(Opts("tags=2,keep_printed=1"));
    const Uid stays = printer.Field()[1].uid;
    for (int i = 0; i < 40; ++i) Exchange(printer, Hex("5A 0C"));
    ASSERT_EQ(printer.Field().size(), zizire_sim::kMaxFieldTags);
    EXPECT_EQ(printer.Field()[1].uid, stays);
    const auto& labels = printer.Labels();
    for (size_t i = 0; i < labels.size(); ++i) {
        // Only the newest kMaxFieldTags - 2 labels can still have their tag in the field. The
        // subtraction is unsigned, so the printer must hold at least that many labels here.
        const bool kept = i >= labels.size() - (zizire_sim::kMaxFieldTags - 2);
        EXPECT_EQ(printer.FindTag(labels[i].tag.uid) != nullptr, kept) << "label " << labels[i].number;
    }
    const Bytes inventory = Exchange(printer, Frame('A', Unaddressed(0x35, {})));
    // Each tag adds an 8-byte UID to 9 fixed bytes. Byte 6 counts the UIDs plus 2 and is a single
    // byte: 31 tags give 250, while 32 would give 258 and no longer fit.
    ASSERT_EQ(inventory.size(), 9u + 8 * zizire_sim::kMaxFieldTags);
    EXPECT_EQ(inventory[6], 2 + 8 * zizire_sim::kMaxFieldTags);
}

// The condition is reported in one 32-byte status of type 2, in place of the three statuses of a
// normal print.
TEST(SimPrintJob, JobConditionReplacesThePrintingSequence) {
    Printer printer(Opts("job_condition=cover_open"));
    const Bytes replies = Exchange(printer, Hex("5A 0C"));
    ASSERT_EQ(replies.size(), 32u);
    EXPECT_EQ(replies[18], 2);
    EXPECT_EQ(replies[9], 0x10);
}

TEST(SimPrintJob, InitialiseForgetsTheColumnsReceived) {
    Printer printer(Opts(""));
    // ESC @ (1B 40) comes after three columns and before the fourth, so only the last one counts;
    // without the reset the label would have 4 columns.
    Exchange(printer, Hex("5A 5A 5A 1B 40 5A 0C"));
    ASSERT_EQ(printer.Labels().size(), 1u);
    EXPECT_EQ(printer.Labels()[0].columns, 1);
}

TEST(SimPrintJob, WithoutAnOutputFolderOnlyTheLastLabelsStay) {
    Printer printer(Opts(""));
    Bytes labels;
    // All labels go out in one exchange, each with one column. Numbers start at 1 and are not
    // reused when old labels are dropped: the first five leave, so the oldest one held is number
    // 6.
    for (size_t i = 0; i < Printer::kKeptLabels + 5; ++i) labels = Cat(labels, Hex("5A 0B"));
    Exchange(printer, labels);
    ASSERT_EQ(printer.Labels().size(), Printer::kKeptLabels);
    EXPECT_EQ(printer.Labels().front().number, 6);
    EXPECT_EQ(printer.Labels().back().number, static_cast<int>(Printer::kKeptLabels) + 5);
}

class SimLabelPicture : public ::testing::TestWithParam<int> {};

// The same pattern is checked twice, in the raster given to the sink and in the PNG read back from
// disk, so a mismatch in either one fails the test.
TEST_P(SimLabelPicture, ShowsTheHeadDotsFromTheLeftOffset) {
    const int tape = GetParam();
    const zizire_sim::Geometry* g = zizire_sim::FindGeometry(tape);
    ASSERT_NE(g, nullptr);
    TempDir dir;
    Options options = Opts("tape=" + std::to_string(tape) + ",uids=E004010000000001");
    options.outDir = dir.File("labels");
    Printer printer(options);
    zizire_sim::Raster raster;
    // The sink has to be set before the job is sent. It copies the raster, because the comparison
    // takes place after the exchange has returned.
    printer.SetLabelSink(
        [&raster](const zizire_sim::Label&, const zizire_sim::Raster& lines) { raster = lines; });
    const int columns = 150;  // more than one tile of the renderer
    Bytes job = Hex("1B 40 1B 69 61 01");
    for (int c = 0; c < columns; ++c) {
        std::vector<bool> dots(static_cast<size_t>(g->printWidth));
        for (int r = 0; r < g->printWidth; ++r) dots[static_cast<size_t>(r)] = Pattern(r, c);
        // Column 7 goes out as the one-byte blank line instead of raster data, so the expected
        // value below is false for the whole of that column.
        job = Cat(job, c == 7 ? Bytes{'Z'} : RasterLine(*g, dots));
    }
    job.push_back(0x0C);
    Exchange(printer, job);

    ASSERT_EQ(printer.Labels().size(), 1u);
    const zizire_sim::Label& label = printer.Labels()[0];
    ASSERT_EQ(label.columns, columns);
    ASSERT_EQ(label.height, g->printWidth);
    EXPECT_EQ(label.firstDot, g->leftOffset);
    ASSERT_EQ(raster.Columns(), columns);
    int x = 0, y = 0, channels = 0;
    // The last argument asks stb for one grey byte per pixel, whatever the file holds. The buffer
    // belongs to the test until stbi_image_free.
    unsigned char* pixels =
        stbi_load((dir.path() / "labels" / label.png).string().c_str(), &x, &y, &channels, 1);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(x, columns);
    EXPECT_EQ(y, g->printWidth);
    int mismatches = 0;
    for (int r = 0; r < g->printWidth; ++r) {
        for (int c = 0; c < columns; ++c) {
            const bool expected = c != 7 && Pattern(r, c);
            // Raster rows count from the head's dot 0, picture rows from the label's first dot.
            // With a first dot of 32, picture row 0 is raster dot 32. Differences are counted
            // rather than expected one by one, as a height of 320 already means 96000 comparisons.
            mismatches += raster.Dot(c, label.firstDot + r) != expected;
            mismatches += (pixels[r * columns + c] == 0) != expected;
        }
    }
    stbi_image_free(pixels);
    EXPECT_EQ(mismatches, 0);
}

// Every width listed needs a head geometry, or the case stops at the null check.
INSTANTIATE_TEST_SUITE_P(EveryTape, SimLabelPicture, ::testing::Values(6, 9, 12, 17, 18, 19, 20, 24, 36));

TEST(SimLabelRaster, TheSinkSeesTheLinesOfItsOwnLabelAsTheyCame) {
    Printer printer(Opts("tape=10"));  // no head geometry: every bit from bit 0 on
    std::vector<zizire_sim::Raster> seen;
    std::vector<int> heights;
    // The raster is copied for each label, so that the first label's lines can be checked after
    // the second has been printed.
    printer.SetLabelSink([&](const zizire_sim::Label& label, const zizire_sim::Raster& raster) {
        seen.push_back(raster);
        heights.push_back(label.height);
    });
    // Three columns forgotten by ESC @; then a 2-byte line, a blank column, a 3-byte line.
    Exchange(printer, Hex("47 01 00 FF 5A 5A 1B 40 47 02 00 80 01 5A 47 03 00 00 00 40 0C"));
    Exchange(printer, Hex("47 01 00 20 0C"));
    ASSERT_EQ(seen.size(), 2u);
    const zizire_sim::Raster& first = seen[0];
    ASSERT_EQ(first.Columns(), 3);
    EXPECT_EQ(heights[0], 24);  // the longest line's bits
    // The highest bit of a byte is its lowest dot: 80 01 sets dots 0 and 15.
    EXPECT_TRUE(first.Dot(0, 0));
    EXPECT_TRUE(first.Dot(0, 15));
    EXPECT_FALSE(first.Dot(0, 16));  // beyond the line
    for (int dot = 0; dot < 24; ++dot) EXPECT_FALSE(first.Dot(1, dot)) << dot;
    // The third byte starts at dot 16, so its 0x40 is dot 17.
    EXPECT_TRUE(first.Dot(2, 17));
    EXPECT_FALSE(first.Dot(2, 16));
    EXPECT_FALSE(first.Dot(3, 0));  // beyond the columns
    ASSERT_EQ(seen[1].Columns(), 1);
    // The height is taken anew for each label: this one has a single one-byte line, so 8 and not
    // the 24 of the label before. Its 0x20 is dot 2.
    EXPECT_EQ(heights[1], 8);
    EXPECT_TRUE(seen[1].Dot(0, 2));
    EXPECT_EQ(printer.Labels().back().columns, 1);
}
