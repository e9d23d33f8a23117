// The RFID module's replies: a command built by one of the tag command
// builders (or the whole-tag read, or the option command) with fuzzed
// arguments and frame type, then one or more replies of any length through
// CheckReply. A reply may take the command's prefix and a length byte that
// fits it, so that the fuzzer reaches the decoding of every command letter.
// Besides memory errors it checks what a check may leave in the members.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "packets/rfid_cmd_packet.h"

namespace {

constexpr std::size_t kPrefixSize = 5;
constexpr std::size_t kHeaderSize = 7;
constexpr std::size_t kUidSize = 8;
constexpr std::size_t kWholeTagSize = 129;
constexpr std::size_t kTagBytes = 112;
constexpr int kWholeTagFrameType = 2;
constexpr int kOptionFrameType = 3;

enum Command {
    kWriteTagFlag,
    kLockTagFlag,
    kWriteTagByteA,
    kLockTagByteA,
    kWriteTagByteB,
    kLockTagByteB,
    kTagFlagQuery,
    kSystemInfoQuery,
    kLockBlocks,
    kWriteBlocks,
    kReadBlocks,
    kInventory,
    kWholeTagRead,
    kOption,
    kCommandCount
};

bool IsModuleError(int n) {
    return (n >= 0 && n <= 5) || (n >= 11 && n <= 15) || (n >= 21 && n <= 23) || n == 99;
}

ByteString TakeUid(FuzzInput& in) {
    // Mostly the 8 bytes of the addressed form; any other length too.
    const std::size_t length =
        in.ConsumeBool() ? kUidSize : in.ConsumeIntegralInRange<std::size_t>(0, kUidSize + 1);
    return in.ConsumeBytes<unsigned char>(length);
}

// Builds the command as the devices do: a body builder, then the prefix.
void BuildCommand(CRfidCmdPacket& p, FuzzInput& in) {
    const auto command = static_cast<Command>(in.ConsumeIntegralInRange<int>(0, kCommandCount - 1));
    const int frameType = in.ConsumeIntegralInRange<int>(-1, 12);
    const ByteString uid = TakeUid(in);
    switch (command) {
    case kWriteTagFlag:
        p.BuildWriteTagFlag(in.ConsumeIntegral<int>(), uid);
        break;
    case kLockTagFlag:
        p.BuildLockTagFlag(uid);
        break;
    case kWriteTagByteA:
        p.BuildWriteTagByteA(in.ConsumeIntegral<int>(), uid);
        break;
    case kLockTagByteA:
        p.BuildLockTagByteA(uid);
        break;
    case kWriteTagByteB:
        p.BuildWriteTagByteB(in.ConsumeIntegral<int>(), uid);
        break;
    case kLockTagByteB:
        p.BuildLockTagByteB(uid);
        break;
    case kTagFlagQuery:
        p.BuildTagFlagQuery(uid);
        break;
    case kSystemInfoQuery:
        p.BuildSystemInfoQuery(uid);
        break;
    case kLockBlocks: {
        const int page = in.ConsumeIntegral<int>();
        p.BuildLockBlocks(page, in.ConsumeIntegral<std::uint16_t>(), uid);
        break;
    }
    case kWriteBlocks: {
        const auto mask = in.ConsumeIntegral<std::uint32_t>();
        const ByteString data =
            in.ConsumeBytes<unsigned char>(in.ConsumeIntegralInRange<std::size_t>(0, kTagBytes + 8));
        p.BuildWriteBlocks(mask, data, uid);
        break;
    }
    case kReadBlocks:
        p.BuildReadBlocks(in.ConsumeIntegral<std::uint32_t>(), uid);
        break;
    case kInventory:
        p.BuildInventory();
        break;
    case kWholeTagRead:
        p.ResetCommand();
        p.BuildCommandPrefix(kWholeTagFrameType);
        return;
    case kOption:
        p.BuildCommandPrefix(kOptionFrameType);
        return;
    case kCommandCount:
        break;
    }
    const ByteString frame = p.m_frame;
    const ByteString prefix = p.BuildCommandPrefix(frameType);
    FUZZ_CHECK(prefix.size() == kPrefixSize && p.m_prefix == prefix);
    FUZZ_CHECK(p.m_frame.size() == prefix.size() + frame.size());
    FUZZ_CHECK(std::equal(frame.begin(), frame.end(), p.m_frame.begin() + kPrefixSize));
}

// A reply: fuzzed bytes, optionally starting with the command's prefix and
// carrying a length byte that matches its size.
ByteString TakeReply(const CRfidCmdPacket& p, FuzzInput& in) {
    const bool echo = in.ConsumeBool();
    const bool fitLength = in.ConsumeBool();
    const std::size_t length = in.ConsumeIntegralInRange<std::size_t>(0, 300);
    ByteString reply = in.ConsumeBytes<unsigned char>(length);
    if (echo) {
        std::copy_n(p.m_prefix.begin(), std::min(reply.size(), p.m_prefix.size()), reply.begin());
    }
    if (fitLength && reply.size() >= kHeaderSize) {
        reply[kHeaderSize - 1] = static_cast<unsigned char>(reply.size() - kHeaderSize);
    }
    reply.shrink_to_fit();  // exactly its size: a read past it is caught
    return reply;
}

// What the members must hold after any check, successful or not.
void CheckMembers(const CRfidCmdPacket& p, const ByteString& reply, bool ok) {
    FUZZ_CHECK(IsModuleError(p.m_moduleError));
    FUZZ_CHECK(p.m_uidCount <= CRfidCmdPacket::kMaxUids);
    for (std::size_t i = 0; i < p.m_uids.size(); ++i) {
        FUZZ_CHECK(p.m_uids[i].size() == (i < p.m_uidCount ? kUidSize : 0));
    }
    if (!ok) return;
    FUZZ_CHECK(p.m_moduleError == 0 && p.m_replyStatus == 0);
    FUZZ_CHECK(reply.size() >= 6);
    FUZZ_CHECK(std::equal(p.m_prefix.begin(), p.m_prefix.end(), reply.begin()));
}

// The decoding of a module reply (prefix letter A) against the bytes.
void CheckModuleReply(const CRfidCmdPacket& p, const ByteString& reply) {
    const unsigned len = reply[kHeaderSize - 1];
    const std::size_t end = std::max<std::size_t>(8, std::min<std::size_t>(reply.size(), 6 + len));
    FUZZ_CHECK(p.m_replyData ==
               ByteString(reply.begin() + 8, reply.begin() + static_cast<std::ptrdiff_t>(end)));
    const ByteString& data = p.m_replyData;
    switch (p.m_frame.size() > 7 ? p.m_frame[7] : 0) {
    case 0x31:
        FUZZ_CHECK(p.m_readData == data);
        break;
    case 0x35: {
        const std::size_t count = std::min<std::size_t>(data.size() / kUidSize, CRfidCmdPacket::kMaxUids);
        FUZZ_CHECK(p.m_uidCount == count);
        for (std::size_t i = 0; i < count; ++i) {
            FUZZ_CHECK(std::equal(p.m_uids[i].rbegin(), p.m_uids[i].rend(),
                                  data.begin() + static_cast<std::ptrdiff_t>(i * kUidSize)));
        }
        break;
    }
    case 0x39:
        FUZZ_CHECK(data.size() >= 3 && p.m_lockWord == (data[1] << 8 | data[2]));
        break;
    case 0x3A:
        FUZZ_CHECK(!data.empty());
        if ((data[0] & 3) == 3) FUZZ_CHECK(p.m_dsfid == data[9] && p.m_afi == data[10]);
        else FUZZ_CHECK(p.m_dsfid == 0 && p.m_afi == 0);
        break;
    case 0x42:
        FUZZ_CHECK(p.m_tagFlag == (len < 3 ? 1 : 0));
        break;
    default:
        break;
    }
}

void CheckWholeTag(const CRfidCmdPacket& p, const ByteString& reply) {
    FUZZ_CHECK(reply.size() >= kWholeTagSize);
    FUZZ_CHECK(p.m_readData.size() == kTagBytes);
    FUZZ_CHECK(std::equal(p.m_replyUid.rbegin(), p.m_replyUid.rend(), reply.begin() + 6));
    FUZZ_CHECK(p.m_tagFlag == (reply[14] != 0 ? 1 : 0) && p.m_afi == reply[15] && p.m_dsfid == reply[16]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    CRfidCmdPacket p;
    BuildCommand(p, in);
    // Several replies to the same command: what one check leaves must not
    // trip the next.
    for (int round = 0; round < 3 && in.remaining_bytes() > 0; ++round) {
        const ByteString reply = TakeReply(p, in);
        const bool ok = p.CheckReply(reply);
        CheckMembers(p, reply, ok);
        if (ok && reply[3] == 'A') CheckModuleReply(p, reply);
        if (ok && reply[3] == 'C') CheckWholeTag(p, reply);

        std::array<ByteString, CRfidCmdPacket::kMaxUids> uids;
        int count = -1;
        FUZZ_CHECK(p.GetUidList(uids, count) && count == p.m_uidCount);
        ByteString uid, tagData;
        unsigned char flag = 0, afi = 0, dsfid = 0;
        FUZZ_CHECK(p.GetTagImage(uid, flag, afi, dsfid, tagData));
    }
    return 0;
}
