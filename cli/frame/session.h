// One printer opened through the library, in the mode that an operation
// needs, with the library's last error turned into the tool's failures.
#ifndef ZIZIRE_CLI_FRAME_SESSION_H
#define ZIZIRE_CLI_FRAME_SESSION_H

#include <memory>
#include <string>

#include "frame/report.h"
#include "zizire.h"

namespace cli {

// The environment variable that names the printer when --printer is absent.
constexpr const char* kPrinterVariable = "ZIZIRE_PRINTER";

// The printer's name from the option, else from the environment.
bool ResolvePrinterName(const std::string& option, std::string& name, Failure& failure);

// What to check when a printer cannot be opened and nobody says why.
std::string CannotOpenHint();
// What to do when this user may not open a USB printer's device node.
std::string PermissionHint();

class Session {
public:
    using Mode = CZiZireDevice::DeviceMode;

    // waitSeconds: how long a printer that another program holds is tried
    // again (0: not at all, kWaitWithoutEnd: until it is free).
    static std::unique_ptr<Session> Open(const std::string& name, Mode mode, Failure& failure,
                                         long waitSeconds = 0);
    static constexpr long kWaitWithoutEnd = -1;
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    CZiZireDevice& Device() { return *m_device; }
    const std::string& Name() const { return m_name; }
    bool SwitchTo(Mode mode, Failure& failure);

    // The failure of what the tool tried, with the library's code and message.
    Failure LastError(const std::string& what);

private:
    Session(CZiZireDevice* device, std::string name) : m_device(device), m_name(std::move(name)) {}

    CZiZireDevice* m_device;
    std::string m_name;
};

}  // namespace cli

#endif
