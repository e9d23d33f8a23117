// State shared by the printer-mode and reader-mode devices: the channel, the
// printer name, the last error with its message, the two command packets, and
// the exchange primitives every talking operation is built on.
#ifndef ZIZIRE_QD620_COMMON_H
#define ZIZIRE_QD620_COMMON_H

#include <string>

#include "packets/byte_string.h"
#include "packets/lx_cmd_packet.h"
#include "packets/rfid_cmd_packet.h"

class CLxIo;

// Error codes the library records itself (the printer's are 100 + status
// index, the RFID module's 200 + its error number).
enum ErrorCode : int {
    kNoError = 0,
    kErrPrintStatus = 121,          // a status reply that cannot be decoded
    kErrInternal = 300,
    kErrTapeWidth = 301,
    kErrUnsupportedBmp = 302,
    kErrInvalidHex = 305,
    kErrInvalidTapeWidth = 306,
    kErrOverlap = 307,
    kErrInvalidUid = 308,
    kErrNotConnected = 312,         // no open channel
    kErrTransmission = 313,
    kErrReceptionTimeout = 314,
    kErrUninterpretable = 321,
    kErrAddressRange = 322,
    kErrInvalidFlag = 324,
    kErrInvalidWriteData = 325,
};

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

protected:
    // Records 312 and returns false when no channel is open.
    bool RequireChannel();
    // Receive, appending to what out holds already.
    bool ReceiveAppending(int count, ByteString& out, unsigned timeoutMs);

    CLxIo* m_io = nullptr;
    std::wstring m_printerName;
    int m_errorCode = 0;
    std::wstring m_errorMessage;
    CLxCmdPacket m_cmdPacket;
    CRfidCmdPacket m_rfidPacket;
};

#endif
