// A stand-in for a USB printer's device interface in the tests of lxfilo
// (Windows): the server end of a named pipe with one instance, which lxfilo
// opens by its path exactly as it opens \\?\usb#... . The pipe carries
// messages, so that the printer can send a zero-length one, as a USB
// printer with nothing to send answers a read with 0 bytes.
#ifndef ZIZIRE_LXFILO_FAKE_PIPE_PRINTER_H
#define ZIZIRE_LXFILO_FAKE_PIPE_PRINTER_H

#include <windows.h>

#include <string>

#include "sim_test_util.h"

namespace simtest {

class FakePipePrinter {
public:
    FakePipePrinter() {
        static int counter = 0;
        m_path = "\\\\.\\pipe\\zizire-lxfilo-" + std::to_string(GetCurrentProcessId()) + "-" +
                 std::to_string(++counter);
        m_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        m_pipe = CreateNamedPipeA(m_path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                  PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 65536, 65536, 0,
                                  nullptr);
        Listen();
    }
    ~FakePipePrinter() {
        if (m_pipe != INVALID_HANDLE_VALUE) {
            CancelIoEx(m_pipe, nullptr);
            CloseHandle(m_pipe);
        }
        CloseHandle(m_event);
    }
    FakePipePrinter(const FakePipePrinter&) = delete;
    FakePipePrinter& operator=(const FakePipePrinter&) = delete;

    bool Ready() const { return m_pipe != INVALID_HANDLE_VALUE && m_event != nullptr; }
    const std::string& Path() const { return m_path; }

    // Drops the client, if any, and waits for the next one.
    void Listen() {
        DisconnectNamedPipe(m_pipe);
        ResetEvent(m_event);
        m_connect = OVERLAPPED{};
        m_connect.hEvent = m_event;
        m_connected = !ConnectNamedPipe(m_pipe, &m_connect) && GetLastError() == ERROR_PIPE_CONNECTED;
    }

    // One message to the client; an empty one too.
    void Send(const Bytes& bytes) {
        if (!WaitForClient(2000)) return;
        OVERLAPPED o{};
        o.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        DWORD count = 0;
        if (!WriteFile(m_pipe, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &o) &&
            GetLastError() == ERROR_IO_PENDING)
            WaitForSingleObject(o.hEvent, 2000);
        GetOverlappedResult(m_pipe, &o, &count, FALSE);
        CloseHandle(o.hEvent);
    }

    // What the client wrote, up to size bytes, waiting at most timeoutMs.
    Bytes Receive(size_t size, DWORD timeoutMs = 2000) {
        Bytes got;
        if (!WaitForClient(timeoutMs)) return got;
        const ULONGLONG deadline = GetTickCount64() + timeoutMs;
        while (got.size() < size) {
            Bytes buffer(size - got.size());
            OVERLAPPED o{};
            o.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
            DWORD count = 0;
            if (!ReadFile(m_pipe, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &o) &&
                GetLastError() == ERROR_IO_PENDING) {
                const ULONGLONG now = GetTickCount64();
                if (WaitForSingleObject(o.hEvent, now < deadline ? static_cast<DWORD>(deadline - now) : 0) !=
                    WAIT_OBJECT_0)
                    CancelIoEx(m_pipe, &o);
            }
            const BOOL ok = GetOverlappedResult(m_pipe, &o, &count, TRUE);
            const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
            CloseHandle(o.hEvent);
            got.insert(got.end(), buffer.begin(), buffer.begin() + count);
            if (!ok && error != ERROR_MORE_DATA) break;
            if (GetTickCount64() >= deadline) break;
        }
        return got;
    }

private:
    bool WaitForClient(DWORD timeoutMs) {
        if (!m_connected) m_connected = WaitForSingleObject(m_event, timeoutMs) == WAIT_OBJECT_0;
        return m_connected;
    }

    std::string m_path;
    HANDLE m_pipe = INVALID_HANDLE_VALUE;
    HANDLE m_event = nullptr;
    OVERLAPPED m_connect{};
    bool m_connected = false;
};

}  // namespace simtest

#endif
