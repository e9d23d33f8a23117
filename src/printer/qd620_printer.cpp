#include "printer/qd620_printer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/conversions.h"

namespace {

constexpr std::size_t kUidBytes = 8;

// The whole-tag read: its command is the five prefix bytes of frame type 2.
// The reply is 130 bytes: the echoed prefix, the status byte, UID, flag, AFI,
// DSFID, 112 bytes of memory and one unused byte. Its head of six bytes ends
// with the status, so a module error is known before the rest is read.
constexpr int kWholeTagFrameType = 2;
constexpr int kWholeTagHeadBytes = 6;
constexpr int kWholeTagRestBytes = 124;
constexpr std::size_t kWholeTagStatusByte = 5;

void AssignWide(platform::SystemString& target, const AnsiText& text) {
    const std::wstring wide = AnsiToWide(text);
    target.Assign(wide.data(), wide.size());
}

}  // namespace

CQd620Printer::CQd620Printer() : m_tagImage(kTagBytes, 0), m_tagUid(kUidBytes, 0) {}

CQd620Printer::~CQd620Printer() {
    m_readText.Free();
    m_uidText.Free();
    CloseChannel();
}

// ---- Staging -------------------------------------------------------------

bool CQd620Printer::StageBlocks(int start, std::int64_t end, const unsigned char* data, std::size_t n) {
    if (end > kBlockCount) return Refuse(ZIZIRE_ERR_ADDRESS_RANGE);
    // A block can be staged once per print job.
    const std::uint32_t mask = BlockMask(start, static_cast<int>(end));
    if ((mask & m_writeMask) != 0) return Refuse(ZIZIRE_ERR_OVERLAP);
    m_writeMask |= mask;
    // Bytes past the last whole block are copied too, within the image; they
    // belong to no staged block.
    const std::size_t offset = static_cast<std::size_t>(start) * kBlockSize;
    const std::size_t copied = std::min(n, m_tagImage.size() - offset);
    if (copied > 0) std::memcpy(m_tagImage.data() + offset, data, copied);
    return true;
}

bool CQd620Printer::WriteData(int block, const unsigned char* data, unsigned size, const wchar_t*) {
    m_errorCode = ZIZIRE_ERR_NONE;
    // The end of the range is taken as a signed 32-bit sum.
    const auto end = static_cast<std::int32_t>(size + 4u * static_cast<std::uint32_t>(block));
    if (end > kTagBytes || block < 0) return false;
    if (data == nullptr && size > 0) return Refuse(ZIZIRE_ERR_INVALID_WRITE_DATA);
    return StageBlocks(block, static_cast<std::int64_t>(block) + size / kBlockSize, data, size);
}

bool CQd620Printer::WriteText(int block, const wchar_t* text, unsigned format, const wchar_t*) {
    m_errorCode = ZIZIRE_ERR_NONE;
    if (IsBlockOutside(block)) return Refuse(ZIZIRE_ERR_ADDRESS_RANGE);
    if (format > kFormatHex) return Refuse(ZIZIRE_ERR_INVALID_FLAG);
    ByteString bytes;
    if (!TextToTagBytes(text, format, bytes)) return RefreshErrorMessage();
    StageBlocks(block, block + static_cast<std::int64_t>(bytes.size() / kBlockSize), bytes.data(),
                bytes.size());
    return RefreshErrorMessage();
}

bool CQd620Printer::LockBlocks(int firstBlock, int blockCount, const wchar_t*) {
    m_errorCode = ZIZIRE_ERR_NONE;
    const std::int64_t end = static_cast<std::int64_t>(firstBlock) + blockCount;
    if (IsBlockOutside(firstBlock) || blockCount <= 0 || end > kBlockCount) {
        m_errorCode = ZIZIRE_ERR_ADDRESS_RANGE;
    } else {
        const std::uint32_t mask = BlockMask(firstBlock, static_cast<int>(end));
        if ((mask & m_lockMask) != 0) {
            m_errorCode = ZIZIRE_ERR_OVERLAP;
        } else {
            m_lockMask |= mask;
        }
    }
    return RefreshErrorMessage();
}

