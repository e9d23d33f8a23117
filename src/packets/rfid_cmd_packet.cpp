// The RFID module's command prefix, frame and replies and its
// twelve tag command bodies.
#include "packets/rfid_cmd_packet.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace {

// Reply status byte -> module error number; any other status gives 99.
struct ModuleErrorRow {
    unsigned char status;
    int moduleError;
};
const ModuleErrorRow kModuleErrors[] = {
    {0x00, 0},  {0x70, 1},  {0x71, 2},  {0x72, 3},  {0x79, 4},  {0x7A, 5},  {0x11, 11},
    {0x12, 12}, {0x13, 13}, {0x14, 14}, {0x18, 15}, {0x61, 21}, {0x62, 22}, {0x63, 23},
};
const int kUnknownModuleError = 99;

constexpr int kFrameTypes = 12;  // frame types 0..11 give 'A'..'L'
constexpr std::size_t kPrefixSize = 5;
constexpr std::size_t kUidSize = 8;
constexpr unsigned char kStartByte = 0x02;
constexpr unsigned char kAddressTag = 0x18;

// Command letters (first body byte).
constexpr unsigned char kCmdRead = 0x31;
constexpr unsigned char kCmdWrite = 0x32;
constexpr unsigned char kCmdInventory = 0x35;
constexpr unsigned char kCmdByteA = 0x36;
constexpr unsigned char kCmdByteB = 0x37;
constexpr unsigned char kCmdLock = 0x39;
constexpr unsigned char kCmdSystemInfo = 0x3A;
constexpr unsigned char kCmdFlagQuery = 0x42;
constexpr unsigned char kCmdFlag = 0x43;

constexpr unsigned char kSubWrite = 1;
constexpr unsigned char kSubLock = 2;

// Addressing bytes: read and write use 0x90 / 0x30, all others
// 0x80 / 0x20.
struct Addressing {
    unsigned char addressed;
    unsigned char unaddressed;
};
constexpr Addressing kAddressBlocks = {0x90, 0x30};
constexpr Addressing kAddressOther = {0x80, 0x20};

// Whole-tag reply (letter C) layout.
constexpr std::size_t kWholeTagStatus = 5;
constexpr std::size_t kWholeTagUid = 6;
constexpr std::size_t kWholeTagFlags = 14;
constexpr std::size_t kWholeTagData = 17;
constexpr std::size_t kWholeTagDataEnd = 129;  // one past byte 128

// Module reply (letter A) and status-only reply layout.
constexpr std::size_t kReplyLen = 6;
constexpr std::size_t kReplyStatus = 7;
constexpr std::size_t kReplyData = 8;
constexpr std::size_t kModuleReplyMin = 9;
constexpr std::size_t kStatusReplyMin = 8;

void AppendReversed(ByteString& out, const ByteString& uid) {
    out.insert(out.end(), uid.rbegin(), uid.rend());
}

}  // namespace

CRfidCmdPacket::CRfidCmdPacket() {
    ResetCommand();
    ResetReply();
}

CRfidCmdPacket::~CRfidCmdPacket() = default;

void CRfidCmdPacket::ResetCommand() {
    m_frame.clear();
    m_prefix.clear();
    m_body.clear();
    m_addressMode.clear();
    m_addressTag.clear();
    m_moduleError = 0;
    m_commandLetter = 0;
    m_frameLength = 0;
    m_subCommand = 0;
}

void CRfidCmdPacket::ResetReply() {
    m_replyUid.clear();
    m_replyFlags.clear();
    m_readData.clear();
    for (ByteString& uid : m_uids) uid.clear();
    m_tagFlag = 0;
    m_afi = 0;
    m_dsfid = 0;
    m_lockWord = 0;
    m_uidCount = 0;
}

ByteString CRfidCmdPacket::WrapModuleFrame(const ByteString& body) {
    ByteString frame;
    WrapModuleFrameInto(body, frame);
    return frame;
}

void CRfidCmdPacket::WrapModuleFrameInto(const ByteString& body, ByteString& frame) {
    m_frameLength = static_cast<unsigned char>((body.size() + 1) & 0xFF);
    frame.clear();
    frame.reserve(body.size() + 3);
    frame.push_back(kStartByte);
    frame.push_back(m_frameLength);
    frame.insert(frame.end(), body.begin(), body.end());
    unsigned char check = 0;
    for (std::size_t i = 1; i < frame.size(); ++i) check ^= frame[i];
    m_checkByte = check;
    frame.push_back(check);
}

const ByteString& CRfidCmdPacket::BuildCommandPrefix(int frameType) {
    const unsigned char letter =
        static_cast<unsigned char>('A' + (frameType >= 0 && frameType < kFrameTypes ? frameType : 0));
    m_prefix = {0x1B, 0x69, 0x61, letter, 0x00};
    // In place: m_frame keeps its capacity from command to command.
    m_frame.insert(m_frame.begin(), m_prefix.begin(), m_prefix.end());
    return m_prefix;
}

