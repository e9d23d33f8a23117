#include "driver/device_uri.h"

#include <pappl/pappl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "labels/lxfilo_entries.h"

namespace app {

namespace {

struct Kind {
    const char* host;
    const char* prefix;  // put before the rest of the URI
    bool keepSlash;      // the rest keeps the slash after the host
};
const Kind kKinds[] = {
    {"usb", "", false},      {"dev", "", true},      {"tcp", "tcp:", false},
    {"unix", "unix:", true}, {"sim", "sim:", false},
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool Decode(const std::string& in, std::string& out) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        if (i + 2 >= in.size() || HexDigit(in[i + 1]) < 0 || HexDigit(in[i + 2]) < 0) return false;
        const char c = static_cast<char>(HexDigit(in[i + 1]) * 16 + HexDigit(in[i + 2]));
        if (c == '\0') return false;
        out += c;
        i += 2;
    }
    return true;
}

std::string g_simulatorFolder;

std::mutex g_nodesMutex;
std::vector<std::string> g_allowedNodes;  // real paths

// path, resolved as far as it exists (the links of its folders and its own),
// lexically normal.
std::filesystem::path RealPath(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path real = std::filesystem::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : real;
}

// A real path still holds a link only where the link leads nowhere (yet):
// what is made there would land wherever it comes to point.
bool LeadsThroughDanglingLink(const std::filesystem::path& path) {
    std::filesystem::path prefix;
    for (const std::filesystem::path& part : path) {
        prefix /= part;
        std::error_code ec;
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(prefix, ec))) return true;
    }
    return false;
}

// The sim: options with out= and state= made absolute inside the simulator's
// folder; false with a message when one leads out of it, also through a link.
bool ConfineSimulatorFiles(const std::string& options, std::string& confined, std::string& error) {
    namespace fs = std::filesystem;
    confined.clear();
    std::istringstream parts(options);
    std::string part;
    while (std::getline(parts, part, ',')) {
        const size_t equals = part.find('=');
        const std::string key = part.substr(0, equals);
        if (equals != std::string::npos && (key == "out" || key == "state") &&
            part.substr(equals + 1) != "none") {
            const std::string value = part.substr(equals + 1);
            const fs::path root = RealPath(g_simulatorFolder);
            const fs::path named =
                fs::path(value).is_absolute() ? fs::path(value) : fs::path(g_simulatorFolder) / value;
            // The real path: a link inside the folder may lead out of it.
            const fs::path path = RealPath(named);
            const fs::path inside = path.lexically_relative(root);
            if (g_simulatorFolder.empty() || value.empty() || inside.empty() || *inside.begin() == ".." ||
                LeadsThroughDanglingLink(path)) {
                error = "the simulated printer's " + key + "=" + value +
                        " is not inside the server's state folder " +
                        (g_simulatorFolder.empty() ? std::string("(none here)") : g_simulatorFolder) +
                        (path != named.lexically_normal() ? " (it leads to " + path.string() + ")"
                                                          : std::string());
                return false;
            }
            part = key + "=" + path.string();
        }
        if (!confined.empty()) confined += ',';
        confined += part;
    }
    return true;
}

// The node that zizire://dev/PATH names, as its real path; false with the
// reason when it is not a USB printer's character node nor one named by
// -o device-nodes. A node that is not there (yet) is taken: it is checked
// again at every open.
bool CheckDeviceNode(const std::string& path, std::string& name, std::string& error) {
    const std::filesystem::path real = RealPath(path);
    name = real.string();
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0) return true;
    const std::string why = path + (real != std::filesystem::path(path) ? " (" + name + ")" : std::string());
    const char* kind = S_ISREG(info.st_mode)   ? "a regular file"
                       : S_ISDIR(info.st_mode) ? "a folder"
                       : S_ISBLK(info.st_mode) ? "a block device"
                       : S_ISCHR(info.st_mode) ? nullptr
                                               : "not a device node";
    if (kind == nullptr) {
        {
            std::lock_guard<std::mutex> lock(g_nodesMutex);
            for (const std::string& allowed : g_allowedNodes) {
                if (allowed == name) return true;
            }
        }
        if (IsUsbPrinterNode(info.st_rdev, "/sys")) return true;
    }
    error = "the device " + why + " is " +
            (kind != nullptr ? kind : "a character device but no USB printer's") +
            ": zizire://dev/ takes a USB printer's node (/dev/usb/lpN), or a character device named by the "
            "server's -o device-nodes=PATH,...";
    return false;
}

