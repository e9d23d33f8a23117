// CRfidCmdPacket: prefix, module frame, the twelve tag
// command bodies, the reply checks and the reply status table.
#include <gtest/gtest.h>

#include <string>

#include "packets/rfid_cmd_packet.h"
#include "test_bytes.h"

namespace {

// Commands carry the UID with its last byte first. These two constants describe the same UID in
// both orders and must be changed together.
const ByteString kUid = Hex("01 02 03 04 05 06 07 08");
const char* const kUidReversed = "08 07 06 05 04 03 02 01";

// A fresh packet has to be neutral: CheckReply compares a reply with m_prefix, so an empty prefix
// is what makes a reply fail before a command was built.
TEST(RfidCmdPacket, InitialState) {
    CRfidCmdPacket p;
    EXPECT_TRUE(p.m_frame.empty());
    EXPECT_TRUE(p.m_prefix.empty());
    EXPECT_EQ(p.m_moduleError, 0);
    EXPECT_EQ(p.m_commandLetter, 0);
    EXPECT_EQ(p.m_frameLength, 0);
    EXPECT_EQ(p.m_subCommand, 0);
    EXPECT_EQ(p.m_replyStatus, 0);
    EXPECT_EQ(p.m_checkByte, 0);
    EXPECT_TRUE(p.m_body.empty());
    EXPECT_TRUE(p.m_replyData.empty());
    EXPECT_TRUE(p.m_addressMode.empty());
    EXPECT_TRUE(p.m_addressTag.empty());
    EXPECT_TRUE(p.m_replyUid.empty());
    EXPECT_TRUE(p.m_replyFlags.empty());
    EXPECT_TRUE(p.m_readData.empty());
    EXPECT_EQ(p.m_tagFlag, 0);
    EXPECT_EQ(p.m_afi, 0);
    EXPECT_EQ(p.m_dsfid, 0);
    EXPECT_EQ(p.m_lockWord, 0);
    EXPECT_EQ(p.m_uidCount, 0);
    for (const ByteString& u : p.m_uids) EXPECT_TRUE(u.empty());
}

// WrapModuleFrame returns the frame, and the test stores it in m_frame itself. BuildCommandPrefix
// then puts the prefix in front of m_frame, so the frame has to be there first. With an empty body
// LEN is 1, for the check byte alone.
TEST(RfidCmdPacket, EmptyBodyFrame) {
    CRfidCmdPacket p;
    p.ResetCommand();
    p.m_frame = p.WrapModuleFrame({});
    EXPECT_EQ(p.m_frameLength, 1);
    EXPECT_EQ(p.m_checkByte, 0x01);
    EXPECT_EQ(p.BuildCommandPrefix(0), Prefix('A'));
    EXPECT_EQ(ToHex(p.m_frame), "1B 69 61 41 00 02 01 01");
}

TEST(RfidCmdPacket, WrapModuleFrameLengthAndCheckByte) {
    CRfidCmdPacket p;
    // LEN counts the body and the check byte, here 2 + 1 = 3. The check byte is the XOR of LEN and
    // the body: 03 ^ 35 ^ 20 = 16. The start byte 02 is not part of it.
    EXPECT_EQ(ToHex(p.WrapModuleFrame(Hex("35 20"))), "02 03 35 20 16");
    EXPECT_EQ(p.m_frameLength, 3);
    EXPECT_EQ(p.m_checkByte, 0x16);
    // LEN is kept to 8 bits: a body of 255 bytes gives LEN 0.
    const ByteString frame = p.WrapModuleFrame(ByteString(255, 0x00));
    EXPECT_EQ(p.m_frameLength, 0);
    // The body is still written in full: start byte, LEN, 255 body bytes and check byte make 258.
    // With LEN 0 and a body of zeros the XOR is 0 too.
    EXPECT_EQ(frame.size(), 258u);
    EXPECT_EQ(frame[1], 0x00);
    EXPECT_EQ(frame.back(), 0x00);
}

TEST(RfidCmdPacket, PrefixLettersByFrameType) {
    struct Row {
        int type;
        char letter;
    };
    // Types 0 to 11 map to 'A' plus the type. Numbers outside that range, including both limits of
    // int, fall back to 'A', so the letter alone does not show that a type was out of range.
    const Row rows[] = {{0, 'A'},         {1, 'B'},  {2, 'C'},   {3, 'D'},
                        {4, 'E'},         {5, 'F'},  {6, 'G'},   {7, 'H'},
                        {8, 'I'},         {9, 'J'},  {10, 'K'},  {11, 'L'},
                        {12, 'A'},        {-1, 'A'}, {100, 'A'}, {-2147483647 - 1, 'A'},
                        {2147483647, 'A'}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        CRfidCmdPacket p;
        p.BuildInventory();
        // Copied before the prefix is added, because BuildCommandPrefix changes m_frame in place.
        // The comparison below shows that the module frame itself stays untouched behind the five
        // prefix bytes.
        const ByteString frame = p.m_frame;
        EXPECT_EQ(p.BuildCommandPrefix(r.type), Prefix(r.letter));
        EXPECT_EQ(p.m_prefix, Prefix(r.letter));
        EXPECT_EQ(p.m_frame, Concat(Prefix(r.letter), frame));
    }
}

// An inventory asks for tags whose UIDs are not yet known, so its body has no tag marker and no
// UID. The mode byte 20 is the one the other builders use when they get no usable UID.
TEST(RfidCmdPacket, InventoryCommand) {
    CRfidCmdPacket p;
    EXPECT_EQ(ToHex(p.BuildInventory()), "02 03 35 20 16");
    EXPECT_EQ(p.m_commandLetter, 0x35);
    EXPECT_EQ(p.m_addressMode, Hex("20"));
    EXPECT_TRUE(p.m_addressTag.empty());
    EXPECT_EQ(ToHex(p.m_body), "35 20");
    p.BuildCommandPrefix(0);
    EXPECT_EQ(ToHex(p.m_frame), "1B 69 61 41 00 02 03 35 20 16");
}

struct BodyCase {
    const char* name;
    // A plain function pointer, which the lambdas in the table can convert to because they capture
    // nothing. The arguments of a case therefore stand inside its lambda, and just the packet and
    // the UID vary.
    ByteString (*build)(CRfidCmdPacket&, const ByteString& uid);
    const char* addressed;    // body with kUid, "U" standing for the reversed UID
    const char* unaddressed;  // body with a UID of another length
    unsigned char letter;
    unsigned char subCommand;
};

std::string Expand(const char* pattern) {
    std::string s = pattern;
    // Replaces the first U only. A hex digit cannot be U, so the marker is not mistaken for data,
    // and a pattern without it comes back unchanged.
    const std::string::size_type at = s.find('U');
    if (at != std::string::npos) s.replace(at, 1, kUidReversed);
    return s;
}

TEST(RfidCmdPacket, TagCommandBodies) {
    const ByteString data112 = [] {
        ByteString d(112);
        for (int i = 0; i < 112; ++i) d[i] = static_cast<unsigned char>(i);
        return d;
    }();
    // Arguments are narrowed while the body is built: a flag of 5 becomes 01, 0x1FF and -1 keep
    // their low byte FF, and page numbers other than 0 become 01. Masks go high byte first, so
    // 0x0ABC is 0A BC. The UID stands before the sub-command in the flag and byte commands, but
    // after the mask in the lock, read and write commands, with write data last.
    const BodyCase cases[] = {
        {"write flag on", [](CRfidCmdPacket& p, const ByteString& u) { return p.BuildWriteTagFlag(1, u); },
         "43 80 18 U 01 01", "43 20 01 01", 0x43, 1},
        {"write flag on=5", [](CRfidCmdPacket& p, const ByteString& u) { return p.BuildWriteTagFlag(5, u); },
         "43 80 18 U 01 01", "43 20 01 01", 0x43, 1},
        {"write flag off", [](CRfidCmdPacket& p, const ByteString& u) { return p.BuildWriteTagFlag(0, u); },
         "43 80 18 U 01 00", "43 20 01 00", 0x43, 1},
        {"lock flag", [](CRfidCmdPacket& p, const ByteString& u) { return p.BuildLockTagFlag(u); },
         "43 80 18 U 02 00", "43 20 02 00", 0x43, 2},
        {"write byte A",
         [](CRfidCmdPacket& p, const ByteString& u) { return p.BuildWriteTagByteA(0x1FF, u); },
         "36 80 18 U 01 FF", "36 20 01 FF", 0x36, 1},
        {"write byte A 0x12",
         [](CRfidCmdPacket& p, const ByteString& u) { return p.BuildWriteTagByteA(0x12, u); },
         "36 80 18 U 01 12", "36 20 01 12", 0x36, 1},
        {"lock byte A", [](CRfidCmdPacket& p, const ByteString& u) { return p.BuildLockTagByteA(u); },
         "36 80 18 U 02 00", "36 20 02 00", 0x36, 2},
        {"write byte B", [](CRfidCmdPacket& p, const ByteString& u) { return p.BuildWriteTagByteB(-1, u); },
         "37 80 18 U 01 FF", "37 20 01 FF", 0x37, 1},
        {"lock byte B", [](CRfidCmdPacket& p, const ByteString& u) { return p.BuildLockTagByteB(u); },
         "37 80 18 U 02 00", "37 20 02 00", 0x37, 2},
        {"flag query", [](CRfidCmdPacket& p, const ByteString& u) { return p.BuildTagFlagQuery(u); },
         "42 80 18 U", "42 20", 0x42, 0},
        {"system info", [](CRfidCmdPacket& p, const ByteString& u) { return p.BuildSystemInfoQuery(u); },
         "3A 80 18 U", "3A 20", 0x3A, 0},
        {"lock page 1",
         [](CRfidCmdPacket& p, const ByteString& u) { return p.BuildLockBlocks(1, 0x0ABC, u); },
         "39 80 18 01 0A BC U", "39 20 01 0A BC", 0x39, 0},
        {"lock page 7",
         [](CRfidCmdPacket& p, const ByteString& u) { return p.BuildLockBlocks(7, 0x0ABC, u); },
         "39 80 18 01 0A BC U", "39 20 01 0A BC", 0x39, 0},
        {"lock page 0",
         [](CRfidCmdPacket& p, const ByteString& u) { return p.BuildLockBlocks(0, 0xFFFF, u); },
         "39 80 18 00 FF FF U", "39 20 00 FF FF", 0x39, 0},
        {"lock page -1",
         [](CRfidCmdPacket& p, const ByteString& u) { return p.BuildLockBlocks(-1, 0x0001, u); },
         "39 80 18 01 00 01 U", "39 20 01 00 01", 0x39, 0},
        {"read all blocks",
         [](CRfidCmdPacket& p, const ByteString& u) { return p.BuildReadBlocks(0x0FFFFFFF, u); },
         "31 90 18 0F FF FF FF U", "31 30 0F FF FF FF", 0x31, 0},
        {"read blocks 1 and 26",
         [](CRfidCmdPacket& p, const ByteString& u) { return p.BuildReadBlocks(0x04000002, u); },
         "31 90 18 04 00 00 02 U", "31 30 04 00 00 02", 0x31, 0},
        {"write two blocks",
         [](CRfidCmdPacket& p, const ByteString& u) {
             // Two mask bits go with eight data bytes, four for each block. The data follows the
             // UID, or directly follows the mask when there is no UID.
             return p.BuildWriteBlocks(0x00000003, Hex("AA BB CC DD 11 22 33 44"), u);
         },
         "32 90 18 00 00 00 03 U AA BB CC DD 11 22 33 44", "32 30 00 00 00 03 AA BB CC DD 11 22 33 44", 0x32,
         0},
        {"write no data",
         [](CRfidCmdPacket& p, const ByteString& u) { return p.BuildWriteBlocks(0x80000000u, {}, u); },
         "32 90 18 80 00 00 00 U", "32 30 80 00 00 00", 0x32, 0},
    };
    // Lengths 0, 7 and 9 lie around the one length that counts. A UID that does not have 8 bytes
    // is not cut or padded; the command goes out unaddressed instead.
    const ByteString otherUids[] = {ByteString(), Hex("01 02 03 04 05 06 07"),
                                    Hex("01 02 03 04 05 06 07 08 09")};
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.name);
        CRfidCmdPacket p;
        // Leaves an earlier command with prefix letter D in the packet. Without it the empty
        // prefix expected further down would prove nothing, as a new packet has none either.
        p.BuildInventory();
        p.BuildCommandPrefix(3);
        const ByteString frame = c.build(p, kUid);
        const ByteString body = Hex(Expand(c.addressed));
        EXPECT_EQ(ToHex(p.m_body), ToHex(body));
        // A separate packet wraps the expected body, so the fields that WrapModuleFrame sets in p
        // are still those of the builder when they are checked below.
        CRfidCmdPacket q;
        EXPECT_EQ(frame, q.WrapModuleFrame(body));
        EXPECT_EQ(p.m_frame, frame);
        EXPECT_EQ(p.m_frameLength, body.size() + 1);
        EXPECT_EQ(p.m_checkByte, frame.back());
        EXPECT_EQ(p.m_commandLetter, c.letter);
        EXPECT_EQ(p.m_subCommand, c.subCommand);
        EXPECT_EQ(p.m_addressMode, ByteString{body[1]});
        EXPECT_EQ(p.m_addressTag, Hex("18"));
        EXPECT_TRUE(p.m_prefix.empty()) << "the builder resets the command";
        // The same packet goes from an addressed command to unaddressed ones, so a tag marker 18
        // left over from the first would show. The mode byte changes with it, from 80 to 20 or
        // from 90 to 30.
        for (const ByteString& other : otherUids) {
            SCOPED_TRACE(other.size());
            c.build(p, other);
            EXPECT_EQ(ToHex(p.m_body), ToHex(Hex(c.unaddressed)));
            EXPECT_EQ(p.m_addressMode, ByteString{p.m_body[1]});
            EXPECT_TRUE(p.m_addressTag.empty());
            EXPECT_EQ(p.m_subCommand, c.subCommand);
        }
    }
}

