#include "worker/worker_client.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "labels/text_codec.h"
#include "worker/device_worker.h"
#include "worker/worker_channel.h"

extern char** environ;

namespace app::worker {

namespace {

// The device processes run this very program, even once a newer one has
// been installed in its place.
constexpr const char* kProgram = "/proc/self/exe";

int TimeoutMs() {
    const char* text = std::getenv("ZIZIRE_APP_DEVICE_TIMEOUT");
    if (text == nullptr || *text == '\0') return kDefaultTimeoutMs;
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    if (*end != '\0' || !(seconds > 0) || seconds > 3600) return kDefaultTimeoutMs;
    return static_cast<int>(std::lround(seconds * 1000));
}

// How the process ended, for the printer's state and the job's message.
std::string EndOf(int status) {
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        const char* name = strsignal(sig);
        return "was ended by signal " + std::to_string(sig) +
               (name != nullptr ? std::string(" (") + name + ")" : "");
    }
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    return "ended";
}

// Reaps the process, waiting at most graceMs before it is killed.
int Reap(pid_t pid, int graceMs) {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return status;
        if (done < 0 && errno != EINTR) return 0;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// "60", "2.5": a time-out as the message gives it.
std::string Seconds(int ms) {
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000 != 0) text += "." + std::to_string((ms % 1000) / 100);
    return text;
}

}  // namespace

WorkerClient::WorkerClient(std::string printer) : m_printer(std::move(printer)), m_timeoutMs(TimeoutMs()) {}

WorkerClient::~WorkerClient() { Stop(); }

void WorkerClient::StartSession() {
    m_lost = false;
    m_lostReason.clear();
}

bool WorkerClient::Spawn(std::string& error) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        error = std::string("no socket pair: ") + std::strerror(errno);
        return false;
    }
    // The child's end becomes its descriptor 3, without close-on-exec.
    constexpr int kChildFd = 3;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int childEnd = fds[1];
    if (childEnd == kChildFd) {
        childEnd = fcntl(fds[1], F_DUPFD_CLOEXEC, kChildFd + 1);
        close(fds[1]);
        fds[1] = childEnd;
    }
    posix_spawn_file_actions_adddup2(&actions, childEnd, kChildFd);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    std::string fdArg = "--fd=" + std::to_string(kChildFd);
    std::string printerArg = "--printer=" + m_printer;
    std::string program = kProgram;
    std::string command = kWorkerCommand;
    char* argv[] = {program.data(), command.data(), fdArg.data(), printerArg.data(), nullptr};
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, kProgram, &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(fds[1]);
    if (failed != 0) {
        close(fds[0]);
        error = "the device process cannot be started: " + std::string(std::strerror(failed));
        return false;
    }
    m_pid = pid;
    m_fd = fds[0];
    return true;
}

void WorkerClient::Lose(const std::string& why, bool killIt) {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    std::string end;
    if (m_pid > 0) {
        if (killIt) kill(m_pid, SIGKILL);
        end = EndOf(Reap(m_pid, 1000));
    }
    m_pid = 0;
    m_lost = true;
    m_lostReason = "the printer's device process " + why + (end.empty() || killIt ? "" : " and " + end);
}

bool WorkerClient::Call(const Message& request, Message& reply) {
    if (m_lost) return false;
    std::string error;
    if (m_pid == 0 && !Spawn(error)) {
        m_lost = true;
        m_lostReason = error;
        return false;
    }
    if (SendMessage(m_fd, request, error) != ChannelResult::Ok) {
        Lose("took no request (" + error + ")", false);
        return false;
    }
    switch (ReceiveMessage(m_fd, m_timeoutMs, reply, error)) {
    case ChannelResult::Ok:
        if (reply.kind == kReply && reply.ints.size() >= 2 && !reply.blobs.empty()) return true;
        Lose("gave a reply of the wrong form", true);
        return false;
    case ChannelResult::TimedOut:
        Lose("stopped answering: no reply within " + Seconds(m_timeoutMs) + " s; it was killed", true);
        return false;
    case ChannelResult::Closed:
        Lose("ended during a call", false);
        return false;
    case ChannelResult::Bad:
        break;
    }
    Lose("gave a bad reply (" + error + ")", true);
    return false;
}