bool OpenDevice(pappl_device_t* device, const char* uri, const char* /*name*/) {
    std::string name;
    std::string error;
    if (!LibraryNameForUri(uri, name, error)) {
        papplDeviceError(device, "%s", error.c_str());
        return false;
    }
    // Nothing is opened here: every exchange with the printer goes through
    // the library, at the job's labels.
    papplDeviceSetData(device, new std::string(name));
    return true;
}

void CloseDevice(pappl_device_t* device) { delete static_cast<std::string*>(papplDeviceGetData(device)); }

ssize_t ReadDevice(pappl_device_t*, void*, size_t) { return -1; }
ssize_t WriteDevice(pappl_device_t*, const void*, size_t) { return -1; }
pappl_preason_t DeviceStatus(pappl_device_t*) { return PAPPL_PREASON_NONE; }
char* DeviceId(pappl_device_t*, char* buffer, size_t size) {
    std::snprintf(buffer, size, "MFG:zizire;MDL:RFID label printer;CMD:RASTER;CLS:PRINTER;");
    return buffer;
}

bool ListDevices(pappl_device_cb_t cb, void* data, pappl_deverror_cb_t errorCb, void* errorData) {
    std::string list;
    const labels::LxfiloAnswer answer = labels::UsbPrinterList(list);
    if (answer != labels::LxfiloAnswer::Answered && errorCb != nullptr) {
        errorCb("lxfilo cannot list the USB printers", errorData);
    }
    for (const labels::UsbPrinter& printer : labels::ParseUsbPrinterList(list)) {
        const std::string& node = printer.node;
        const std::string& model = printer.model;
        char uri[1024];
        httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof uri, kScheme, nullptr, "usb", 0,
                        ("/" + model).c_str());
        const std::string info = model + " (" + node + ")";
        const std::string id = "MFG:zizire;MDL:" + model + ";CMD:RASTER;CLS:PRINTER;";
        if (cb(info.c_str(), uri, id.c_str(), data)) return true;
    }
    return cb("Simulated RFID label printer", "zizire://sim/",
              "MFG:zizire;MDL:simulated;CMD:RASTER;CLS:PRINTER;", data);
}

}  // namespace

bool LibraryNameForUri(const std::string& uri, std::string& name, std::string& error) {
    const std::string start = std::string(kScheme) + "://";
    error = "the device URI " + uri +
            " is not zizire://usb/MODEL, zizire://dev/PATH, zizire://tcp/HOST:PORT, "
            "zizire://unix/PATH or zizire://sim/OPTIONS";
    if (uri.compare(0, start.size(), start) != 0) return false;
    const size_t slash = uri.find('/', start.size());
    const std::string host =
        uri.substr(start.size(), slash == std::string::npos ? std::string::npos : slash - start.size());
    const std::string rest = slash == std::string::npos ? std::string() : uri.substr(slash + 1);
    for (const Kind& kind : kKinds) {
        if (host != kind.host) continue;
        std::string decoded;
        if (!Decode(rest, decoded)) return false;
        if (decoded.empty() && std::strcmp(kind.host, "sim") != 0) return false;
        if (std::strcmp(kind.host, "sim") == 0) {
            std::string confined;
            if (!ConfineSimulatorFiles(decoded, confined, error)) return false;
            decoded = confined;
        }
        name = std::string(kind.prefix) + (kind.keepSlash ? "/" : "") + decoded;
        if (std::strcmp(kind.host, "dev") == 0) {
            std::string real;
            if (!CheckDeviceNode(name, real, error)) return false;
            name = real;
        }
        error.clear();
        return true;
    }
    return false;
}

bool IsUsbPrinterNode(dev_t device, const std::string& sysfs) {
    namespace fs = std::filesystem;
    const std::string link =
        sysfs + "/dev/char/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::error_code ec;
    const fs::path real = fs::canonical(link, ec);
    if (ec || real.parent_path().filename() != "usbmisc") return false;
    std::ifstream in(real.parent_path().parent_path() / "bInterfaceClass");
    std::string interfaceClass;
    return static_cast<bool>(in >> interfaceClass) && interfaceClass == "07";
}

void SetSimulatorFolder(const std::string& folder) { g_simulatorFolder = folder; }

void AllowDeviceNodes(const std::string& paths) {
    std::lock_guard<std::mutex> lock(g_nodesMutex);
    std::istringstream parts(paths);
    std::string path;
    while (std::getline(parts, path, ',')) {
        if (!path.empty()) g_allowedNodes.push_back(RealPath(path).string());
    }
}

void RegisterDeviceScheme() {
    papplDeviceAddScheme(kScheme, PAPPL_DEVTYPE_CUSTOM_LOCAL, ListDevices, OpenDevice, CloseDevice,
                         ReadDevice, WriteDevice, DeviceStatus, DeviceId);
}

}  // namespace app
