// The simulated printer driven directly: bytes in, replies out, tags and
// labels inspected.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "sim_test_util.h"
#include "stb_image.h"
#include "zizire_sim/printer.h"

using namespace simtest;
using zizire_sim::Options;
using zizire_sim::Printer;

namespace {

const Uid kUid1 = MakeUid("E004010000000001");
const Uid kUid2 = MakeUid("E004010000000002");
const Uid kZero{};

Options Opts(const std::string& text) {
    Options options;
    std::string error;
    EXPECT_TRUE(zizire_sim::ParseOptions(text, options, error)) << error;
    options.outDir.clear();  // no files unless a test asks for them
    return options;
}

Bytes Exchange(Printer& printer, const Bytes& command) {
    printer.Feed(command);
    return printer.TakeBytes();
}

// The raster line of one column for a tape whose geometry is g: 'G', the
// line length, then the dots from the left offset on, most significant bit first.
Bytes RasterLine(const zizire_sim::Geometry& g, const std::vector<bool>& dots) {
    Bytes line(static_cast<size_t>(g.lineLength), 0);
    for (size_t r = 0; r < dots.size(); ++r) {
        const size_t dot = static_cast<size_t>(g.leftOffset) + r;
        if (dots[r]) line[dot / 8] |= static_cast<std::uint8_t>(0x80 >> (dot % 8));
    }
    return Cat({'G', static_cast<std::uint8_t>(g.lineLength), 0x00}, line);
}

bool Pattern(int row, int column) { return (row * 7 + column * 3) % 5 == 0 || row == column; }

}  // namespace

TEST(SimPrinterStatus, ReplyToAStatusRequestDescribesTheLoadedTape) {
    Printer printer(Opts("tape=12"));
    const Bytes reply = Exchange(printer, kStatusRequest);
    ASSERT_EQ(reply.size(), 32u);
    EXPECT_EQ(reply[0], 0x80);
    EXPECT_EQ(reply[1], 0x20);
    EXPECT_EQ(reply[2], 'B');
    EXPECT_EQ(reply[3], '0');
    EXPECT_EQ(reply[8], 0);
    EXPECT_EQ(reply[9], 0);
    EXPECT_EQ(reply[10], 12);
    EXPECT_EQ(reply[11], 0x10);
    EXPECT_EQ(reply[18], 0);
    EXPECT_EQ(reply[19], 0);
    EXPECT_EQ(reply[21], 0);

    Printer bare(Opts("media=none"));
    EXPECT_EQ(Exchange(bare, kStatusRequest)[11], 0x00);
    Printer other(Opts("media=0x08"));
    EXPECT_EQ(Exchange(other, kStatusRequest)[11], 0x08);
}

TEST(SimPrinterStatus, EveryConditionSetsItsExactErrorBits) {
    struct Case {
        const char* name;
        std::uint8_t byte8, byte9;
    };
    const Case cases[] = {
        {"no_media", 0x01, 0}, {"end_of_media", 0x02, 0}, {"cutter_jam", 0x04, 0},
        {"cutter_jam_40", 0x40, 0}, {"weak_batteries", 0x08, 0}, {"busy", 0x10, 0},
        {"turned_off", 0x20, 0}, {"replace_media", 0, 0x01}, {"expansion_buffer_full", 0, 0x02},
        {"communication_error", 0, 0x04}, {"communication_buffer_full", 0, 0x08},
        {"cover_open", 0, 0x10}, {"cancel_key", 0, 0x20}, {"media_end_detection", 0, 0x40},
        {"rfid", 0, 0x80}, {"unknown", 0x03, 0},
    };
    int rows = 0;
    for (const zizire_sim::Condition* c = zizire_sim::ConditionTable(); c->name != nullptr; ++c) ++rows;
    EXPECT_EQ(rows, static_cast<int>(std::size(cases)) + 1);  // and "none"
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Printer printer(Opts(std::string("condition=") + c.name + ",rfid_error=multi_tag"));
        const Bytes reply = Exchange(printer, kStatusRequest);
        ASSERT_EQ(reply.size(), 32u);
        EXPECT_EQ(reply[18], 2);
        EXPECT_EQ(reply[8], c.byte8);
        EXPECT_EQ(reply[9], c.byte9);
        EXPECT_EQ(reply[23], c.byte9 == 0x80 ? 0x62 : 0x00);
    }
}

TEST(SimPrinterCommands, DeviceInformationAndRfidOption) {
    Printer printer(Opts(""));
    const Bytes info = Exchange(printer, Hex("55 08 31 00 09 00"));
    ASSERT_EQ(info.size(), 9u);
    EXPECT_EQ(std::string(info.begin(), info.begin() + 8), "ZZSIM1.0");
    EXPECT_EQ(info[8], 0);

    EXPECT_EQ(Exchange(printer, Cat(Prefix('D'), {0x02})), Cat(Prefix('D'), {0x00}));
    EXPECT_EQ(printer.RfidOption(), 2);
}

TEST(SimPrinterCommands, SettingsOfAJobAreAcceptedAndLogged) {
    Printer printer(Opts(""));
    const Bytes settings = Hex("1B 69 63 04 10 18 00 00 1B 69 4D 00 1B 69 4B 0C 1B 69 64 0E 00 4D 00 1B 69 61 01");
    EXPECT_TRUE(Exchange(printer, Cat(Hex("1B 40"), settings)).empty());
    EXPECT_EQ(printer.Margin(), 14);
    EXPECT_TRUE(printer.RasterMode());
    const std::vector<std::string> expected = {
        "initialise", "print information: media 0x10, tape 24 mm, byte 17 0x00", "mode 0x00",
        "extended mode 0x0C", "margin 14 dots", "compression off", "command mode 0x01 (raster)"};
    EXPECT_EQ(printer.Log(), expected);
}

