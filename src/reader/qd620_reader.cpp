#include "reader/qd620_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/conversions.h"
#include "platform/platform.h"

namespace {

constexpr std::size_t kUidTextLength = 16;
constexpr int kDeviceInfoSize = 9;
// The module needs a moment after an inventory or a flag query before it
// takes the next command.
constexpr unsigned kSettlePauseMs = 100;
constexpr int kStatusReady = 1;

}  // namespace

CQd620Reader::CQd620Reader() = default;

CQd620Reader::~CQd620Reader() { CloseChannel(); }

// ---------------------------------------------------------------------------
// Shared steps of the tag operations.

bool CQd620Reader::ConvertUid(const wchar_t* uid, ByteString& uidBytes) {
    // Only the length is checked: the characters go to the conversion as
    // they came.
    WideToAnsi(uid, m_uidText);
    if (m_uidText.size() != kUidTextLength) return Refuse(ZIZIRE_ERR_INVALID_UID);
    HexTextToBytes(m_uidText, uidBytes);
    return true;
}

bool CQd620Reader::PrepareTagCommand(const wchar_t* uid, ByteString& uidBytes) {
    Drain();
    return ConvertUid(uid, uidBytes);
}

bool CQd620Reader::Exchange() {
    // Every reader-mode command is relayed to the module: prefix letter 'A'.
    return ExchangeFrame(kReaderFrameType);
}

// ---------------------------------------------------------------------------
// Status and device information.

int CQd620Reader::GetStatus() {
    m_errorCode = ZIZIRE_ERR_NONE;
    Drain();
    // The send, receive and decode failures leave the message as it was.
    if (!Send(m_cmdPacket.BuildStatusRequest(), 0, kTimeoutPrinterCommand)) return 0;
    switch (ReadStatusReply(kTimeoutStatusReply)) {
    case StatusRead::kFailed:
        return 0;
    case StatusRead::kReady:
        // Ready, unless a short write of the request left its code.
        return RefreshErrorMessage() ? kStatusReady : 0;
    case StatusRead::kCondition:
        break;
    }
    // An RFID failure reported in the status returns 0 and leaves the
    // message as it was; a printer condition returns its code.
    if (!IsPrinterCondition(m_errorCode)) return 0;
    RefreshErrorMessage();
    return m_errorCode;
}

const wchar_t* CQd620Reader::GetDeviceInfo() {
    // Queried once per object; afterwards served from the cache, also while
    // the device is closed. Unlike every other operation this one does not
    // clear the error code: a successful query keeps the earlier failure.
    if (!m_deviceInfo.empty()) return m_deviceInfo.c_str();
    Drain();
    if (!Send(m_cmdPacket.BuildDeviceInfoRequest(), 0, kTimeoutPrinterCommand)) {
        RefreshErrorMessage();
        return m_deviceInfo.c_str();
    }
    ByteString reply;
    if (!Receive(kDeviceInfoSize, reply, kTimeoutStatusReply)) {
        RefreshErrorMessage();
        return m_deviceInfo.c_str();
    }
    m_deviceInfo = AnsiToWide(TextBeforeZero(reply));
    RefreshErrorMessage();
    return m_deviceInfo.c_str();
}

// ---------------------------------------------------------------------------
// Inventory and reading.

const wchar_t* CQd620Reader::ReadUidList() {
    m_errorCode = ZIZIRE_ERR_NONE;
    m_inventoryText.clear();
    Drain();
    m_rfidPacket.BuildInventory();
    if (Exchange()) {
        std::array<ByteString, CRfidCmdPacket::kMaxUids> uids;
        int count = 0;
        m_rfidPacket.GetUidList(uids, count);
        // The table holds 8 UIDs; a longer reply is reported by its first 8.
        count = std::min(std::max(count, 0), CRfidCmdPacket::kMaxUids);
        AnsiText joined;
        for (int i = 0; i < count; ++i) {
            if (i > 0) joined += ',';
            joined += BytesToHexText(uids[static_cast<std::size_t>(i)]);
        }
        m_inventoryText = AnsiToWide(joined);
    }
    // The pause follows every outcome: failed send, failed reply, success.
    platform::SleepMs(kSettlePauseMs);
    RefreshErrorMessage();
    return m_inventoryText.c_str();
}