// One mask bit stands for each block, so 28 blocks fill the low 28 bits, and the top four bits of
// the first mask byte stay 0.
TEST(RfidCmdPacket, ReadBodyForAll28Blocks) {
    CRfidCmdPacket p;
    p.BuildReadBlocks(0x0FFFFFFF, kUid);
    EXPECT_EQ(ToHex(p.m_body), "31 90 18 0F FF FF FF 08 07 06 05 04 03 02 01");
}

TEST(RfidCmdPacket, LockBodyForPage1) {
    CRfidCmdPacket p;
    p.BuildLockBlocks(1, 0x0ABC, kUid);
    EXPECT_EQ(ToHex(p.m_body), "39 80 18 01 0A BC 08 07 06 05 04 03 02 01");
}

// The largest write used here, 28 blocks of 4 bytes. The body is 3 + 4 + 8 + 112 = 127 bytes, so
// LEN is 0x80, the first value with the top bit set, and must not be treated as negative. The
// frame adds three bytes and the prefix five: 130, then 135.
TEST(RfidCmdPacket, WriteBodyOf112Bytes) {
    CRfidCmdPacket p;
    const ByteString frame = p.BuildWriteBlocks(0x0FFFFFFF, ByteString(112, 0x5A), kUid);
    EXPECT_EQ(p.m_body.size(), 127u);
    EXPECT_EQ(p.m_frameLength, 0x80);
    EXPECT_EQ(frame.size(), 130u);
    EXPECT_EQ(frame[0], 0x02);
    EXPECT_EQ(frame[1], 0x80);
    p.BuildCommandPrefix(1);
    EXPECT_EQ(p.m_frame.size(), 135u);
    EXPECT_EQ(ToHex(ByteString(p.m_frame.begin(), p.m_frame.begin() + 7)), "1B 69 61 42 00 02 80");
}

