// lxfilo's names for USB printers (Linux): a device node given by its path,
// and a printer's model looked up in the IEEE 1284 device IDs that the kernel
// publishes; the semantics of read, write and purge on a device node.
#include <gtest/gtest.h>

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
        {"QD-500", "lp1"}, {"Qd-500", "lp1"},     // MODEL spelled out, blanks around the value
        {"QD-700", "lp9"},                        // by number, not by the entry's text
        {"QD-620", ""}, {"QD-620RF2", ""}, {"Maker", ""}, {"RASTER", ""}, {"QD-HID", ""}, {" ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(Open("sim:out=none"), 0);
        EXPECT_EQ(Open(c.name) != 0, *c.reached != '\0');
        EXPECT_EQ(NodeReached(printers), c.reached);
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
    } cases[] = {
        {"no sysfs folder", (printers.Sysfs() / "missing").string()},
        {"sysfs is a file", file},
        {"the matching printer has no node", printers.Sysfs().string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setenv("LXFILO_SYSFS_USBMISC", c.sysfs.c_str(), 1);
        ASSERT_NE(Open("sim:out=none"), 0);
        EXPECT_EQ(Open("QD-500"), 0);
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

TEST_F(LxfiloDeviceNode, ReadReturnsAsSoonAsSizeBytesHaveArrived) { ExpectReadReturnsAsSoonAsSizeBytesHaveArrived(m_node); }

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
