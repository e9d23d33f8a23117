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

    // What one whole-tag read brings: the UID in text order, the tag flag
    // (0 or 1), AFI, DSFID and the 112 bytes of tag memory.
    struct TagImage {
        ByteString uid;
        unsigned char flag = 0;
        unsigned char afi = 0;
        unsigned char dsfid = 0;
        ByteString memory;
    };

    // Inside a print job a write that reaches the printer truncated ends the
    // job: the status read that follows would clear its code. Everywhere else
    // the exchange goes on with the code recorded.
    enum class ShortWrite { kGoesOn, kEndsJob };

    // How a job ended before the message refresh: a media type that the job
    // cannot print on returns false without a code or a refreshed message.
    enum class JobEnd { kRefresh, kWrongMedia };

    // Staging of tag contents (blocks start to end - 1, n bytes of data).
    bool StageBlocks(int start, std::int64_t end, const unsigned char* data, std::size_t n);

    // Status.
    bool SendBlock(const ByteString& block, unsigned timeoutMs, ShortWrite shortWrite);
    bool QueryStatus(ShortWrite shortWrite = ShortWrite::kGoesOn);
    bool ReadStatus(unsigned timeoutMs);

    // The print job.
    JobEnd RunJob(int options, const CLxSheetInfo& sheet, const unsigned char* image);
    void SetJobSettings(int options, const CLxSheetInfo& sheet);
    bool StartJob();
    bool SendRfidCommand(ShortWrite shortWrite);
    bool WriteStagedBlocks();
    bool LockStagedBlocks();
    void PrintLabels(int options, const std::vector<int>& cutLines, const unsigned char* image);
    bool SendLabel(const unsigned char* image, int firstColumn, int endColumn);
    // True when the job goes on with the next label; false when it ends,
    // with a code on failure or without one when the printer is through.
    bool MonitorJob();

    // Reading the tag of the loaded label and setting its option bytes.
    bool ReadWholeTag(TagImage& tag);
    bool ReadTagRange(ByteString& bytes, int firstBlock, int length);
    bool WriteOption(const OptionCommands& commands, int value, int lock);
    unsigned char ReadTagByte(unsigned char TagImage::*field);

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