// A UID of eight zero bytes has the right length, so the command is still built as an addressed
// one with mode 80 and marker 18. The builder looks at the length and not at the contents.
TEST(RfidCmdPacket, PrinterModeOptionCommandsAddressedWithZeroUid) {
    CRfidCmdPacket p;
    p.BuildWriteTagFlag(1, ByteString(8, 0));
    p.BuildCommandPrefix(8);
    EXPECT_EQ(ToHex(p.m_frame),
              ToHex(Concat(Prefix('I'),
                           CRfidCmdPacket().WrapModuleFrame(Hex("43 80 18 00 00 00 00 00 00 00 00 01 01")))));
}

TEST(RfidCmdPacket, ReplyStatusTable) {
    struct Row {
        unsigned char status;
        int error;
    };
    const Row rows[] = {{0x00, 0},  {0x70, 1},  {0x71, 2},  {0x72, 3},  {0x79, 4},  {0x7A, 5},  {0x11, 11},
                        {0x12, 12}, {0x13, 13}, {0x14, 14}, {0x18, 15}, {0x61, 21}, {0x62, 22}, {0x63, 23}};
    // Goes through the 256 possible status bytes, so codes between the listed ones are covered as
    // well. A status without a row must give 99, which keeps an unknown failure apart from
    // success, 0.
    for (int s = 0; s < 256; ++s) {
        int expected = 99;
        for (const Row& r : rows)
            if (r.status == s) expected = r.error;
        CRfidCmdPacket p;
        p.SetModuleError(static_cast<unsigned char>(s));
        EXPECT_EQ(p.m_moduleError, expected) << "status " << s;
    }
}

