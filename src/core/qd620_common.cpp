#include "core/qd620_common.h"

#include <new>

#include "core/conversions.h"

#include "resources/message_table.h"
#include "transport/lx_io.h"

namespace {

constexpr unsigned kChunkSize = 64;
constexpr int kStatusIndexRfidFailure = 15;
// An open-ended read ends when the line is quiet; a device that never stops
// sending must not keep the caller forever, so it also ends after this much.
constexpr std::size_t kOpenEndedLimit = 1 << 20;
constexpr std::size_t kReplyHeaderSize = 7;
constexpr int kSetRfidOptionFrameType = 3;
constexpr std::size_t kEchoedPrefixSize = 4;  // the prefix up to its zero byte

}  // namespace

const CQd620Common::OptionCommands CQd620Common::kTagFlagCommands{&CRfidCmdPacket::BuildWriteTagFlag,
                                                                  &CRfidCmdPacket::BuildLockTagFlag, 8, 9};
const CQd620Common::OptionCommands CQd620Common::kTagByteACommands{&CRfidCmdPacket::BuildWriteTagByteA,
                                                                   &CRfidCmdPacket::BuildLockTagByteA, 4, 5};
const CQd620Common::OptionCommands CQd620Common::kTagByteBCommands{&CRfidCmdPacket::BuildWriteTagByteB,
                                                                   &CRfidCmdPacket::BuildLockTagByteB, 6, 7};

CQd620Common::CQd620Common() = default;

CQd620Common::~CQd620Common() { CloseChannel(); }

bool CQd620Common::OpenChannel(const wchar_t* printerName) {
    CloseChannel();
    try {
        m_io = new CLxUsbIo();
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!m_io->Open(printerName)) {
        delete m_io;
        m_io = nullptr;
        return false;
    }
    return true;
}

bool CQd620Common::ConnectChannel(const wchar_t* printerName) {
    m_errorCode = ZIZIRE_ERR_NONE;
    CloseChannel();
    if (!OpenChannel(printerName)) return false;
    m_printerName = printerName != nullptr ? printerName : L"";
    return true;
}

void CQd620Common::CloseChannel() {
    if (m_io == nullptr) return;
    m_io->Close();
    delete m_io;
    m_io = nullptr;
}

bool CQd620Common::RefreshErrorMessage() {
    m_errorMessage.clear();
    if (m_errorCode == ZIZIRE_ERR_NONE) return true;
    const wchar_t* text = LoadMessage(MessageIdForCode(m_errorCode));
    if (text != nullptr) m_errorMessage = text;
    return false;
}

bool CQd620Common::Refuse(int code) {
    m_errorCode = code;
    return RefreshErrorMessage();
}

bool CQd620Common::RequireChannel() {
    if (m_io != nullptr) return true;
    m_errorCode = ZIZIRE_ERR_USB_CONNECTION;
    return false;
}

bool CQd620Common::Drain() {
    if (!RequireChannel()) return false;
    m_io->Purge();
    ByteString discarded;
    Receive(-1, discarded, 0);
    return true;
}

bool CQd620Common::Send(const ByteString& data, unsigned length, unsigned timeoutMs) {
    if (!RequireChannel()) return false;
    if (length == 0 || length > data.size()) length = static_cast<unsigned>(data.size());
    unsigned written = 0;
    if (!m_io->Write(data.data(), length, &written, timeoutMs)) {
        m_errorCode = ZIZIRE_ERR_USB_TRANSMISSION;
        return false;
    }
    // A short write goes on: the recorded code makes the operation fail
    // unless a later step records another.
    if (written != length) m_errorCode = ZIZIRE_ERR_USB_TIMEOUT;
    return true;
}

bool CQd620Common::Receive(int count, ByteString& out, unsigned timeoutMs) {
    out.clear();
    return ReceiveAppending(count, out, timeoutMs);
}

bool CQd620Common::ReceiveAppending(int count, ByteString& out, unsigned timeoutMs) {
    if (!RequireChannel()) return false;
    const std::size_t start = out.size();
    if (count > 0) {
        out.resize(start + static_cast<std::size_t>(count));
        unsigned received = 0;
        const bool ok = m_io->Read(out.data() + start, static_cast<unsigned>(count), &received, timeoutMs);
        if (received > static_cast<unsigned>(count)) received = static_cast<unsigned>(count);
        out.resize(start + received);
        if (!ok) {
            m_errorCode = ZIZIRE_ERR_USB_TIMEOUT;
            return false;
        }
        return true;
    }
    // Open-ended: 64-byte chunks until a read brings nothing; the verdicts
    // are not looked at.
    unsigned char chunk[kChunkSize];
    unsigned timeout = timeoutMs;
    for (;;) {
        unsigned received = 0;
        m_io->Read(chunk, kChunkSize, &received, timeout);
        if (received > kChunkSize) received = kChunkSize;
        if (received == 0) break;
        out.insert(out.end(), chunk, chunk + received);
        if (out.size() - start >= kOpenEndedLimit) break;
        timeout = kTimeoutReplyRest;
    }
    return true;
}

