// One open connection to a printer, whatever carries it.
#ifndef LXFILO_CONNECTION_H
#define LXFILO_CONNECTION_H

#include <memory>
#include <string>

namespace lxfilo {

class Connection {
public:
    virtual ~Connection() = default;
    virtual bool Write(const unsigned char* data, unsigned size, unsigned* written, unsigned timeoutMs) = 0;
    virtual bool Read(unsigned char* buffer, unsigned size, unsigned* received, unsigned timeoutMs) = 0;
    // Returns how many bytes were discarded.
    virtual unsigned Purge() = 0;
};

// The platform's connections (socket_posix.cpp, socket_windows.cpp); null
// with a reason in error when the printer cannot be reached.
std::unique_ptr<Connection> ConnectTcp(const std::string& host, const std::string& port, std::string& error);
std::unique_ptr<Connection> ConnectUnix(const std::string& path, std::string& error);
std::unique_ptr<Connection> OpenDevice(const std::string& path, std::string& error);
// The USB printer whose IEEE 1284 device ID names that model (usb_printers_linux.cpp).
std::unique_ptr<Connection> OpenUsbPrinterByModel(const std::string& model, std::string& error);

// Local time of day with microseconds, for the trace.
std::string TimeOfDay();

}  // namespace lxfilo

#endif
