// Device paths on Windows: a USB printer's device interface
// (\\?\usb#vid_...#{...}) opened for overlapped reads and writes, without
// sharing, so that a second program is told the printer is in use. Every
// read and write waits at most its time-out and then cancels what is still
// pending; what arrived until then counts. A read that completes with 0
// bytes (a printer with nothing to send) is tried again after a short pause
// until the time-out passes.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "connection.h"

namespace lxfilo {

namespace {

using Clock = std::chrono::steady_clock;

// How long a read that came back empty waits before it asks again.
constexpr DWORD kEmptyReadPauseMs = 5;
// A purge reads at most this much; a printer that sends without end is
// not waited for.
constexpr unsigned kMostPurged = 1u << 20;

DWORD RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<DWORD>(left);
}

// Errors after which the device cannot be used again: it was unplugged or
// switched off, or (for the pipes that stand in for it) its far end closed.
bool MeansGone(DWORD error) {
    switch (error) {
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_HANDLE:
    case ERROR_BROKEN_PIPE:
    case ERROR_PIPE_NOT_CONNECTED:
    case ERROR_NO_DATA:
        return true;
    default:
        return false;
    }
}

std::string ErrorText(DWORD error) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string out = length != 0 && text != nullptr ? std::string(text, length) : std::string();
    if (text != nullptr) LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) out.pop_back();
    return (out.empty() ? "error" : out) + " (" + std::to_string(error) + ")";
}

class DeviceConnection : public Connection {
public:
    DeviceConnection(HANDLE device, std::string path) : m_device(device), m_path(std::move(path)) {
        m_overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    ~DeviceConnection() override {
        CancelIoEx(m_device, nullptr);
        CloseHandle(m_device);
        if (m_overlapped.hEvent != nullptr) CloseHandle(m_overlapped.hEvent);
    }
    DeviceConnection(const DeviceConnection&) = delete;
    DeviceConnection& operator=(const DeviceConnection&) = delete;

    bool Usable() const { return m_overlapped.hEvent != nullptr; }

    bool Write(const unsigned char* data, unsigned size, unsigned* written, unsigned timeoutMs) override {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        unsigned sent = 0;
        while (sent < size && m_gone.empty()) {
            DWORD count = 0;
            const DWORD error = Transfer(true, const_cast<unsigned char*>(data) + sent, size - sent,
                                         RemainingMs(deadline), count);
            sent += count;
            if (error != ERROR_SUCCESS) break;  // gone, or the time-out passed
            if (count == 0 && RemainingMs(deadline) == 0) break;
        }
        *written = sent;
        return m_gone.empty();
    }

    bool Read(unsigned char* buffer, unsigned size, unsigned* received, unsigned timeoutMs) override {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        unsigned got = 0;
        while (got < size && m_gone.empty()) {
            DWORD count = 0;
            const DWORD error = Transfer(false, buffer + got, size - got, RemainingMs(deadline), count);
            got += count;
            if (error != ERROR_SUCCESS) break;
            if (count == 0) {
                const DWORD left = RemainingMs(deadline);
                if (left == 0) break;
                Sleep(std::min(left, kEmptyReadPauseMs));
            }
        }
        *received = got;
        return got > 0 || size == 0;
    }

    unsigned Purge() override {
        unsigned discarded = 0;
        unsigned char scratch[4096];
        while (discarded < kMostPurged && m_gone.empty()) {
            DWORD count = 0;
            if (Transfer(false, scratch, sizeof scratch, 0, count) != ERROR_SUCCESS || count == 0) break;
            discarded += count;
        }
        return discarded;
    }

    std::string Gone() const override { return m_gone; }

private:
    // One overlapped read or write of at most size bytes, waited for at
    // most waitMs: ERROR_SUCCESS when it completed (count may be 0),
    // WAIT_TIMEOUT when it was cancelled at the time-out (count says what
    // went through before), else the error, after which the device is gone.
    DWORD Transfer(bool write, unsigned char* bytes, unsigned size, DWORD waitMs, DWORD& count) {
        count = 0;
        ResetEvent(m_overlapped.hEvent);
        m_overlapped.Offset = 0;
        m_overlapped.OffsetHigh = 0;
        const BOOL done = write ? WriteFile(m_device, bytes, size, nullptr, &m_overlapped)
                                : ReadFile(m_device, bytes, size, nullptr, &m_overlapped);
        DWORD error = done ? ERROR_SUCCESS : GetLastError();
        bool timedOut = false;
        if (error == ERROR_IO_PENDING) {
            if (WaitForSingleObject(m_overlapped.hEvent, waitMs) != WAIT_OBJECT_0) {
                CancelIoEx(m_device, &m_overlapped);
                timedOut = true;
            }
        } else if (error != ERROR_SUCCESS && error != ERROR_MORE_DATA) {
            return Fail(error);
        }
        // Waits for the end of a cancelled transfer too: the buffer is the
        // caller's and must not be written after this returns.
        if (GetOverlappedResult(m_device, &m_overlapped, &count, TRUE)) return ERROR_SUCCESS;
        error = GetLastError();
        if (error == ERROR_MORE_DATA) return ERROR_SUCCESS;  // a longer message: the rest comes next
        if (error == ERROR_OPERATION_ABORTED || timedOut) return WAIT_TIMEOUT;
        return Fail(error);
    }

    // Any other error fails this call only.
    DWORD Fail(DWORD error) {
        if (MeansGone(error)) m_gone = m_path + ": " + ErrorText(error);
        return error;
    }

    HANDLE m_device;
    std::string m_path;
    OVERLAPPED m_overlapped{};
    std::string m_gone;
};

// Only paths of the device namespace: a plain path would open a file.
bool IsDevicePath(const std::string& path) {
    return path.size() > 4 && path[0] == '\\' && path[1] == '\\' && (path[2] == '?' || path[2] == '.') &&
           path[3] == '\\';
}

HANDLE OpenExclusive(const std::string& path, DWORD& error) {
    const HANDLE device = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OVERLAPPED, nullptr);
    error = device == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    return device;
}

}  // namespace

