#include "driver/device_session.h"

#include <map>
#include <memory>

#include "worker/worker_client.h"

namespace app {

namespace {

struct PrinterDevice {
    explicit PrinterDevice(const std::string& name) : client(name), device(client) {}
    worker::WorkerClient client;
    worker::RemoteDevice device;
};

// One device process for each printer name; entries stay until the server ends.
std::mutex g_mutex;
std::map<std::string, std::unique_ptr<PrinterDevice>> g_devices;  // guarded by g_mutex

PrinterDevice& DeviceFor(const std::string& name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::unique_ptr<PrinterDevice>& entry = g_devices[name];
    if (!entry) entry = std::make_unique<PrinterDevice>(name);
    return *entry;
}

}  // namespace

DeviceSession::DeviceSession(const std::string& name, Lost lost) {
    PrinterDevice& printer = DeviceFor(name);
    m_lock = std::unique_lock<std::mutex>(printer.client.Mutex());
    m_client = &printer.client;
    m_device = &printer.device;
    if (lost == Lost::StartNew) m_client->StartSession();
    m_open = m_device->OpenPrinter(name);
}

DeviceSession::~DeviceSession() = default;

CZiZireDevice* DeviceSession::Device() { return m_open ? m_device : nullptr; }

void DeviceSession::Drop() {
    if (m_open) m_device->Release();
    m_open = false;
}

std::string DeviceSession::LostReason() const {
    return m_client->Lost() ? m_client->LostReason() : std::string();
}

std::string DeviceProcessLost(const std::string& name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto found = g_devices.find(name);
    if (found == g_devices.end()) return std::string();
    std::unique_lock<std::mutex> held(found->second->client.Mutex(), std::try_to_lock);
    const worker::WorkerClient& client = found->second->client;
    return held.owns_lock() && client.Lost() ? client.LostReason() : std::string();
}

void EndDeviceProcess(const std::string& name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto found = g_devices.find(name);
    if (found == g_devices.end()) return;
    std::lock_guard<std::mutex> held(found->second->client.Mutex());
    found->second->client.Stop();
}

void CloseDeviceSession() {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto& [name, printer] : g_devices) {
        std::lock_guard<std::mutex> held(printer->client.Mutex());
        printer->client.Stop();
    }
}

}  // namespace app
