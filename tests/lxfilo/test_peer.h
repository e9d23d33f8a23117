// The far end of a socket for the tests of lxfilo's socket names: listens on
// 127.0.0.1 with a free port (or on a unix socket), accepts one connection,
// and sends and receives raw bytes.
#ifndef ZIZIRE_LXFILO_TEST_PEER_H
#define ZIZIRE_LXFILO_TEST_PEER_H

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
using PeerSocket = SOCKET;
constexpr PeerSocket kNoSocket = INVALID_SOCKET;
inline void CloseSocket(PeerSocket s) { closesocket(s); }
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
using PeerSocket = int;
constexpr PeerSocket kNoSocket = -1;
inline void CloseSocket(PeerSocket s) { close(s); }
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "sim_test_util.h"

namespace simtest {

class Peer {
public:
    static void Startup() {
#if defined(_WIN32)
        static bool started = false;
        if (!started) {
            WSADATA data;
            WSAStartup(MAKEWORD(2, 2), &data);
            started = true;
        }
#endif
    }

    // Listens on 127.0.0.1 with a port the system chooses.
    Peer() {
        Startup();
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        EXPECT_EQ(bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
            << "bind 127.0.0.1";
        EXPECT_EQ(listen(m_listen, 4), 0);
        socklen_t length = sizeof address;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
#if !defined(_WIN32)
    explicit Peer(const std::string& unixPath) {
        m_listen = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, unixPath.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
            << "bind " << unixPath;
        EXPECT_EQ(listen(m_listen, 4), 0);
    }
#endif
    ~Peer() {
        CloseClient();
        CloseSocket(m_listen);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    int port() const { return m_port; }
    std::string TcpName() const { return "tcp:127.0.0.1:" + std::to_string(m_port); }

    bool Accept(int timeoutMs = 3000) {
        if (!Wait(m_listen, timeoutMs)) return false;
        CloseClient();
        m_client = accept(m_listen, nullptr, nullptr);
        return m_client != kNoSocket;
    }
    void Send(const Bytes& bytes) {
        send(m_client, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0);
    }
    // Up to n bytes, waiting at most timeoutMs for them.
    Bytes Receive(size_t n, int timeoutMs = 3000) {
        Bytes out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.size() < n) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0 || !Wait(m_client, static_cast<int>(left))) break;
            char buffer[4096];
            const size_t want = std::min(sizeof buffer, n - out.size());
            const int got = static_cast<int>(recv(m_client, buffer, static_cast<int>(want), 0));
            if (got <= 0) break;
            out.insert(out.end(), buffer, buffer + got);
        }
        return out;
    }
    void CloseClient() {
        if (m_client != kNoSocket) CloseSocket(m_client);
        m_client = kNoSocket;
    }

private:
    static bool Wait(PeerSocket s, int timeoutMs) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(s, &set);
        timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        return select(static_cast<int>(s) + 1, &set, nullptr, nullptr, &limit) > 0;
    }

    PeerSocket m_listen = kNoSocket;
    PeerSocket m_client = kNoSocket;
    int m_port = 0;
};

}  // namespace simtest

#endif