std::unique_ptr<Connection> OpenDevice(const std::string& path, OpenFailure& failure) {
    if (!IsDevicePath(path)) {
        failure.Set(LXFILO_OPEN_BAD_NAME, "\"" + path +
                                              "\" is not a device path: on Windows a device path begins "
                                              "with \\\\?\\ or \\\\.\\ (a USB printer's interface)");
        return nullptr;
    }
    DWORD error = ERROR_SUCCESS;
    const HANDLE device = OpenExclusive(path, error);
    if (device == INVALID_HANDLE_VALUE) {
        switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_BAD_NETPATH:
        case ERROR_INVALID_NAME:
            failure.Set(LXFILO_OPEN_NO_DEVICE, "no such device: " + path);
            break;
        case ERROR_SHARING_VIOLATION:
        case ERROR_PIPE_BUSY:
            failure.Set(LXFILO_OPEN_BUSY, path + " is in use by another program");
            break;
        case ERROR_ACCESS_DENIED:
            failure.Set(LXFILO_OPEN_PERMISSION, "access denied: " + path);
            break;
        default:
            failure.Set(LXFILO_OPEN_OTHER, path + ": " + ErrorText(error));
        }
        return nullptr;
    }
    // Files, folders and disks are not printers.
    if (GetFileType(device) == FILE_TYPE_DISK) {
        CloseHandle(device);
        failure.Set(LXFILO_OPEN_NOT_A_DEVICE, "not a printer's device: " + path + " is a file or a disk");
        return nullptr;
    }
    auto connection = std::make_unique<DeviceConnection>(device, path);
    if (!connection->Usable()) {
        failure.Set(LXFILO_OPEN_OTHER, path + ": no event for overlapped I/O");
        return nullptr;
    }
    return connection;
}

std::string NodeAccess(const std::string& path) {
    if (!IsDevicePath(path)) return "not a device path";
    DWORD error = ERROR_SUCCESS;
    const HANDLE device = OpenExclusive(path, error);
    if (device != INVALID_HANDLE_VALUE) {
        CloseHandle(device);
        return "yes";
    }
    switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_PIPE_BUSY:
        return "in use by another program";
    case ERROR_ACCESS_DENIED:
        return "access denied";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return "gone";
    default:
        return "cannot be opened: " + ErrorText(error);
    }
}

}  // namespace lxfilo
