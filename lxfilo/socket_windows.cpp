// Connections on Windows: TCP through Winsock. Unix sockets are not offered
// (devices: device_windows.cpp).
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "connection.h"

namespace lxfilo {

namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

bool StartWinsock() {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        WSADATA data;
        started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return started;
}

// Waits until the socket is readable (or writable); false on time-out.
bool WaitFor(SOCKET s, bool write, int timeoutMs) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    return select(0, write ? nullptr : &set, write ? &set : nullptr, nullptr, &limit) > 0;
}

class SocketConnection : public Connection {
public:
    explicit SocketConnection(SOCKET s) : m_socket(s) {}
    ~SocketConnection() override { closesocket(m_socket); }

    bool Write(const unsigned char* data, unsigned size, unsigned* written, unsigned timeoutMs) override {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        unsigned sent = 0;
        bool broken = false;
        while (sent < size) {
            const int n =
                send(m_socket, reinterpret_cast<const char*>(data) + sent, static_cast<int>(size - sent), 0);
            if (n > 0) {
                sent += static_cast<unsigned>(n);
                continue;
            }
            if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
                const int left = RemainingMs(deadline);
                if (left == 0) break;
                WaitFor(m_socket, true, left);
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
        while (got < size) {
            const int n =
                recv(m_socket, reinterpret_cast<char*>(buffer) + got, static_cast<int>(size - got), 0);
            if (n > 0) {
                got += static_cast<unsigned>(n);
                continue;
            }
            if (!(n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK)) break;  // gone
            const int left = RemainingMs(deadline);
            if (left == 0) break;
            WaitFor(m_socket, false, left);
        }
        *received = got;
        return got > 0 || size == 0;
    }

    unsigned Purge() override {
        unsigned discarded = 0;
        char scratch[512];
        for (;;) {
            const int n = recv(m_socket, scratch, sizeof scratch, 0);
            if (n <= 0) break;
            discarded += static_cast<unsigned>(n);
        }
        return discarded;
    }

private:
    SOCKET m_socket;
};

}  // namespace

std::unique_ptr<Connection> ConnectTcp(const std::string& host, const std::string& port,
                                       OpenFailure& failure) {
    if (!StartWinsock()) {
        failure.Set(LXFILO_OPEN_OTHER, "Winsock cannot start");
        return nullptr;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
        failure.Set(LXFILO_OPEN_BAD_NAME, "cannot find the host " + host);
        return nullptr;
    }
    const std::string where = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port;
    std::unique_ptr<Connection> connection;
    for (addrinfo* a = found; a != nullptr && !connection; a = a->ai_next) {
        SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == INVALID_SOCKET) {
            failure.Set(LXFILO_OPEN_OTHER, "no socket");
            continue;
        }
        u_long nonBlocking = 1;
        ioctlsocket(s, FIONBIO, &nonBlocking);
        bool connected = connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0;
        int result = connected ? 0 : WSAGetLastError();
        bool timedOut = false;
        if (!connected && result == WSAEWOULDBLOCK) {
            fd_set writable, failed;
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(s, &writable);
            FD_SET(s, &failed);
            timeval limit{3, 0};
            const int ready = select(0, nullptr, &writable, &failed, &limit);
            timedOut = ready == 0;
            connected = ready > 0 && FD_ISSET(s, &writable) && !FD_ISSET(s, &failed);
            if (ready > 0 && !connected) {
                int length = sizeof result;
                getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&result), &length);
            }
        }
        if (connected) {
            connection = std::make_unique<SocketConnection>(s);
        } else {
            if (timedOut || result == WSAETIMEDOUT)
                failure.Set(LXFILO_OPEN_TIMED_OUT, "connection timed out after 3 s: " + where);
            else if (result == WSAECONNREFUSED)
                failure.Set(LXFILO_OPEN_REFUSED, "connection refused: " + where);
            else failure.Set(LXFILO_OPEN_OTHER, where + ": Winsock error " + std::to_string(result));
            closesocket(s);
        }
    }
    freeaddrinfo(found);
    return connection;
}

std::unique_ptr<Connection> ConnectUnix(const std::string&, OpenFailure& failure) {
    failure.Set(LXFILO_OPEN_BAD_NAME, "unix sockets are not offered on Windows");
    return nullptr;
}

std::string TimeOfDay() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char text[40];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u.%03u000", now.wHour, now.wMinute, now.wSecond,
                  now.wMilliseconds);
    return text;
}

}  // namespace lxfilo
