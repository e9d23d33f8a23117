// lxfilo's names for USB printers (Linux): a device node given by its path,
// and a printer's model looked up in the IEEE 1284 device IDs that the kernel
// publishes; the semantics of read, write and purge on a device node.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "fake_usb_printer.h"
#include "lxfilo_calls.h"
#include "read_semantics.h"

using namespace simtest;

namespace {

// Which node, if any, the last open reached: the one that receives a byte
// written now.
std::string NodeReached(FakeUsbPrinters& printers) {
    if (!Write(Hex("5A"))) return "";
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    std::string reached;
    while (reached.empty() && Clock::now() < deadline) {
        for (const auto& entry : printers.Nodes()) {
            if (!entry.second->Receive(1, 0).empty()) reached += entry.first;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return reached;
}

// lxfilo's list of USB printers, whole.
std::string UsbPrinterList() {
    std::string list(lxfilo_usb_printers(nullptr, 0) + 1, '\0');
    list.resize(lxfilo_usb_printers(&list[0], static_cast<unsigned>(list.size())));
    return list;
}

}  // namespace

TEST(LxfiloUsbPrinterName, OpensTheLowestNumberedPrinterOfThatModel) {
    FakeUsbPrinters printers;
    printers.Add("lp0", "MFG:Maker;CMD:RASTER;MDL:QD-620RF;CLS:PRINTER;DES:Maker QD-620RF;");
    printers.Add("lp1", "MANUFACTURER:Maker;COMMAND SET:RASTER;MODEL: QD-500 ;CLASS:PRINTER;\n");
    printers.Add("lp2", nullptr);
    printers.Add("lp10", "MFG:Maker;MDL:QD-700;");
    printers.Add("lp9", "MFG:Maker;MDL:QD-700;");
    printers.Add("hiddev0", "MFG:Maker;MDL:QD-HID;");  // not a printer's entry
    for (const auto& entry : printers.Nodes()) ASSERT_TRUE(entry.second->Ready()) << entry.first;

    const struct {
        const char* name;
        const char* reached;  // "" when the open must fail
    } cases[] = {
        {"QD-620RF", "lp0"}, {"qd-620rf", "lp0"}, {" QD-620RF\t", "lp0"},
        {"QD-500", "lp1"},   {"Qd-500", "lp1"},  // MODEL spelled out, blanks around the value
        {"QD-700", "lp9"},                       // by number, not by the entry's text
        {"QD-620", ""},      {"QD-620RF2", ""},   {"Maker", ""},
        {"RASTER", ""},      {"QD-HID", ""},      {" ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(Open("sim:out=none"), 0);
        EXPECT_EQ(Open(c.name) != 0, *c.reached != '\0');
        EXPECT_EQ(NodeReached(printers), c.reached);
        if (*c.reached == '\0' && std::string(c.name) != " ") {
            // The reason names the models that were found, lowest number first.
            const std::string dev = printers.Devices().string();
            EXPECT_EQ(LastOpenFailure(4096).text, "no USB printer of model \"" + std::string(c.name) +
                                                      "\"; found: QD-620RF at " + dev + "/lp0, QD-500 at " +
                                                      dev + "/lp1, no model at " + dev + "/lp2, QD-700 at " +
                                                      dev + "/lp9, QD-700 at " + dev + "/lp10");
            EXPECT_EQ(LastOpenFailure().kind, LXFILO_OPEN_NO_MODEL);
        }
    }
}

TEST(LxfiloUsbPrinterName, FailsAndLeavesNothingOpenWithoutAUsablePrinter) {
    FakeUsbPrinters printers;
    printers.Add("lp0", "MFG:Maker;MDL:QD-620RF;");
    printers.Add("lp1", "MFG:Maker;MDL:QD-500;");
    std::filesystem::remove(printers.Devices() / "lp1");  // in sysfs, but no device node
    const std::string file = (printers.Devices() / "lp0").string();
    const struct {
        const char* what;
        std::string sysfs;
        int kind;
        std::string reason;
    } cases[] = {
        {"no sysfs folder", (printers.Sysfs() / "missing").string(), LXFILO_OPEN_NO_MODEL,
         "no USB printer of model \"QD-500\"; no USB printers found under " +
             (printers.Sysfs() / "missing").string()},
        {"sysfs is a file", file, LXFILO_OPEN_NO_MODEL, "no USB printers found under " + file},
        {"the matching printer has no node", printers.Sysfs().string(), LXFILO_OPEN_NO_DEVICE,
         "no such device: " + (printers.Devices() / "lp1").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setenv("LXFILO_SYSFS_USBMISC", c.sysfs.c_str(), 1);
        ASSERT_NE(Open("sim:out=none"), 0);
        EXPECT_EQ(Open("QD-500"), 0);
        const OpenFailure failure = LastOpenFailure();
        EXPECT_EQ(failure.kind, c.kind);
        EXPECT_NE(failure.text.find(c.reason), std::string::npos) << failure.text;
        unsigned written = 5;
        EXPECT_FALSE(Write(Hex("5A"), &written));
        EXPECT_EQ(written, 0u);
    }
}

// A device node given by its path, as /dev/usb/lp0 is: the same semantics as
// every other connection.
class LxfiloDeviceNode : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_node.Ready());
        ASSERT_NE(Open(m_path), 0);
    }
    TempDir m_dir;
    std::string m_path = m_dir.File("lp0");
    FakeDeviceNode m_node{m_path};
};

TEST_F(LxfiloDeviceNode, EveryByteValuePassesBothWaysAndBothPathFormsReachTheNode) {
    Bytes every(256);
    for (size_t i = 0; i < every.size(); ++i) every[i] = static_cast<std::uint8_t>(i);
    for (const std::string& name : {m_path, "dev:" + m_path}) {
        SCOPED_TRACE(name);
        ASSERT_NE(Open(name), 0);
        unsigned written = 0;
        EXPECT_TRUE(Write(every, &written));
        EXPECT_EQ(written, every.size());
        EXPECT_EQ(m_node.Receive(every.size()), every);
        m_node.Send(every);
        const ReadResult r = Read(256, 2000);
        EXPECT_EQ(r.verdict, 1);
        EXPECT_EQ(r.bytes, every);
    }
}

TEST_F(LxfiloDeviceNode, ReadReturnsAsSoonAsSizeBytesHaveArrived) {
    ExpectReadReturnsAsSoonAsSizeBytesHaveArrived(m_node);
}

TEST_F(LxfiloDeviceNode, TimeOutReturnsWhatArrived) { ExpectTimeOutReturnsWhatArrived(m_node); }

TEST_F(LxfiloDeviceNode, PurgeDiscardsWhatArrived) { ExpectPurgeDiscardsWhatArrived(m_node); }

TEST_F(LxfiloDeviceNode, WriteThatThePrinterDoesNotTakeEndsAtItsTimeOut) {
    const Bytes big(4 << 20, 0x47);  // far more than the node buffers
    unsigned written = 0;
    const auto start = Clock::now();
    EXPECT_TRUE(Write(big, &written, 150));  // the node is still there
    const double elapsed = MsSince(start);
    EXPECT_LT(written, big.size());
    EXPECT_GE(elapsed, 140.0);
    EXPECT_LT(elapsed, 2000.0);
}

TEST_F(LxfiloDeviceNode, UnpluggedPrinterEndsReadsAndWritesAtOnce) {
    m_node.Unplug();
    const ReadResult r = Read(10, 3000);
    EXPECT_EQ(r.verdict, 0);
    EXPECT_LT(r.elapsedMs, 1000.0);
    const auto start = Clock::now();
    unsigned written = 5;
    EXPECT_FALSE(Write(Hex("1B 69 53"), &written, 3000));
    EXPECT_EQ(written, 0u);
    EXPECT_LT(MsSince(start), 1000.0);
}

// Runs body in a child process as the user nobody and returns its exit
// status; -1 when the child cannot become nobody.
template <typename Body>
int AsNobody(Body body) {
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
        _exit(body());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status) == 125 ? -1 : WEXITSTATUS(status);
}