TEST(SimPrinterCommands, CommandsSplitAcrossWritesRunWhenComplete) {
    Printer printer(Opts(""));
    const Bytes command = Frame('A', Unaddressed(0x35, {}));
    for (size_t i = 0; i + 1 < command.size(); ++i) {
        printer.Feed(&command[i], 1);
        EXPECT_TRUE(printer.TakeBytes().empty()) << "after byte " << i;
    }
    printer.Feed(&command.back(), 1);
    EXPECT_EQ(printer.TakeBytes(), ModuleReply('A', 0x00, Wire(kUid1)));
}

// One module exchange: the command body sent with a prefix letter, and the
// status and data expected back, on a printer whose field holds kUid1 and kUid2
// (or only kUid1 where `single`).
struct ModuleCase {
    const char* what;
    bool single;
    char letter;
    Bytes body;
    std::uint8_t status;
    Bytes data;
};

class SimModuleCommand : public ::testing::TestWithParam<ModuleCase> {};

TEST_P(SimModuleCommand, AnswersAsTheModuleDoes) {
    const ModuleCase& c = GetParam();
    Printer printer(Opts(c.single ? "uids=E004010000000001" : "uids=E004010000000001/E004010000000002"));
    printer.Field()[0].memory[0] = 0xAB;
    printer.Field()[0].memory[111] = 0xCD;
    printer.Field()[0].lockedBlocks = 1u << 5;
    EXPECT_EQ(ToHex(Exchange(printer, Frame(c.letter, c.body))), ToHex(ModuleReply(c.letter, c.status, c.data)));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SimModuleCommand,
    ::testing::Values(
        ModuleCase{"inventory lists every tag, last byte first", false, 'A', Unaddressed(0x35, {}), 0x00,
                   Cat(Wire(kUid1), Wire(kUid2))},
        ModuleCase{"read blocks 0 and 27", false, 'A', Addressed(0x31, Mask(0x08000001), kUid1), 0x00,
                   Hex("AB 00 00 00 00 00 00 CD")},
        ModuleCase{"read of a tag not in the field", false, 'A', Addressed(0x31, Mask(1), MakeUid("0102030405060708")),
                   0x72, {}},
        ModuleCase{"unaddressed read with two tags", false, 'A', Unaddressed(0x31, Mask(1)), 0x62, {}},
        ModuleCase{"unaddressed read with one tag", true, 'A', Unaddressed(0x31, Mask(1)), 0x00, Hex("AB 00 00 00")},
        ModuleCase{"read past block 27", false, 'A', Addressed(0x31, Mask(1u << 28), kUid1), 0x7A, {}},
        ModuleCase{"write of a locked block", false, 'A', Addressed(0x32, Mask(1u << 5), kUid1, Hex("01 02 03 04")),
                   0x71, {}},
        ModuleCase{"write with data of the wrong length", false, 'A', Addressed(0x32, Mask(3), kUid1, Hex("01 02 03 04")),
                   0x14, {}},
        ModuleCase{"write of a free block", false, 'A', Addressed(0x32, Mask(1u << 4), kUid1, Hex("01 02 03 04")),
                   0x00, {}},
        ModuleCase{"lock query of page 0", false, 'A', Addressed(0x39, Hex("00 00 00"), kUid1), 0x00, Hex("00 00 20")},
        ModuleCase{"lock of page 1 beyond block 27", false, 'A', Addressed(0x39, Hex("01 10 00"), kUid1), 0x7A, {}},
        ModuleCase{"system information", false, 'A', Addressed(0x3A, {}, kUid2), 0x00,
                   Cat(Cat({0x0F}, Wire(kUid2)), Hex("00 00 1B 03 01"))},
        ModuleCase{"flag query of a flag that is off", false, 'A', Addressed(0x42, {}, kUid1), 0x00, {}},
        ModuleCase{"option sub-command 3", false, 'A', Addressed(0x36, {}, kUid1, Hex("03 00")), 0x14, {}},
        ModuleCase{"unknown command letter", false, 'A', Hex("99 20"), 0x79, {}},
        ModuleCase{"body of the wrong length", false, 'A', Hex("3A 80 18 01 02"), 0x14, {}},
        ModuleCase{"printer mode: UID 0 is the label tag", false, 'E', Addressed(0x36, {}, kZero, Hex("01 44")), 0x00, {}},
        ModuleCase{"reader mode: UID 0 is no tag in the field", false, 'A', Addressed(0x36, {}, kZero, Hex("01 44")),
                   0x72, {}},
        ModuleCase{"printer-mode lock of page 0", false, 'K', Addressed(0x39, Hex("00 00 03"), kZero), 0x00,
                   Hex("00 00 23")}),
    [](const ::testing::TestParamInfo<ModuleCase>& param) {
        std::string name;
        for (const char* p = param.param.what; *p != '\0'; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(SimModuleFrames, MalformedFramesAnswerTheFrameErrorAndParsingGoesOn) {
    Printer printer(Opts(""));
    Bytes badCheck = Frame('A', Unaddressed(0x35, {}));
    badCheck.back() ^= 0xFF;
    EXPECT_EQ(Exchange(printer, badCheck), ModuleReply('A', 0x18));
    EXPECT_EQ(Exchange(printer, Cat(Prefix('A'), {0x02, 0x01})), ModuleReply('A', 0x18));  // LEN 1: no command
    // A wrong start byte: the five prefix bytes are answered, and what follows
    // is read as the next command.
    const Bytes reply = Exchange(printer, Cat(Cat(Prefix('B'), {0x07}), kStatusRequest));
    ASSERT_EQ(reply.size(), 9u + 32u);
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 9), ModuleReply('B', 0x18));
    EXPECT_EQ(reply[9], 0x80);
}

TEST(SimModuleCommands, NoTagInTheFieldAnswersTagNotFound) {
    Printer printer(Opts("tags=0"));
    EXPECT_EQ(Exchange(printer, Frame('A', Unaddressed(0x35, {}))), ModuleReply('A', 0x61));
    EXPECT_EQ(Exchange(printer, Frame('A', Addressed(0x3A, {}, kUid1))), ModuleReply('A', 0x61));
    EXPECT_EQ(Exchange(printer, Prefix('C')), Cat(Prefix('C'), {0x61}));
}

TEST(SimModuleCommands, WritesLocksAndOptionsChangeTheTag) {
    Printer printer(Opts("uids=E004010000000001"));
    EXPECT_EQ(Exchange(printer, Frame('A', Addressed(0x32, Mask(0x00010002), kUid1, Hex("11 12 13 14 21 22 23 24")))),
              ModuleReply('A', 0x00));
    EXPECT_EQ(Exchange(printer, Frame('A', Addressed(0x31, Mask(0x00010002), kUid1))),
              ModuleReply('A', 0x00, Hex("11 12 13 14 21 22 23 24")));
    EXPECT_EQ(Exchange(printer, Frame('A', Addressed(0x39, Hex("01 00 01"), kUid1))), ModuleReply('A', 0x00, Hex("00 00 01")));
    EXPECT_EQ(Exchange(printer, Frame('A', Addressed(0x39, Hex("00 00 03"), kUid1))), ModuleReply('A', 0x00, Hex("00 00 03")));
    EXPECT_EQ(printer.Field()[0].lockedBlocks, 0x00010003u);

    struct Option {
        std::uint8_t command;
        std::uint8_t value;
        std::uint8_t stored;
    };
    for (const Option& o : {Option{0x36, 0x5A, 0x5A}, Option{0x37, 0xA5, 0xA5}, Option{0x43, 0x05, 0x01}}) {
        SCOPED_TRACE(o.command);
        EXPECT_EQ(Exchange(printer, Frame('A', Addressed(o.command, {}, kUid1, {0x01, o.value}))), ModuleReply('A', 0x00));
        EXPECT_EQ(Exchange(printer, Frame('A', Addressed(o.command, {}, kUid1, {0x02, 0x00}))), ModuleReply('A', 0x00));
        EXPECT_EQ(Exchange(printer, Frame('A', Addressed(o.command, {}, kUid1, {0x01, 0x00}))), ModuleReply('A', 0x71));
    }
    const zizire_sim::Tag& tag = printer.Field()[0];
    EXPECT_EQ(tag.afi, 0x5A);
    EXPECT_EQ(tag.dsfid, 0xA5);
    EXPECT_EQ(tag.flag, 1);
    EXPECT_TRUE(tag.afiLocked && tag.dsfidLocked && tag.flagLocked);
    EXPECT_EQ(Exchange(printer, Frame('A', Addressed(0x3A, {}, kUid1))),
              ModuleReply('A', 0x00, Cat(Cat({0x0F}, Wire(kUid1)), Hex("A5 5A 1B 03 01"))));
    EXPECT_EQ(Exchange(printer, Frame('A', Addressed(0x42, {}, kUid1))), ModuleReply('A', 0x00, {0x01}));
    // A locked block refuses the whole write, also its free blocks.
    EXPECT_EQ(Exchange(printer, Frame('A', Addressed(0x32, Mask(0x0C), kUid1, Bytes(8, 0xEE)))), ModuleReply('A', 0x00));
    EXPECT_EQ(Exchange(printer, Frame('A', Addressed(0x32, Mask(0x11), kUid1, Bytes(8, 0xEE)))), ModuleReply('A', 0x71));
    EXPECT_EQ(printer.Field()[0].memory[16], 0x00);
}

TEST(SimModuleCommands, WholeTagReplyCarriesTheLabelTag) {
    Printer printer(Opts("uids=0102030405060708/E004010000000002"));
    zizire_sim::Tag& tag = printer.Field()[0];
    for (int i = 0; i < zizire_sim::kMemorySize; ++i) tag.memory[i] = static_cast<std::uint8_t>(i);
    tag.flag = 1;
    tag.afi = 0x33;
    tag.dsfid = 0x44;
    const Bytes reply = Exchange(printer, Prefix('C'));
    ASSERT_EQ(reply.size(), 130u);
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 5), Prefix('C'));
    EXPECT_EQ(reply[5], 0x00);
    EXPECT_EQ(ToHex(Bytes(reply.begin() + 6, reply.begin() + 14)), "08 07 06 05 04 03 02 01");
    EXPECT_EQ(reply[14], 1);
    EXPECT_EQ(reply[15], 0x33);
    EXPECT_EQ(reply[16], 0x44);
    for (int i = 0; i < zizire_sim::kMemorySize; ++i) EXPECT_EQ(reply[17 + i], i);
}

