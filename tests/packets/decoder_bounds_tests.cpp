// Every decoder fed replies of every length from 0 to its full size, each in
// a heap buffer of exactly that size: under the sanitizer build a read past
// the reply's end is a heap-buffer-overflow.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "packets/lx_cmd_packet.h"
#include "packets/rfid_cmd_packet.h"
#include "test_bytes.h"

namespace {

// The first n bytes of full, in an allocation of exactly n bytes.
ByteString Exact(const ByteString& full, std::size_t n) {
    ByteString r(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    r.shrink_to_fit();
    EXPECT_EQ(r.capacity(), r.size());
    return r;
}

ByteString Counting(std::size_t n, unsigned char from = 1) {
    ByteString d(n);
    for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<unsigned char>(from + i);
    return d;
}

TEST(DecoderBounds, DecodeStatusEveryLength) {
    const ByteString full = [] {
        ByteString r = Counting(32, 0x40);
        r[18] = 2;
        r[8] = 0x03;
        r[9] = 0x80;
        return r;
    }();
    for (std::size_t n = 0; n <= full.size(); ++n) {
        SCOPED_TRACE(n);
        CLxCmdPacket p;
        const ByteString reply = Exact(full, n);
        const bool ok = p.DecodeStatus(reply);
        EXPECT_EQ(ok, n == 32);
        if (!ok) {
            EXPECT_EQ(p.m_statusType, 0);
            EXPECT_EQ(p.m_rfidErrorNumber, 0);
            EXPECT_EQ(p.m_statusIndex, 0);
        } else {
            EXPECT_EQ(p.m_statusIndex, 15);
            EXPECT_EQ(p.m_rfidErrorNumber, full[23]);
        }
    }
}

struct ModuleCase {
    const char* name;
    std::function<void(CRfidCmdPacket&)> build;  // body builder
    int frameType;
    ByteString full;  // the whole reply
    bool fullOk;      // CheckReply on the whole reply
};

const ByteString kUid = Hex("01 02 03 04 05 06 07 08");

std::vector<ModuleCase> ModuleCases() {
    std::vector<ModuleCase> cases;
    cases.push_back({"read 28 blocks", [](CRfidCmdPacket& p) { p.BuildReadBlocks(0x0FFFFFFF, kUid); }, 0,
                     ModuleReply('A', 0x00, Counting(112)), true});
    cases.push_back({"inventory 8 UIDs", [](CRfidCmdPacket& p) { p.BuildInventory(); }, 0,
                     ModuleReply('A', 0x00, Counting(64)), true});
    cases.push_back({"inventory 10 UIDs and a rest", [](CRfidCmdPacket& p) { p.BuildInventory(); }, 0,
                     ModuleReply('A', 0x00, Counting(85)), true});
    cases.push_back({"lock", [](CRfidCmdPacket& p) { p.BuildLockBlocks(1, 0x0FFF, kUid); }, 0,
                     ModuleReply('A', 0x00, Hex("00 12 34")), true});
    cases.push_back({"system info", [](CRfidCmdPacket& p) { p.BuildSystemInfoQuery(kUid); }, 0,
                     ModuleReply('A', 0x00, Hex("0F 08 07 06 05 04 03 02 01 D5 A7 01 02 03")), true});
    cases.push_back({"system info without DSFID and AFI",
                     [](CRfidCmdPacket& p) { p.BuildSystemInfoQuery(kUid); }, 0,
                     ModuleReply('A', 0x00, Hex("00 08 07 06 05 04 03 02 01")), true});
    cases.push_back({"flag query", [](CRfidCmdPacket& p) { p.BuildTagFlagQuery(kUid); }, 0,
                     ModuleReply('A', 0x00, Hex("01")), true});
    cases.push_back({"write", [](CRfidCmdPacket& p) { p.BuildWriteBlocks(1, Counting(4), kUid); }, 0,
                     ModuleReply('A', 0x00, {}), true});
    cases.push_back({"write flag", [](CRfidCmdPacket& p) { p.BuildWriteTagFlag(1, kUid); }, 0,
                     ModuleReply('A', 0x00, {}), true});
    cases.push_back({"error status", [](CRfidCmdPacket& p) { p.BuildReadBlocks(1, kUid); }, 0,
                     ModuleReply('A', 0x72, Counting(4)), false});
    // LEN larger than the reply: the reply was cut short and is rejected,
    // and so is a lock or system information reply too short for its fields.
    {
        ByteString lying = ModuleReply('A', 0x00, Counting(20));
        lying[6] = 0xFF;
        cases.push_back(
            {"read, LEN 0xFF", [](CRfidCmdPacket& p) { p.BuildReadBlocks(0x1F, kUid); }, 0, lying, false});
        cases.push_back(
            {"inventory, LEN 0xFF", [](CRfidCmdPacket& p) { p.BuildInventory(); }, 0, lying, false});
        ByteString lockShort = ModuleReply('A', 0x00, Hex("00"));
        lockShort[6] = 0x40;
        cases.push_back({"lock, LEN 0x40", [](CRfidCmdPacket& p) { p.BuildLockBlocks(0, 1, kUid); }, 0,
                         lockShort, false});
        ByteString infoShort = ModuleReply('A', 0x00, Hex("03 08 07"));
        infoShort[6] = 0x30;
        cases.push_back({"system info, LEN 0x30", [](CRfidCmdPacket& p) { p.BuildSystemInfoQuery(kUid); }, 0,
                         infoShort, false});
    }
    // Status-only letters.
    for (int type : {1, 3, 4, 5, 6, 7, 8, 9, 10, 11}) {
        const char letter = static_cast<char>('A' + type);
        cases.push_back({"status only",
                         [](CRfidCmdPacket& p) { p.BuildLockBlocks(1, 0x0001, ByteString(8, 0)); }, type,
                         ModuleReply(letter, 0x00, Hex("00 12 34")), true});
    }
    return cases;
}

TEST(DecoderBounds, CheckReplyModuleAndStatusRepliesEveryLength) {
    for (const ModuleCase& c : ModuleCases()) {
        const char letter = static_cast<char>('A' + c.frameType);
        SCOPED_TRACE(testing::Message() << c.name << " letter " << letter);
        for (std::size_t n = 0; n <= c.full.size(); ++n) {
            SCOPED_TRACE(n);
            CRfidCmdPacket p;
            c.build(p);
            p.BuildCommandPrefix(c.frameType);
            const ByteString reply = Exact(c.full, n);
            const bool ok = p.CheckReply(reply);
            const std::size_t minimum = letter == 'A' ? 9 : 8;
            if (n < minimum) {
                EXPECT_FALSE(ok);
                EXPECT_EQ(p.m_moduleError, 0);
            }
            if (n == c.full.size()) {
                EXPECT_EQ(ok, c.fullOk);
            }
            EXPECT_LE(p.m_uidCount, 8);
            EXPECT_LE(p.m_replyData.size(), n);
        }
    }
}

TEST(DecoderBounds, CheckReplyWholeTagEveryLength) {
    for (unsigned char status : {0x00, 0x71}) {
        SCOPED_TRACE(int(status));
        ByteString full = Concat(Prefix('C'), {status});
        full = Concat(full, Counting(124));
        ASSERT_EQ(full.size(), 130u);
        for (std::size_t n = 0; n <= full.size(); ++n) {
            SCOPED_TRACE(n);
            CRfidCmdPacket p;
            p.ResetCommand();
            p.BuildCommandPrefix(2);
            const ByteString reply = Exact(full, n);
            const bool ok = p.CheckReply(reply);
            EXPECT_EQ(ok, status == 0x00 && n >= 129);
            EXPECT_EQ(p.m_moduleError, status == 0x71 && n >= 6 ? 2 : 0);
            if (ok) {
                EXPECT_EQ(p.m_readData.size(), 112u);
                EXPECT_EQ(p.m_replyUid.size(), 8u);
            } else {
                EXPECT_TRUE(p.m_readData.empty());
            }
        }
    }
}

// Random replies that echo the prefix, of random lengths, for every command
// and letter: no read outside them (checked by the sanitizer build), and the
// UID table never grows past 8.
TEST(DecoderBounds, CheckReplyRandomReplies) {
    std::mt19937 rng(7);
    const std::function<void(CRfidCmdPacket&)> builders[] = {
        [](CRfidCmdPacket& p) { p.BuildReadBlocks(0xFF, kUid); },
        [](CRfidCmdPacket& p) { p.BuildInventory(); },
        [](CRfidCmdPacket& p) { p.BuildLockBlocks(0, 0xFF, kUid); },
        [](CRfidCmdPacket& p) { p.BuildSystemInfoQuery(kUid); },
        [](CRfidCmdPacket& p) { p.BuildTagFlagQuery(kUid); },
        [](CRfidCmdPacket& p) { p.BuildWriteTagByteB(3, kUid); },
        [](CRfidCmdPacket& p) { p.ResetCommand(); },
    };
    for (int round = 0; round < 4000; ++round) {
        CRfidCmdPacket p;
        builders[rng() % (sizeof builders / sizeof builders[0])](p);
        const int type = static_cast<int>(rng() % 13);
        p.BuildCommandPrefix(type);
        const std::size_t n = rng() % 300;
        ByteString reply(n);
        for (auto& b : reply) b = static_cast<unsigned char>(rng());
        for (std::size_t i = 0; i < std::min<std::size_t>(n, 5); ++i) reply[i] = p.m_prefix[i];
        if (n > 7 && rng() % 2 == 0) reply[7] = 0x00;  // success status
        if (n > 5 && rng() % 4 == 0) reply[5] = 0x00;  // whole-tag success
        reply.shrink_to_fit();
        p.CheckReply(reply);
        ASSERT_LE(p.m_uidCount, 8);
        ASSERT_LE(p.m_replyData.size(), n);
        ASSERT_LE(p.m_readData.size(), n);
    }
}

}  // namespace
