// The four entries of lxfilo: printer names, the trace, and the connection
// of the process (one at a time). A name is a kind and its address
// (sim:, tcp:, unix:, dev:), a device path beginning with '/', or else a
// printer's model, looked up among the USB printers.
#include "lxfilo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    explicit SimConnection(std::shared_ptr<zizire_sim::SimLink> link) : m_link(std::move(link)) {
        m_link->Connect();
    }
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
    OpenFailure lastFailure{LXFILO_OPEN_OK, std::string()};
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

std::unique_ptr<Connection> OpenSimulator(State& s, const std::string& rest, OpenFailure& failure) {
    auto found = s.simulators.find(rest);
    if (found == s.simulators.end()) {
        zizire_sim::Options options;
        zizire_sim::OptionError problem = zizire_sim::OptionError::None;
        std::string error;
        if (!zizire_sim::ParseOptions(rest, options, error, problem)) {
            failure.Set(problem == zizire_sim::OptionError::UnknownKey ? LXFILO_OPEN_BAD_OPTION
                                                                       : LXFILO_OPEN_BAD_VALUE,
                        error);
            return nullptr;
        }
        found = s.simulators.emplace(rest, std::make_shared<zizire_sim::SimLink>(options)).first;
    }
    // Checked at every open: a printer that cannot keep its labels says so
    // before it prints any.
    std::string error;
    if (!zizire_sim::CheckOutputFolder(found->second->printer().options(), error)) {
        failure.Set(LXFILO_OPEN_CANNOT_WRITE, error);
        return nullptr;
    }
    return std::make_unique<SimConnection>(found->second);
}

std::unique_ptr<Connection> OpenByName(State& s, const std::string& name, OpenFailure& failure) {
    if (name.empty()) {
        failure.Set(LXFILO_OPEN_BAD_NAME, "empty printer name");
        return nullptr;
    }
    if (name.front() == '/') return OpenDevice(name, failure);  // such as /dev/usb/lp0
    const size_t colon = name.find(':');
    if (colon == std::string::npos) return OpenUsbPrinterByModel(name, failure);
    const std::string scheme = name.substr(0, colon);
    const std::string rest = name.substr(colon + 1);
    if (scheme == "sim") return OpenSimulator(s, rest, failure);
    if (scheme == "tcp") {
        std::string host = "127.0.0.1";
        std::string port = rest;
        const size_t last = rest.rfind(':');
        if (last != std::string::npos) {
            host = rest.substr(0, last);
            port = rest.substr(last + 1);
            if (host.size() > 2 && host.front() == '[' && host.back() == ']')
                host = host.substr(1, host.size() - 2);
        }
        bool numeric = !port.empty() && port.size() <= 5;
        for (char c : port) numeric = numeric && c >= '0' && c <= '9';
        if (host.empty() || !numeric || std::atoi(port.c_str()) < 1 || std::atoi(port.c_str()) > 65535) {
            failure.Set(LXFILO_OPEN_BAD_NAME,
                        "bad TCP address \"" + rest + "\": tcp:PORT or tcp:HOST:PORT, PORT 1 to 65535");
            return nullptr;
        }
        return ConnectTcp(host, port, failure);
    }
    if (scheme == "unix") {
        if (rest.empty()) {
            failure.Set(LXFILO_OPEN_BAD_NAME, "empty socket path");
            return nullptr;
        }
        return ConnectUnix(rest, failure);
    }
    if (scheme == "dev") {
        if (rest.empty()) {
            failure.Set(LXFILO_OPEN_BAD_NAME, "empty device path");
            return nullptr;
        }
        return OpenDevice(rest, failure);
    }
    failure.Set(LXFILO_OPEN_BAD_NAME,
                "unknown kind of printer name \"" + scheme + ":\"; the kinds are sim:, tcp:, unix: and dev:");
    return nullptr;
}

// What the trace adds about a connection that cannot be used.
std::string ConnectionNote(const State& s) {
    if (!s.connection) return " (no connection)";
    const std::string gone = s.connection->Gone();
    return gone.empty() ? std::string() : " (gone: " + gone + ")";
}

// Copies text into a caller's buffer of size bytes, cut to fit, with its zero.
void CopyOut(const std::string& text, char* out, unsigned size) {
    if (out == nullptr || size == 0) return;
    const size_t count = text.size() < size ? text.size() : size - 1;
    std::memcpy(out, text.data(), count);
    out[count] = '\0';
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
        s.lastFailure.Set(LXFILO_OPEN_BAD_NAME, "no printer name");
        lxfilo::Trace(s, "open (null) -> 0");
        return 0;
    }
    lxfilo::OpenFailure failure;
    try {
        s.connection = lxfilo::OpenByName(s, printerName, failure);
    } catch (const std::exception& e) {
        failure.Set(LXFILO_OPEN_OTHER, e.what());
        s.connection.reset();
    }
    const int verdict = s.connection ? 1 : 0;
    if (verdict) failure.Set(LXFILO_OPEN_OK, std::string());
    else if (failure.text.empty()) failure.text = "the printer cannot be opened";
    s.lastFailure = failure;
    lxfilo::Trace(s, std::string("open \"") + printerName + "\" -> " + std::to_string(verdict) +
                         (verdict ? "" : " (" + failure.text + ")"));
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
    lxfilo::Trace(s,
                  "> write " + std::to_string(size) + " bytes, time-out " + std::to_string(timeoutMs) +
                      " ms -> " + std::to_string(ok ? 1 : 0) + ", " + std::to_string(count) + " written" +
                      lxfilo::ConnectionNote(s),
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
    lxfilo::Trace(s,
                  "< read " + std::to_string(size) + " bytes, time-out " + std::to_string(timeoutMs) +
                      " ms -> " + std::to_string(ok ? 1 : 0) + ", " + std::to_string(count) + " received" +
                      lxfilo::ConnectionNote(s),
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

extern "C" LXFILO_API int LXFILO_CALL lxfilo_open_failure(char* text, unsigned size) {
    lxfilo::State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    lxfilo::CopyOut(s.lastFailure.text, text, size);
    return s.lastFailure.kind;
}

extern "C" LXFILO_API unsigned LXFILO_CALL lxfilo_usb_printers(char* text, unsigned size) {
    std::string list;
    try {
        list = lxfilo::ListUsbPrinters();
    } catch (const std::exception&) {
        list.clear();
    }
    lxfilo::CopyOut(list, text, size);
    return static_cast<unsigned>(list.size());
}
