#include "zizire.h"

#include <new>

#include "facade/zizire_device_impl.h"

CZiZireDevice* CZiZireDevice::Open(const wchar_t* const printerName, const wchar_t* const /*reserved*/,
                                   DeviceMode mode) {
    CZiZireDeviceImpl* facade = nullptr;
    try {
        facade = new CZiZireDeviceImpl();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!facade->Connect(printerName, mode)) {
        facade->Release();
        return nullptr;
    }
    return facade;
}
