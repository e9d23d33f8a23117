// One open connection to a printer, whatever carries it.
#ifndef LXFILO_CONNECTION_H
#define LXFILO_CONNECTION_H

#include <memory>
#include <string>

#include "lxfilo.h"

namespace lxfilo {

class Connection {
public:
    virtual ~Connection() = default;
    virtual bool Write(const unsigned char* data, unsigned size, unsigned* written, unsigned timeoutMs) = 0;
    virtual bool Read(unsigned char* buffer, unsigned size, unsigned* received, unsigned timeoutMs) = 0;
    // Returns how many bytes were discarded.
    virtual unsigned Purge() = 0;
    // Why the connection can no longer be used (a device that went away, a
    // peer that hung up); empty while it can.
    virtual std::string Gone() const { return std::string(); }
};

// Why an open failed: one of the LXFILO_OPEN_* kinds and the reason in words.
struct OpenFailure {
    int kind = LXFILO_OPEN_OTHER;
    std::string text;

    void Set(int k, const std::string& t) {
        kind = k;
        text = t;
    }
};

// The platform's connections (socket_posix.cpp; socket_windows.cpp and
// device_windows.cpp); null with the reason in failure when the printer
// cannot be reached.
std::unique_ptr<Connection> ConnectTcp(const std::string& host, const std::string& port,
                                       OpenFailure& failure);
std::unique_ptr<Connection> ConnectUnix(const std::string& path, OpenFailure& failure);
std::unique_ptr<Connection> OpenDevice(const std::string& path, OpenFailure& failure);
// The USB printer whose IEEE 1284 device ID names that model
// (usb_printers_linux.cpp, usb_printers_windows.cpp).
std::unique_ptr<Connection> OpenUsbPrinterByModel(const std::string& model, OpenFailure& failure);

// The USB printers found, one a line: node, model and whether this user may
// open the node ("yes", or why not), separated by tabs.
std::string ListUsbPrinters();
// Whether this user may open a device node: "yes", or why not
// (socket_posix.cpp, device_windows.cpp).
std::string NodeAccess(const std::string& path);

// The programs that hold a device node open, as "name (pid N)" joined by
// ", "; empty when none can be seen (holders_linux.cpp).
std::string NodeHolders(const std::string& path);

// Local time of day with microseconds, for the trace.
std::string TimeOfDay();

}  // namespace lxfilo

#endif
