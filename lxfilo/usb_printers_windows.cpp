// USB printers on Windows: the USB printer class driver gives each printer a
// device interface of the USB printing class. SetupAPI lists them; the
// driver's control code for the IEEE 1284 device ID gives each one's model,
// which a plain printer name is matched against, as on Linux.
//
// LXFILO_USBPRINT_TABLE names a file that replaces the system's list: one
// interface a line, its path, a tab and its device ID (nothing after the
// tab for a printer without one). The tests point it at named pipes that
// stand in for printers, which are then opened like any interface.
#include <windows.h>
// The class GUID is defined here, once.
#include <initguid.h>
#include <setupapi.h>
#include <usbprint.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "connection.h"
#include "device_id.h"

namespace lxfilo {

namespace {

constexpr const char* kTableVariable = "LXFILO_USBPRINT_TABLE";
// The driver keeps the ID a printer reported; no ID is longer.
constexpr DWORD kMostIdBytes = 4096;

std::string DeviceIdOf(const std::string& path) {
    // The control code needs no access rights: the ID can be read while
    // another program holds the printer.
    const HANDLE device =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) return std::string();
    std::vector<unsigned char> report(kMostIdBytes);
    DWORD count = 0;
    const BOOL ok = DeviceIoControl(device, IOCTL_USBPRINT_GET_1284_ID, nullptr, 0, report.data(),
                                    static_cast<DWORD>(report.size()), &count, nullptr);
    CloseHandle(device);
    return ok ? DeviceIdFromReport(report.data(), count) : std::string();
}

// The interfaces of the USB printing class that are present now.
std::vector<std::string> SystemInterfaces() {
    std::vector<std::string> paths;
    const HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr,
                                              DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return paths;
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, i, &data); ++i) {
        DWORD needed = 0;
        SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &needed, nullptr);
        if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) continue;
        std::vector<unsigned char> storage(needed);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (SetupDiGetDeviceInterfaceDetailA(set, &data, detail, needed, nullptr, nullptr))
            paths.emplace_back(detail->DevicePath);
    }
    SetupDiDestroyDeviceInfoList(set);
    return paths;
}

// The printers found, in the order the system (or the table) lists them.
std::vector<FoundPrinter> FindPrinters() {
    std::vector<FoundPrinter> found;
    const char* table = std::getenv(kTableVariable);
    if (table != nullptr && *table != '\0') {
        std::ifstream in(table);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            const size_t tab = line.find('\t');
            const std::string id = tab == std::string::npos ? std::string() : line.substr(tab + 1);
            found.push_back({line.substr(0, tab), ModelOf(id)});
        }
        return found;
    }
    for (const std::string& path : SystemInterfaces()) found.push_back({path, ModelOf(DeviceIdOf(path))});
    return found;
}

}  // namespace

std::unique_ptr<Connection> OpenUsbPrinterByModel(const std::string& name, OpenFailure& failure) {
    const std::string model = Trimmed(name);
    if (model.empty()) {
        failure.Set(LXFILO_OPEN_BAD_NAME, "empty printer name");
        return nullptr;
    }
    const std::vector<FoundPrinter> printers = FindPrinters();
    for (const FoundPrinter& printer : printers) {
        if (SameIgnoringCase(printer.model, model)) return OpenDevice(printer.where, failure);
    }
    failure.Set(LXFILO_OPEN_NO_MODEL, NoModelReason(model, printers, std::string()));
    return nullptr;
}

std::string ListUsbPrinters() {
    std::string list;
    for (const FoundPrinter& printer : FindPrinters())
        list += printer.where + "\t" + printer.model + "\t" + NodeAccess(printer.where) + "\n";
    return list;
}

}  // namespace lxfilo