// The node of the fake printer is a pseudo-terminal that belongs to root
// with mode 0620: a user outside its group may not open it for writing.
TEST(LxfiloDeviceAccess, NodeThatThisUserMayNotOpenSaysPermissionDenied) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the open as another user";
    FakeUsbPrinters printers;
    FakeDeviceNode& node = printers.Add("lp0", "MFG:Maker;MDL:QD-620RF;");
    ASSERT_TRUE(node.Ready());
    const std::string path = (printers.Devices() / "lp0").string();
    std::error_code error;
    // nobody must reach the temporary folder to find the node in it.
    for (std::filesystem::path at = printers.Devices(); at != at.parent_path(); at = at.parent_path()) {
        if (at == std::filesystem::temp_directory_path()) break;
        std::filesystem::permissions(at, std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::add, error);
    }
    for (const std::string& name : {path, std::string("QD-620RF")}) {
        SCOPED_TRACE(name);
        const int verdict = AsNobody([&] {
            const int opened = Open(name);
            const OpenFailure failure = LastOpenFailure();
            const bool said = failure.kind == LXFILO_OPEN_PERMISSION &&
                              failure.text.rfind("permission denied: " + path + " (c", 0) == 0;
            // The list says the same of the node.
            const std::string listed = UsbPrinterList();
            const bool listedAsDenied = listed.find(path + "\tQD-620RF\tpermission denied: " + path) == 0;
            return opened == 0 && said && listedAsDenied ? 0 : 1;
        });
        if (verdict < 0) GTEST_SKIP() << "cannot run a child process as nobody";
        EXPECT_EQ(verdict, 0) << "the open was not refused as permission denied";
    }
    EXPECT_EQ(UsbPrinterList(), path + "\tQD-620RF\tyes\n");  // root may
}

