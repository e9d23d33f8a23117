// The four entries of lxfilo: printer names, the trace, and the connection
// of the process (one at a time). A name is a kind and its address
// (sim:, tcp:, unix:, dev:), a device path beginning with '/', or else a
// printer's model, looked up among the USB printers.
#include "lxfilo.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "connection.h"
#include "zizire_sim/link.h"

namespace lxfilo {
namespace {

// The simulated printer of a sim: name, reached in process.
class SimConnection : public Connection {
public:
    explicit SimConnection(std::shared_ptr<zizire_sim::SimLink> link) : m_link(std::move(link)) { m_link->Connect(); }
    bool Write(const unsigned char* data, unsigned size, unsigned* written, unsigned timeoutMs) override {
        return m_link->Write(data, size, written, timeoutMs);
    }
    bool Read(unsigned char* buffer, unsigned size, unsigned* received, unsigned timeoutMs) override {
        return m_link->Read(buffer, size, received, timeoutMs);
    }
    unsigned Purge() override { return m_link->Purge(); }

private:
    std::shared_ptr<zizire_sim::SimLink> m_link;
};

struct State {
    std::mutex mutex;
    std::unique_ptr<Connection> connection;
    // Within one process the same sim: name reaches the same printer, so that
    // a reopen (a mode change of the library) finds its tags as they were.
    std::map<std::string, std::shared_ptr<zizire_sim::SimLink>> simulators;
    std::string traceTarget;
    FILE* trace = nullptr;
};

State& TheState() {
    static State* state = new State;  // never destroyed: calls may come during exit
    return *state;
}

void UpdateTrace(State& s) {
    const char* value = std::getenv("LXFILO_TRACE");
    std::string target = value != nullptr ? value : "";
    if (target == "0") target.clear();
    if (target == s.traceTarget) return;
    if (s.trace != nullptr && s.trace != stderr) std::fclose(s.trace);
    s.trace = nullptr;
    s.traceTarget = target;
    if (target.empty()) return;
    if (target == "1" || target == "stderr") s.trace = stderr;
    else s.trace = std::fopen(target.c_str(), "a");
}

void Trace(State& s, const std::string& line, const unsigned char* bytes = nullptr, unsigned count = 0) {
    if (s.trace == nullptr) return;
    std::string text = "lxfilo " + TimeOfDay() + " " + line;
    if (count != 0) {
        text += ":";
        char hex[4];
        for (unsigned i = 0; i < count; ++i) {
            std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
            text += hex;
        }
    }
    text += "\n";
    std::fputs(text.c_str(), s.trace);
    std::fflush(s.trace);
}

std::unique_ptr<Connection> OpenByName(State& s, const std::string& name, std::string& error) {
    if (name.empty()) {
        error = "empty printer name";
        return nullptr;
    }
    if (name.front() == '/') return OpenDevice(name, error);  // such as /dev/usb/lp0
    const size_t colon = name.find(':');
    if (colon == std::string::npos) return OpenUsbPrinterByModel(name, error);
    const std::string scheme = name.substr(0, colon);
    const std::string rest = name.substr(colon + 1);
    if (scheme == "sim") {
        auto found = s.simulators.find(rest);
        if (found == s.simulators.end()) {
            zizire_sim::Options options;
            if (!zizire_sim::ParseOptions(rest, options, error)) return nullptr;
            found = s.simulators.emplace(rest, std::make_shared<zizire_sim::SimLink>(options)).first;
        }
        return std::make_unique<SimConnection>(found->second);
    }
    if (scheme == "tcp") {
        std::string host = "127.0.0.1";
        std::string port = rest;
        const size_t last = rest.rfind(':');
        if (last != std::string::npos) {
            host = rest.substr(0, last);
            port = rest.substr(last + 1);
            if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
        }
        bool numeric = !port.empty() && port.size() <= 5;
        for (char c : port) numeric = numeric && c >= '0' && c <= '9';
        if (host.empty() || !numeric || std::atoi(port.c_str()) < 1 || std::atoi(port.c_str()) > 65535) {
            error = "bad TCP address";
            return nullptr;
        }
        return ConnectTcp(host, port, error);
    }
    if (scheme == "unix") {
        if (rest.empty()) {
            error = "empty socket path";
            return nullptr;
        }
        return ConnectUnix(rest, error);
    }
    if (scheme == "dev") {
        if (rest.empty()) {
            error = "empty device path";
            return nullptr;
        }
        return OpenDevice(rest, error);
    }
    error = "unknown kind of printer name \"" + scheme + "\"";
    return nullptr;
}

}  // namespace
}  // namespace lxfilo

using lxfilo::TheState;

extern "C" LXFILO_API int LXFILO_CALL lxfilo_ordinal_3(const char* printerName, void* /*block*/) {
    lxfilo::State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    lxfilo::UpdateTrace(s);
    s.connection.reset();  // a new open replaces the earlier connection
    if (printerName == nullptr) {
        lxfilo::Trace(s, "open (null) -> 0");
        return 0;
    }
    std::string error;
    try {
        s.connection = lxfilo::OpenByName(s, printerName, error);
    } catch (const std::exception& e) {
        error = e.what();
        s.connection.reset();
    }
    const int verdict = s.connection ? 1 : 0;
    lxfilo::Trace(s, std::string("open \"") + printerName + "\" -> " + std::to_string(verdict) +
                         (verdict ? "" : " (" + error + ")"));
    return verdict;
}

extern "C" LXFILO_API int LXFILO_CALL lxfilo_ordinal_4(const void* data, unsigned size, unsigned* written,
                                                       unsigned timeoutMs) {
    lxfilo::State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    unsigned count = 0;
    bool ok = false;
    if (s.connection && (data != nullptr || size == 0)) {
        ok = s.connection->Write(static_cast<const unsigned char*>(data), size, &count, timeoutMs);
    }
    if (written != nullptr) *written = count;
    lxfilo::Trace(s, "> write " + std::to_string(size) + " bytes, time-out " + std::to_string(timeoutMs) +
                         " ms -> " + std::to_string(ok ? 1 : 0) + ", " + std::to_string(count) + " written" +
                         (s.connection ? "" : " (no connection)"),
                  static_cast<const unsigned char*>(data), count);
    return ok ? 1 : 0;
}

extern "C" LXFILO_API int LXFILO_CALL lxfilo_ordinal_5(void* buffer, unsigned size, unsigned* received,
                                                       unsigned timeoutMs) {
    lxfilo::State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    unsigned count = 0;
    bool ok = false;
    if (s.connection && (buffer != nullptr || size == 0)) {
        ok = s.connection->Read(static_cast<unsigned char*>(buffer), size, &count, timeoutMs);
    }
    if (received != nullptr) *received = count;
    lxfilo::Trace(s, "< read " + std::to_string(size) + " bytes, time-out " + std::to_string(timeoutMs) +
                         " ms -> " + std::to_string(ok ? 1 : 0) + ", " + std::to_string(count) + " received" +
                         (s.connection ? "" : " (no connection)"),
                  static_cast<const unsigned char*>(buffer), count);
    return ok ? 1 : 0;
}

extern "C" LXFILO_API int LXFILO_CALL lxfilo_ordinal_6(void) {
    lxfilo::State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    const unsigned discarded = s.connection ? s.connection->Purge() : 0;
    lxfilo::Trace(s, "purge -> " + std::to_string(discarded) + " bytes discarded");
    return s.connection ? 1 : 0;
}