TEST(SimModuleCommands, ModuleStatusOptionAnswersWithoutRunningTheCommand) {
    Printer every(Opts("module_status=no_response"));
    EXPECT_EQ(Exchange(every, Frame('A', Unaddressed(0x35, {}))), ModuleReply('A', 0x63));
    EXPECT_EQ(Exchange(every, Prefix('C')), Cat(Prefix('C'), {0x63}));

    Printer second(Opts("uids=E004010000000001,module_status=0x71,module_status_at=2"));
    const Bytes writeAfi = Frame('E', Addressed(0x36, {}, kZero, Hex("01 12")));
    const Bytes lockAfi = Frame('F', Addressed(0x36, {}, kZero, Hex("02 00")));
    EXPECT_EQ(Exchange(second, writeAfi), ModuleReply('E', 0x00));
    EXPECT_EQ(Exchange(second, lockAfi), ModuleReply('F', 0x71));
    EXPECT_FALSE(second.Field()[0].afiLocked);
    EXPECT_EQ(Exchange(second, lockAfi), ModuleReply('F', 0x00));
    EXPECT_TRUE(second.Field()[0].afiLocked);
}

TEST(SimPrintJob, EveryLabelBringsUpTheNextTagAndTheLastQueuesThePrintingSequence) {
    Printer printer(Opts("uids=E004010000000001"));
    EXPECT_EQ(Exchange(printer, Frame('B', Addressed(0x32, Mask(1), kZero, Hex("DE AD BE EF")))), ModuleReply('B', 0x00));
    EXPECT_TRUE(Exchange(printer, Hex("5A 5A 0B")).empty());  // more labels follow: nothing queued
    // The next label's tag: a new UID and blank memory.
    ASSERT_EQ(printer.Field().size(), 1u);
    const Uid second = printer.Field()[0].uid;
    EXPECT_NE(second, kUid1);
    EXPECT_EQ(printer.Field()[0].memory[0], 0x00);

    const Bytes replies = Exchange(printer, Hex("5A 0C"));
    ASSERT_EQ(replies.size(), 96u);
    const struct { std::uint8_t type, phaseType, phaseNumber; } expected[] = {{6, 1, 0}, {1, 1, 0}, {6, 0, 0}};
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
    EXPECT_TRUE(Exchange(printer, Hex("1A")).size() == 96u);
    EXPECT_EQ(printer.Labels().size(), 3u);
}