// A node that another program holds: the reason names that program and its
// process, found in /proc, whether the node is named by path or by model; the
// node opens once the holder lets go.
TEST(LxfiloDeviceAccess, BusyNodeSaysWhichProgramHoldsIt) {
    FakeUsbPrinters printers;
    ASSERT_TRUE(printers.Add("lp0", "MFG:Maker;MDL:QD-620RF;").Ready());
    const std::string path = (printers.Devices() / "lp0").string();
    NodeHolder holder(path, "label-holder");
    ASSERT_TRUE(holder.Held());
    WithoutAdminCapability asUser;
    for (const std::string& name : {path, std::string("QD-620RF"), "dev:" + path}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Open(name), 0);
        const OpenFailure failure = LastOpenFailure();
        EXPECT_EQ(failure.kind, LXFILO_OPEN_BUSY);
        EXPECT_EQ(failure.text,
                  path + " is in use by label-holder (pid " + std::to_string(holder.Pid()) + ")");
    }
    holder.LetGo();
    EXPECT_NE(Open(path), 0);
    EXPECT_EQ(LastOpenFailure().kind, LXFILO_OPEN_OK);
    Open("sim:out=none");
}

TEST(LxfiloUsbPrinterList, ListsEveryPrinterWithItsModelAndWhetherItCanBeOpened) {
    FakeUsbPrinters printers;
    printers.Add("lp1", "MFG:Maker;MDL:QD-500;");
    printers.Add("lp0", "MFG:Maker;MDL:QD-620RF;");
    printers.Add("lp2", nullptr);
    std::filesystem::remove(printers.Devices() / "lp2");
    const std::string dev = printers.Devices().string();
    const std::string expected = dev + "/lp0\tQD-620RF\tyes\n" + dev + "/lp1\tQD-500\tyes\n" + dev +
                                 "/lp2\t\tno such device: " + dev + "/lp2\n";
    EXPECT_EQ(UsbPrinterList(), expected);
    // A buffer too small gets what fits, and the length of the whole list.
    char small[8];
    EXPECT_EQ(lxfilo_usb_printers(small, sizeof small), expected.size());
    EXPECT_EQ(std::string(small), expected.substr(0, 7));
    EXPECT_EQ(lxfilo_usb_printers(nullptr, 0), expected.size());

    setenv("LXFILO_SYSFS_USBMISC", (printers.Sysfs() / "missing").c_str(), 1);
    EXPECT_EQ(UsbPrinterList(), "");
}

