// zizire-printer-sim: serves one simulated printer; see --help.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <iostream>

#include "server.h"

namespace {

// The read end goes to RunServer, whose loop wakes when a byte arrives.
int g_stopPipe[2] = {-1, -1};

// Only write is called here, since a signal handler may use async-signal-safe functions only.
void OnSignal(int) {
    const char byte = 1;
    const ssize_t ignored = write(g_stopPipe[1], &byte, 1);
    (void)ignored;
}

}  // namespace

int main(int argc, char** argv) {
    zizire_sim::ServerConfig config;
    std::string error;
    if (!zizire_sim::ParseServerArgs(argc, argv, config, error)) {
        std::cerr << "zizire-printer-sim: " << error << "\n\n" << zizire_sim::ServerUsage();
        return 2;
    }
    if (config.help) {
        std::cout << zizire_sim::ServerUsage();
        return 0;
    }
    // The pipe must exist before the handlers are set, as OnSignal writes to it.
    if (pipe2(g_stopPipe, O_CLOEXEC) != 0) return 1;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // Writing to a closed pipe or socket then returns an error instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    return zizire_sim::RunServer(config, g_stopPipe[0], std::cerr);
}
