// lxfilo's USB printers on Windows: printer names (a model looked up in the
// interfaces' device IDs, or dev: and an interface path), the list of
// printers, and the semantics of read, write and purge on a device handle.
// Wine has no USB printers: the system's list is empty, and the interfaces
// come from a table (LXFILO_USBPRINT_TABLE) of named pipes standing in for
// printers, opened and used as a printer's interface is.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include "fake_pipe_printer.h"
#include "lxfilo_calls.h"
#include "read_semantics.h"

using namespace simtest;

namespace {

// Points lxfilo at a table of interfaces for as long as it lives.
class InterfaceTable {
public:
    explicit InterfaceTable(const std::string& lines) {
        m_file = m_dir.File("interfaces.txt");
        std::ofstream(m_file, std::ios::binary) << lines;
        _putenv_s("LXFILO_USBPRINT_TABLE", m_file.c_str());
    }
    ~InterfaceTable() { _putenv_s("LXFILO_USBPRINT_TABLE", ""); }
    InterfaceTable(const InterfaceTable&) = delete;
    InterfaceTable& operator=(const InterfaceTable&) = delete;

private:
    TempDir m_dir;
    std::string m_file;
};

// The list in one call: each call checks every interface by opening it, and a
// pipe standing in for a printer takes a new client only after Listen().
std::string UsbPrinterList() {
    std::string list(8192, '\0');
    list.resize(lxfilo_usb_printers(&list[0], static_cast<unsigned>(list.size())));
    return list;
}

// Whether the printer receives a byte written now through the open connection.
bool Reached(FakePipePrinter& printer) {
    return Write(Hex("5A"), nullptr, 1000) && printer.Receive(1, 300) == Hex("5A");
}

}  // namespace

TEST(LxfiloWindowsUsb, SystemListHasNoPrintersUnderWine) {
    // The real enumeration runs: Wine offers no USB printing interfaces.
    EXPECT_EQ(UsbPrinterList(), "");
    EXPECT_EQ(Open("QD-620RF"), 0);
    EXPECT_EQ(LastOpenFailure().kind, LXFILO_OPEN_NO_MODEL);
    EXPECT_EQ(LastOpenFailure().text, "no USB printer of model \"QD-620RF\"; no USB printers found");
}

TEST(LxfiloWindowsUsb, ModelNamesOpenTheFirstInterfaceOfThatModel) {
    FakePipePrinter a, b, c;
    ASSERT_TRUE(a.Ready() && b.Ready() && c.Ready());
    const std::string missing = "\\\\.\\pipe\\zizire-lxfilo-none-" + std::to_string(GetCurrentProcessId());
    InterfaceTable table(a.Path() + "\tMFG:Maker;CMD:RASTER;MDL:QD-620RF;CLS:PRINTER;\n" + b.Path() +
                         "\tMANUFACTURER:Maker;MODEL: QD-500 ;\r\n" + c.Path() + "\t\n" + missing +
                         "\tMFG:Maker;MDL:QD-700;\n" + a.Path() + "\tMFG:Maker;MDL:QD-620RF;\n");
    const struct {
        const char* name;
        FakePipePrinter* reached;  // null when the open must fail
        int kind;
    } cases[] = {
        {"QD-620RF", &a, LXFILO_OPEN_OK},         {" qd-620rf\t", &a, LXFILO_OPEN_OK},
        {"Qd-500", &b, LXFILO_OPEN_OK},           {"QD-620", nullptr, LXFILO_OPEN_NO_MODEL},
        {"Maker", nullptr, LXFILO_OPEN_NO_MODEL}, {"QD-700", nullptr, LXFILO_OPEN_NO_DEVICE},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(Open("sim:out=none"), 0);  // closes the last printer's interface
        for (FakePipePrinter* p : {&a, &b}) p->Listen();
        EXPECT_EQ(Open(row.name) != 0, row.reached != nullptr);
        EXPECT_EQ(LastOpenFailure().kind, row.kind);
        if (row.reached != nullptr) {
            EXPECT_TRUE(Reached(*row.reached));
        }
    }
    ASSERT_EQ(Open("QD-620"), 0);
    EXPECT_EQ(LastOpenFailure(4096).text, "no USB printer of model \"QD-620\"; found: QD-620RF at " +
                                              a.Path() + ", QD-500 at " + b.Path() + ", no model at " +
                                              c.Path() + ", QD-700 at " + missing + ", QD-620RF at " +
                                              a.Path());
    ASSERT_EQ(Open("QD-700"), 0);
    EXPECT_EQ(LastOpenFailure().text, "no such device: " + missing);
}

