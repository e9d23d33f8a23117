/*
 * Serves one simulated printer to one host connection at a time, over a unix or a TCP socket.
 * ParseServerArgs fills a ServerConfig; RunServer then opens the listening socket, builds the
 * Printer and runs a single ppoll loop. Received bytes land in one buffer and reach the printer at
 * once or, with a rate, after their time on the bus. The printer's replies wait in a queue ordered
 * by due time until they are sent. Waits are reckoned on the steady clock, so a change of the
 * system time cannot stretch or shorten them.
 */
#include "server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <deque>
#include <sstream>
#include <vector>

#include "zizire_sim/printer.h"

namespace zizire_sim {

namespace {

using Clock = std::chrono::steady_clock;

std::string Stamp() {
    // Read once, so that the seconds and the microseconds come from the same instant.
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const long micros = static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[40];
    // The zero padding keeps the fraction readable: 1234 microseconds print as ".001234".
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%06ld", local.tm_hour, local.tm_min, local.tm_sec,
                  micros);
    return text;
}

bool IsSimKey(const std::string& key) {
    // The table ends with a row whose key is null.
    for (const OptionInfo* row = OptionTable(); row->key != nullptr; ++row) {
        if (key == row->key) return true;
    }
    return false;
}

bool ParsePort(const std::string& text, int& port) {
    // Five digits at most keep std::stoi within range: the largest text let through is 99999.
    if (text.empty() || text.size() > 5) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    port = std::stoi(text);
    // The port is already written here even when it is too large, as with 65536, so a caller must
    // go by the result.
    return port <= 65535;
}

bool ParseRate(const std::string& text, std::uint64_t& rate) {
    // Eleven digits are what the upper limit, 10000000000, takes, and no eleven-digit number
    // overflows 64 bits. The rate is written only on success.
    if (text.empty() || text.size() > 11) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    const std::uint64_t value = std::stoull(text);
    if (value < 1000 || value > 10000000000ull) return false;
    rate = value;
    return true;
}

int ListenUnix(const std::string& path, std::string& error) {
    sockaddr_un address{};
    // The path must be shorter than sun_path, since its terminating zero has to fit as well.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        error = "unix socket path empty or too long";
        return -1;
    }
    struct stat info {};
    // bind fails on a path that exists, so a socket left by an earlier run has to go first.
    // Anything else at that path stays, and bind then reports it; lstat looks at a symbolic link
    // itself, not at its target.
    if (lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) unlink(path.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) {
        // The error text is built before close, which may change errno.
        error = "cannot listen on " + path + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

// Tries each address the host name resolves to until one can be bound and listened on. On success
// the served name gives the address and port really in use; on failure the result is -1.
int ListenTcp(const std::string& host, int port, std::string& error, std::string& served) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
        error = "cannot resolve " + host;
        return -1;
    }
    int fd = -1;
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        const int on = 1;
        // Lets a restarted server bind its port again while connections of the previous run are
        // still in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 4) != 0) {
            // A later address may still succeed, leaving this text behind, so the error means
            // something only when the result is -1.
            error = "cannot listen on " + host + ":" + service + ": " + std::strerror(errno);
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0) return -1;
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    // With port 0 the system picks the port at bind, so the number has to be asked for afterwards.
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    char name[INET6_ADDRSTRLEN] = "?";
    int boundPort = port;
    if (bound.ss_family == AF_INET) {
        const auto* in4 = reinterpret_cast<const sockaddr_in*>(&bound);
        inet_ntop(AF_INET, &in4->sin_addr, name, sizeof name);
        boundPort = ntohs(in4->sin_port);
        served = std::string("tcp:") + name + ":" + std::to_string(boundPort);
    } else {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&bound);
        inet_ntop(AF_INET6, &in6->sin6_addr, name, sizeof name);
        boundPort = ntohs(in6->sin6_port);
        // The brackets set the colons of an IPv6 address apart from the one before the port, as in
        // tcp:[::1]:9100.
        served = std::string("tcp:[") + name + "]:" + std::to_string(boundPort);
    }
    return fd;
}

// A reply of the printer and the earliest moment it may be sent.
struct Pending {
    Bytes bytes;
    Clock::time_point readyAt;
};

}  // namespace

