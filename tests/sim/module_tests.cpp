// The simulated printer's RFID module: each frame checked, the tag commands
// run on the tags in the field, and tags that refuse writes or locks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "printer_helpers.h"

using namespace simtest;
using zizire_sim::Options;
using zizire_sim::Printer;

// One module exchange: the command body sent with a prefix letter, and the
// status and data expected back, on a printer whose field holds kUid1 and kUid2
// (or only kUid1 where `single`).
struct ModuleCase {
    // Besides describing the case, this text becomes the test's name once every character other
    // than a letter or digit is turned into an underscore, so two cases must still differ after
    // that change.
    const char* what;
    // An unaddressed read succeeds only with one tag in the field. With two tags it answers 0x62,
    // which is why the table needs both setups.
    bool single;
    // The letter decides what UID 0 means. The same AFI write to kZero succeeds under 'E', where
    // it reaches the label tag, and answers 0x72 under 'A', where no tag in the field has that
    // UID.
    char letter;
    Bytes body;
    std::uint8_t status;
    // Left empty for the cases that fail, and also for commands that succeed without returning
    // anything, such as a block write.
    Bytes data;
};

// Each table row builds its own printer, so a write or lock in one case cannot reach another.
class SimModuleCommand : public ::testing::TestWithParam<ModuleCase> {};

// Prepares the first tag so that reads and lock queries have something to show, then compares the
// complete reply rather than just its status.
TEST_P(SimModuleCommand, AnswersAsTheModuleDoes) {
    const ModuleCase& c = GetParam();
    Printer printer(Opts(c.single ? "uids=E004010000000001" : "uids=E004010000000001/E004010000000002"));
    // The first and last bytes of a tag's 28 blocks of 4 bytes are marked. Byte 111 is 27 * 4 + 3,
    // the end of block 27, so a read with mask 0x08000001 must give AB 00 00 00 and then 00 00 00
    // CD.
    printer.Field()[0].memory[0] = 0xAB;
    printer.Field()[0].memory[111] = 0xCD;
    // Bit n stands for block n. Locking block 5 gives the 0x20 in the lock query's answer, and the
    // printer-mode lock with mask 0x03 then reports 0x20 | 0x03 = 0x23.
    printer.Field()[0].lockedBlocks = 1u << 5;
    // Comparing as hex text makes a mismatch readable in the test output.
    EXPECT_EQ(ToHex(Exchange(printer, Frame(c.letter, c.body))),
              ToHex(ModuleReply(c.letter, c.status, c.data)));
}