TEST(LxfiloWindowsUsb, ListSaysWhichPrintersCanBeOpened) {
    FakePipePrinter free, held;
    ASSERT_TRUE(free.Ready() && held.Ready());
    const std::string missing = "\\\\.\\pipe\\zizire-lxfilo-gone-" + std::to_string(GetCurrentProcessId());
    InterfaceTable table(free.Path() + "\tMDL:QD-620RF;\n" + held.Path() + "\tMDL:QD-500;\n" + missing +
                         "\t\n");
    // Another program holds the second printer.
    const HANDLE other =
        CreateFileA(held.Path().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(UsbPrinterList(), free.Path() + "\tQD-620RF\tyes\n" + held.Path() +
                                    "\tQD-500\tin use by another program\n" + missing + "\t\tgone\n");
    // Opening it says the same, and what was open before stays closed.
    EXPECT_EQ(Open("dev:" + held.Path()), 0);
    EXPECT_EQ(LastOpenFailure().kind, LXFILO_OPEN_BUSY);
    EXPECT_EQ(LastOpenFailure().text, held.Path() + " is in use by another program");
    EXPECT_FALSE(Write(Hex("01")));
    CloseHandle(other);
    // The list's own check let the free printer go again.
    free.Listen();
    ASSERT_NE(Open("dev:" + free.Path()), 0);
    EXPECT_TRUE(Reached(free));
}

TEST(LxfiloWindowsUsb, DevicePathsOnlyAndNoFiles) {
    TempDir dir;
    const std::string file = dir.File("not-a-printer.bin");
    std::ofstream(file) << "data";
    const struct {
        std::string name;
        int kind;
        std::string reason;
    } cases[] = {
        {"dev:" + file, LXFILO_OPEN_BAD_NAME, "is not a device path"},
        {"dev:\\\\?\\" + file, LXFILO_OPEN_NOT_A_DEVICE, "is a file or a disk"},
        {"dev:\\\\.\\pipe\\zizire-lxfilo-nobody", LXFILO_OPEN_NO_DEVICE, "no such device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Open(c.name), 0);
        EXPECT_EQ(LastOpenFailure().kind, c.kind);
        EXPECT_NE(LastOpenFailure().text.find(c.reason), std::string::npos) << LastOpenFailure().text;
    }
}

// A printer's interface opened by path: the read semantics that libzizire
// relies on, as on every other connection.
class LxfiloWindowsDevice : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_printer.Ready());
        ASSERT_NE(Open("dev:" + m_printer.Path()), 0) << LastOpenFailure().text;
    }
    FakePipePrinter m_printer;
};

TEST_F(LxfiloWindowsDevice, WriteSendsEveryByte) {
    Bytes big(50000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
    unsigned written = 0;
    std::thread sender([&] { EXPECT_TRUE(Write(big, &written, 5000)); });
    const Bytes got = m_printer.Receive(big.size(), 5000);
    sender.join();
    EXPECT_EQ(written, big.size());
    EXPECT_EQ(got, big);
}

TEST_F(LxfiloWindowsDevice, ReadReturnsAsSoonAsSizeBytesHaveArrived) {
    ExpectReadReturnsAsSoonAsSizeBytesHaveArrived(m_printer);
}

TEST_F(LxfiloWindowsDevice, TimeOutReturnsWhatArrived) { ExpectTimeOutReturnsWhatArrived(m_printer); }

TEST_F(LxfiloWindowsDevice, PurgeDiscardsWhatArrived) { ExpectPurgeDiscardsWhatArrived(m_printer); }

TEST_F(LxfiloWindowsDevice, EmptyAnswerIsNothingYet) {
    std::thread later([&] {
        m_printer.Send(Bytes());
        Sleep(50);
        m_printer.Send(Hex("42"));
    });
    const ReadResult r = Read(1, 2000);
    later.join();
    EXPECT_EQ(r.verdict, 1);
    EXPECT_EQ(r.bytes, Hex("42"));
    EXPECT_LT(r.elapsedMs, 1500.0);
}

TEST_F(LxfiloWindowsDevice, PrinterThatGoesAwayEndsTheConnection) {
    m_printer.Listen();  // drops lxfilo's end
    const ReadResult r = Read(10, 3000);
    EXPECT_EQ(r.verdict, 0);
    EXPECT_LT(r.elapsedMs, 2000.0);
    unsigned written = 7;
    EXPECT_FALSE(Write(Hex("01"), &written));
    EXPECT_EQ(written, 0u);
}