std::string ServerUsage() {
    std::ostringstream out;
    out << "Usage: zizire-printer-sim (--unix PATH | --tcp [HOST:]PORT) [--once]\n"
           "                          [--clients one|replace] [--rate BYTES_PER_SECOND]\n"
           "                          [OPTIONS]\n"
           "\n"
           "Serves one simulated RFID label printer. Connect to it with the printer name\n"
           "unix:PATH or tcp:HOST:PORT through lxfilo. One connection at a time: a second\n"
           "one is let in by the system and waits, its bytes unanswered, until the first\n"
           "ends. Every command received is logged, decoded, to standard error. SIGTERM\n"
           "or SIGINT stops the server cleanly.\n"
           "\n"
           "  --unix PATH          listen on a unix socket (an old socket file is replaced)\n"
           "  --tcp [HOST:]PORT    listen on TCP; HOST defaults to 127.0.0.1; port 0 takes\n"
           "                       a free port (the log's first line names it)\n"
           "  --once               exit after the first connection closes\n"
           "  --clients one|replace\n"
           "                       one (default): serve one connection until it ends;\n"
           "                       replace: a new connection replaces the one served\n"
           "  --rate BYTES_PER_SECOND\n"
           "                       take the host's bytes in no faster than this, as a\n"
           "                       printer on a bus of that speed does: each piece reaches\n"
           "                       the printer when its time has passed (35000000 is about\n"
           "                       what USB 2.0 high speed carries); default: as fast as\n"
           "                       they come\n"
           "  --sim OPTIONS        printer options as in a sim: name (key=value,key=value)\n"
           "  --KEY=VALUE, --KEY VALUE or KEY=VALUE\n"
           "                       one printer option\n"
           "  --help               this text\n"
           "\n"
           "The server always waits for real (wait= has no effect), and short_write\n"
           "is a fault of the in-process printer only.\n\n";
    out << OptionsUsage();
    return out.str();
}

// Reads the arguments from left to right and stops at the first bad one with its reason in error;
// config then keeps whatever was set before it. Long options take their value after "=" or from
// the next argument.
bool ParseServerArgs(int argc, const char* const* argv, ServerConfig& config, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasValue = false;
        // Leaves the value in place if it came with "=", otherwise takes the next argument and
        // moves i past it, so that the loop does not read it again as an option.
        auto next = [&](const std::string& name) {
            if (hasValue) return true;
            if (i + 1 >= argc) {
                error = name + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        if (arg.rfind("--", 0) == 0) {
            arg = arg.substr(2);
            // Only the first "=" splits, so a value may hold more of them: --sim=a=1,b=2 gives
            // "sim" and "a=1,b=2".
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                hasValue = true;
            }
        } else if (arg.find('=') != std::string::npos) {
            const size_t eq = arg.find('=');
            if (!SetOption(config.options, arg.substr(0, eq), arg.substr(eq + 1), error)) return false;
            continue;
        } else if (arg == "-h") {
            config.help = true;
            continue;
        } else {
            error = "unexpected argument \"" + arg + "\"";
            return false;
        }
        if (arg == "help") {
            config.help = true;
        } else if (arg == "once") {
            config.once = true;
        } else if (arg == "unix") {
            if (!next("--unix")) return false;
            config.unixPath = value;
        } else if (arg == "tcp") {
            if (!next("--tcp")) return false;
            // The last colon splits host from port, which lets a bracketed IPv6 address through:
            // "[::1]:9100" gives host "::1" and port 9100. With no colon the whole value is the
            // port and the host stays as configured.
            const size_t colon = value.rfind(':');
            std::string host = config.tcpHost;
            std::string port = value;
            if (colon != std::string::npos) {
                host = value.substr(0, colon);
                port = value.substr(colon + 1);
                if (host.size() > 2 && host.front() == '[' && host.back() == ']')
                    host = host.substr(1, host.size() - 2);
            }
            if (host.empty() || !ParsePort(port, config.tcpPort)) {
                error = "bad --tcp address \"" + value + "\"";
                return false;
            }
            config.tcpHost = host;
        } else if (arg == "clients") {
            if (!next("--clients")) return false;
            if (value != "one" && value != "replace") {
                error = "bad --clients \"" + value + "\": one or replace";
                return false;
            }
            config.replaceClients = value == "replace";
        } else if (arg == "rate") {
            if (!next("--rate")) return false;
            if (!ParseRate(value, config.rate)) {
                error = "bad --rate \"" + value + "\": a number of bytes per second from 1000 to 10000000000";
                return false;
            }
        } else if (arg == "sim") {
            if (!next("--sim")) return false;
            // A full printer name is accepted too: its "sim:" prefix is dropped before the options
            // are parsed.
            if (value.rfind("sim:", 0) == 0) value = value.substr(4);
            if (!ParseOptions(value, config.options, error)) return false;
        } else if (IsSimKey(arg)) {
            if (!next("--" + arg)) return false;
            if (!SetOption(config.options, arg, value, error)) return false;
        } else {
            error = "unknown option --" + arg;
            return false;
        }
    }
    // Help needs no address, so it leaves before the checks that would refuse it.
    if (config.help) return true;
    // A negative port counts as no --tcp. The two sides are equal when both addresses are given
    // (false, false) or neither is (true, true), and both cases are refused.
    if (config.unixPath.empty() == (config.tcpPort < 0)) {
        error = "give exactly one of --unix PATH and --tcp [HOST:]PORT";
        return false;
    }
    // A printer that cannot keep its labels says so before it serves.
    return CheckOutputFolder(config.options, error);
}