bool CQd620Reader::ReadBlocks(const wchar_t* uid, int firstBlock, int length, ByteString& data) {
    if (uid == nullptr) return false;
    m_readText.clear();
    if (IsBlockOutside(firstBlock)) return Refuse(ZIZIRE_ERR_ADDRESS_RANGE);
    if (!PrepareTagCommand(uid, m_uidBytes)) return false;

    // length 0 reads to the end of the tag; otherwise the blocks that hold
    // length bytes. A negative length has no blocks to read.
    int end = kLastBlock + 1;
    if (length != 0) {
        const int blocks = length / kBlockSize + (length % kBlockSize != 0 ? 1 : 0);
        end = firstBlock + blocks;
        if (length < 0 || end > kBlockCount) return Refuse(ZIZIRE_ERR_ADDRESS_RANGE);
    }
    m_rfidPacket.BuildReadBlocks(BlockMask(firstBlock, end), m_uidBytes);
    if (!Exchange()) {
        RefreshErrorMessage();
        return false;
    }
    // The reply brings whole blocks; keep the bytes asked for, of those that
    // arrived.
    data = m_rfidPacket.m_readData;
    if (length != 0 && data.size() > static_cast<std::size_t>(length)) {
        data.resize(static_cast<std::size_t>(length));
    }
    return true;
}

int CQd620Reader::ReadData(int firstBlock, int length, void* buffer, int bufferSize, const wchar_t* uid) {
    m_errorCode = ZIZIRE_ERR_NONE;
    if (!ReadBlocks(uid, firstBlock, length, m_readData)) return -1;
    // The read goes out whatever the buffer; a null buffer or a size of 0 or
    // less then takes no byte and the result is 0, with the read's outcome
    // in the error code. The message is not refreshed on success.
    if (buffer == nullptr || bufferSize <= 0) return 0;
    const std::size_t n = std::min(static_cast<std::size_t>(bufferSize), m_readData.size());
    if (n > 0) std::memcpy(buffer, m_readData.data(), n);
    return static_cast<int>(n);
}

const wchar_t* CQd620Reader::ReadText(int firstBlock, int length, unsigned format, const wchar_t* uid) {
    m_errorCode = ZIZIRE_ERR_NONE;
    if (format != kFormatText && format != kFormatHex) {
        // The text of the previous read stays in place.
        m_errorCode = ZIZIRE_ERR_INVALID_FLAG;
        RefreshErrorMessage();
        return m_readText.c_str();
    }
    if (!ReadBlocks(uid, firstBlock, length, m_readData)) return nullptr;
    if (format == kFormatHex) {
        BytesToWideHexText(m_readData, m_readText);
    } else {
        m_readText = AnsiToWide(TextBeforeZero(m_readData));
    }
    RefreshErrorMessage();
    return m_readText.c_str();
}

// ---------------------------------------------------------------------------
// Writing and block locks.

bool CQd620Reader::WriteText(int block, const wchar_t* text, unsigned format, const wchar_t* uid) {
    m_errorCode = ZIZIRE_ERR_NONE;
    if (uid == nullptr) return false;
    if (IsBlockOutside(block)) return Refuse(ZIZIRE_ERR_ADDRESS_RANGE);
    if (format != kFormatText && format != kFormatHex) return Refuse(ZIZIRE_ERR_INVALID_FLAG);
    ByteString uidBytes;
    if (!PrepareTagCommand(uid, uidBytes)) return false;
    ByteString data;
    if (!TextToTagBytes(text, format, data)) return RefreshErrorMessage();
    const std::size_t blocks = data.size() / static_cast<std::size_t>(kBlockSize);
    if (blocks > static_cast<std::size_t>(kBlockCount - block)) return Refuse(ZIZIRE_ERR_ADDRESS_RANGE);
    const int end = block + static_cast<int>(blocks);
    m_rfidPacket.BuildWriteBlocks(BlockMask(block, end), data, uidBytes);
    Exchange();
    return RefreshErrorMessage();
}

bool CQd620Reader::WriteData(int block, const unsigned char* data, unsigned size, const wchar_t* uid) {
    m_errorCode = ZIZIRE_ERR_NONE;
    // More bytes than the tag holds always end in 322 (or in an error found
    // before that check); one block beyond the tag keeps that outcome without
    // converting a caller's buffer of any size. A null array is no data.
    const unsigned limit = static_cast<unsigned>(kTagBytes + kBlockSize);
    const ByteString bytes = data != nullptr ? ByteString(data, data + std::min(size, limit)) : ByteString();
    const std::wstring hex = AnsiToWide(BytesToHexText(bytes));
    // Through the interface, so that every check and error is WriteText's.
    CZiZireDevice& self = *this;
    return self.WriteText(block, hex.c_str(), kFormatHex, uid);
}

