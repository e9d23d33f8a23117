// Connections over POSIX file descriptors: stream sockets (TCP, unix) and
// character devices.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "connection.h"

namespace lxfilo {

namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

class FdConnection : public Connection {
public:
    FdConnection(int fd, bool socket) : m_fd(fd), m_socket(socket) {}
    ~FdConnection() override { close(m_fd); }

    bool Write(const unsigned char* data, unsigned size, unsigned* written, unsigned timeoutMs) override {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        unsigned sent = 0;
        bool broken = false;
        while (sent < size) {
            const ssize_t n = m_socket ? send(m_fd, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT)
                                       : write(m_fd, data + sent, size - sent);
            if (n > 0) {
                sent += static_cast<unsigned>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                const int left = RemainingMs(deadline);
                if (left == 0) break;
                pollfd p{m_fd, POLLOUT, 0};
                poll(&p, 1, left);
                continue;
            }
            broken = true;
            break;
        }
        *written = sent;
        return !broken;
    }

    bool Read(unsigned char* buffer, unsigned size, unsigned* received, unsigned timeoutMs) override {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        unsigned got = 0;
        bool lastPass = false;
        while (got < size) {
            const ssize_t n = m_socket ? recv(m_fd, buffer + got, size - got, MSG_DONTWAIT)
                                       : read(m_fd, buffer + got, size - got);
            if (n > 0) {
                got += static_cast<unsigned>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            const bool wouldBlock = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            // A device returns 0 when nothing is there; a socket when the peer has gone.
            if (!wouldBlock && !(n == 0 && !m_socket)) break;
            const int left = RemainingMs(deadline);
            if (left == 0 || lastPass) break;
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, left) < 0 && errno != EINTR) break;
            // A device that has gone (unplugged, hung up) keeps answering
            // 0 or an error at once: take what is left, then stop.
            lastPass = (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        }
        *received = got;
        return got > 0 || size == 0;
    }

    unsigned Purge() override {
        unsigned discarded = 0;
        unsigned char scratch[512];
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
    int m_fd;
    bool m_socket;
};

bool ConnectWithin(int fd, const sockaddr* address, socklen_t length, int timeoutMs, std::string& error) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (connect(fd, address, length) == 0) return true;
    if (errno != EINPROGRESS && errno != EAGAIN) {
        error = std::strerror(errno);
        return false;
    }
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, timeoutMs) <= 0) {
        error = "connection timed out";
        return false;
    }
    int result = 0;
    socklen_t size = sizeof result;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &size);
    if (result != 0) {
        error = std::strerror(result);
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<Connection> ConnectTcp(const std::string& host, const std::string& port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
        error = "cannot resolve " + host;
        return nullptr;
    }
    std::unique_ptr<Connection> connection;
    for (addrinfo* a = found; a != nullptr && !connection; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        if (ConnectWithin(fd, a->ai_addr, a->ai_addrlen, 3000, error)) connection = std::make_unique<FdConnection>(fd, true);
        else close(fd);
    }
    freeaddrinfo(found);
    return connection;
}

std::unique_ptr<Connection> ConnectUnix(const std::string& path, std::string& error) {
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) {
        error = "socket path too long";
        return nullptr;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    if (!ConnectWithin(fd, reinterpret_cast<sockaddr*>(&address), sizeof address, 3000, error)) {
        close(fd);
        return nullptr;
    }
    return std::make_unique<FdConnection>(fd, true);
}

std::unique_ptr<Connection> OpenDevice(const std::string& path, std::string& error) {
    const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<FdConnection>(fd, false);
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
