// The process's one device session, the one way into libzizire. lxfilo
// holds one connection per process (each open replaces the last) and a
// device is used from one thread at a time, while the server reads status,
// serves pages and runs jobs from several threads: every library call
// happens while a DeviceSession is held, and a DeviceSession for another
// printer than the last one reopens.
#ifndef ZIZIRE_APP_DRIVER_DEVICE_SESSION_H
#define ZIZIRE_APP_DRIVER_DEVICE_SESSION_H

#include <mutex>
#include <string>

#include "zizire.h"

namespace app {

class DeviceSession {
public:
    // Waits for the library, then opens name in printer mode unless it is
    // the printer already open. Device() is null when it cannot be opened.
    explicit DeviceSession(const std::string& name);
    ~DeviceSession();
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    CZiZireDevice* Device() { return m_device; }
    // Closes the connection, so that the next DeviceSession opens it afresh
    // (after a failure that may have left it out of step).
    void Drop();

private:
    std::unique_lock<std::mutex> m_lock;
    CZiZireDevice* m_device = nullptr;
};

// Gives back the open device at the end of the server.
void CloseDeviceSession();

}  // namespace app

#endif