bool CQd620Common::ReceiveReply(ByteString& reply) {
    if (!Receive(static_cast<int>(kReplyHeaderSize), reply, kTimeoutRfidCommand)) return false;
    if (reply.size() < kReplyHeaderSize) {
        // No length byte: nothing more can be read as this reply.
        m_errorCode = ZIZIRE_ERR_UNINTERPRETABLE;
        return false;
    }
    // The length byte is signed: 0 and 0x80 and above make the body an
    // open-ended read.
    const int lengthByte = reply[kReplyHeaderSize - 1];
    const int bodyLength = lengthByte < 0x80 ? lengthByte : lengthByte - 0x100;
    if (!ReceiveAppending(bodyLength, reply, kTimeoutReplyRest)) return false;
    if (m_rfidPacket.CheckReply(reply)) return true;
    if (m_rfidPacket.m_moduleError != 0) {
        RecordModuleError();
    } else {
        m_errorCode = ZIZIRE_ERR_UNINTERPRETABLE;
    }
    return false;
}

bool CQd620Common::ExchangeFrame(int frameType) {
    // The prefix goes in front of the frame in the packet: m_frame is then
    // the whole command, sent as it is.
    m_rfidPacket.BuildCommandPrefix(frameType);
    if (!Send(m_rfidPacket.m_frame, 0, kTimeoutRfidCommand)) return false;
    return ReceiveReply(m_reply);
}

bool CQd620Common::TextToTagBytes(const wchar_t* text, unsigned format, ByteString& bytes) {
    AnsiText ansi = WideToAnsi(text);
    if (format == kFormatHex) {
        if (!NormaliseHexText(ansi)) {
            m_errorCode = ZIZIRE_ERR_INVALID_HEX;
            return false;
        }
        bytes = HexTextToBytes(ansi);
    } else {
        bytes.assign(ansi.begin(), ansi.end());
    }
    // Whole blocks only: the last one is filled with zero bytes.
    const std::size_t blockSize = static_cast<std::size_t>(kBlockSize);
    bytes.resize((bytes.size() + blockSize - 1) / blockSize * blockSize, 0x00);
    if (bytes.empty()) {
        m_errorCode = ZIZIRE_ERR_INVALID_WRITE_DATA;
        return false;
    }
    return true;
}

bool CQd620Common::WriteOptionValue(const OptionCommands& commands, int value, int lock,
                                    const ByteString& uid, OptionFrames frames) {
    const bool own = frames == OptionFrames::kOwn;
    (m_rfidPacket.*commands.write)(value, uid);
    if (!ExchangeFrame(own ? commands.writeFrameType : kReaderFrameType)) return false;
    // The value is locked only once it is written.
    if (lock != 1) return true;
    (m_rfidPacket.*commands.lock)(uid);
    return ExchangeFrame(own ? commands.lockFrameType : kReaderFrameType);
}

CQd620Common::StatusRead CQd620Common::ReadStatusReply(unsigned timeoutMs) {
    ByteString reply;
    if (!Receive(kStatusReplySize, reply, timeoutMs)) return StatusRead::kFailed;
    if (!m_cmdPacket.DecodeStatus(reply)) {
        m_errorCode = ZIZIRE_ERR_STATUS_UNREADABLE;
        return StatusRead::kFailed;
    }
    const int index = m_cmdPacket.GetStatusIndex();
    if (index == 0) return StatusRead::kReady;
    RecordStatusError(index);
    return StatusRead::kCondition;
}

int CQd620Common::RecordModuleError() {
    m_errorCode = ZIZIRE_ERR_MODULE_BASE + m_rfidPacket.m_moduleError;
    return m_errorCode;
}

int CQd620Common::RecordStatusError(int statusIndex) {
    if (statusIndex != kStatusIndexRfidFailure) {
        m_errorCode = ZIZIRE_ERR_PRINTER_BASE + statusIndex;
        return m_errorCode;
    }
    // The printer reports an RFID failure: status byte 23 holds the module's
    // status, which the module's error table turns into its number.
    m_rfidPacket.SetModuleError(m_cmdPacket.m_rfidErrorNumber);
    return RecordModuleError();
}

bool CQd620Common::SetRfidOptionShared(int option) {
    m_errorCode = ZIZIRE_ERR_NONE;
    if (static_cast<unsigned>(option) > 2) return Refuse(ZIZIRE_ERR_INVALID_FLAG);
    Drain();
    // The prefix alone: without the reset, the prefix would be put in front
    // of the frame of the command before, and the packet would grow by five
    // bytes with every call.
    m_rfidPacket.ResetCommand();
    ByteString command = m_rfidPacket.BuildCommandPrefix(kSetRfidOptionFrameType);
    command.push_back(static_cast<unsigned char>(option));
    if (!Send(command, 0, kTimeoutRfidCommand)) return RefreshErrorMessage();
    ByteString answer;
    if (!Receive(6, answer, kTimeoutRfidCommand)) return RefreshErrorMessage();
    // The command's head and the answer's compare as zero-terminated texts;
    // the fifth prefix byte is 0, so the first four bytes decide.
    for (std::size_t i = 0; i < kEchoedPrefixSize; ++i) {
        const unsigned char got = i < answer.size() ? answer[i] : 0;
        if (command[i] != got) {
            m_errorCode = ZIZIRE_ERR_UNINTERPRETABLE;
            break;
        }
    }
    return RefreshErrorMessage();
}