// --- CheckReply ------------------------------------------------------------

// A module reply to prefix letter `letter`: prefix, start byte, LEN, status,
// data, check byte.
ByteString ModuleReply(char letter, unsigned char status, const ByteString& data) {
    ByteString r = Prefix(letter);
    r.push_back(0x02);
    // In a reply LEN counts the status, the data and the check byte, one more than in a command,
    // which has no status. Data of up to 253 bytes fits before the 8-bit value wraps.
    r.push_back(static_cast<unsigned char>(data.size() + 2));
    r.push_back(status);
    r.insert(r.end(), data.begin(), data.end());
    r.push_back(0x00);  // check byte, not examined
    return r;
}

TEST(CheckReply, ModuleReplyBasics) {
    CRfidCmdPacket p;
    // A reply is judged against the last command: the builder sets the command letter,
    // BuildCommandPrefix the prefix that the reply must repeat. Both calls are therefore needed
    // before CheckReply can succeed.
    p.BuildWriteBlocks(1, Hex("00 00 00 00"), kUid);
    p.BuildCommandPrefix(0);
    // 8 bytes fail; 9 bytes with status 0 and LEN 2 succeed, empty data.
    EXPECT_FALSE(p.CheckReply(Hex("1B 69 61 41 00 02 02 00")));
    // Puts in a stale byte, so the empty m_replyData expected next shows that the check cleared
    // it.
    p.m_replyData = Hex("99");
    EXPECT_TRUE(p.CheckReply(Hex("1B 69 61 41 00 02 02 00 00")));
    EXPECT_TRUE(p.m_replyData.empty());
    EXPECT_EQ(p.m_moduleError, 0);
    // LEN below 2: no data either.
    EXPECT_TRUE(p.CheckReply(Hex("1B 69 61 41 00 02 00 00 00")));
    EXPECT_TRUE(p.CheckReply(Hex("1B 69 61 41 00 02 01 00 00")));
    EXPECT_TRUE(p.m_replyData.empty());
    // An error status.
    EXPECT_FALSE(p.CheckReply(ModuleReply('A', 0x72, {})));
    EXPECT_EQ(p.m_moduleError, 3);
    EXPECT_EQ(p.m_replyStatus, 0x72);
    EXPECT_FALSE(p.CheckReply(ModuleReply('A', 0x63, {})));
    EXPECT_EQ(p.m_moduleError, 23);
    EXPECT_FALSE(p.CheckReply(ModuleReply('A', 0x01, {})));
    // Status 01 has no entry in the status table and so becomes the general error 99.
    EXPECT_EQ(p.m_moduleError, 99);
    // Every check resets the module error and status first.
    EXPECT_FALSE(p.CheckReply(Hex("1B 69 61")));
    EXPECT_EQ(p.m_moduleError, 0);
    EXPECT_EQ(p.m_replyStatus, 0);
}

