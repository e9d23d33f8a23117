// The simulator server (zizire-printer-sim) in a child process, for the
// suites and benchmarks that reach the simulated printer through our lxfilo
// as a real printer is reached: over a unix socket in a temporary folder of
// its own, with its log (what it writes to standard error) beside it. It is
// stopped by its process id, with SIGTERM. Not on Windows.
#ifndef ZIZIRE_TESTS_SUPPORT_SIM_SERVER_H
#define ZIZIRE_TESTS_SUPPORT_SIM_SERVER_H

#include <string>
#include <vector>

#include "temp_dir.h"

namespace test_support {

class SimServer {
public:
    // program is the server's path; options its simulator options
    // ("key=value,..."); serverArgs more of its command line, such as
    // {"--rate", "35000000"}. Waits until the server says that it listens.
    SimServer(const std::string& program, const std::string& options,
              const std::vector<std::string>& serverArgs = {});
    // Stops the server when that has not been done.
    ~SimServer();
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // False when the server did not start or did not come to listen within
    // five seconds (the reason is in Log()).
    bool Ready() const { return m_ready; }
    // The printer name that reaches it: "unix:PATH".
    const std::string& Name() const { return m_name; }
    std::wstring WideName() const { return std::wstring(m_name.begin(), m_name.end()); }
    const std::string& SocketPath() const { return m_socket; }
    // What the server logged so far (every command it received, decoded).
    std::string Log() const;

    // Sends SIGTERM and waits up to five seconds for the server to end (then
    // kills it). True when it ended by itself with exit status 0. Later
    // calls give the first answer.
    bool Stop();

private:
    TempDir m_dir;  // removed last, after the server has gone
    std::string m_socket;
    std::string m_log;
    std::string m_name;
    long m_pid = -1;
    bool m_ready = false;
    bool m_stopped = false;
    bool m_stoppedCleanly = false;
};

}  // namespace test_support

#endif
