// Connections over POSIX file descriptors: stream sockets (TCP, unix) and
// character devices.
#include <fcntl.h>
#include <grp.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "connection.h"

namespace lxfilo {

namespace {

using Clock = std::chrono::steady_clock;

// A device node that answers a read with 0 bytes at once (a USB printer with
// nothing to say, /dev/null) is asked again after a pause that doubles from
// 1 ms up to this, instead of at once.
constexpr int kMaxEmptyReadPauseMs = 16;
constexpr int kConnectTimeoutMs = 3000;

int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

void PauseMs(int ms) {
    timespec pause{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }

// "crw-rw---- root lp": the type and permissions of a node with its owner and group.
std::string Ownership(const struct stat& info) {
    std::string mode = S_ISCHR(info.st_mode)   ? "c"
                       : S_ISBLK(info.st_mode) ? "b"
                       : S_ISDIR(info.st_mode) ? "d"
                                               : "-";
    const char* letters = "rwxrwxrwx";
    for (int bit = 0; bit < 9; ++bit) mode += (info.st_mode & (0400 >> bit)) ? letters[bit] : '-';
    const group* owners = getgrgid(info.st_gid);
    return mode + ", group " + (owners != nullptr ? owners->gr_name : std::to_string(info.st_gid));
}

// The failure of opening a device node, from errno.
void DeviceFailure(const std::string& path, int error, OpenFailure& failure) {
    struct stat info {};
    switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
        failure.Set(LXFILO_OPEN_NO_DEVICE, "no such device: " + path);
        return;
    case EACCES:
    case EPERM:
        failure.Set(LXFILO_OPEN_PERMISSION,
                    "permission denied: " + path +
                        (stat(path.c_str(), &info) == 0 ? " (" + Ownership(info) + ")" : ""));
        return;
    case EBUSY: {
        const std::string holders = NodeHolders(path);
        failure.Set(LXFILO_OPEN_BUSY, holders.empty()
                                          ? path + " is busy: another program has the printer open"
                                          : path + " is in use by " + holders);
        return;
    }
    case EISDIR:
        failure.Set(LXFILO_OPEN_NOT_A_DEVICE, path + " is a folder, not a printer's device node");
        return;
    default:
        failure.Set(LXFILO_OPEN_OTHER, path + ": " + std::strerror(error));
    }
}

class FdConnection : public Connection {
public:
    // path: the device node's, watched for its removal; empty for a socket.
    FdConnection(int fd, bool socket, std::string path = std::string())
        : m_fd(fd), m_socket(socket), m_path(std::move(path)) {
        struct stat info {};
        if (!m_path.empty() && fstat(m_fd, &info) == 0) m_node = info.st_rdev;
    }
    ~FdConnection() override { close(m_fd); }

    std::string Gone() const override { return m_gone; }

    bool Write(const unsigned char* data, unsigned size, unsigned* written, unsigned timeoutMs) override {
        *written = 0;
        if (!m_gone.empty()) return false;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        unsigned sent = 0;
        while (sent < size) {
            const ssize_t n = m_socket ? send(m_fd, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT)
                                       : write(m_fd, data + sent, size - sent);
            if (n > 0) {
                sent += static_cast<unsigned>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && WouldBlock()) {
                const int left = RemainingMs(deadline);
                if (left == 0) break;
                pollfd p{m_fd, POLLOUT, 0};
                poll(&p, 1, left);
                continue;
            }
            MarkGone(n < 0 ? std::strerror(errno) : "the printer takes no more bytes");
            break;
        }
        *written = sent;
        return m_gone.empty();
    }

    bool Read(unsigned char* buffer, unsigned size, unsigned* received, unsigned timeoutMs) override {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        unsigned got = 0;
        int pauseMs = 0;
        bool hungUp = false;
        while (got < size && m_gone.empty()) {
            const ssize_t n = m_socket ? recv(m_fd, buffer + got, size - got, MSG_DONTWAIT)
                                       : read(m_fd, buffer + got, size - got);
            if (n > 0) {
                got += static_cast<unsigned>(n);
                pauseMs = 0;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && !WouldBlock()) {
                MarkGone(std::strerror(errno));
                break;
            }
            if (n == 0 && m_socket) {
                MarkGone("the other end closed the connection");
                break;
            }
            // Nothing now. A hang-up seen before with nothing more to read, or
            // a node that was taken away (unplugged), ends the connection.
            if (hungUp) {
                MarkGone("the device hung up");
                break;
            }
            if (n == 0 && NodeVanished()) {
                MarkGone("the device node " + m_path + " is gone");
                break;
            }
            const int left = RemainingMs(deadline);
            if (left == 0) break;
            if (n == 0) {
                // A device node answers 0 when nothing has arrived yet, and
                // its poll may say so at once: wait, longer each time.
                pauseMs = pauseMs == 0 ? 1 : std::min(2 * pauseMs, kMaxEmptyReadPauseMs);
                PauseMs(std::min(pauseMs, left));
                continue;
            }
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, left) < 0 && errno != EINTR) {
                MarkGone(std::strerror(errno));
                break;
            }
            // Take what is still there, then stop.
            hungUp = (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        }
        *received = got;
        return got > 0 || size == 0;
    }

