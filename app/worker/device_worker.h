// A printer's device process: `zizire-printer-app worker --fd=N
// --printer=NAME`, started by the server for each printer it uses. It owns
// the printer's one connection through libzizire and lxfilo (which holds one
// connection a process) and runs the library calls that the server sends
// over the socket pair, one at a time, until the server closes its end.
// SIGTERM and SIGINT are ignored: a label under way is finished, and the
// process ends when the server does.
#ifndef ZIZIRE_APP_WORKER_DEVICE_WORKER_H
#define ZIZIRE_APP_WORKER_DEVICE_WORKER_H

#include <string>

#include "worker/worker_protocol.h"
#include "zizire.h"

namespace app::worker {

constexpr const char* kWorkerCommand = "worker";

// The device of one printer in the device process, and the calls on it.
class DeviceWorker {
public:
    DeviceWorker() = default;
    ~DeviceWorker();
    DeviceWorker(const DeviceWorker&) = delete;
    DeviceWorker& operator=(const DeviceWorker&) = delete;

    // The reply to one request. A request that breaks its operation's form
    // (a missing name or image) gets result 0 and no call is made.
    Message Handle(const Message& request);

private:
    CZiZireDevice* m_device = nullptr;
    std::string m_name;
};

// The worker subcommand: argv as main has it. Returns the exit status.
int WorkerMain(int argc, char* argv[]);

}  // namespace app::worker

#endif