void CRfidCmdPacket::SetModuleError(unsigned char status) {
    m_moduleError = kUnknownModuleError;
    for (const ModuleErrorRow& row : kModuleErrors) {
        if (row.status == status) {
            m_moduleError = row.moduleError;
            break;
        }
    }
}

// Every branch reads only bytes the reply holds: each field is checked against
// reply.size() before it is read.
bool CRfidCmdPacket::CheckReply(const ByteString& reply) {
    m_moduleError = 0;
    m_replyStatus = 0;
    if (reply.size() < 6) return false;
    if (m_prefix.size() != kPrefixSize || !std::equal(m_prefix.begin(), m_prefix.end(), reply.begin()))
        return false;

    const unsigned char letter = reply[3];
    if (letter == 'A') {
        // Module reply.
        if (reply.size() < kModuleReplyMin) return false;
        const unsigned char command = m_frame.size() > 7 ? m_frame[7] : 0;
        const unsigned len = reply[kReplyLen];
        m_replyStatus = reply[kReplyStatus];
        SetModuleError(m_replyStatus);
        if (m_replyStatus != 0x00) return false;
        // Reply data: bytes 8 to 5 + LEN, then the check byte. A reply that
        // ends before its check byte was cut short on the way (a channel may
        // deliver fewer bytes than asked, and LEN 0 and 0x80 and above are
        // read open-ended): its data cannot be trusted, and it is rejected
        // with module error 0.
        if (reply.size() < kReplyLen + 1 + static_cast<std::size_t>(len)) return false;
        if (len > 2)
            m_replyData.assign(reply.begin() + kReplyData,
                               reply.begin() + static_cast<std::ptrdiff_t>(kReplyData - 2 + len));
        else m_replyData.clear();
        const ByteString& data = m_replyData;

        switch (command) {
        case kCmdRead:
            m_readData = data;
            break;
        case kCmdInventory: {
            // More than 8 UIDs (more than 64 data bytes): the first 8 are kept
            // and the count is 8.
            const std::size_t count = std::min<std::size_t>(data.size() / kUidSize, kMaxUids);
            for (ByteString& uid : m_uids) uid.clear();
            for (std::size_t i = 0; i < count; ++i) {
                const auto from = data.begin() + static_cast<std::ptrdiff_t>(i * kUidSize);
                m_uids[i].assign(std::make_reverse_iterator(from + kUidSize),
                                 std::make_reverse_iterator(from));
            }
            m_uidCount = static_cast<unsigned char>(count);
            break;
        }
        case kCmdLock:
            // Data byte 0 is not used; bytes 1 and 2 are the lock word. A
            // reply without them cannot be interpreted (module error 0).
            if (data.size() < 3) return false;
            m_lockWord = static_cast<std::uint16_t>(data[1] << 8 | data[2]);
            break;
        case kCmdSystemInfo:
            // Information flags, UID, DSFID, AFI. A reply without the flags
            // byte, or whose flags announce DSFID and AFI that it does not
            // hold, cannot be interpreted (module error 0).
            if (data.empty()) return false;
            if ((data[0] & 3) == 3) {
                if (data.size() < 11) return false;
                m_dsfid = data[9];
                m_afi = data[10];
            } else {
                m_dsfid = 0;
                m_afi = 0;
            }
            break;
        case kCmdFlagQuery:
            m_tagFlag = len < 3 ? 1 : 0;
            break;
        default:
            break;
        }
        return true;
    }
    if (letter == 'C') {
        // Whole-tag reply.
        m_replyStatus = reply[kWholeTagStatus];
        SetModuleError(m_replyStatus);
        if (m_moduleError != 0) return false;
        if (reply.size() < kWholeTagDataEnd) return false;
        const auto at = [&reply](std::size_t i) { return reply.begin() + static_cast<std::ptrdiff_t>(i); };
        m_replyUid.assign(std::make_reverse_iterator(at(kWholeTagUid + kUidSize)),
                          std::make_reverse_iterator(at(kWholeTagUid)));
        m_replyFlags.assign(at(kWholeTagFlags), at(kWholeTagData));
        m_readData.assign(at(kWholeTagData), at(kWholeTagDataEnd));
        m_tagFlag = reply[kWholeTagFlags] != 0 ? 1 : 0;
        m_afi = reply[kWholeTagFlags + 1];
        m_dsfid = reply[kWholeTagFlags + 2];
        return true;
    }
    if (letter == 'B' || (letter >= 'D' && letter <= 'L')) {
        // Status only.
        if (reply.size() < kStatusReplyMin) return false;
        m_replyStatus = reply[kReplyStatus];
        SetModuleError(m_replyStatus);
        return m_replyStatus == 0x00;
    }
    return false;
}

bool CRfidCmdPacket::GetUidList(std::array<ByteString, kMaxUids>& uids, int& count) const {
    uids = m_uids;
    count = m_uidCount;
    return true;
}