bool CQd620Reader::LockBlocks(int firstBlock, int blockCount, const wchar_t* uid) {
    m_errorCode = ZIZIRE_ERR_NONE;
    if (uid == nullptr) return false;
    if (IsBlockOutside(firstBlock)) return Refuse(ZIZIRE_ERR_ADDRESS_RANGE);
    ByteString uidBytes;
    if (!PrepareTagCommand(uid, uidBytes)) return false;
    if (blockCount <= 0 || blockCount > kBlockCount - firstBlock) return Refuse(ZIZIRE_ERR_ADDRESS_RANGE);
    const std::uint32_t mask = BlockMask(firstBlock, firstBlock + blockCount);
    // One command per page touched, page 0 first. A failed page 1 leaves the
    // page 0 blocks locked: no block is ever unlocked.
    for (int page = 0; page < kLockPages; ++page) {
        const std::uint16_t pageMask = LockPageMask(mask, page);
        if (pageMask == 0) continue;
        m_rfidPacket.BuildLockBlocks(page, pageMask, uidBytes);
        if (!Exchange()) return RefreshErrorMessage();
    }
    return RefreshErrorMessage();
}

const std::vector<int>* CQd620Reader::GetLockedBlocks(const wchar_t* uid) {
    m_errorCode = ZIZIRE_ERR_NONE;
    if (uid == nullptr) return nullptr;
    ByteString uidBytes;
    if (!PrepareTagCommand(uid, uidBytes)) return nullptr;
    // A lock command with an empty mask locks nothing and answers the page's
    // lock word.
    std::uint32_t status = 0;
    for (int page = 0; page < kLockPages; ++page) {
        m_rfidPacket.BuildLockBlocks(page, 0, uidBytes);
        if (!Exchange()) {
            RefreshErrorMessage();
            return nullptr;
        }
        status |= std::uint32_t{m_rfidPacket.m_lockWord} << (kLockPageBlocks * static_cast<unsigned>(page));
    }
    m_lockedBlocks.clear();
    for (int i = 0; i < kBlockCount; ++i) {
        if ((status >> i) & 1u) m_lockedBlocks.push_back(i);
    }
    RefreshErrorMessage();
    return &m_lockedBlocks;
}

// ---------------------------------------------------------------------------
// Tag option settings.

bool CQd620Reader::WriteOption(const OptionCommands& commands, int value, int lock, const wchar_t* uid) {
    m_errorCode = ZIZIRE_ERR_NONE;
    if (uid == nullptr) return false;
    if (static_cast<unsigned>(lock) > 1) return Refuse(ZIZIRE_ERR_INVALID_FLAG);
    ByteString uidBytes;
    if (!PrepareTagCommand(uid, uidBytes)) return false;
    WriteOptionValue(commands, value, lock, uidBytes, OptionFrames::kReader);
    return RefreshErrorMessage();
}

bool CQd620Reader::WriteTagFlag(int on, int lock, const wchar_t* uid) {
    return WriteOption(kTagFlagCommands, on, lock, uid);
}

bool CQd620Reader::WriteTagByteA(int value, int lock, const wchar_t* uid) {
    return WriteOption(kTagByteACommands, value, lock, uid);
}

bool CQd620Reader::WriteTagByteB(int value, int lock, const wchar_t* uid) {
    return WriteOption(kTagByteBCommands, value, lock, uid);
}

bool CQd620Reader::QueryTagFlag(const wchar_t* uid) {
    m_errorCode = ZIZIRE_ERR_NONE;
    if (uid == nullptr) return false;
    ByteString uidBytes;
    if (!PrepareTagCommand(uid, uidBytes)) return false;
    m_rfidPacket.BuildTagFlagQuery(uidBytes);
    const bool answered = Exchange();
    // The tag answers the flag query with data when its flag is set.
    const bool carriesData = answered && m_rfidPacket.m_tagFlag == 0;
    platform::SleepMs(kSettlePauseMs);
    return RefreshErrorMessage() && carriesData;
}

unsigned char CQd620Reader::QuerySystemInfo(const wchar_t* uid, unsigned char CRfidCmdPacket::*field) {
    m_errorCode = ZIZIRE_ERR_NONE;
    if (uid == nullptr) return 0;
    ByteString uidBytes;
    if (!PrepareTagCommand(uid, uidBytes)) return 0;
    m_rfidPacket.BuildSystemInfoQuery(uidBytes);
    const unsigned char value = Exchange() ? m_rfidPacket.*field : 0;
    RefreshErrorMessage();
    return value;
}

unsigned char CQd620Reader::GetTagAfi(const wchar_t* uid) {
    return QuerySystemInfo(uid, &CRfidCmdPacket::m_afi);
}

unsigned char CQd620Reader::GetTagDsfid(const wchar_t* uid) {
    return QuerySystemInfo(uid, &CRfidCmdPacket::m_dsfid);
}