void WorkerClient::Stop() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    if (m_pid > 0) Reap(m_pid, 3000);
    m_pid = 0;
}

// RemoteDevice

std::int32_t RemoteDevice::Call(Op op, std::vector<std::int32_t> ints, std::vector<std::string> blobs) {
    Message request;
    request.kind = static_cast<std::uint8_t>(op);
    request.ints = std::move(ints);
    request.blobs = std::move(blobs);
    if (!m_client.Call(request, m_reply)) {
        m_reply = Message();
        m_code = kDeviceProcessLost;
        m_message = labels::Utf8ToWide(m_client.LostReason());
        return 0;
    }
    m_code = m_reply.Int(1);
    m_message = FromWideBytes(m_reply.blobs[0]);
    return m_reply.Int(0);
}

void RemoteDevice::AddUid(std::vector<std::string>& blobs, const wchar_t* uid) {
    if (uid != nullptr) blobs.push_back(WideBytes(uid));
}

const wchar_t* RemoteDevice::Text(std::wstring& into) {
    if (m_reply.Int(0) == 0 || !m_reply.HasBlob(1)) return nullptr;
    into = FromWideBytes(m_reply.blobs[1]);
    return into.c_str();
}

bool RemoteDevice::OpenPrinter(const std::string& name) { return Call(Op::Open, {}, {name}) != 0; }