// Blocks until the server stops. Returns 1 if it cannot listen and 0 otherwise, even when the
// state file could not be written at the end.
int RunServer(const ServerConfig& config, int stopFd, std::ostream& log,
              const std::function<void(const std::string&)>& onListening) {
    std::string error;
    std::string served;
    int listenFd = -1;
    if (!config.unixPath.empty()) {
        listenFd = ListenUnix(config.unixPath, error);
        served = "unix:" + config.unixPath;
    } else {
        listenFd = ListenTcp(config.tcpHost, config.tcpPort, error, served);
    }
    if (listenFd < 0) {
        log << "zizire-printer-sim: " << error << std::endl;
        return 1;
    }
    // Built once, outside the loop, so the tags and labels carry over from one connection to the
    // next.
    Printer printer(config.options);
    printer.SetLogSink(
        [&log](const std::string& line) { log << "[" << Stamp() << "] " << line << std::endl; });
    log << "[" << Stamp() << "] listening on " << served << std::endl;
    // Called only once the socket listens, so the name passed on can be connected to and holds the
    // real port when 0 was asked for.
    if (onListening) onListening(served);

    int clientFd = -1;
    // Large enough that a print job's raster lines take few calls of recv.
    std::vector<std::uint8_t> buffer(256 * 1024);
    // Kept in order of readyAt, so the front is the next one due.
    std::deque<Pending> pending;
    // With a rate, each piece received spends its time on the bus (its size
    // over the rate, after the piece before it) and reaches the printer at
    // its end; meanwhile no more is received. A piece is half a millisecond
    // of bytes.
    const size_t pieceLimit =
        config.rate == 0 ? buffer.size()
                         : std::min<size_t>(buffer.size(), std::max<std::uint64_t>(512, config.rate / 2000));
    size_t held = 0;  // bytes of buffer on their way to the printer
    Clock::time_point busyUntil{};
    bool backlog = false;  // more bytes were waiting when the last piece was received
    bool stop = false;
    // Ends the connection and discards what belonged to it: replies not yet sent and bytes the
    // printer has not taken. With --once it also ends the loop. A replacement by a new connection
    // does not come through here, so it does not count as the end for --once.
    auto closeClient = [&](const char* why) {
        if (clientFd < 0) return;
        close(clientFd);
        clientFd = -1;
        pending.clear();
        held = 0;
        log << "[" << Stamp() << "] connection " << why << std::endl;
        if (config.once) stop = true;
    };
    // The printer takes bytes of the buffer; its replies are queued. False
    // when the connection dropped.
    auto feed = [&](size_t n) {
        printer.Feed(buffer.data(), n);
        const Clock::time_point now = Clock::now();
        for (Chunk& chunk : printer.TakeOutput()) {
            Clock::time_point at = now + std::chrono::milliseconds(chunk.delayMs);
            // A reply never overtakes the one before it: if one is due in 50 ms and the next has
            // no delay, both are due in 50 ms.
            if (!pending.empty()) at = std::max(at, pending.back().readyAt);
            pending.push_back({std::move(chunk.bytes), at});
        }
        if (!printer.ConnectionDropped()) return true;
        // Replies queued just above are discarded with the connection.
        closeClient("dropped (fault)");
        return false;
    };
    if (config.rate != 0)
        log << "[" << Stamp() << "] taking at most " << config.rate << " bytes a second" << std::endl;

    while (!stop) {
        // At most three are watched: the listening socket, the client and the stop descriptor.
        // Which are present changes from pass to pass, so each slot variable holds its index in
        // fds, or -1 when left out.
        pollfd fds[3];
        nfds_t count = 0;
        // A connection is taken in only when none is served (or, with
        // --clients replace, to replace it); until then it waits in the backlog.
        const int listenSlot = clientFd < 0 || config.replaceClients ? static_cast<int>(count) : -1;
        if (listenSlot >= 0) fds[count++] = {listenFd, POLLIN, 0};
        // While a piece is held the client is not polled, because another recv would overwrite the
        // bytes still lying in buffer.
        const int clientSlot = clientFd >= 0 && held == 0 ? static_cast<int>(count) : -1;
        if (clientSlot >= 0) fds[count++] = {clientFd, POLLIN, 0};
        const int stopSlot = stopFd >= 0 ? static_cast<int>(count) : -1;
        if (stopFd >= 0) fds[count++] = {stopFd, POLLIN, 0};
        // Wake for the next reply that is due, or the end of a piece's time.
        bool timed = false;
        Clock::time_point wake{};
        if (!pending.empty()) {
            wake = pending.front().readyAt;
            timed = true;
        }
        if (held != 0) {
            wake = timed ? std::min(wake, busyUntil) : busyUntil;
            timed = true;
        }
        timespec timeout{};
        if (timed) {
            // A due time already past gives 0; ppoll rejects a negative timeout, and the loop
            // would end on that error.
            const auto wait = std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::nanoseconds>(wake - Clock::now()).count());
            timeout.tv_sec = static_cast<time_t>(wait / 1000000000);
            timeout.tv_nsec = static_cast<long>(wait % 1000000000);
        }
        // ppoll takes nanoseconds, where the whole milliseconds of poll would be too coarse for
        // pieces of half a millisecond. With nothing timed it waits for a descriptor alone.
        const int ready = ppoll(fds, count, timed ? &timeout : nullptr, nullptr);
        // A signal that interrupts the wait is no failure: revents are still the zeros set above,
        // and the pass goes on to whatever is due.
        if (ready < 0 && errno != EINTR) break;
        if (stopSlot >= 0 && (fds[stopSlot].revents & (POLLIN | POLLHUP))) break;
        if (ready > 0 && listenSlot >= 0 && (fds[listenSlot].revents & POLLIN)) {
            const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                if (clientFd >= 0) {
                    close(clientFd);
                    pending.clear();
                    log << "[" << Stamp() << "] connection replaced by a new one" << std::endl;
                } else {
                    log << "[" << Stamp() << "] connection opened" << std::endl;
                }
                clientFd = fd;
                held = 0;
                backlog = false;
                printer.Connect();
                // The poll results belong to the descriptors from before the accept, so a fresh
                // pass is needed before the new client is read.
                continue;
            }
        }
        if (held != 0 && Clock::now() >= busyUntil) {
            const size_t n = held;
            held = 0;
            // The connection is gone; going back to the loop's condition lets --once take effect.
            if (!feed(n)) continue;
        }
        // A hang-up or an error goes to recv as well, which hands over any bytes still queued
        // before it reports the end.
        if (clientSlot >= 0 && clientFd >= 0 && (fds[clientSlot].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = recv(clientFd, buffer.data(), pieceLimit, 0);
            if (n <= 0) {
                closeClient("closed by the host");
                continue;
            }
            if (config.rate == 0) {
                if (!feed(static_cast<size_t>(n))) continue;
            } else {
                // After a backlog the bus never stood still, however late
                // this wake-up came; otherwise it starts now.
                const Clock::time_point now = Clock::now();
                const Clock::time_point start = backlog ? busyUntil : std::max(busyUntil, now);
                // At 35000000 bytes a second a piece is at most 17500 bytes and occupies the bus
                // for 0.5 ms.
                busyUntil = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                        static_cast<double>(n) / static_cast<double>(config.rate)));
                int queued = 0;
                // FIONREAD tells how many bytes are still queued on the socket after this piece.
                backlog = ioctl(clientFd, FIONREAD, &queued) == 0 && queued > 0;
                // A wake-up that came late may find the piece's time already over; then it goes to
                // the printer at once, which lets the transfer catch up with the rate.
                if (busyUntil > now) held = static_cast<size_t>(n);
                else if (!feed(static_cast<size_t>(n))) continue;
            }
        }
        while (clientFd >= 0 && !pending.empty() && pending.front().readyAt <= Clock::now()) {
            // The reference points into the queue, so it must not be used once closeClient or
            // pop_front has run.
            const Bytes& bytes = pending.front().bytes;
            size_t sent = 0;
            while (sent < bytes.size()) {
                // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a host
                // that has gone away into an error result; without it SIGPIPE would by default end
                // the process.
                const ssize_t n = send(clientFd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
            if (sent < bytes.size()) {
                closeClient("lost while sending");
                break;
            }
            pending.pop_front();
        }
    }
    if (clientFd >= 0) close(clientFd);
    close(listenFd);
    // Removes the socket file that bind created, which closing the descriptor leaves behind.
    if (!config.unixPath.empty()) unlink(config.unixPath.c_str());
    std::string stateError;
    // A false result without a text is not logged.
    if (!printer.SaveState(stateError) && !stateError.empty()) {
        log << "[" << Stamp() << "] cannot write the state file: " << stateError << std::endl;
    }
    log << "[" << Stamp() << "] stopped" << std::endl;
    return 0;
}

}  // namespace zizire_sim
