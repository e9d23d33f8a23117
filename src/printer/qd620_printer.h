// The device of printer mode: tag writes are staged for the next Print, the
// tag of the loaded label is read and its option bytes set at once.
#ifndef ZIZIRE_QD620_PRINTER_H
#define ZIZIRE_QD620_PRINTER_H

#include <cstdint>
#include <vector>

#include "core/qd620_device.h"
#include "platform/platform.h"

class CLxSheetInfo;

class CQd620Printer : public CQd620Device {
public:
    CQd620Printer();
    ~CQd620Printer() override;

    DeviceMode GetMode() override { return ModePrinter; }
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
    const std::vector<int>* GetLockedBlocks(const wchar_t*) override { return nullptr; }
    bool Print(int options, const SheetLayout* layout, const unsigned char* image, int reserved) override;
    int GetStatus() override;
    bool CanPrint() override { return true; }
    const wchar_t* GetDeviceInfo() override { return nullptr; }

private:
    struct PrintSettings {
        unsigned char m_tapeWidth = 0;
        unsigned char m_modeBit6 = 0;
        unsigned char m_modeBit7 = 0;
        unsigned char m_extBit2 = 0;
        unsigned char m_extBit3 = 0;
        unsigned char m_extBit5 = 0;
        int m_margin = 0;
    };

    bool QueryStatus();
    bool ReadStatus(unsigned timeoutMs);

    std::uint32_t m_writeMask = 0;
    std::uint32_t m_lockMask = 0;
    std::vector<unsigned char> m_tagImage;
    unsigned char m_statusIndex = 0;
    unsigned char m_mediaWidth = 0;
    unsigned char m_mediaType = 0;
    platform::SystemString m_readText;
    platform::SystemString m_uidText;
    PrintSettings m_printSettings;
    ByteString m_tagUid;
};

#endif
