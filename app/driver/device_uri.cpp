#include "driver/device_uri.h"

#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

#include <pappl/pappl.h>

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

// The sim: options with out= and state= made absolute inside the simulator's
// folder; false with a message when one leads out of it.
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
            const fs::path root = fs::path(g_simulatorFolder).lexically_normal();
            const fs::path path =
                (fs::path(value).is_absolute() ? fs::path(value) : root / value).lexically_normal();
            const fs::path inside = path.lexically_relative(root);
            if (g_simulatorFolder.empty() || value.empty() || inside.empty() || *inside.begin() == "..") {
                error = "the simulated printer's " + key + "=" + value +
                        " is not inside the server's state folder " +
                        (g_simulatorFolder.empty() ? std::string("(none here)") : g_simulatorFolder);
                return false;
            }
            part = key + "=" + path.string();
        }
        if (!confined.empty()) confined += ',';
        confined += part;
    }
    return true;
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
        error.clear();
        return true;
    }
    return false;
}

void SetSimulatorFolder(const std::string& folder) { g_simulatorFolder = folder; }

void RegisterDeviceScheme() {
    papplDeviceAddScheme(kScheme, PAPPL_DEVTYPE_CUSTOM_LOCAL, ListDevices, OpenDevice, CloseDevice,
                         ReadDevice, WriteDevice, DeviceStatus, DeviceId);
}

}  // namespace app