// Block masks carry one bit per block and four data bytes per set bit: Mask(3) selects two blocks
// and needs 8 bytes, so 4 bytes answer 0x14. A lock body is a page of 16 blocks followed by a
// 16-bit mask: in 01 10 00 bit 12 of page 1 is block 16 + 12 = 28, one past the last, hence 0x7A.
INSTANTIATE_TEST_SUITE_P(
    Table, SimModuleCommand,
    ::testing::Values(
        ModuleCase{"inventory lists every tag, last byte first", false, 'A', Unaddressed(0x35, {}), 0x00,
                   Cat(Wire(kUid1), Wire(kUid2))},
        ModuleCase{"read blocks 0 and 27", false, 'A', Addressed(0x31, Mask(0x08000001), kUid1), 0x00,
                   Hex("AB 00 00 00 00 00 00 CD")},
        ModuleCase{"read of a tag not in the field",
                   false,
                   'A',
                   Addressed(0x31, Mask(1), MakeUid("0102030405060708")),
                   0x72,
                   {}},
        ModuleCase{"unaddressed read with two tags", false, 'A', Unaddressed(0x31, Mask(1)), 0x62, {}},
        ModuleCase{"unaddressed read with one tag", true, 'A', Unaddressed(0x31, Mask(1)), 0x00,
                   Hex("AB 00 00 00")},
        ModuleCase{"read past block 27", false, 'A', Addressed(0x31, Mask(1u << 28), kUid1), 0x7A, {}},
        ModuleCase{"write of a locked block",
                   false,
                   'A',
                   Addressed(0x32, Mask(1u << 5), kUid1, Hex("01 02 03 04")),
                   0x71,
                   {}},
        ModuleCase{"write with data of the wrong length",
                   false,
                   'A',
                   Addressed(0x32, Mask(3), kUid1, Hex("01 02 03 04")),
                   0x14,
                   {}},
        ModuleCase{"write of a free block",
                   false,
                   'A',
                   Addressed(0x32, Mask(1u << 4), kUid1, Hex("01 02 03 04")),
                   0x00,
                   {}},
        ModuleCase{"lock query of page 0", false, 'A', Addressed(0x39, Hex("00 00 00"), kUid1), 0x00,
                   Hex("00 00 20")},
        ModuleCase{
            "lock of page 1 beyond block 27", false, 'A', Addressed(0x39, Hex("01 10 00"), kUid1), 0x7A, {}},
        ModuleCase{"system information", false, 'A', Addressed(0x3A, {}, kUid2), 0x00,
                   Cat(Cat({0x0F}, Wire(kUid2)), Hex("00 00 1B 03 01"))},
        ModuleCase{"flag query of a flag that is off", false, 'A', Addressed(0x42, {}, kUid1), 0x00, {}},
        ModuleCase{"option sub-command 3", false, 'A', Addressed(0x36, {}, kUid1, Hex("03 00")), 0x14, {}},
        ModuleCase{"unknown command letter", false, 'A', Hex("99 20"), 0x79, {}},
        ModuleCase{"body of the wrong length", false, 'A', Hex("3A 80 18 01 02"), 0x14, {}},
        ModuleCase{"printer mode: UID 0 is the label tag",
                   false,
                   'E',
                   Addressed(0x36, {}, kZero, Hex("01 44")),
                   0x00,
                   {}},
        ModuleCase{"reader mode: UID 0 is no tag in the field",
                   false,
                   'A',
                   Addressed(0x36, {}, kZero, Hex("01 44")),
                   0x72,
                   {}},
        ModuleCase{"printer-mode lock of page 0", false, 'K', Addressed(0x39, Hex("00 00 03"), kZero), 0x00,
                   Hex("00 00 23")}),
    [](const ::testing::TestParamInfo<ModuleCase>& param) {
        // GoogleTest accepts only letters, digits and underscores in a parameter's name. For
        // example, "read blocks 0 and 27" becomes "read_blocks_0_and_27".
        std::string name;
        for (const char* p = param.param.what; *p != '\0'; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// All of this runs on one printer, so each exchange also shows that the bad frame before it left
// no stray bytes in the parser.
TEST(SimModuleFrames, MalformedFramesAnswerTheFrameErrorAndParsingGoesOn) {
    Printer printer(Opts(""));
    // A valid inventory frame whose last byte, the check, has all its bits inverted. Nothing but
    // the check can then be the reason for the 0x18.
    Bytes badCheck = Frame('A', Unaddressed(0x35, {}));
    badCheck.back() ^= 0xFF;
    EXPECT_EQ(Exchange(printer, badCheck), ModuleReply('A', 0x18));
    // 0x02 is the right start byte here, so the refusal comes from the length alone.
    EXPECT_EQ(Exchange(printer, Cat(Prefix('A'), {0x02, 0x01})),
              ModuleReply('A', 0x18));  // LEN 1: no command
    // A wrong start byte: the five prefix bytes are answered, and what follows
    // is read as the next command.
    const Bytes reply = Exchange(printer, Cat(Cat(Prefix('B'), {0x07}), kStatusRequest));
    // 9 bytes are the error reply, made of five prefix bytes, two frame bytes, the status and the
    // check. The other 32 answer the status request that followed the bad start byte. The size
    // must hold before the reply is indexed.
    ASSERT_EQ(reply.size(), 9u + 32u);
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 9), ModuleReply('B', 0x18));
    // The first byte of the status reply, which shows that the request was read from its beginning
    // and not swallowed by the broken frame.
    EXPECT_EQ(reply[9], 0x80);
}

// With an empty field even an addressed command answers 0x61. The 0x72 of the table above is for a
// UID that is missing while other tags are present.
TEST(SimModuleCommands, NoTagInTheFieldAnswersTagNotFound) {
    Printer printer(Opts("tags=0"));
    EXPECT_EQ(Exchange(printer, Frame('A', Unaddressed(0x35, {}))), ModuleReply('A', 0x61));
    EXPECT_EQ(Exchange(printer, Frame('A', Addressed(0x3A, {}, kUid1))), ModuleReply('A', 0x61));
    // The bare prefix 'C' asks for the whole tag, and its failure is the prefix and one status
    // byte, without the frame that ModuleReply builds.
    EXPECT_EQ(Exchange(printer, Prefix('C')), Cat(Prefix('C'), {0x61}));
}

// The steps build on each other on one tag: the locks set here decide which of the later writes
// are refused.
TEST(SimModuleCommands, WritesLocksAndOptionsChangeTheTag) {
    Printer printer(Opts("uids=E004010000000001"));
    // Mask 0x00010002 has bits 1 and 16 set. The data goes to the blocks in rising order, so block
    // 1 gets 11 12 13 14 and block 16 gets 21 22 23 24.
    EXPECT_EQ(Exchange(printer,
                       Frame('A', Addressed(0x32, Mask(0x00010002), kUid1, Hex("11 12 13 14 21 22 23 24")))),
              ModuleReply('A', 0x00));
    EXPECT_EQ(Exchange(printer, Frame('A', Addressed(0x31, Mask(0x00010002), kUid1))),
              ModuleReply('A', 0x00, Hex("11 12 13 14 21 22 23 24")));
    // Page 1, bit 0 is block 16. The answer gives that page's lock mask in its last two bytes,
    // while its first byte is 00 although the page asked for is 1.
    EXPECT_EQ(Exchange(printer, Frame('A', Addressed(0x39, Hex("01 00 01"), kUid1))),
              ModuleReply('A', 0x00, Hex("00 00 01")));
    EXPECT_EQ(Exchange(printer, Frame('A', Addressed(0x39, Hex("00 00 03"), kUid1))),
              ModuleReply('A', 0x00, Hex("00 00 03")));
    // Blocks 0 and 1 from page 0 and block 16 from page 1, joined in one 32-bit mask.
    EXPECT_EQ(printer.Field()[0].lockedBlocks, 0x00010003u);

    struct Option {
        std::uint8_t command;
        std::uint8_t value;
        std::uint8_t stored;
    };
    // Commands 0x36, 0x37 and 0x43 act on the AFI, the DSFID and the flag. Sub-command 01 writes
    // and 02 locks, so the order matters: the second write must come after the lock to be answered
    // with 0x71.
    for (const Option& o : {Option{0x36, 0x5A, 0x5A}, Option{0x37, 0xA5, 0xA5}, Option{0x43, 0x05, 0x01}}) {
        SCOPED_TRACE(o.command);
        EXPECT_EQ(Exchange(printer, Frame('A', Addressed(o.command, {}, kUid1, {0x01, o.value}))),
                  ModuleReply('A', 0x00));
        EXPECT_EQ(Exchange(printer, Frame('A', Addressed(o.command, {}, kUid1, {0x02, 0x00}))),
                  ModuleReply('A', 0x00));
        EXPECT_EQ(Exchange(printer, Frame('A', Addressed(o.command, {}, kUid1, {0x01, 0x00}))),
                  ModuleReply('A', 0x71));
    }
    const zizire_sim::Tag& tag = printer.Field()[0];
    EXPECT_EQ(tag.afi, 0x5A);
    EXPECT_EQ(tag.dsfid, 0xA5);
    // The flag was written as 0x05 but is kept as 1.
    EXPECT_EQ(tag.flag, 1);
    EXPECT_TRUE(tag.afiLocked && tag.dsfidLocked && tag.flagLocked);
    // System information puts the DSFID (A5) before the AFI (5A). Different values for the two
    // would expose a swap.
    EXPECT_EQ(Exchange(printer, Frame('A', Addressed(0x3A, {}, kUid1))),
              ModuleReply('A', 0x00, Cat(Cat({0x0F}, Wire(kUid1)), Hex("A5 5A 1B 03 01"))));
    // A flag that is on answers with one data byte, 01, whereas the table's query of a flag that
    // is off gets status 0x00 and no data.
    EXPECT_EQ(Exchange(printer, Frame('A', Addressed(0x42, {}, kUid1))), ModuleReply('A', 0x00, {0x01}));
    // A locked block refuses the whole write, also its free blocks.
    EXPECT_EQ(Exchange(printer, Frame('A', Addressed(0x32, Mask(0x0C), kUid1, Bytes(8, 0xEE)))),
              ModuleReply('A', 0x00));
    // Mask 0x11 selects block 0, locked above, and block 4, which is free. The byte checked next,
    // 16, is the first of block 4 and must not have become EE.
    EXPECT_EQ(Exchange(printer, Frame('A', Addressed(0x32, Mask(0x11), kUid1, Bytes(8, 0xEE)))),
              ModuleReply('A', 0x71));
    EXPECT_EQ(printer.Field()[0].memory[16], 0x00);
}

// Checks the layout by offset: prefix at 0, status at 5, UID at 6, flag at 14, AFI at 15, DSFID at
// 16 and memory from 17. The AFI comes before the DSFID here, the reverse of system information.
TEST(SimModuleCommands, WholeTagReplyCarriesTheLabelTag) {
    // The first UID has eight different bytes, so the reversed order in the reply can be told from
    // the written one.
    Printer printer(Opts("uids=0102030405060708/E004010000000002"));
    zizire_sim::Tag& tag = printer.Field()[0];
    // Each byte holds its own index, so a shifted or reordered copy shows at once.
    for (int i = 0; i < zizire_sim::kMemorySize; ++i) tag.memory[i] = static_cast<std::uint8_t>(i);
    tag.flag = 1;
    tag.afi = 0x33;
    tag.dsfid = 0x44;
    const Bytes reply = Exchange(printer, Prefix('C'));
    // Fatal on purpose, since the lines below index into the reply.
    ASSERT_EQ(reply.size(), 130u);
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 5), Prefix('C'));
    EXPECT_EQ(reply[5], 0x00);
    EXPECT_EQ(ToHex(Bytes(reply.begin() + 6, reply.begin() + 14)), "08 07 06 05 04 03 02 01");
    EXPECT_EQ(reply[14], 1);
    EXPECT_EQ(reply[15], 0x33);
    EXPECT_EQ(reply[16], 0x44);
    for (int i = 0; i < zizire_sim::kMemorySize; ++i) EXPECT_EQ(reply[17 + i], i);
}