    unsigned Purge() override {
        unsigned discarded = 0;
        unsigned char scratch[512];
        if (!m_gone.empty()) return 0;
        for (;;) {
            const ssize_t n = m_socket ? recv(m_fd, scratch, sizeof scratch, MSG_DONTWAIT)
                                       : read(m_fd, scratch, sizeof scratch);
            if (n > 0) discarded += static_cast<unsigned>(n);
            else if (n < 0 && errno == EINTR) continue;
            else break;
        }
        return discarded;
    }

private:
    void MarkGone(const std::string& why) {
        if (m_gone.empty()) m_gone = why.empty() ? "gone" : why;
    }
    // The node's path no longer leads to the device that was opened.
    bool NodeVanished() const {
        if (m_path.empty()) return false;
        struct stat info {};
        return stat(m_path.c_str(), &info) != 0 || info.st_rdev != m_node;
    }

    int m_fd;
    bool m_socket;
    std::string m_path;
    dev_t m_node = 0;
    std::string m_gone;
};

std::string Address(const sockaddr* address, socklen_t length) {
    char host[NI_MAXHOST] = "";
    char port[NI_MAXSERV] = "";
    if (getnameinfo(address, length, host, sizeof host, port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) !=
        0) {
        return "?";
    }
    return address->sa_family == AF_INET6 ? "[" + std::string(host) + "]:" + port
                                          : std::string(host) + ":" + port;
}

// Connects within the time-out; where says what was connected to, for the reason.
bool ConnectWithin(int fd, const sockaddr* address, socklen_t length, const std::string& where,
                   OpenFailure& failure) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    int result = 0;
    if (connect(fd, address, length) == 0) return true;
    if (errno != EINPROGRESS && errno != EAGAIN) {
        result = errno;
    } else {
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, kConnectTimeoutMs) <= 0) {
            failure.Set(LXFILO_OPEN_TIMED_OUT, "connection timed out after " +
                                                   std::to_string(kConnectTimeoutMs / 1000) + " s: " + where);
            return false;
        }
        socklen_t size = sizeof result;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &size);
    }
    if (result == 0) return true;
    switch (result) {
    case ECONNREFUSED:
        failure.Set(LXFILO_OPEN_REFUSED, "connection refused: " + where);
        break;
    case ETIMEDOUT:
        failure.Set(LXFILO_OPEN_TIMED_OUT, "connection timed out: " + where);
        break;
    case ENOENT:
        failure.Set(LXFILO_OPEN_NO_DEVICE, "no such socket: " + where);
        break;
    default:
        failure.Set(LXFILO_OPEN_OTHER, where + ": " + std::strerror(result));
    }
    return false;
}

}  // namespace

std::unique_ptr<Connection> ConnectTcp(const std::string& host, const std::string& port,
                                       OpenFailure& failure) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int resolved = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (resolved != 0 || found == nullptr) {
        failure.Set(LXFILO_OPEN_BAD_NAME, "cannot find the host " + host + ": " + gai_strerror(resolved));
        return nullptr;
    }
    std::unique_ptr<Connection> connection;
    for (addrinfo* a = found; a != nullptr && !connection; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            failure.Set(LXFILO_OPEN_OTHER, std::string("no socket: ") + std::strerror(errno));
            continue;
        }
        if (ConnectWithin(fd, a->ai_addr, a->ai_addrlen, Address(a->ai_addr, a->ai_addrlen), failure)) {
            connection = std::make_unique<FdConnection>(fd, true);
        } else {
            close(fd);
        }
    }
    freeaddrinfo(found);
    return connection;
}

std::unique_ptr<Connection> ConnectUnix(const std::string& path, OpenFailure& failure) {
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) {
        failure.Set(LXFILO_OPEN_BAD_NAME, "socket path too long (at most " +
                                              std::to_string(sizeof address.sun_path - 1) + " bytes)");
        return nullptr;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        failure.Set(LXFILO_OPEN_OTHER, std::string("no socket: ") + std::strerror(errno));
        return nullptr;
    }
    if (!ConnectWithin(fd, reinterpret_cast<sockaddr*>(&address), sizeof address, path, failure)) {
        close(fd);
        return nullptr;
    }
    return std::make_unique<FdConnection>(fd, true);
}

std::unique_ptr<Connection> OpenDevice(const std::string& path, OpenFailure& failure) {
    // A regular file is refused before it is opened: it would read as an
    // empty printer, and writes would land in it. So is a block device (a
    // disk): reads would take its data, writes would overwrite it.
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode))) {
        failure.Set(LXFILO_OPEN_NOT_A_DEVICE,
                    path + (S_ISREG(info.st_mode) ? " is a regular file" : " is a block device") +
                        ", not a printer's device node");
        return nullptr;
    }
    const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        DeviceFailure(path, errno, failure);
        return nullptr;
    }
    // What was opened, should the path have changed in between.
    if (fstat(fd, &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode) || S_ISBLK(info.st_mode)) {
        close(fd);
        failure.Set(LXFILO_OPEN_NOT_A_DEVICE, path + " is not a printer's device node");
        return nullptr;
    }
    return std::make_unique<FdConnection>(fd, false, path);
}

std::string NodeAccess(const std::string& path) {
    if (access(path.c_str(), R_OK | W_OK) == 0) return "yes";
    OpenFailure failure;
    DeviceFailure(path, errno, failure);
    return failure.text;
}

std::string TimeOfDay() {
    timeval now{};
    gettimeofday(&now, nullptr);
    std::tm local{};
    const time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    char text[40];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%06ld", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<long>(now.tv_usec));
    return text;
}

}  // namespace lxfilo