bool CRfidCmdPacket::GetTagImage(ByteString& uid, unsigned char& flag, unsigned char& afi,
                                 unsigned char& dsfid, ByteString& data) const {
    uid = m_replyUid;
    flag = m_tagFlag;
    afi = m_afi;
    dsfid = m_dsfid;
    data = m_readData;
    return true;
}

// ---------------------------------------------------------------------------
// Tag command bodies: letter, addressing byte, [0x18], then
// `before`, the UID reversed (addressed form only), then `after`.

namespace {

// Byte i of a 32-bit block mask, most significant first.
unsigned char MaskByte(std::uint32_t mask, int i) { return static_cast<unsigned char>(mask >> (24 - 8 * i)); }

}  // namespace

const ByteString& CRfidCmdPacket::BuildBody(unsigned char letter, bool blockCommand,
                                            std::initializer_list<unsigned char> before,
                                            const ByteString& uid, const ByteString& after) {
    ResetCommand();
    m_commandLetter = letter;
    const Addressing addressing = blockCommand ? kAddressBlocks : kAddressOther;
    const bool addressed = uid.size() == kUidSize;
    if (addressed) {
        m_addressMode.assign(1, addressing.addressed);
        m_addressTag.assign(1, kAddressTag);
    } else {
        m_addressMode.assign(1, addressing.unaddressed);
    }
    m_body.push_back(m_commandLetter);
    m_body.insert(m_body.end(), m_addressMode.begin(), m_addressMode.end());
    m_body.insert(m_body.end(), m_addressTag.begin(), m_addressTag.end());
    m_body.insert(m_body.end(), before.begin(), before.end());
    if (addressed) AppendReversed(m_body, uid);
    m_body.insert(m_body.end(), after.begin(), after.end());
    WrapModuleFrameInto(m_body, m_frame);
    return m_frame;
}

const ByteString& CRfidCmdPacket::BuildOptionBody(unsigned char letter, unsigned char subCommand,
                                                  unsigned char value, const ByteString& uid) {
    BuildBody(letter, false, {}, uid, {subCommand, value});
    m_subCommand = subCommand;
    return m_frame;
}

const ByteString& CRfidCmdPacket::BuildWriteTagFlag(int on, const ByteString& uid) {
    return BuildOptionBody(kCmdFlag, kSubWrite, on != 0 ? 1 : 0, uid);
}

const ByteString& CRfidCmdPacket::BuildLockTagFlag(const ByteString& uid) {
    return BuildOptionBody(kCmdFlag, kSubLock, 0, uid);
}

const ByteString& CRfidCmdPacket::BuildWriteTagByteA(int value, const ByteString& uid) {
    return BuildOptionBody(kCmdByteA, kSubWrite, static_cast<unsigned char>(value & 0xFF), uid);
}

const ByteString& CRfidCmdPacket::BuildLockTagByteA(const ByteString& uid) {
    return BuildOptionBody(kCmdByteA, kSubLock, 0, uid);
}

const ByteString& CRfidCmdPacket::BuildWriteTagByteB(int value, const ByteString& uid) {
    return BuildOptionBody(kCmdByteB, kSubWrite, static_cast<unsigned char>(value & 0xFF), uid);
}

const ByteString& CRfidCmdPacket::BuildLockTagByteB(const ByteString& uid) {
    return BuildOptionBody(kCmdByteB, kSubLock, 0, uid);
}

const ByteString& CRfidCmdPacket::BuildTagFlagQuery(const ByteString& uid) {
    return BuildBody(kCmdFlagQuery, false, {}, uid, {});
}

const ByteString& CRfidCmdPacket::BuildSystemInfoQuery(const ByteString& uid) {
    return BuildBody(kCmdSystemInfo, false, {}, uid, {});
}

const ByteString& CRfidCmdPacket::BuildLockBlocks(int page, std::uint16_t mask, const ByteString& uid) {
    return BuildBody(kCmdLock, false,
                     {static_cast<unsigned char>(page != 0 ? 1 : 0), static_cast<unsigned char>(mask >> 8),
                      static_cast<unsigned char>(mask & 0xFF)},
                     uid, {});
}

const ByteString& CRfidCmdPacket::BuildWriteBlocks(std::uint32_t mask, const ByteString& data,
                                                   const ByteString& uid) {
    return BuildBody(kCmdWrite, true,
                     {MaskByte(mask, 0), MaskByte(mask, 1), MaskByte(mask, 2), MaskByte(mask, 3)}, uid, data);
}

const ByteString& CRfidCmdPacket::BuildReadBlocks(std::uint32_t mask, const ByteString& uid) {
    return BuildBody(kCmdRead, true,
                     {MaskByte(mask, 0), MaskByte(mask, 1), MaskByte(mask, 2), MaskByte(mask, 3)}, uid, {});
}

const ByteString& CRfidCmdPacket::BuildInventory() {
    // Always unaddressed: no UID argument.
    return BuildBody(kCmdInventory, false, {}, ByteString(), {});
}