// ---- Status --------------------------------------------------------------

bool CQd620Printer::SendBlock(const ByteString& block, unsigned timeoutMs, ShortWrite shortWrite) {
    if (!Send(block, 0, timeoutMs)) return false;
    // Send records 314 for a short write and still succeeds.
    return shortWrite == ShortWrite::kGoesOn || m_errorCode != ZIZIRE_ERR_USB_TIMEOUT;
}

bool CQd620Printer::QueryStatus(ShortWrite shortWrite) {
    if (!SendBlock(m_cmdPacket.BuildStatusRequest(), kTimeoutPrinterCommand, shortWrite)) return false;
    return ReadStatus(kTimeoutStatusReply);
}

bool CQd620Printer::ReadStatus(unsigned timeoutMs) {
    // A code left by the request's send (a short write) goes: the reply
    // decides.
    m_errorCode = ZIZIRE_ERR_NONE;
    const StatusRead read = ReadStatusReply(timeoutMs);
    if (read == StatusRead::kFailed) return false;
    m_statusIndex = m_cmdPacket.m_statusIndex;
    m_mediaWidth = m_cmdPacket.m_mediaWidth;
    m_mediaType = m_cmdPacket.m_mediaType;
    return read == StatusRead::kReady;
}

int CQd620Printer::GetStatus() {
    m_errorCode = ZIZIRE_ERR_NONE;
    Drain();
    m_errorCode = ZIZIRE_ERR_NONE;
    const bool ready = QueryStatus();
    int result = ready && m_errorCode == ZIZIRE_ERR_NONE ? 1 : 0;
    if (IsPrinterCondition(m_errorCode)) result = m_errorCode;
    RefreshErrorMessage();
    return result;
}

// ---- Reading the tag of the loaded label ---------------------------------

bool CQd620Printer::ReadWholeTag(TagImage& tag) {
    if (!Drain()) return false;
    m_rfidPacket.ResetCommand();
    const ByteString command = m_rfidPacket.BuildCommandPrefix(kWholeTagFrameType);
    if (!Send(command, 0, kTimeoutRfidCommand)) return false;

    ByteString reply;
    if (!Receive(kWholeTagHeadBytes, reply, kTimeoutRfidCommand)) return false;
    if (reply.size() < static_cast<std::size_t>(kWholeTagHeadBytes)) {
        // The head has no status byte: nothing of it can be read.
        m_errorCode = ZIZIRE_ERR_UNINTERPRETABLE;
        return false;
    }
    m_rfidPacket.SetModuleError(reply[kWholeTagStatusByte]);
    if (m_rfidPacket.m_moduleError != 0) {
        RecordModuleError();
        return false;
    }

    ByteString rest;
    if (!Receive(kWholeTagRestBytes, rest, kTimeoutRfidCommand)) return false;
    reply.insert(reply.end(), rest.begin(), rest.end());
    if (!m_rfidPacket.CheckReply(reply)) {
        m_errorCode = ZIZIRE_ERR_UNINTERPRETABLE;
        return false;
    }
    m_rfidPacket.GetTagImage(tag.uid, tag.flag, tag.afi, tag.dsfid, tag.memory);
    if (tag.memory.size() < static_cast<std::size_t>(kTagBytes) || tag.uid.size() != kUidBytes) {
        m_errorCode = ZIZIRE_ERR_UNINTERPRETABLE;
        return false;
    }
    return true;
}

bool CQd620Printer::ReadTagRange(ByteString& bytes, int firstBlock, int length) {
    if (IsBlockOutside(firstBlock)) return Refuse(ZIZIRE_ERR_ADDRESS_RANGE);
    m_readText.Free();
    m_uidText.Free();
    TagImage tag;
    if (!ReadWholeTag(tag)) return RefreshErrorMessage();

    // length 0 takes the rest of the tag from firstBlock on.
    const std::int64_t start = static_cast<std::int64_t>(firstBlock) * kBlockSize;
    const std::int64_t count = length == 0 ? kTagBytes - start : length;
    if (count < 0 || start + count > kTagBytes) return Refuse(ZIZIRE_ERR_ADDRESS_RANGE);
    bytes.assign(tag.memory.begin() + start, tag.memory.begin() + start + count);
    return true;
}