// A job of two labels whose first label's tag got data and a lock, on a
// printer with one tag in the field.
Printer PrintTwoLabels(const std::string& options) {
    Printer printer(Opts("uids=E004010000000001" + options));
    Exchange(printer, Frame('B', Addressed(0x32, Mask(1), kZero, Hex("DE AD BE EF"))));
    Exchange(printer, Frame('K', Addressed(0x39, Hex("00 00 01"), kZero)));
    Exchange(printer, Hex("5A 0B 5A 0C"));
    return printer;
}

TEST(SimPrintJob, KeepPrintedLeavesThePrintedTagsInTheFieldForReaderMode) {
    Printer printer = PrintTwoLabels(",keep_printed=1");
    ASSERT_EQ(printer.Labels().size(), 2u);
    const Uid second = printer.Labels()[1].tag.uid;
    ASSERT_EQ(printer.Field().size(), 3u);
    const Uid next = printer.Field()[0].uid;
    // The label at the print position first, then the printed ones, oldest first.
    EXPECT_EQ(Exchange(printer, Frame('A', Unaddressed(0x35, {}))),
              ModuleReply('A', 0x00, Cat(Cat(Wire(next), Wire(kUid1)), Wire(second))));
    EXPECT_EQ(Exchange(printer, Frame('A', Addressed(0x31, Mask(1), kUid1))), ModuleReply('A', 0x00, Hex("DE AD BE EF")));
    EXPECT_EQ(Exchange(printer, Frame('A', Addressed(0x32, Mask(1), kUid1, Hex("00 00 00 00")))), ModuleReply('A', 0x71));
    EXPECT_EQ(Exchange(printer, Frame('A', Addressed(0x32, Mask(2), kUid1, Hex("01 02 03 04")))), ModuleReply('A', 0x00));
    EXPECT_EQ(Exchange(printer, Frame('A', Addressed(0x39, Hex("00 00 02"), kUid1))), ModuleReply('A', 0x00, Hex("00 00 03")));
    EXPECT_EQ(Exchange(printer, Frame('A', Addressed(0x31, Mask(1), second))), ModuleReply('A', 0x00, Hex("00 00 00 00")));
    // Several tags answer now; printer mode still reaches the label at the print position only.
    EXPECT_EQ(Exchange(printer, Frame('A', Unaddressed(0x31, Mask(1)))), ModuleReply('A', 0x62));
    EXPECT_EQ(Exchange(printer, Frame('B', Addressed(0x31, Mask(3), kZero))), ModuleReply('B', 0x00, Bytes(8, 0)));

    Printer gone = PrintTwoLabels("");
    ASSERT_EQ(gone.Field().size(), 1u);
    EXPECT_EQ(Exchange(gone, Frame('A', Addressed(0x31, Mask(1), kUid1))), ModuleReply('A', 0x72));
    EXPECT_EQ(Exchange(gone, Frame('A', Unaddressed(0x31, Mask(1)))), ModuleReply('A', 0x00, Hex("00 00 00 00")));
}

TEST(SimPrintJob, KeepPrintedHoldsAsManyTagsAsOneInventoryListsAndTheOldestLeave) {
    Printer printer(Opts("tags=2,keep_printed=1"));
    const Uid stays = printer.Field()[1].uid;
    for (int i = 0; i < 40; ++i) Exchange(printer, Hex("5A 0C"));
    ASSERT_EQ(printer.Field().size(), zizire_sim::kMaxFieldTags);
    EXPECT_EQ(printer.Field()[1].uid, stays);
    const auto& labels = printer.Labels();
    for (size_t i = 0; i < labels.size(); ++i) {
        const bool kept = i >= labels.size() - (zizire_sim::kMaxFieldTags - 2);
        EXPECT_EQ(printer.FindTag(labels[i].tag.uid) != nullptr, kept) << "label " << labels[i].number;
    }
    const Bytes inventory = Exchange(printer, Frame('A', Unaddressed(0x35, {})));
    ASSERT_EQ(inventory.size(), 9u + 8 * zizire_sim::kMaxFieldTags);
    EXPECT_EQ(inventory[6], 2 + 8 * zizire_sim::kMaxFieldTags);
}

TEST(SimPrintJob, JobConditionReplacesThePrintingSequence) {
    Printer printer(Opts("job_condition=cover_open"));
    const Bytes replies = Exchange(printer, Hex("5A 0C"));
    ASSERT_EQ(replies.size(), 32u);
    EXPECT_EQ(replies[18], 2);
    EXPECT_EQ(replies[9], 0x10);
}

TEST(SimPrintJob, InitialiseForgetsTheColumnsReceived) {
    Printer printer(Opts(""));
    Exchange(printer, Hex("5A 5A 5A 1B 40 5A 0C"));
    ASSERT_EQ(printer.Labels().size(), 1u);
    EXPECT_EQ(printer.Labels()[0].columns, 1);
}

class SimLabelPicture : public ::testing::TestWithParam<int> {};

