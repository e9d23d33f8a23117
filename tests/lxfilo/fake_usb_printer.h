// Stand-ins for the kernel's USB printers in the tests of lxfilo (Linux):
// a device node that lxfilo opens by path exactly as it opens /dev/usb/lp0,
// and a sysfs tree of printer class entries with their IEEE 1284 device IDs,
// reached through lxfilo's LXFILO_SYSFS_USBMISC and LXFILO_DEV_USB.
#ifndef ZIZIRE_LXFILO_FAKE_USB_PRINTER_H
#define ZIZIRE_LXFILO_FAKE_USB_PRINTER_H

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "sim_test_util.h"

namespace simtest {

// The printer's end of a device node: a pseudo-terminal in raw mode, whose
// other side is linked at the node's path. lxfilo's opening, reading,
// writing and waiting on the node are the same as on a real printer's node.
class FakeDeviceNode {
public:
    explicit FakeDeviceNode(const std::filesystem::path& node) {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) return;
        termios raw{};
        tcgetattr(m_master, &raw);
        cfmakeraw(&raw);  // bytes pass unchanged, no echo
        tcsetattr(m_master, TCSANOW, &raw);
        const char* side = ptsname(m_master);
        m_ready = side != nullptr && symlink(side, node.c_str()) == 0;
    }
    ~FakeDeviceNode() { Unplug(); }
    FakeDeviceNode(const FakeDeviceNode&) = delete;
    FakeDeviceNode& operator=(const FakeDeviceNode&) = delete;

    bool Ready() const { return m_ready; }

    void Send(const Bytes& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = write(m_master, bytes.data() + sent, bytes.size() - sent);
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    }
    // Up to n bytes, waiting at most timeoutMs for them.
    Bytes Receive(size_t n, int timeoutMs = 3000) {
        Bytes out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.size() < n) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            pollfd p{m_master, POLLIN, 0};
            if (poll(&p, 1, left < 0 ? 0 : static_cast<int>(left)) <= 0 || !(p.revents & POLLIN)) break;
            std::uint8_t buffer[4096];
            const ssize_t got = read(m_master, buffer, std::min(sizeof buffer, n - out.size()));
            if (got <= 0) break;
            out.insert(out.end(), buffer, buffer + got);
        }
        return out;
    }
    // The printer goes away: lxfilo's reads and writes on the node fail.
    void Unplug() {
        if (m_master >= 0) close(m_master);
        m_master = -1;
    }

private:
    int m_master = -1;
    bool m_ready = false;
};

// Another program that holds a device node open, as a printer's driver lets
// only one program at a time have it: a child process named name that opens
// the node and makes it exclusive (later opens fail with EBUSY, as a USB
// printer's second open does), until it lets go or is destroyed.
class NodeHolder {
public:
    NodeHolder(const std::filesystem::path& node, const char* name) {
        int ready[2];
        int release[2];
        if (pipe(ready) != 0) return;
        if (pipe(release) != 0) {
            close(ready[0]);
            close(ready[1]);
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            close(ready[0]);
            close(release[1]);
            prctl(PR_SET_NAME, name, 0, 0, 0);
            const int fd = open(node.c_str(), O_RDWR | O_NOCTTY);
            const char held = fd >= 0 && ioctl(fd, TIOCEXCL) == 0 ? 'y' : 'n';
            if (write(ready[1], &held, 1) != 1) _exit(1);
            char ignored = 0;
            while (read(release[0], &ignored, 1) > 0) {
            }
            // A pseudo-terminal keeps the flag past its last close, unlike a
            // printer's node: cleared on the way out.
            ioctl(fd, TIOCNXCL);
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        m_release = release[1];
        char held = 'n';
        m_held = m_pid > 0 && read(ready[0], &held, 1) == 1 && held == 'y';
        close(ready[0]);
    }
    ~NodeHolder() { LetGo(); }
    NodeHolder(const NodeHolder&) = delete;
    NodeHolder& operator=(const NodeHolder&) = delete;

    bool Held() const { return m_held; }
    pid_t Pid() const { return m_pid; }
    void LetGo() {
        if (m_release >= 0) close(m_release);
        m_release = -1;
        if (m_pid > 0) waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_release = -1;
    bool m_held = false;
};

// An exclusive terminal refuses a second open except to a process with the
// capability CAP_SYS_ADMIN: root's opens go without it while this lives, so
// that a held node is busy for them as a USB printer's is.
class WithoutAdminCapability {
public:
    WithoutAdminCapability() {
        if (syscall(SYS_capget, &m_header, m_saved) != 0) return;
        __user_cap_data_struct changed[2] = {m_saved[0], m_saved[1]};
        changed[CAP_SYS_ADMIN / 32].effective &= ~(1U << (CAP_SYS_ADMIN % 32));
        m_changed = syscall(SYS_capset, &m_header, changed) == 0;
    }
    ~WithoutAdminCapability() {
        if (m_changed) syscall(SYS_capset, &m_header, m_saved);
    }
    WithoutAdminCapability(const WithoutAdminCapability&) = delete;
    WithoutAdminCapability& operator=(const WithoutAdminCapability&) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_changed = false;
};

// A sysfs class folder of USB printers and the folder of their device nodes,
// in a temporary folder, put in place of the real ones for lxfilo while it lives.
class FakeUsbPrinters {
public:
    FakeUsbPrinters() {
        std::filesystem::create_directories(Sysfs());
        std::filesystem::create_directories(Devices());
        setenv("LXFILO_SYSFS_USBMISC", Sysfs().c_str(), 1);
        setenv("LXFILO_DEV_USB", Devices().c_str(), 1);
    }
    ~FakeUsbPrinters() {
        unsetenv("LXFILO_SYSFS_USBMISC");
        unsetenv("LXFILO_DEV_USB");
    }

    std::filesystem::path Sysfs() const { return m_dir.path() / "sys" / "class" / "usbmisc"; }
    std::filesystem::path Devices() const { return m_dir.path() / "dev" / "usb"; }

    // A class entry such as lp0, laid out as the kernel does (a link to the
    // interface's folder, whose device link holds ieee1284_id), with its
    // device node. deviceId null: the entry has no ID file.
    FakeDeviceNode& Add(const std::string& entry, const char* deviceId) {
        const std::filesystem::path interface = m_dir.path() / "sys" / "devices" / entry / "interface";
        std::filesystem::create_directories(interface / "usbmisc" / entry);
        std::filesystem::create_directory_symlink(interface, interface / "usbmisc" / entry / "device");
        std::filesystem::create_directory_symlink(interface / "usbmisc" / entry, Sysfs() / entry);
        if (deviceId != nullptr) std::ofstream(interface / "ieee1284_id", std::ios::binary) << deviceId;
        auto node = std::make_unique<FakeDeviceNode>(Devices() / entry);
        FakeDeviceNode& added = *node;
        m_nodes[entry] = std::move(node);
        return added;
    }
    FakeDeviceNode& Node(const std::string& entry) { return *m_nodes.at(entry); }
    const std::map<std::string, std::unique_ptr<FakeDeviceNode>>& Nodes() const { return m_nodes; }

private:
    TempDir m_dir;
    std::map<std::string, std::unique_ptr<FakeDeviceNode>> m_nodes;
};

}  // namespace simtest

#endif
