// The device of reader mode: the printer's RFID module as a stand-alone
// reader/writer for the tags in its field, each addressed by its UID.
#ifndef ZIZIRE_QD620_READER_H
#define ZIZIRE_QD620_READER_H

#include <cstdint>
#include <string>
#include <vector>

#include "core/conversions.h"
#include "core/qd620_device.h"

class CQd620Reader : public CQd620Device {
public:
    CQd620Reader();
    ~CQd620Reader() override;

    DeviceMode GetMode() override { return ModeReader; }
    bool WriteData(int block, const unsigned char* data, unsigned size, const wchar_t* uid) override;
    bool WriteText(int block, const wchar_t* text, unsigned format, const wchar_t* uid) override;
    bool LockBlocks(int firstBlock, int blockCount, const wchar_t* uid) override;
    bool WriteTagFlag(int on, int lock, const wchar_t* uid) override;
    bool WriteTagByteA(int value, int lock, const wchar_t* uid) override;
    bool WriteTagByteB(int value, int lock, const wchar_t* uid) override;
    const wchar_t* ReadUidList() override;
    int ReadData(int firstBlock, int length, void* buffer, int bufferSize, const wchar_t* uid) override;
    const wchar_t* ReadText(int firstBlock, int length, unsigned format, const wchar_t* uid) override;
    bool QueryTagFlag(const wchar_t* uid) override;
    unsigned char GetTagAfi(const wchar_t* uid) override;
    unsigned char GetTagDsfid(const wchar_t* uid) override;
    const std::vector<int>* GetLockedBlocks(const wchar_t* uid) override;
    bool Print(int, const SheetLayout*, const unsigned char*, int) override { return false; }
    int GetStatus() override;
    bool CanPrint() override { return false; }
    const wchar_t* GetDeviceInfo() override;

private:
    // Converts a 16-character UID text into its 8 bytes; records 308 and
    // refreshes the message when the text is not 16 bytes long.
    bool ConvertUid(const wchar_t* uid, ByteString& uidBytes);
    // Drains the channel, then checks and converts the UID.
    bool PrepareTagCommand(const wchar_t* uid, ByteString& uidBytes);
    // ExchangeFrame in the reader's frame type.
    bool Exchange();
    // The read shared by ReadData and ReadText; data gets the bytes read, cut
    // to length. False on any failure; a null uid records nothing.
    bool ReadBlocks(const wchar_t* uid, int firstBlock, int length, ByteString& data);
    bool WriteOption(const OptionCommands& commands, int value, int lock, const wchar_t* uid);
    unsigned char QuerySystemInfo(const wchar_t* uid, unsigned char CRfidCmdPacket::*field);

    std::wstring m_deviceInfo;
    std::wstring m_inventoryText;
    std::wstring m_readText;
    std::vector<int> m_lockedBlocks;
    // Buffers of every exchange and read, kept so that their capacity serves
    // the next operation too.
    AnsiText m_uidText;
    ByteString m_uidBytes;
    ByteString m_readData;
};

#endif