TEST_P(SimLabelPicture, ShowsTheHeadDotsFromTheLeftOffset) {
    const int tape = GetParam();
    const zizire_sim::Geometry* g = zizire_sim::FindGeometry(tape);
    ASSERT_NE(g, nullptr);
    TempDir dir;
    Options options = Opts("tape=" + std::to_string(tape) + ",uids=E004010000000001");
    options.outDir = dir.File("labels");
    Printer printer(options);
    zizire_sim::Raster raster;
    printer.SetLabelSink([&raster](const zizire_sim::Label&, const zizire_sim::Raster& lines) { raster = lines; });
    const int columns = 150;  // more than one tile of the renderer
    Bytes job = Hex("1B 40 1B 69 61 01");
    for (int c = 0; c < columns; ++c) {
        std::vector<bool> dots(static_cast<size_t>(g->printWidth));
        for (int r = 0; r < g->printWidth; ++r) dots[static_cast<size_t>(r)] = Pattern(r, c);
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
    unsigned char* pixels = stbi_load((dir.path() / "labels" / label.png).string().c_str(), &x, &y, &channels, 1);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(x, columns);
    EXPECT_EQ(y, g->printWidth);
    int mismatches = 0;
    for (int r = 0; r < g->printWidth; ++r) {
        for (int c = 0; c < columns; ++c) {
            const bool expected = c != 7 && Pattern(r, c);
            mismatches += raster.Dot(c, label.firstDot + r) != expected;
            mismatches += (pixels[r * columns + c] == 0) != expected;
        }
    }
    stbi_image_free(pixels);
    EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryTape, SimLabelPicture, ::testing::Values(6, 9, 12, 17, 18, 19, 20, 24, 36));

TEST(SimLabelRaster, TheSinkSeesTheLinesOfItsOwnLabelAsTheyCame) {
    Printer printer(Opts("tape=10"));  // no head geometry: every bit from bit 0 on
    std::vector<zizire_sim::Raster> seen;
    std::vector<int> heights;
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
    EXPECT_TRUE(first.Dot(0, 0));
    EXPECT_TRUE(first.Dot(0, 15));
    EXPECT_FALSE(first.Dot(0, 16));  // beyond the line
    for (int dot = 0; dot < 24; ++dot) EXPECT_FALSE(first.Dot(1, dot)) << dot;
    EXPECT_TRUE(first.Dot(2, 17));
    EXPECT_FALSE(first.Dot(2, 16));
    EXPECT_FALSE(first.Dot(3, 0));  // beyond the columns
    ASSERT_EQ(seen[1].Columns(), 1);
    EXPECT_EQ(heights[1], 8);
    EXPECT_TRUE(seen[1].Dot(0, 2));
    EXPECT_EQ(printer.Labels().back().columns, 1);
}

TEST(SimLabelFiles, ManifestListsEachLabelWithItsTag) {
    TempDir dir;
    Options options = Opts("uids=E004010000000001");
    options.outDir = dir.File("out");
    Printer printer(options);
    Exchange(printer, Frame('B', Addressed(0x32, Mask(2), kZero, Hex("01 02 03 04"))));
    Exchange(printer, Frame('K', Addressed(0x39, Hex("00 00 02"), kZero)));
    Exchange(printer, Frame('G', Addressed(0x37, {}, kZero, Hex("01 77"))));
    Exchange(printer, Hex("5A 5A 5A 0C 0C"));  // the second label has no column: no picture

    std::ifstream in(printer.ManifestPath());
    ASSERT_TRUE(in.good());
    const nlohmann::json manifest = nlohmann::json::parse(in);
    ASSERT_EQ(manifest["labels"].size(), 2u);
    const nlohmann::json& first = manifest["labels"][0];
    EXPECT_EQ(first["png"], "label-0001.png");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "out" / "label-0001.png"));
    EXPECT_EQ(first["columns"], 3);
    EXPECT_EQ(first["tape_width"], 24);
    EXPECT_EQ(first["height"], 320);
    EXPECT_EQ(first["first_dot"], 32);
    EXPECT_EQ(first["print_command"], 0x0C);
    EXPECT_EQ(first["tag"]["uid"], "E004010000000001");
    EXPECT_EQ(first["tag"]["memory"].get<std::string>().substr(0, 16), "0000000001020304");
    EXPECT_EQ(first["tag"]["locked_blocks"], nlohmann::json::array({1}));
    EXPECT_EQ(first["tag"]["dsfid"], 0x77);
    EXPECT_EQ(first["tag"]["afi"], 0);
    const nlohmann::json& second = manifest["labels"][1];
    EXPECT_TRUE(second["png"].is_null());
    EXPECT_EQ(second["tag"]["uid"], zizire_sim::UidToText(printer.Labels()[1].tag.uid));
    EXPECT_NE(second["tag"]["uid"], "E004010000000001");
}