TEST(CheckReply, WrongEchoFailsWithoutModuleError) {
    CRfidCmdPacket p;
    p.BuildInventory();
    p.BuildCommandPrefix(0);
    // The reply carries the error status 72 on purpose. If the status were looked at before the
    // echoed prefix, m_moduleError would become 3; it has to stay 0, because the reply does not
    // belong to this command.
    ByteString fifth = ModuleReply('A', 0x72, {});
    fifth[4] = 0x01;
    EXPECT_FALSE(p.CheckReply(fifth));
    EXPECT_EQ(p.m_moduleError, 0);
    EXPECT_FALSE(p.CheckReply(ModuleReply('B', 0x72, {})));
    EXPECT_EQ(p.m_moduleError, 0);
    // Here the status is 0, so the wrong first byte is the one thing that can make the check fail.
    ByteString first = ModuleReply('A', 0x00, {});
    first[0] = 0x1C;
    EXPECT_FALSE(p.CheckReply(first));
    // Nothing built yet: no prefix to compare with.
    CRfidCmdPacket fresh;
    EXPECT_FALSE(fresh.CheckReply(ModuleReply('A', 0x00, {})));
}

TEST(CheckReply, PrefixLettersOutsideAToLFail) {
    // The neighbours of the valid range, '@' just before A and 'M' just after L, plus a lower-case
    // letter. The stored prefix is changed to match, so the echo is right and the letter itself
    // must cause the refusal.
    for (char letter : {'M', 'Z', '@', 'a'}) {
        CRfidCmdPacket p;
        p.BuildInventory();
        p.BuildCommandPrefix(0);
        p.m_prefix[3] = static_cast<unsigned char>(letter);  // as if sent so
        EXPECT_FALSE(p.CheckReply(ModuleReply(letter, 0x00, ByteString(16, 1))));
        EXPECT_EQ(p.m_moduleError, 0);
    }
}

TEST(CheckReply, ReadReply) {
    CRfidCmdPacket p;
    // The command letter 31 of a read makes CheckReply copy the data to m_readData as well as to
    // m_replyData. Two mask bits ask for two blocks, hence eight bytes.
    p.BuildReadBlocks(0x3, kUid);
    p.BuildCommandPrefix(0);
    const ByteString data = Hex("11 22 33 44 55 66 77 88");
    EXPECT_TRUE(p.CheckReply(ModuleReply('A', 0x00, data)));
    EXPECT_EQ(p.m_replyData, data);
    EXPECT_EQ(p.m_readData, data);
    // A failed read leaves the earlier data.
    EXPECT_FALSE(p.CheckReply(ModuleReply('A', 0x71, Hex("01 02"))));
    EXPECT_EQ(p.m_moduleError, 2);
    EXPECT_EQ(p.m_readData, data);
}

