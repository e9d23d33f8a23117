// The internal device interface: CZiZireDevice plus Connect, and Release as
// self-destruction. The facade and both device classes derive from it.
#ifndef ZIZIRE_DEVICE_IN_H
#define ZIZIRE_DEVICE_IN_H

#include "zizire.h"

class CZiZireDeviceIn : public CZiZireDevice {
public:
    void Release() override { delete this; }
    virtual bool Connect(const wchar_t* printerName, DeviceMode mode) = 0;

protected:
    ~CZiZireDeviceIn() override = default;
};

#endif