TEST(SimRefusingTags, EveryCommandThatWouldChangeTheTagAnswersTheWriteErrorAndChangesNothing) {
    struct Case {
        const char* what;
        Bytes body;
        std::uint8_t refused;  // status from the refusing tag; the other tag answers 0x00
    };
    const Case cases[] = {
        {"block write", Addressed(0x32, Mask(1), kUid2, Hex("01 02 03 04")), 0x71},
        {"block lock", Addressed(0x39, Hex("00 00 01"), kUid2), 0x71},
        {"lock query (empty mask)", Addressed(0x39, Hex("00 00 00"), kUid2), 0x00},
        {"AFI write", Addressed(0x36, {}, kUid2, Hex("01 12")), 0x71},
        {"DSFID lock", Addressed(0x37, {}, kUid2, Hex("02 00")), 0x71},
        {"flag write", Addressed(0x43, {}, kUid2, Hex("01 01")), 0x71},
        {"read", Addressed(0x31, Mask(1), kUid2), 0x00},
        {"system information", Addressed(0x3A, {}, kUid2), 0x00},
        // The command's own checks come first.
        {"write with data of the wrong length", Addressed(0x32, Mask(3), kUid2, Hex("01 02 03 04")), 0x14},
        {"lock beyond block 27", Addressed(0x39, Hex("01 10 00"), kUid2), 0x7A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Printer printer(Opts("uids=E004010000000001/E004010000000002,refuse=E004010000000002"));
        ASSERT_TRUE(printer.Field()[1].refusesWrites);
        ASSERT_FALSE(printer.Field()[0].refusesWrites);
        const zizire_sim::Tag before = printer.Field()[1];
        const Bytes reply = Exchange(printer, Frame('A', c.body));
        ASSERT_GE(reply.size(), 8u);
        EXPECT_EQ(reply[7], c.refused);
        const zizire_sim::Tag& after = printer.Field()[1];
        EXPECT_TRUE(after.memory == before.memory && after.lockedBlocks == before.lockedBlocks &&
                    after.afi == before.afi && after.dsfid == before.dsfid && after.flag == before.flag &&
                    !after.afiLocked && !after.dsfidLocked && !after.flagLocked);
        EXPECT_EQ(printer.Log().back().find("(the tag refuses writes)") != std::string::npos, c.refused == 0x71)
            << printer.Log().back();
        // The same command to the other tag.
        Bytes body = c.body;
        const Bytes wire2 = Wire(kUid2);
        const auto at = std::search(body.begin(), body.end(), wire2.begin(), wire2.end());
        ASSERT_NE(at, body.end());
        const Bytes wire1 = Wire(kUid1);
        std::copy(wire1.begin(), wire1.end(), at);
        const Bytes other = Exchange(printer, Frame('A', body));
        ASSERT_GE(other.size(), 8u);
        EXPECT_EQ(other[7], c.refused == 0x71 ? 0x00 : c.refused);
    }
}

TEST(SimRefusingTags, RefuseEveryHitsTheTagOfEveryNthLabelAndTheNextOneTakesWrites) {
    TempDir dir;
    Options options = Opts("refuse_every=2");
    options.outDir = dir.File("out");
    Printer printer(options);
    const Bytes writeLabelTag = Frame('B', Addressed(0x32, Mask(1), kZero, Hex("DE AD BE EF")));
    const std::uint8_t expected[] = {0x00, 0x71, 0x00, 0x71, 0x00};
    for (std::uint8_t status : expected) {
        EXPECT_EQ(Exchange(printer, writeLabelTag), ModuleReply('B', status));
        // The whole-tag read still answers, with the memory as it is.
        const Bytes whole = Exchange(printer, Prefix('C'));
        ASSERT_EQ(whole.size(), 130u);
        EXPECT_EQ(whole[5], 0x00);
        EXPECT_EQ(whole[17], status == 0x00 ? 0xDE : 0x00);
        Exchange(printer, Hex("5A 0B"));
    }
    std::ifstream in(printer.ManifestPath());
    const nlohmann::json manifest = nlohmann::json::parse(in, nullptr, false);
    ASSERT_EQ(manifest["labels"].size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const nlohmann::json& tag = manifest["labels"][i]["tag"];
        EXPECT_EQ(tag.value("refuses_writes", false), expected[i] == 0x71);
        EXPECT_EQ(tag["memory"].get<std::string>().substr(0, 8), expected[i] == 0x71 ? "00000000" : "DEADBEEF");
    }

    // By UID: the simulator's own UIDs count up, so the second label's tag is E004010000000002.
    Printer byUid(Opts("refuse=E004010000000002"));
    EXPECT_EQ(Exchange(byUid, writeLabelTag), ModuleReply('B', 0x00));
    Exchange(byUid, Hex("5A 0B"));
    EXPECT_EQ(byUid.Field()[0].uid, MakeUid("E004010000000002"));
    EXPECT_EQ(Exchange(byUid, writeLabelTag), ModuleReply('B', 0x71));

    // A refusing tag that stays in the field keeps refusing, in reader mode too.
    Printer kept(Opts("refuse_every=1,keep_printed=1"));
    Exchange(kept, Hex("5A 0C"));
    const Uid first = kept.Labels()[0].tag.uid;
    EXPECT_EQ(Exchange(kept, Frame('A', Addressed(0x32, Mask(1), first, Hex("01 02 03 04")))), ModuleReply('A', 0x71));
}

TEST(SimRefusingTags, ARefusingTagKeepsRefusingInTheStateFile) {
    TempDir dir;
    const std::string state = ",state=" + dir.File("state.json");
    {
        Printer printer(Opts("uids=E004010000000001,refuse=E004010000000001,keep_printed=1" + state));
        Exchange(printer, Hex("5A 0C"));
    }
    Printer again(Opts("tags=1" + state));  // without refuse= now
    ASSERT_EQ(again.Field().size(), 2u);
    EXPECT_FALSE(again.Field()[0].refusesWrites);
    EXPECT_TRUE(again.Field()[1].refusesWrites);
    EXPECT_EQ(Exchange(again, Frame('A', Addressed(0x32, Mask(1), kUid1, Hex("01 02 03 04")))), ModuleReply('A', 0x71));
}

TEST(SimRefusingTags, ATagThatRefusesLocksTakesItsDataButLocksNothing) {
    TempDir dir;
    Options options = Opts("refuse_lock_every=2");
    options.outDir = dir.File("out");
    Printer printer(options);
    const Bytes writeLabelTag = Frame('B', Addressed(0x32, Mask(1), kZero, Hex("DE AD BE EF")));
    const Bytes lockLabelTag = Frame('B', Addressed(0x39, Hex("00 00 01"), kZero));
    const std::uint8_t lockStatus[] = {0x00, 0x71, 0x00, 0x71};
    for (std::uint8_t status : lockStatus) {
        SCOPED_TRACE(static_cast<int>(status));
        EXPECT_EQ(Exchange(printer, writeLabelTag), ModuleReply('B', 0x00));
        const Bytes lock = Exchange(printer, lockLabelTag);
        ASSERT_GE(lock.size(), 8u);
        EXPECT_EQ(lock[7], status);
        EXPECT_EQ(printer.Field()[0].lockedBlocks, status == 0x00 ? 1u : 0u);
        EXPECT_EQ(printer.Log().back().find("(the tag refuses locks)") != std::string::npos, status == 0x71)
            << printer.Log().back();
        Exchange(printer, Hex("5A 0B"));
    }
    std::ifstream in(printer.ManifestPath());
    const nlohmann::json manifest = nlohmann::json::parse(in, nullptr, false);
    ASSERT_EQ(manifest["labels"].size(), std::size(lockStatus));
    for (size_t i = 0; i < std::size(lockStatus); ++i) {
        SCOPED_TRACE(i);
        const nlohmann::json& tag = manifest["labels"][i]["tag"];
        EXPECT_EQ(tag.value("refuses_locks", false), lockStatus[i] == 0x71);
        EXPECT_FALSE(tag.value("refuses_writes", false));
        EXPECT_EQ(tag["memory"].get<std::string>().substr(0, 8), "DEADBEEF");
        EXPECT_EQ(tag["locked_blocks"].size(), lockStatus[i] == 0x71 ? 0u : 1u);
    }

    // By UID, in reader mode: the write takes, the lock query answers, the lock fails.
    Printer byUid(Opts("uids=E004010000000001/E004010000000002,refuse_lock=E004010000000002"));
    EXPECT_EQ(Exchange(byUid, Frame('A', Addressed(0x32, Mask(1), kUid2, Hex("01 02 03 04")))), ModuleReply('A', 0x00));
    EXPECT_EQ(byUid.Field()[1].memory[0], 0x01);
    EXPECT_EQ(Exchange(byUid, Frame('A', Addressed(0x39, Hex("00 00 00"), kUid2)))[7], 0x00);
    EXPECT_EQ(Exchange(byUid, Frame('A', Addressed(0x39, Hex("00 00 01"), kUid2)))[7], 0x71);
    EXPECT_EQ(Exchange(byUid, Frame('A', Addressed(0x39, Hex("00 00 01"), kUid1)))[7], 0x00);
    EXPECT_EQ(byUid.Field()[1].lockedBlocks, 0u);
    std::string error;
    EXPECT_FALSE(zizire_sim::ParseOptions("refuse_lock=E0040100", options, error));
    EXPECT_NE(error.find("refuse_lock"), std::string::npos) << error;
}

TEST(SimStateFile, KeepsTheTagsBetweenRuns) {
    TempDir dir;
    const std::string text = "uids=E004010000000001/E004010000000002,state=" + dir.File("state.json");
    {
        Printer printer(Opts(text));
        Exchange(printer, Frame('A', Addressed(0x32, Mask(1), kUid2, Hex("CA FE 00 01"))));
        Exchange(printer, Frame('A', Addressed(0x39, Hex("00 00 01"), kUid2)));
        Exchange(printer, Frame('A', Addressed(0x36, {}, kUid2, Hex("01 09"))));
    }
    Printer again(Opts("tags=1,state=" + dir.File("state.json")));
    ASSERT_EQ(again.Field().size(), 2u);
    const zizire_sim::Tag* tag = again.FindTag(kUid2);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->memory[0], 0xCA);
    EXPECT_EQ(tag->lockedBlocks, 1u);
    EXPECT_EQ(tag->afi, 9);
    EXPECT_EQ(Exchange(again, Frame('A', Addressed(0x32, Mask(1), kUid2, Hex("00 00 00 00")))), ModuleReply('A', 0x71));
}