TEST(CheckReply, ReplyCutShortOfItsLenIsRejected) {
    CRfidCmdPacket p;
    p.BuildReadBlocks(0xF, kUid);
    p.BuildCommandPrefix(0);
    // The whole reply has 17 bytes: 7 up to and including LEN, then the 10 that LEN counts. Cut to
    // 12 it still holds four data bytes; cut to 16 it lacks just the check byte. Neither may be
    // accepted, though both are long enough to have a status of 0.
    const ByteString whole = ModuleReply('A', 0x00, Hex("11 22 33 44 55 66 77 88"));
    ASSERT_TRUE(p.CheckReply(whole));
    // LEN says 10: a reply that ends before its check byte lost data on the
    // way, and the data already read stays as it was.
    for (std::size_t size : {12u, 16u}) {
        ByteString reply(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        // Asks for a buffer without spare room, so that a read beyond the shortened reply is more
        // likely to be caught by a memory checker.
        reply.shrink_to_fit();
        EXPECT_FALSE(p.CheckReply(reply)) << size;
        EXPECT_EQ(p.m_moduleError, 0);
        EXPECT_EQ(ToHex(p.m_readData), "11 22 33 44 55 66 77 88");
    }
}

TEST(CheckReply, InventoryReplies) {
    CRfidCmdPacket p;
    p.BuildInventory();
    p.BuildCommandPrefix(0);
    // 16 data bytes: 2 UIDs, each reversed.
    const ByteString data = Hex("08 07 06 05 04 03 02 01 F0 E0 D0 C0 B0 A0 90 80");
    ASSERT_TRUE(p.CheckReply(ModuleReply('A', 0x00, data)));
    EXPECT_EQ(p.m_uidCount, 2);
    EXPECT_EQ(ToHex(p.m_uids[0]), "01 02 03 04 05 06 07 08");
    EXPECT_EQ(ToHex(p.m_uids[1]), "80 90 A0 B0 C0 D0 E0 F0");
    for (int i = 2; i < 8; ++i) EXPECT_TRUE(p.m_uids[i].empty());
    std::array<ByteString, CRfidCmdPacket::kMaxUids> uids;
    int count = -1;
    // GetUidList hands out the stored UIDs with their count. The array is compared in full, so the
    // unused entries must be empty in both.
    EXPECT_TRUE(p.GetUidList(uids, count));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(uids, p.m_uids);
    // 20 data bytes also give 2.
    ASSERT_TRUE(p.CheckReply(ModuleReply('A', 0x00, Concat(data, Hex("01 02 03 04")))));
    EXPECT_EQ(p.m_uidCount, 2);
    // A later reply with fewer UIDs empties the rest.
    ASSERT_TRUE(p.CheckReply(ModuleReply('A', 0x00, Hex("AA BB CC DD EE FF 00 11"))));
    EXPECT_EQ(p.m_uidCount, 1);
    EXPECT_EQ(ToHex(p.m_uids[0]), "11 00 FF EE DD CC BB AA");
    EXPECT_TRUE(p.m_uids[1].empty());
    // No data: no UIDs.
    ASSERT_TRUE(p.CheckReply(ModuleReply('A', 0x00, {})));
    EXPECT_EQ(p.m_uidCount, 0);
    EXPECT_TRUE(p.m_uids[0].empty());
}

TEST(CheckReply, InventoryOfMoreThanEightUidsKeepsTheFirstEight) {
    // 31 is the most that one reply can describe: 31 * 8 + 2 = 250 fits into LEN, while 32 UIDs
    // would need 258. The packet has room for eight, so the others must be dropped without failing
    // the check or writing past the array.
    for (int uidsSent : {8, 9, 15, 31}) {
        SCOPED_TRACE(uidsSent);
        CRfidCmdPacket p;
        p.BuildInventory();
        p.BuildCommandPrefix(0);
        ByteString data;
        for (int i = 0; i < uidsSent; ++i)
            for (int b = 0; b < 8; ++b) data.push_back(static_cast<unsigned char>(i * 16 + b));
        ASSERT_TRUE(p.CheckReply(ModuleReply('A', 0x00, data)));
        EXPECT_EQ(p.m_uidCount, 8);
        for (int i = 0; i < 8; ++i) {
            ASSERT_EQ(p.m_uids[i].size(), 8u);
            // The bytes were sent as i * 16 + 0 up to i * 16 + 7, so after the reversal the
            // highest comes first. For the third UID that is 39, and its last byte is 32.
            EXPECT_EQ(p.m_uids[i][0], i * 16 + 7);
            EXPECT_EQ(p.m_uids[i][7], i * 16);
        }
    }
}

TEST(CheckReply, LockReply) {
    CRfidCmdPacket p;
    p.BuildLockBlocks(0, 0, kUid);
    p.BuildCommandPrefix(0);
    ASSERT_TRUE(p.CheckReply(ModuleReply('A', 0x00, Hex("00 12 34"))));
    // The lock word is made of the second and third data bytes, high byte first. The first data
    // byte is not part of it, and a fourth, as in the next reply, is ignored.
    EXPECT_EQ(p.m_lockWord, 0x1234);
    ASSERT_TRUE(p.CheckReply(ModuleReply('A', 0x00, Hex("FF AB CD EF"))));
    EXPECT_EQ(p.m_lockWord, 0xABCD);
    // Too short to hold the lock word: cannot be interpreted, no module error,
    // the earlier lock word stays.
    EXPECT_FALSE(p.CheckReply(ModuleReply('A', 0x00, Hex("00 12"))));
    EXPECT_EQ(p.m_moduleError, 0);
    EXPECT_EQ(p.m_lockWord, 0xABCD);
    // Kind K (printer mode lock during Print) is status-only.
    p.BuildLockBlocks(1, 0, ByteString(8, 0));
    // Type 10 gives the letter K. The command is again a lock, so it is the prefix letter that
    // keeps the data from being decoded, and the earlier lock word must survive.
    p.BuildCommandPrefix(10);
    EXPECT_TRUE(p.CheckReply(ModuleReply('K', 0x00, Hex("00 55 66"))));
    EXPECT_EQ(p.m_lockWord, 0xABCD);
}

TEST(CheckReply, SystemInfoReply) {
    CRfidCmdPacket p;
    p.BuildSystemInfoQuery(kUid);
    p.BuildCommandPrefix(0);
    // flags, UID (8), DSFID, AFI
    ASSERT_TRUE(p.CheckReply(ModuleReply('A', 0x00, Hex("0F 08 07 06 05 04 03 02 01 D5 A7 00 00"))));
    // DSFID and AFI follow the flags byte and the eight UID bytes, at data positions 9 and 10.
    // They are taken when both low flag bits are set, as in 0F and 03.
    EXPECT_EQ(p.m_dsfid, 0xD5);
    EXPECT_EQ(p.m_afi, 0xA7);
    ASSERT_TRUE(p.CheckReply(ModuleReply('A', 0x00, Hex("01 08 07 06 05 04 03 02 01 D5 A7"))));
    // With flags 01 the two bytes are present but not taken, and the values of the reply before
    // must be reset to 0 instead of being left in place.
    EXPECT_EQ(p.m_dsfid, 0);
    EXPECT_EQ(p.m_afi, 0);
    ASSERT_TRUE(p.CheckReply(ModuleReply('A', 0x00, Hex("03 08 07 06 05 04 03 02 01 11 22"))));
    EXPECT_EQ(p.m_dsfid, 0x11);
    EXPECT_EQ(p.m_afi, 0x22);
    ASSERT_TRUE(p.CheckReply(ModuleReply('A', 0x00, Hex("02"))));
    EXPECT_EQ(p.m_dsfid, 0);
    EXPECT_EQ(p.m_afi, 0);
    // Flags announcing DSFID and AFI that the reply does not hold, or no
    // flags byte at all: cannot be interpreted.
    EXPECT_FALSE(p.CheckReply(ModuleReply('A', 0x00, Hex("03 08 07 06 05 04 03 02 01 11"))));
    EXPECT_EQ(p.m_moduleError, 0);
    EXPECT_FALSE(p.CheckReply(ModuleReply('A', 0x00, {})));
    EXPECT_EQ(p.m_moduleError, 0);
}

TEST(CheckReply, FlagQueryReply) {
    CRfidCmdPacket p;
    p.BuildTagFlagQuery(kUid);
    p.BuildCommandPrefix(0);
    ASSERT_TRUE(p.CheckReply(ModuleReply('A', 0x00, {})));  // LEN 2
    // The flag follows from the length of the reply and not from a data value: no data byte means
    // 1, one data byte means 0. A LEN of 1 also counts as no data.
    EXPECT_EQ(p.m_tagFlag, 1);
    ASSERT_TRUE(p.CheckReply(ModuleReply('A', 0x00, Hex("00"))));  // LEN 3
    EXPECT_EQ(p.m_tagFlag, 0);
    ASSERT_TRUE(p.CheckReply(Hex("1B 69 61 41 00 02 01 00 00")));  // LEN 1
    EXPECT_EQ(p.m_tagFlag, 1);
}

TEST(CheckReply, StatusOnlyLetters) {
    // The types except 0 and 2, which have decoding of their own: A goes by the command letter, C
    // returns a whole tag. For the rest CheckReply looks at the prefix and the status and leaves
    // the data fields empty, even when the reply has data.
    for (int type : {1, 3, 4, 5, 6, 7, 8, 9, 10, 11}) {
        SCOPED_TRACE(type);
        const char letter = static_cast<char>('A' + type);
        CRfidCmdPacket p;
        p.BuildReadBlocks(0xF, kUid);  // a letter with data: nothing is decoded
        p.BuildCommandPrefix(type);
        EXPECT_TRUE(p.CheckReply(ModuleReply(letter, 0x00, Hex("01 02 03 04"))));
        EXPECT_TRUE(p.m_readData.empty());
        EXPECT_TRUE(p.m_replyData.empty());
        EXPECT_FALSE(p.CheckReply(ModuleReply(letter, 0x7A, {})));
        EXPECT_EQ(p.m_moduleError, 5);
        EXPECT_EQ(p.m_replyStatus, 0x7A);
        EXPECT_FALSE(p.CheckReply(ModuleReply(letter, 0x05, {})));
        EXPECT_EQ(p.m_moduleError, 99);
        // Status byte only: exactly 8 bytes succeed, 7 fail.
        EXPECT_TRUE(p.CheckReply(Concat(Prefix(letter), Hex("02 02 00"))));
        EXPECT_FALSE(p.CheckReply(Concat(Prefix(letter), Hex("02 02"))));
        EXPECT_EQ(p.m_moduleError, 0);
    }
}

ByteString WholeTagReply(unsigned char status, std::size_t size = 130) {
    // This reply has no start byte and no LEN; the status comes straight after the prefix, at
    // index 5. The UID follows at 6, the three flag bytes at 14 and the 112 data bytes at 17.
    ByteString r = Concat(Prefix('C'), {status});
    for (int i = 0; i < 8; ++i) r.push_back(static_cast<unsigned char>(0x80 + i));  // UID, last byte first
    r.push_back(0x01);                                                              // flag
    r.push_back(0xAF);                                                              // AFI
    r.push_back(0xD5);                                                              // DSFID
    for (int i = 0; i < 112; ++i) r.push_back(static_cast<unsigned char>(i));
    r.push_back(0xEE);  // not used
    // Cuts or extends the full 130 bytes with zeros to the size asked for. A size of 6 leaves the
    // prefix and the status alone.
    r.resize(size, 0);
    return r;
}

TEST(CheckReply, WholeTagReply) {
    CRfidCmdPacket p;
    // No builder is called, so m_frame is empty and the five prefix bytes are the whole command.
    p.ResetCommand();
    EXPECT_EQ(ToHex(p.BuildCommandPrefix(2)), "1B 69 61 43 00");
    EXPECT_EQ(ToHex(p.m_frame), "1B 69 61 43 00");
    ASSERT_TRUE(p.CheckReply(WholeTagReply(0x00)));
    EXPECT_EQ(ToHex(p.m_replyUid), "87 86 85 84 83 82 81 80");
    EXPECT_EQ(ToHex(p.m_replyFlags), "01 AF D5");
    EXPECT_EQ(p.m_readData.size(), 112u);
    EXPECT_EQ(p.m_readData[0], 0);
    EXPECT_EQ(p.m_readData[111], 111);
    EXPECT_EQ(p.m_tagFlag, 1);
    EXPECT_EQ(p.m_afi, 0xAF);
    EXPECT_EQ(p.m_dsfid, 0xD5);
    ByteString uid, data;
    unsigned char flag = 0, afi = 0, dsfid = 0;
    // GetTagImage copies the decoded parts out through its arguments. The locals start as 0 or
    // empty, so values left unset would not match.
    EXPECT_TRUE(p.GetTagImage(uid, flag, afi, dsfid, data));
    EXPECT_EQ(uid, p.m_replyUid);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(afi, 0xAF);
    EXPECT_EQ(dsfid, 0xD5);
    EXPECT_EQ(data, p.m_readData);
    // Flag byte 0 -> 0; any non-zero -> 1.
    ByteString r = WholeTagReply(0x00);
    // Index 14 is the flag byte: 5 prefix bytes, 1 status byte and 8 UID bytes come before it.
    r[14] = 0x00;
    ASSERT_TRUE(p.CheckReply(r));
    EXPECT_EQ(p.m_tagFlag, 0);
    r[14] = 0x80;
    ASSERT_TRUE(p.CheckReply(r));
    EXPECT_EQ(p.m_tagFlag, 1);
    // 129 bytes are enough; 128 fail with module error 0.
    EXPECT_TRUE(p.CheckReply(WholeTagReply(0x00, 129)));
    EXPECT_FALSE(p.CheckReply(WholeTagReply(0x00, 128)));
    EXPECT_EQ(p.m_moduleError, 0);
    // Status 0x71: module error 2 whatever the length.
    for (std::size_t size : {6u, 7u, 128u, 129u, 130u, 200u}) {
        EXPECT_FALSE(p.CheckReply(WholeTagReply(0x71, size)));
        EXPECT_EQ(p.m_moduleError, 2);
    }
}

}  // namespace