const wchar_t* CQd620Printer::ReadUidList() {
    m_readText.Free();
    m_uidText.Free();
    m_errorCode = ZIZIRE_ERR_NONE;
    TagImage tag;
    if (ReadWholeTag(tag)) AssignWide(m_uidText, BytesToHexText(tag.uid));
    RefreshErrorMessage();
    return m_uidText.Get();
}

int CQd620Printer::ReadData(int firstBlock, int length, void* buffer, int bufferSize, const wchar_t*) {
    m_errorCode = ZIZIRE_ERR_NONE;
    ByteString bytes;
    if (!ReadTagRange(bytes, firstBlock, length)) return -1;
    // A negative size or a null buffer takes nothing.
    std::size_t copied = 0;
    if (bufferSize > 0 && buffer != nullptr)
        copied = std::min(static_cast<std::size_t>(bufferSize), bytes.size());
    // The text holds every byte read, zero bytes included.
    AssignWide(m_readText, AnsiText(bytes.begin(), bytes.end()));
    if (copied > 0) std::memcpy(buffer, bytes.data(), copied);
    RefreshErrorMessage();
    return static_cast<int>(copied);
}

const wchar_t* CQd620Printer::ReadText(int firstBlock, int length, unsigned format, const wchar_t*) {
    m_errorCode = ZIZIRE_ERR_NONE;
    ByteString bytes;
    if (!ReadTagRange(bytes, firstBlock, length)) return nullptr;
    AnsiText text;
    if (format != kFormatText) {
        text = BytesToHexText(bytes);
    } else {
        text = TextBeforeZero(bytes);
    }
    AssignWide(m_readText, text);
    RefreshErrorMessage();
    return m_readText.Get();
}

unsigned char CQd620Printer::ReadTagByte(unsigned char TagImage::*field) {
    m_errorCode = ZIZIRE_ERR_NONE;
    TagImage tag;
    const bool read = ReadWholeTag(tag);
    const bool clean = RefreshErrorMessage();
    return read && clean ? tag.*field : 0;
}

bool CQd620Printer::QueryTagFlag(const wchar_t*) { return ReadTagByte(&TagImage::flag) != 0; }
unsigned char CQd620Printer::GetTagAfi(const wchar_t*) { return ReadTagByte(&TagImage::afi); }
unsigned char CQd620Printer::GetTagDsfid(const wchar_t*) { return ReadTagByte(&TagImage::dsfid); }

// ---- Option bytes of the loaded tag --------------------------------------

bool CQd620Printer::SendRfidCommand(ShortWrite shortWrite) {
    if (!SendBlock(m_rfidPacket.m_frame, kTimeoutRfidCommand, shortWrite)) return false;
    return ReceiveReply(m_reply);
}

bool CQd620Printer::WriteOption(const OptionCommands& commands, int value, int lock) {
    m_errorCode = ZIZIRE_ERR_NONE;
    if (static_cast<unsigned>(lock) > 1) return Refuse(ZIZIRE_ERR_INVALID_FLAG);
    if (!Drain()) return RefreshErrorMessage();
    // The tag of the loaded label is addressed by the zero UID.
    WriteOptionValue(commands, value, lock, m_tagUid, OptionFrames::kOwn);
    return RefreshErrorMessage();
}

bool CQd620Printer::WriteTagFlag(int on, int lock, const wchar_t*) {
    return WriteOption(kTagFlagCommands, on, lock);
}

bool CQd620Printer::WriteTagByteA(int value, int lock, const wchar_t*) {
    return WriteOption(kTagByteACommands, value, lock);
}

bool CQd620Printer::WriteTagByteB(int value, int lock, const wchar_t*) {
    return WriteOption(kTagByteBCommands, value, lock);
}