// Without module_status_at the forced status goes to both commands sent here, framed or not. With
// module_status_at=2 only the second command gets it, and the third runs normally.
TEST(SimModuleCommands, ModuleStatusOptionAnswersWithoutRunningTheCommand) {
    Printer every(Opts("module_status=no_response"));
    EXPECT_EQ(Exchange(every, Frame('A', Unaddressed(0x35, {}))), ModuleReply('A', 0x63));
    EXPECT_EQ(Exchange(every, Prefix('C')), Cat(Prefix('C'), {0x63}));

    Printer second(Opts("uids=E004010000000001,module_status=0x71,module_status_at=2"));
    const Bytes writeAfi = Frame('E', Addressed(0x36, {}, kZero, Hex("01 12")));
    const Bytes lockAfi = Frame('F', Addressed(0x36, {}, kZero, Hex("02 00")));
    EXPECT_EQ(Exchange(second, writeAfi), ModuleReply('E', 0x00));
    EXPECT_EQ(Exchange(second, lockAfi), ModuleReply('F', 0x71));
    // The forced 0x71 must come instead of the lock, not after it. The same lock then succeeds, so
    // the tag itself never stood in the way.
    EXPECT_FALSE(second.Field()[0].afiLocked);
    EXPECT_EQ(Exchange(second, lockAfi), ModuleReply('F', 0x00));
    EXPECT_TRUE(second.Field()[0].afiLocked);
}