TEST(SimStateFile, AnUnreadableFileGivesTheTagsOfTheOptions) {
    TempDir dir;
    { std::ofstream(dir.File("state.json")) << "{ not json"; }
    Printer printer(Opts("uids=E004010000000002,state=" + dir.File("state.json")));
    ASSERT_EQ(printer.Field().size(), 1u);
    EXPECT_EQ(printer.Field()[0].uid, kUid2);
}

// Reply faults: what reaches the host of the status replies to three requests.
struct FaultCase {
    const char* options;
    std::vector<std::vector<size_t>> chunkSizes;  // per request
    std::vector<unsigned> delays;                 // of every chunk, in order
    bool inverted;
};

class SimReplyFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SimReplyFault, ShapesTheRepliesItHits) {
    const FaultCase& c = GetParam();
    Printer printer(Opts(c.options));
    std::vector<unsigned> delays;
    for (size_t request = 0; request < 3; ++request) {
        printer.Feed(kStatusRequest);
        std::vector<size_t> sizes;
        for (const zizire_sim::Chunk& chunk : printer.TakeOutput()) {
            sizes.push_back(chunk.bytes.size());
            delays.push_back(chunk.delayMs);
            if (sizes.size() == 1) {
                EXPECT_EQ(chunk.bytes[0], c.inverted && request == 1 ? 0x7F : 0x80);
            }
        }
        EXPECT_EQ(sizes, c.chunkSizes[request]) << "request " << request;
    }
    EXPECT_EQ(delays, c.delays);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SimReplyFault,
    ::testing::Values(FaultCase{"", {{32}, {32}, {32}}, {0, 0, 0}, false},
                      FaultCase{"fault=silence,fault_at=2", {{32}, {}, {32}}, {0, 0}, false},
                      FaultCase{"fault=truncate,truncate=10,fault_at=2", {{32}, {10}, {32}}, {0, 0, 0}, false},
                      FaultCase{"fault=truncate,fault_at=2", {{32}, {16}, {32}}, {0, 0, 0}, false},
                      FaultCase{"fault=garbage,fault_at=2", {{32}, {32}, {32}}, {0, 0, 0}, true},
                      FaultCase{"fault=split,split_at=5,split_delay=40,fault_at=2,delay=7", {{32}, {5, 27}, {32}},
                                {7, 7, 47, 7}, false},
                      FaultCase{"fault=silence,fault_on=rfid", {{32}, {32}, {32}}, {0, 0, 0}, false},
                      FaultCase{"fault=silence,fault_on=status", {{}, {}, {}}, {}, false}));

TEST(SimFaults, FaultOnCountsOnlyItsKindOfReply) {
    Printer printer(Opts("fault=silence,fault_on=rfid,fault_at=2"));
    const Bytes inventory = Frame('A', Unaddressed(0x35, {}));
    EXPECT_FALSE(Exchange(printer, inventory).empty());
    EXPECT_EQ(Exchange(printer, kStatusRequest).size(), 32u);
    EXPECT_TRUE(Exchange(printer, inventory).empty());
    EXPECT_FALSE(Exchange(printer, inventory).empty());
}

