// State shared by the printer-mode and reader-mode devices: the channel, the
// printer name, the last error with its message, the two command packets, and
// the exchange primitives every talking operation is built on.
#ifndef ZIZIRE_QD620_COMMON_H
#define ZIZIRE_QD620_COMMON_H

#include <cstdint>
#include <string>

#include "core/error_messages.h"
#include "packets/byte_string.h"
#include "packets/lx_cmd_packet.h"
#include "packets/rfid_cmd_packet.h"

class CLxIo;

// Time-outs in milliseconds.
enum Timeout : unsigned {
    kTimeoutRfidCommand = 10000,
    kTimeoutReplyRest = 100,
    kTimeoutPrinterCommand = 5000,
    kTimeoutStatusReply = 1000,
    kTimeoutJobStatus = 30000,
};

class CQd620Common {
public:
    CQd620Common();
    virtual ~CQd620Common();
    CQd620Common(const CQd620Common&) = delete;
    CQd620Common& operator=(const CQd620Common&) = delete;

    // Tag memory: 28 blocks of 4 bytes.
    static constexpr int kBlockSize = 4;
    static constexpr int kBlockCount = 28;
    static constexpr int kTagBytes = kBlockSize * kBlockCount;
    static constexpr int kLastBlock = kBlockCount - 1;
    // A block number outside 0 to 27; negative numbers wrap to large ones
    // and fail the same check.
    static constexpr bool IsBlockOutside(int block) {
        return static_cast<unsigned>(block) > static_cast<unsigned>(kLastBlock);
    }

    // The lock command takes the blocks one page of 16 at a time: page 0
    // holds blocks 0 to 15, page 1 blocks 16 to 27.
    static constexpr int kLockPages = 2;
    static constexpr unsigned kLockPageBlocks = 16;
    static constexpr std::uint16_t LockPageMask(std::uint32_t mask, int page) {
        return static_cast<std::uint16_t>(mask >> (kLockPageBlocks * static_cast<unsigned>(page)));
    }

    // Text formats of WriteText and ReadText.
    static constexpr unsigned kFormatText = 0;
    static constexpr unsigned kFormatHex = 1;

    bool OpenChannel(const wchar_t* printerName);
    // Connect of both devices: closes, opens anew, keeps the name on success.
    bool ConnectChannel(const wchar_t* printerName);
    void CloseChannel();

    bool RefreshErrorMessage();

    bool Drain();
    bool Send(const ByteString& data, unsigned length, unsigned timeoutMs);
    bool Receive(int count, ByteString& out, unsigned timeoutMs);
    bool ReceiveReply(ByteString& reply);
    bool SetRfidOptionShared(int option);

    // The status reply to a status request is 32 bytes.
    static constexpr int kStatusReplySize = 32;
    // Records the error of a printer status index other than 0: 100 + index,
    // or, for index 15 (an RFID failure), 200 + the module error that status
    // byte 23 carries. Returns the recorded code.
    int RecordStatusError(int statusIndex);
    // Records 200 + the module error of the last RFID reply checked.
    int RecordModuleError();

    // How a status reply read ended: not received or not decodable (the
    // code is recorded), a ready printer, or a printer condition (its code
    // is recorded).
    enum class StatusRead { kFailed, kReady, kCondition };
    // Receives the 32-byte status reply into m_cmdPacket, which decodes it.
    StatusRead ReadStatusReply(unsigned timeoutMs);

protected:
    // The write and lock builders of one option value (the tag flag, byte A
    // or byte B), with the frame types that carry them in printer mode.
    struct OptionCommands {
        const ByteString& (CRfidCmdPacket::*write)(int value, const ByteString& uid);
        const ByteString& (CRfidCmdPacket::*lock)(const ByteString& uid);
        int writeFrameType;
        int lockFrameType;
    };
    static const OptionCommands kTagFlagCommands;
    static const OptionCommands kTagByteACommands;
    static const OptionCommands kTagByteBCommands;

    // Records code and refreshes the message; returns false (code is not 0).
    bool Refuse(int code);
    // Records 312 and returns false when no channel is open.
    bool RequireChannel();
    // The bytes that WriteText writes: 8-bit text as it is (kFormatText) or
    // the value of hexadecimal digits (kFormatHex), filled up to whole blocks
    // with zero bytes. Records 305 for text that is not hexadecimal and 325
    // when nothing is left to write, and then returns false without a refresh.
    bool TextToTagBytes(const wchar_t* text, unsigned format, ByteString& bytes);
    // Sends the module frame that the RFID packet's last builder left, behind
    // the command prefix of frameType, and receives and checks the module's
    // reply into m_reply. False when the send or the reply failed.
    bool ExchangeFrame(int frameType);
    // The frame types of the option commands: printer mode sends each in its
    // own, reader mode every command in kReaderFrameType.
    enum class OptionFrames { kOwn, kReader };
    static constexpr int kReaderFrameType = 0;
    // Writes value to the tag uid and, when lock is 1 and the write was
    // answered with success, locks it. False when an exchange failed.
    bool WriteOptionValue(const OptionCommands& commands, int value, int lock, const ByteString& uid,
                          OptionFrames frames);
    // Receive, appending to what out holds already.
    bool ReceiveAppending(int count, ByteString& out, unsigned timeoutMs);

    CLxIo* m_io = nullptr;
    std::wstring m_printerName;
    int m_errorCode = 0;
    std::wstring m_errorMessage;
    CLxCmdPacket m_cmdPacket;
    CRfidCmdPacket m_rfidPacket;
    // The last RFID reply received, kept so that its capacity serves the
    // next exchange too.
    ByteString m_reply;
};

#endif
