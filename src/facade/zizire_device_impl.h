// The object that Open hands out: one device per mode value ever selected,
// every operation forwarded to the device of the current mode.
#ifndef ZIZIRE_DEVICE_IMPL_H
#define ZIZIRE_DEVICE_IMPL_H

#include <map>

#include "facade/device_in.h"

class CZiZireDeviceImpl : public CZiZireDeviceIn {
public:
    CZiZireDeviceImpl() = default;

    const wchar_t* GetPrinterName() override;
    void Close() override;
    void Release() override;
    bool ChangeMode(DeviceMode mode) override;
    DeviceMode GetMode() override { return static_cast<DeviceMode>(m_mode); }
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
    bool Print(int options, const SheetLayout* layout, const unsigned char* image, int reserved) override;
    int GetStatus() override;
    bool CanPrint() override;
    int GetBlockSize() override;
    int GetBlockCount() override;
    bool SetRfidOption(int option) override;
    const wchar_t* GetDeviceInfo() override;
    int GetLastErrorCode() override;
    const wchar_t* GetLastErrorMessage() override;
    bool Connect(const wchar_t* printerName, DeviceMode mode) override;

protected:
    ~CZiZireDeviceImpl() override;

private:
    // Closes the current device, selects (or creates) the device of mode and
    // connects it to printerName.
    bool Attach(const wchar_t* printerName, int mode);

    CZiZireDeviceIn* m_current = nullptr;
    std::map<int, CZiZireDeviceIn*> m_devices;
    int m_mode = 0;
};

#endif
