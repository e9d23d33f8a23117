// USB printers by model: the kernel's USB printer class publishes, for each
// printer it drives, the IEEE 1284 device ID that the printer reported
// (/sys/class/usbmisc/lpN/device/ieee1284_id) beside the device node
// /dev/usb/lpN. A plain printer name is matched against the model field of
// those IDs, so that a name opens a printer here as it does on Windows.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include "connection.h"
#include "device_id.h"

namespace lxfilo {

namespace {

namespace fs = std::filesystem;

// Tests point these at a fake tree.
constexpr const char* kSysfsVariable = "LXFILO_SYSFS_USBMISC";
constexpr const char* kDevicesVariable = "LXFILO_DEV_USB";
constexpr const char* kSysfsDefault = "/sys/class/usbmisc";
constexpr const char* kDevicesDefault = "/dev/usb";
// The kernel keeps at most 1024 bytes of a device ID; more is not an ID.
constexpr std::streamsize kMaxDeviceId = 4096;

std::string RootFrom(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? value : fallback;
}

bool ReadDeviceId(const fs::path& file, std::string& id) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    id.assign(static_cast<size_t>(kMaxDeviceId), '\0');
    in.read(&id[0], kMaxDeviceId);
    id.resize(static_cast<size_t>(in.gcount()));
    return true;
}

// The number N of an entry named lpN; false for other entries of the class
// (hiddevN and the like).
bool PrinterNumber(const std::string& entry, unsigned long& number) {
    if (entry.size() < 3 || entry.compare(0, 2, "lp") != 0) return false;
    if (!std::all_of(entry.begin() + 2, entry.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    number = std::strtoul(entry.c_str() + 2, nullptr, 10);
    return true;
}

// The lpN entries under the sysfs class folder, lowest number first.
bool ListPrinters(const fs::path& root, std::vector<std::pair<unsigned long, std::string>>& printers,
                  std::string& error) {
    std::error_code code;
    fs::directory_iterator it(root, code);
    for (; !code && it != fs::directory_iterator(); it.increment(code)) {
        const std::string entry = it->path().filename().string();
        unsigned long number = 0;
        if (PrinterNumber(entry, number)) printers.emplace_back(number, entry);
    }
    if (code) {
        error = "cannot list " + root.string() + ": " + code.message();
        return false;
    }
    std::sort(printers.begin(), printers.end());
    return true;
}

// Each printer's class entry (lpN) with the model its device ID names ("" when
// it has none or no ID); where is the entry until the node is known.
bool FindPrinters(const fs::path& sysfs, std::vector<FoundPrinter>& found, std::string& error) {
    std::vector<std::pair<unsigned long, std::string>> printers;
    if (!ListPrinters(sysfs, printers, error)) return false;
    for (const auto& printer : printers) {
        std::string id;
        const bool hasId = ReadDeviceId(sysfs / printer.second / "device" / "ieee1284_id", id);
        found.push_back({printer.second, hasId ? ModelOf(id) : std::string()});
    }
    return true;
}

}  // namespace

std::unique_ptr<Connection> OpenUsbPrinterByModel(const std::string& name, OpenFailure& failure) {
    const std::string model = Trimmed(name);
    const fs::path sysfs = RootFrom(kSysfsVariable, kSysfsDefault);
    const fs::path devices = RootFrom(kDevicesVariable, kDevicesDefault);
    if (model.empty()) {
        failure.Set(LXFILO_OPEN_BAD_NAME, "empty printer name");
        return nullptr;
    }
    std::vector<FoundPrinter> printers;
    std::string error;  // the folder's absence says enough
    // Without the class folder no USB printer is plugged in (or the kernel's
    // USB printer driver is not loaded): the same answer as none of that model.
    const bool listed = FindPrinters(sysfs, printers, error);
    for (FoundPrinter& printer : printers) {
        printer.where = (devices / printer.where).string();
        if (SameIgnoringCase(printer.model, model)) return OpenDevice(printer.where, failure);
    }
    failure.Set(LXFILO_OPEN_NO_MODEL,
                NoModelReason(model, printers, listed ? std::string() : " under " + sysfs.string()));
    return nullptr;
}

std::string ListUsbPrinters() {
    const fs::path sysfs = RootFrom(kSysfsVariable, kSysfsDefault);
    const fs::path devices = RootFrom(kDevicesVariable, kDevicesDefault);
    std::vector<FoundPrinter> printers;
    std::string error;
    FindPrinters(sysfs, printers, error);
    std::string list;
    for (const FoundPrinter& printer : printers) {
        const std::string node = (devices / printer.where).string();
        list += node + "\t" + printer.model + "\t" + NodeAccess(node) + "\n";
    }
    return list;
}

}  // namespace lxfilo
