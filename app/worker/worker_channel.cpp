#include "worker/worker_channel.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace app::worker {

namespace {

using Clock = std::chrono::steady_clock;

// Waits for the socket to be readable until the deadline; false at the deadline.
bool WaitReadable(int fd, bool forever, Clock::time_point deadline) {
    for (;;) {
        int wait = -1;
        if (!forever) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            wait = static_cast<int>(left.count());
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, wait);
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return true;  // the read reports the error
    }
}

ChannelResult ReadAll(int fd, unsigned char* into, std::size_t size, bool forever, Clock::time_point deadline,
                      std::string& error) {
    std::size_t got = 0;
    while (got < size) {
        if (!WaitReadable(fd, forever, deadline)) {
            error = "no answer in time";
            return ChannelResult::TimedOut;
        }
        const ssize_t n = recv(fd, into + got, size - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n == 0) {
            error = "the connection closed";
            return ChannelResult::Closed;
        } else if (errno != EINTR && errno != EAGAIN) {
            error = std::strerror(errno);
            return ChannelResult::Closed;
        }
    }
    return ChannelResult::Ok;
}

}  // namespace

ChannelResult SendMessage(int fd, const Message& message, std::string& error) {
    std::string frame;
    if (!EncodeFrame(message, frame)) {
        error = "the message is over the limits";
        return ChannelResult::Bad;
    }
    std::size_t sent = 0;
    while (sent < frame.size()) {
        const ssize_t n = send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            error = n < 0 ? std::strerror(errno) : "the connection closed";
            return ChannelResult::Closed;
        }
    }
    return ChannelResult::Ok;
}

ChannelResult ReceiveMessage(int fd, int timeoutMs, Message& message, std::string& error) {
    const bool forever = timeoutMs < 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
    unsigned char header[kHeaderBytes];
    ChannelResult result = ReadAll(fd, header, sizeof header, forever, deadline, error);
    if (result != ChannelResult::Ok) return result;
    std::uint32_t length = 0;
    if (!BodyLength(header, length)) {
        error = "a message of " + std::to_string(length) + " bytes is over the limit";
        return ChannelResult::Bad;
    }
    std::vector<unsigned char> body(length);
    result = ReadAll(fd, body.data(), body.size(), forever, deadline, error);
    if (result != ChannelResult::Ok) return result;
    return DecodeBody(body.data(), body.size(), message, error) ? ChannelResult::Ok : ChannelResult::Bad;
}

}  // namespace app::worker