// Sends each command first to the refusing tag and then to its neighbour, so that a status of 0x71
// is tied to the tag and not to the command.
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
        // A new printer for each case keeps the neighbour free of locks and data from earlier
        // cases.
        Printer printer(Opts("uids=E004010000000001/E004010000000002,refuse=E004010000000002"));
        ASSERT_TRUE(printer.Field()[1].refusesWrites);
        ASSERT_FALSE(printer.Field()[0].refusesWrites);
        // A copy, because a reference would follow the tag and make the comparison below always
        // true.
        const zizire_sim::Tag before = printer.Field()[1];
        const Bytes reply = Exchange(printer, Frame('A', c.body));
        ASSERT_GE(reply.size(), 8u);
        EXPECT_EQ(reply[7], c.refused);
        const zizire_sim::Tag& after = printer.Field()[1];
        EXPECT_TRUE(after.memory == before.memory && after.lockedBlocks == before.lockedBlocks &&
                    after.afi == before.afi && after.dsfid == before.dsfid && after.flag == before.flag &&
                    !after.afiLocked && !after.dsfidLocked && !after.flagLocked);
        // The log's last entry must name the refusal exactly when the status is 0x71. The 0x14 and
        // 0x7A cases fail for other reasons and must not mention it.
        EXPECT_EQ(printer.Log().back().find("(the tag refuses writes)") != std::string::npos,
                  c.refused == 0x71)
            << printer.Log().back();
        // The same command to the other tag.
        Bytes body = c.body;
        const Bytes wire2 = Wire(kUid2);
        // The UID is found by its bytes because its position differs between bodies: a mask or
        // page may come before it.
        const auto at = std::search(body.begin(), body.end(), wire2.begin(), wire2.end());
        // Must stop the test if nothing is found, as the copy below would otherwise write past the
        // end of the body.
        ASSERT_NE(at, body.end());
        const Bytes wire1 = Wire(kUid1);
        std::copy(wire1.begin(), wire1.end(), at);
        const Bytes other = Exchange(printer, Frame('A', body));
        ASSERT_GE(other.size(), 8u);
        // Only the 0x71 turns into success. The wrong length and the block beyond 27 are errors on
        // either tag.
        EXPECT_EQ(other[7], c.refused == 0x71 ? 0x00 : c.refused);
    }
}

