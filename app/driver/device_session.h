// The way into libzizire: each printer's device lives in a device process of
// its own (worker/worker_client.h), since lxfilo holds one connection per
// process and a device is used from one thread at a time. A DeviceSession
// holds its printer's device (other printers' sessions go on beside it) and
// makes sure that it is open in printer mode.
#ifndef ZIZIRE_APP_DRIVER_DEVICE_SESSION_H
#define ZIZIRE_APP_DRIVER_DEVICE_SESSION_H

#include <mutex>
#include <string>

#include "zizire.h"

namespace app {

namespace worker {
class WorkerClient;
class RemoteDevice;
}  // namespace worker

class DeviceSession {
public:
    // What becomes of a device process lost before: a job or a user's action
    // starts a new one; a status read leaves it lost, so that the printer's
    // state keeps saying why until then.
    enum class Lost { StartNew, Keep };
    // Waits for the printer's device, then opens name in printer mode unless
    // it is open so already. Device() is null when it cannot be opened.
    explicit DeviceSession(const std::string& name, Lost lost = Lost::StartNew);
    ~DeviceSession();
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    CZiZireDevice* Device();
    // Closes the connection, so that the next DeviceSession opens it afresh
    // (after a failure that may have left it out of step).
    void Drop();
    // Why the printer's device process was lost, empty while it runs.
    std::string LostReason() const;

private:
    std::unique_lock<std::mutex> m_lock;
    worker::WorkerClient* m_client = nullptr;
    worker::RemoteDevice* m_device = nullptr;
    bool m_open = false;
};

// Why the printer's device process was lost, until a session starts a new
// one; empty while it runs, or while a session holds it.
std::string DeviceProcessLost(const std::string& name);

// Ends the device process of a printer that is deleted (a later session
// starts a new one).
void EndDeviceProcess(const std::string& name);

// Ends every printer's device process, at the end of the server.
void CloseDeviceSession();

}  // namespace app

#endif