// Paths that are not a printer's device node.
TEST(LxfiloDeviceNodePath, RegularFilesAndFoldersAreRefusedAndLeftAsTheyWere) {
    TempDir dir;
    const std::string file = dir.File("printer.txt");
    { std::ofstream(file) << "keep me"; }
    const struct {
        std::string name;
        std::string reason;
    } cases[] = {
        {file, file + " is a regular file, not a printer's device node"},
        {"dev:" + file, file + " is a regular file, not a printer's device node"},
        {dir.path().string(), dir.path().string() + " is a folder, not a printer's device node"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Open(c.name), 0);
        const OpenFailure failure = LastOpenFailure();
        EXPECT_EQ(failure.kind, LXFILO_OPEN_NOT_A_DEVICE);
        EXPECT_EQ(failure.text, c.reason);
        EXPECT_FALSE(Write(Hex("1B 40")));
    }
    std::ifstream in(file);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "keep me");
}

// A block device (a disk) is refused before it is opened, by its name and
// through dev:, so that no front-end reads a disk as a printer or writes to
// it. The node is made here (as root), else an existing loop device serves.
TEST(LxfiloDeviceNodePath, BlockDevicesAreRefused) {
    TempDir dir;
    std::string node = dir.File("disk");
    if (::mknod(node.c_str(), S_IFBLK | 0600, makedev(7, 0)) != 0) {
        node = "/dev/loop0";
        struct stat info {};
        if (::stat(node.c_str(), &info) != 0 || !S_ISBLK(info.st_mode))
            GTEST_SKIP() << "no block device can be made (not root) or found";
    }
    for (const std::string& name : {node, "dev:" + node}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Open(name), 0);
        const OpenFailure failure = LastOpenFailure();
        EXPECT_EQ(failure.kind, LXFILO_OPEN_NOT_A_DEVICE);
        EXPECT_EQ(failure.text, node + " is a block device, not a printer's device node");
        EXPECT_FALSE(Write(Hex("1B 40")));
    }
}

// A node whose reads answer 0 bytes at once, as a USB printer's node does
// while the printer has nothing to say (here /dev/null, reached through a
// link that stands for the node's path).
class LxfiloEmptyReadNode : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_symlink("/dev/null", m_path);
        ASSERT_NE(Open(m_path), 0);
    }
    TempDir m_dir;
    std::string m_path = m_dir.File("lp0");
};

TEST_F(LxfiloEmptyReadNode, ReadWaitsItsTimeOutWithoutSpinningAndTheNodeStaysUsable) {
    const std::clock_t cpuBefore = std::clock();
    const ReadResult r = Read(32, 400);
    const double cpuMs = 1000.0 * static_cast<double>(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
    EXPECT_EQ(r.verdict, 0);
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_GE(r.elapsedMs, 390.0);  // 0 bytes alone is not a printer that went away
    EXPECT_LT(r.elapsedMs, 2000.0);
    // A read that asked again at once would have used the whole 400 ms.
    EXPECT_LT(cpuMs, 100.0);
    EXPECT_TRUE(Write(Hex("1B 40")));
    EXPECT_EQ(Read(32, 0).verdict, 0);
}

TEST_F(LxfiloEmptyReadNode, NodeThatVanishesEndsReadsAndWritesAtOnce) {
    TempDir traceDir;
    const std::string trace = traceDir.File("trace.txt");
    setenv("LXFILO_TRACE", trace.c_str(), 1);
    ASSERT_NE(Open(m_path), 0);
    std::filesystem::remove(m_path);  // unplugged: the node goes
    const ReadResult r = Read(32, 3000);
    EXPECT_EQ(r.verdict, 0);
    EXPECT_LT(r.elapsedMs, 1000.0);
    unsigned written = 5;
    EXPECT_FALSE(Write(Hex("1B 40"), &written));
    EXPECT_EQ(written, 0u);
    EXPECT_LT(Read(32, 3000).elapsedMs, 100.0);  // and stays gone
    unsetenv("LXFILO_TRACE");
    Open("sim:out=none");  // closes the trace file
    std::ifstream in(trace);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("(gone: the device node " + m_path + " is gone)"), std::string::npos)
        << text.str();
}
