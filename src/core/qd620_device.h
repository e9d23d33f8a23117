// The operations that the printer-mode and reader-mode devices implement the
// same way, on top of the shared state of CQd620Common.
#ifndef ZIZIRE_QD620_DEVICE_H
#define ZIZIRE_QD620_DEVICE_H

#include <cstdint>

#include "core/qd620_common.h"
#include "facade/device_in.h"

class CQd620Device : public CZiZireDeviceIn, public CQd620Common {
public:
    const wchar_t* GetPrinterName() override { return m_printerName.c_str(); }
    void Close() override { CloseChannel(); }
    bool ChangeMode(DeviceMode) override { return false; }
    int GetBlockSize() override { return kBlockSize; }
    int GetBlockCount() override { return kBlockCount; }
    bool SetRfidOption(int option) override { return SetRfidOptionShared(option); }
    int GetLastErrorCode() override { return m_errorCode; }
    const wchar_t* GetLastErrorMessage() override { return m_errorMessage.c_str(); }
    bool Connect(const wchar_t* printerName, DeviceMode) override { return ConnectChannel(printerName); }

    // The mask of blocks first to end - 1 (0 <= first <= end <= 28): bit n
    // stands for block n.
    static std::uint32_t BlockMask(int first, int end) {
        const std::uint64_t count = static_cast<std::uint64_t>(end - first);
        return static_cast<std::uint32_t>(((std::uint64_t{1} << count) - 1) << first);
    }

protected:
    ~CQd620Device() override = default;
};

#endif