TEST(SimFaults, DropFiresAtTheNthPrintCommandUntilTheNextConnection) {
    Printer printer(Opts("fault=drop,fault_at=2"));
    EXPECT_TRUE(Exchange(printer, Hex("5A 0B")).empty());
    EXPECT_FALSE(printer.ConnectionDropped());
    EXPECT_TRUE(Exchange(printer, Hex("5A 0C")).empty());  // no job statuses
    EXPECT_TRUE(printer.ConnectionDropped());
    EXPECT_TRUE(Exchange(printer, kStatusRequest).empty());
    printer.Connect();
    EXPECT_FALSE(printer.ConnectionDropped());
    EXPECT_EQ(Exchange(printer, kStatusRequest).size(), 32u);
    EXPECT_EQ(printer.Labels().size(), 2u);
}

TEST(SimFaults, ShortWriteTakesPartOfTheNthWrite) {
    Printer half(Opts("fault=short_write,fault_at=2"));
    EXPECT_EQ(half.AcceptWrite(10), 10u);
    EXPECT_EQ(half.AcceptWrite(10), 5u);
    EXPECT_EQ(half.AcceptWrite(10), 10u);
    Printer fixed(Opts("fault=short_write,short_write=3"));
    EXPECT_EQ(fixed.AcceptWrite(10), 3u);
    EXPECT_EQ(fixed.AcceptWrite(2), 2u);
}

TEST(SimPrintJob, WithoutAnOutputFolderOnlyTheLastLabelsStay) {
    Printer printer(Opts(""));
    Bytes labels;
    for (size_t i = 0; i < Printer::kKeptLabels + 5; ++i) labels = Cat(labels, Hex("5A 0B"));
    Exchange(printer, labels);
    ASSERT_EQ(printer.Labels().size(), Printer::kKeptLabels);
    EXPECT_EQ(printer.Labels().front().number, 6);
    EXPECT_EQ(printer.Labels().back().number, static_cast<int>(Printer::kKeptLabels) + 5);
}

TEST(SimLabelFiles, TheManifestListsEveryLabelWhileTheLastOnesStayInMemory) {
    TempDir dir;
    Options options = Opts("");
    options.outDir = dir.File("out");
    Printer printer(options);
    const size_t count = Printer::kKeptLabels + 5;
    Bytes labels;
    for (size_t i = 0; i < count; ++i) labels.push_back(i % 2 == 0 ? 0x0B : 0x0C);  // no columns: no pictures
    Exchange(printer, labels);
    EXPECT_EQ(printer.Labels().size(), Printer::kKeptLabels);
    EXPECT_EQ(printer.Labels().front().number, 6);

    auto read = [&printer]() {
        std::ifstream in(printer.ManifestPath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string text = read();
    const nlohmann::json manifest = nlohmann::json::parse(text, nullptr, false);
    ASSERT_FALSE(manifest.is_discarded());
    // Written a label at a time, laid out as the whole document would be.
    EXPECT_EQ(text, manifest.dump(2) + "\n");
    EXPECT_EQ(manifest["printer"], "ZZSIM1.0");
    ASSERT_EQ(manifest["labels"].size(), count);
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(manifest["labels"][i]["number"], i + 1);
    EXPECT_EQ(manifest["labels"][count - 1]["print_command"], 0x0B);

    // A manifest taken away is written anew, with the labels still held.
    std::filesystem::remove(printer.ManifestPath());
    Exchange(printer, Hex("0C"));
    const nlohmann::json again = nlohmann::json::parse(read(), nullptr, false);
    ASSERT_EQ(again["labels"].size(), Printer::kKeptLabels + 1);
    EXPECT_EQ(again["labels"][0]["number"], 6);
    EXPECT_EQ(again["labels"][Printer::kKeptLabels]["number"], count + 1);
    EXPECT_NE(printer.Log().back().find("manifest.json was changed or removed"), std::string::npos);
    // A later label goes on from there.
    Exchange(printer, Hex("0C"));
    EXPECT_EQ(nlohmann::json::parse(read(), nullptr, false)["labels"].size(), Printer::kKeptLabels + 2);
}

TEST(SimLog, KeepsTheLastLinesWhileTheSinkSeesEveryOne) {
    Printer printer(Opts(""));
    size_t sunk = 0;
    printer.SetLogSink([&sunk](const std::string&) { ++sunk; });
    Bytes commands = Hex("1B 40");
    for (size_t i = 0; i < Printer::kKeptLogLines; ++i) commands = Cat(commands, kStatusRequest);
    Exchange(printer, commands);
    EXPECT_EQ(sunk, Printer::kKeptLogLines + 1);
    const std::vector<std::string> log = printer.Log();
    ASSERT_EQ(log.size(), Printer::kKeptLogLines);
    EXPECT_EQ(log.front(), "status request");  // "initialise" left
    Exchange(printer, Hex("1B 40"));
    EXPECT_EQ(printer.Log().back(), "initialise");
    EXPECT_EQ(printer.Log().size(), Printer::kKeptLogLines);
}

TEST(SimLog, DecodesEveryCommand) {
    Printer printer(Opts("uids=E004010000000001"));
    Exchange(printer, Cat(kStatusRequest, Frame('A', Addressed(0x31, Mask(0x0F), kUid1))));
    Exchange(printer, Cat(Frame('A', Addressed(0x39, Hex("01 00 03"), MakeUid("0102030405060708"))), Hex("01 02 5A 5A 0C")));
    const std::vector<std::string> expected = {
        "status request",
        "RFID A: read blocks 0-3 of E0 04 01 00 00 00 00 01 -> 0x00",
        "RFID A: lock page 1 mask 0x0003 of 01 02 03 04 05 06 07 08 -> 0x72",
        "unknown data: 2 bytes skipped",
        "raster: 2 columns (2 blank)",
        "print with feed (0x0C): label 1, 2 columns",
    };
    EXPECT_EQ(printer.Log(), expected);
}