const wchar_t* RemoteDevice::GetPrinterName() {
    Call(Op::GetPrinterName, {});
    return Text(m_printerName);
}
void RemoteDevice::Close() { Call(Op::Close, {}); }
void RemoteDevice::Release() { Call(Op::Close, {}); }
bool RemoteDevice::ChangeMode(DeviceMode mode) { return Call(Op::ChangeMode, {mode}) != 0; }
CZiZireDevice::DeviceMode RemoteDevice::GetMode() {
    return Call(Op::GetMode, {}) == ModeReader ? ModeReader : ModePrinter;
}
bool RemoteDevice::WriteData(int block, const unsigned char* data, unsigned size, const wchar_t* uid) {
    std::vector<std::string> blobs{data != nullptr ? std::string(reinterpret_cast<const char*>(data), size)
                                                   : std::string()};
    AddUid(blobs, uid);
    return Call(Op::WriteData, {block}, std::move(blobs)) != 0;
}
bool RemoteDevice::WriteText(int block, const wchar_t* text, unsigned format, const wchar_t* uid) {
    std::vector<std::string> blobs{text != nullptr ? WideBytes(text) : std::string()};
    AddUid(blobs, uid);
    return Call(Op::WriteText, {block, static_cast<std::int32_t>(format)}, std::move(blobs)) != 0;
}
bool RemoteDevice::LockBlocks(int firstBlock, int blockCount, const wchar_t* uid) {
    std::vector<std::string> blobs;
    AddUid(blobs, uid);
    return Call(Op::LockBlocks, {firstBlock, blockCount}, std::move(blobs)) != 0;
}
bool RemoteDevice::WriteTagFlag(int on, int lock, const wchar_t* uid) {
    std::vector<std::string> blobs;
    AddUid(blobs, uid);
    return Call(Op::WriteTagFlag, {on, lock}, std::move(blobs)) != 0;
}
bool RemoteDevice::WriteTagByteA(int value, int lock, const wchar_t* uid) {
    std::vector<std::string> blobs;
    AddUid(blobs, uid);
    return Call(Op::WriteTagByteA, {value, lock}, std::move(blobs)) != 0;
}
bool RemoteDevice::WriteTagByteB(int value, int lock, const wchar_t* uid) {
    std::vector<std::string> blobs;
    AddUid(blobs, uid);
    return Call(Op::WriteTagByteB, {value, lock}, std::move(blobs)) != 0;
}
const wchar_t* RemoteDevice::ReadUidList() {
    // The library gives an empty list, never null, when no tag answers.
    Call(Op::ReadUidList, {});
    const wchar_t* list = Text(m_uids);
    if (list == nullptr) {
        m_uids.clear();
        list = m_uids.c_str();
    }
    return list;
}
int RemoteDevice::ReadData(int firstBlock, int length, void* buffer, int bufferSize, const wchar_t* uid) {
    std::vector<std::string> blobs;
    AddUid(blobs, uid);
    const int read = Call(Op::ReadData, {firstBlock, length, std::max(0, bufferSize)}, std::move(blobs));
    if (read > 0 && m_reply.HasBlob(1) && buffer != nullptr) {
        const std::string& bytes = m_reply.blobs[1];
        std::memcpy(buffer, bytes.data(),
                    std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(bufferSize)));
        return static_cast<int>(std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(bufferSize)));
    }
    return read;
}
const wchar_t* RemoteDevice::ReadText(int firstBlock, int length, unsigned format, const wchar_t* uid) {
    std::vector<std::string> blobs;
    AddUid(blobs, uid);
    Call(Op::ReadText, {firstBlock, length, static_cast<std::int32_t>(format)}, std::move(blobs));
    return Text(m_text);
}
bool RemoteDevice::QueryTagFlag(const wchar_t* uid) {
    std::vector<std::string> blobs;
    AddUid(blobs, uid);
    return Call(Op::QueryTagFlag, {}, std::move(blobs)) != 0;
}
unsigned char RemoteDevice::GetTagAfi(const wchar_t* uid) {
    std::vector<std::string> blobs;
    AddUid(blobs, uid);
    return static_cast<unsigned char>(Call(Op::GetTagAfi, {}, std::move(blobs)));
}
unsigned char RemoteDevice::GetTagDsfid(const wchar_t* uid) {
    std::vector<std::string> blobs;
    AddUid(blobs, uid);
    return static_cast<unsigned char>(Call(Op::GetTagDsfid, {}, std::move(blobs)));
}
const std::vector<int>* RemoteDevice::GetLockedBlocks(const wchar_t* uid) {
    std::vector<std::string> blobs;
    AddUid(blobs, uid);
    if (Call(Op::GetLockedBlocks, {}, std::move(blobs)) == 0) return nullptr;
    m_locked.assign(m_reply.ints.begin() + 2, m_reply.ints.end());
    return &m_locked;
}
bool RemoteDevice::Print(int options, const SheetLayout* layout, const unsigned char* image, int reserved) {
    constexpr std::size_t kBmpHeaders = 54;
    std::size_t size = kBmpHeaders;
    if (image != nullptr && image[0] == 'B' && image[1] == 'M') {
        const std::uint32_t declared =
            static_cast<std::uint32_t>(image[2]) | static_cast<std::uint32_t>(image[3]) << 8 |
            static_cast<std::uint32_t>(image[4]) << 16 | static_cast<std::uint32_t>(image[5]) << 24;
        if (declared >= kBmpHeaders && declared <= kMaxBody - 1024) size = declared;
    }
    std::vector<std::int32_t> ints{options, reserved, 0, 0, 0, 0};
    if (layout != nullptr) {
        if (layout->cutLines != nullptr && layout->cutLineCount > kMaxInts - ints.size()) {
            // Never a picture cut elsewhere than asked.
            m_code = 390;
            m_message = L"more cut lines than the device process takes";
            return false;
        }
        ints[2] = static_cast<std::int32_t>(layout->sheetWidth);
        ints[3] = static_cast<std::int32_t>(layout->marginLeft);
        ints[4] = static_cast<std::int32_t>(layout->marginRight);
        ints[5] = kPrintHasLayout | (layout->cutLines != nullptr ? kPrintHasCutLines : 0);
        if (layout->cutLines != nullptr) {
            for (unsigned i = 0; i < layout->cutLineCount; ++i) ints.push_back(layout->cutLines[i]);
        }
    }
    std::string bytes =
        image != nullptr ? std::string(reinterpret_cast<const char*>(image), size) : std::string();
    return Call(Op::Print, std::move(ints), {std::move(bytes)}) != 0;
}
int RemoteDevice::GetStatus() { return Call(Op::GetStatus, {}); }
bool RemoteDevice::CanPrint() { return Call(Op::CanPrint, {}) != 0; }
int RemoteDevice::GetBlockSize() { return Call(Op::GetBlockSize, {}); }
int RemoteDevice::GetBlockCount() { return Call(Op::GetBlockCount, {}); }
bool RemoteDevice::SetRfidOption(int option) { return Call(Op::SetRfidOption, {option}) != 0; }
const wchar_t* RemoteDevice::GetDeviceInfo() {
    Call(Op::GetDeviceInfo, {});
    return Text(m_info);
}

}  // namespace app::worker