// Covers three ways to a refusing tag: by counting labels, by UID, and on a tag that stays in the
// field after printing.
TEST(SimRefusingTags, RefuseEveryHitsTheTagOfEveryNthLabelAndTheNextOneTakesWrites) {
    TempDir dir;
    Options options = Opts("refuse_every=2");
    // Set before the printer is built, so that the manifest read below lands in the temporary
    // folder.
    options.outDir = dir.File("out");
    Printer printer(options);
    const Bytes writeLabelTag = Frame('B', Addressed(0x32, Mask(1), kZero, Hex("DE AD BE EF")));
    // Labels 1, 3 and 5 take the write, and labels 2 and 4 refuse it.
    const std::uint8_t expected[] = {0x00, 0x71, 0x00, 0x71, 0x00};
    for (std::uint8_t status : expected) {
        EXPECT_EQ(Exchange(printer, writeLabelTag), ModuleReply('B', status));
        // The whole-tag read still answers, with the memory as it is.
        const Bytes whole = Exchange(printer, Prefix('C'));
        ASSERT_EQ(whole.size(), 130u);
        EXPECT_EQ(whole[5], 0x00);
        // Offset 17 is the first memory byte, DE after a successful write. A refused tag still has
        // 00, which also shows that each label brings a fresh tag.
        EXPECT_EQ(whole[17], status == 0x00 ? 0xDE : 0x00);
        // Finishes this label, so that the next pass meets the next tag.
        Exchange(printer, Hex("5A 0B"));
    }
    std::ifstream in(printer.ManifestPath());
    const nlohmann::json manifest = nlohmann::json::parse(in, nullptr, false);
    ASSERT_EQ(manifest["labels"].size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const nlohmann::json& tag = manifest["labels"][i]["tag"];
        // A missing key counts as false, so labels with ordinary tags need not carry it.
        EXPECT_EQ(tag.value("refuses_writes", false), expected[i] == 0x71);
        // Eight hex digits are the four bytes of block 0.
        EXPECT_EQ(tag["memory"].get<std::string>().substr(0, 8),
                  expected[i] == 0x71 ? "00000000" : "DEADBEEF");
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
    EXPECT_EQ(Exchange(kept, Frame('A', Addressed(0x32, Mask(1), first, Hex("01 02 03 04")))),
              ModuleReply('A', 0x71));
}

// Writing and locking are refused independently: the data must arrive on every label, while the
// lock fails on each second one.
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
        // Bit 0 is the block asked for. On a refusing tag the mask must stay empty and not just
        // the status differ.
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
        // locked_blocks is a list with one entry for each locked block, so a refused lock leaves
        // it empty.
        EXPECT_EQ(tag["locked_blocks"].size(), lockStatus[i] == 0x71 ? 0u : 1u);
    }

    // By UID, in reader mode: the write takes, the lock query answers, the lock fails.
    Printer byUid(Opts("uids=E004010000000001/E004010000000002,refuse_lock=E004010000000002"));
    EXPECT_EQ(Exchange(byUid, Frame('A', Addressed(0x32, Mask(1), kUid2, Hex("01 02 03 04")))),
              ModuleReply('A', 0x00));
    EXPECT_EQ(byUid.Field()[1].memory[0], 0x01);
    // An empty mask only asks for the locks, so even a tag that refuses them answers 0x00.
    EXPECT_EQ(Exchange(byUid, Frame('A', Addressed(0x39, Hex("00 00 00"), kUid2)))[7], 0x00);
    EXPECT_EQ(Exchange(byUid, Frame('A', Addressed(0x39, Hex("00 00 01"), kUid2)))[7], 0x71);
    EXPECT_EQ(Exchange(byUid, Frame('A', Addressed(0x39, Hex("00 00 01"), kUid1)))[7], 0x00);
    EXPECT_EQ(byUid.Field()[1].lockedBlocks, 0u);
    std::string error;
    // Eight hex digits are half a UID. The option must be rejected with a message that names it.
    EXPECT_FALSE(zizire_sim::ParseOptions("refuse_lock=E0040100", options, error));
    EXPECT_NE(error.find("refuse_lock"), std::string::npos) << error;
}
