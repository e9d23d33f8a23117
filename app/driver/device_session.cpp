#include "driver/device_session.h"

#include "text_codec.h"

namespace app {

namespace {

std::mutex g_mutex;
CZiZireDevice* g_device = nullptr;  // guarded by g_mutex
std::string g_name;

}  // namespace

DeviceSession::DeviceSession(const std::string& name) : m_lock(g_mutex) {
    if (g_device != nullptr && g_name == name && g_device->GetMode() == CZiZireDevice::ModePrinter) {
        m_device = g_device;
        return;
    }
    if (g_device != nullptr) {
        g_device->Release();
        g_device = nullptr;
    }
    const std::wstring wide = cli::Utf8ToWide(name);
    g_device = CZiZireDevice::Open(wide.c_str(), nullptr, CZiZireDevice::ModePrinter);
    g_name = g_device != nullptr ? name : std::string();
    m_device = g_device;
}

DeviceSession::~DeviceSession() = default;

void DeviceSession::Drop() {
    if (g_device != nullptr) g_device->Release();
    g_device = nullptr;
    g_name.clear();
    m_device = nullptr;
}

void CloseDeviceSession() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_device != nullptr) g_device->Release();
    g_device = nullptr;
    g_name.clear();
}

}  // namespace app
