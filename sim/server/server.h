// zizire-printer-sim: one simulated printer served on a unix socket or a TCP
// port, one connection at a time, as a printer's raw port does: a second one
// waits in the backlog until the first ends (--clients replace: a new
// connection replaces the old one). Every command received is logged, decoded.
#ifndef ZIZIRE_SIM_SERVER_H
#define ZIZIRE_SIM_SERVER_H

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "zizire_sim/options.h"

namespace zizire_sim {

struct ServerConfig {
    std::string unixPath;  // --unix PATH
    std::string tcpHost = "127.0.0.1";
    int tcpPort = -1;   // --tcp [HOST:]PORT (0: any free port)
    bool once = false;  // --once
    // --clients replace: a new connection replaces the one being served
    // (default --clients one: it waits until that one ends).
    bool replaceClients = false;
    // --rate BYTES_PER_SECOND: the host's bytes are taken in no faster than
    // this, each piece reaching the printer when its time has passed, as over
    // a bus of that speed (0: as fast as they come).
    std::uint64_t rate = 0;
    bool help = false;  // --help
    Options options;
};

// The usage text of the server, with every option of the printer.
std::string ServerUsage();
// False with a message on a bad command line.
bool ParseServerArgs(int argc, const char* const* argv, ServerConfig& config, std::string& error);

// Serves until stopFd becomes readable (or, with once, until the first
// connection closes). onListening gets the address served, "unix:PATH" or
// "tcp:HOST:PORT", once the socket listens. Returns the exit status: 0 after
// a clean stop, 1 when the socket cannot be set up.
int RunServer(const ServerConfig& config, int stopFd, std::ostream& log,
              const std::function<void(const std::string&)>& onListening = {});

}  // namespace zizire_sim

#endif
