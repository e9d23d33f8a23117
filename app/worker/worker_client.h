// The server's side of a printer's device process: the process started
// (posix_spawn of this program's worker subcommand, never a fork of the
// threaded server), the library calls sent to it one at a time, and the
// process reaped when it ends. A process that ends, or does not answer a
// call within the time-out (then it is killed), is lost: every call after
// fails at once with kDeviceProcessLost, until the next session starts a new
// process (StartSession), so that the calls of one session never reach a
// printer other than the one they began on.
#ifndef ZIZIRE_APP_WORKER_WORKER_CLIENT_H
#define ZIZIRE_APP_WORKER_WORKER_CLIENT_H

#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

#include "worker/worker_protocol.h"
#include "zizire.h"

namespace app::worker {

// The error code of a call whose device process was lost (outside the
// library's codes, 0 to 399).
constexpr int kDeviceProcessLost = 900;
// The time-out of a call, unless ZIZIRE_APP_DEVICE_TIMEOUT (seconds) says
// otherwise: longer than any wait of the library's own for its printer.
constexpr int kDefaultTimeoutMs = 60000;

class WorkerClient {
public:
    explicit WorkerClient(std::string printer);
    ~WorkerClient();
    WorkerClient(const WorkerClient&) = delete;
    WorkerClient& operator=(const WorkerClient&) = delete;

    // Held for a session's calls: one printer's calls are one at a time,
    // other printers' go on beside them.
    std::mutex& Mutex() { return m_mutex; }

    // The rest is called with Mutex() held.
    // A lost process is left behind: the next call starts a new one.
    void StartSession();
    // Sends request and waits for its reply; false when the process is or
    // becomes lost (LostReason()).
    bool Call(const Message& request, Message& reply);
    bool Lost() const { return m_lost; }
    const std::string& LostReason() const { return m_lostReason; }
    // The process's id, 0 when none runs.
    pid_t Pid() const { return m_pid; }
    // Closes the socket and reaps the process (killed if it does not end soon).
    void Stop();

private:
    bool Spawn(std::string& error);
    void Lose(const std::string& why, bool kill);

    std::mutex m_mutex;
    std::string m_printer;
    pid_t m_pid = 0;
    int m_fd = -1;
    bool m_lost = false;
    std::string m_lostReason;
    int m_timeoutMs;
};

// The printer's device as the library's interface, every call made in its
// device process. Texts and lists returned stay valid until the same call
// is made again, as the library's do; the last error is the one that the
// process reported with the last call (kDeviceProcessLost with the reason
// when it was lost).
class RemoteDevice : public CZiZireDevice {
public:
    explicit RemoteDevice(WorkerClient& client) : m_client(client) {}
    ~RemoteDevice() override = default;
    RemoteDevice(const RemoteDevice&) = delete;
    RemoteDevice& operator=(const RemoteDevice&) = delete;

    // Opens name in printer mode in the process, unless it is open so already.
    bool OpenPrinter(const std::string& name);

    const wchar_t* GetPrinterName() override;
    void Close() override;
    void Release() override;
    bool ChangeMode(DeviceMode mode) override;
    DeviceMode GetMode() override;
    bool WriteData(int block, const unsigned char* data, unsigned size, const wchar_t* uid) override;
    bool WriteText(int block, const wchar_t* text, unsigned format, const wchar_t* uid) override;
    bool LockBlocks(int firstBlock, int blockCount, const wchar_t* uid) override;
    bool WriteTagFlag(int on, int lock, const wchar_t* uid) override;
    bool WriteTagByteA(int value, int lock, const wchar_t* uid) override;
    bool WriteTagByteB(int value, int lock, const wchar_t* uid) override;
    const wchar_t* ReadUidList() override;
    int ReadData(int firstBlock, int length, void* buffer, int bufferSize, const wchar_t* uid) override;
    const wchar_t* ReadText(int firstBlock, int length, unsigned format, const wchar_t* uid) override;
    bool QueryTagFlag(const wchar_t* uid) override;
    unsigned char GetTagAfi(const wchar_t* uid) override;
    unsigned char GetTagDsfid(const wchar_t* uid) override;
    const std::vector<int>* GetLockedBlocks(const wchar_t* uid) override;
    // The image is a BMP as large as its header declares; anything else is
    // sent as its first 54 bytes, the headers that the library reads to
    // refuse it.
    bool Print(int options, const SheetLayout* layout, const unsigned char* image, int reserved) override;
    int GetStatus() override;
    bool CanPrint() override;
    int GetBlockSize() override;
    int GetBlockCount() override;
    bool SetRfidOption(int option) override;
    const wchar_t* GetDeviceInfo() override;
    int GetLastErrorCode() override { return m_code; }
    const wchar_t* GetLastErrorMessage() override { return m_message.c_str(); }

private:
    // The call's result (0 when the process is lost), the reply kept.
    std::int32_t Call(Op op, std::vector<std::int32_t> ints, std::vector<std::string> blobs = {});
    // The uid as the last string of a request, when there is one.
    static void AddUid(std::vector<std::string>& blobs, const wchar_t* uid);
    const wchar_t* Text(std::wstring& into);

    WorkerClient& m_client;
    Message m_reply;
    int m_code = 0;
    std::wstring m_message;
    std::wstring m_printerName, m_uids, m_text, m_info;
    std::vector<int> m_locked;
};

}  // namespace app::worker

#endif
