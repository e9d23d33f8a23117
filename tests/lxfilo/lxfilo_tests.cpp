// lxfilo through its four C entries: printer names, the semantics of read,
// write and purge over the in-process simulator and over sockets, the trace.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "lxfilo_calls.h"
#include "read_semantics.h"
#include "sim_test_util.h"
#include "test_peer.h"

using namespace simtest;

namespace {

void SetTrace(const std::string& value) {
#if defined(_WIN32)
    _putenv_s("LXFILO_TRACE", value.c_str());
#else
    if (value.empty()) unsetenv("LXFILO_TRACE");
    else setenv("LXFILO_TRACE", value.c_str(), 1);
#endif
}

std::string Unique(const char* what) {
    static int counter = 0;
    return std::string("sim:out=none,id=") + what + std::to_string(++counter);
}

}  // namespace

#if defined(_WIN32)
constexpr int kDeviceNameKind = LXFILO_OPEN_BAD_NAME;  // device paths begin with \\?\ or \\.\ there
constexpr const char* kDeviceNameReason = "is not a device path";
#else
constexpr int kDeviceNameKind = LXFILO_OPEN_NO_DEVICE;
constexpr const char* kDeviceNameReason = "no such device: /nonexistent/lp0";
#endif

TEST(LxfiloOpen, RefusesNamesItCannotUseSaysWhyAndLeavesNothingOpen) {
    const struct {
        const char* name;
        int kind;
        const char* reason;  // a part of the reason
    } cases[] = {
        {"", LXFILO_OPEN_BAD_NAME, "empty printer name"},
        {"sim:bogus=1", LXFILO_OPEN_BAD_OPTION, "unknown simulator option \"bogus\"; the options are tape,"},
        {"sim:tags=17", LXFILO_OPEN_BAD_VALUE, "tags=17 is out of range: 0 to 16"},
        {"sim:tape=x", LXFILO_OPEN_BAD_VALUE, "bad value for tape"},
        {"sim:fault=loud", LXFILO_OPEN_BAD_VALUE, "bad value for fault"},
        {"sim:uids=123", LXFILO_OPEN_BAD_VALUE, "bad value for uids"},
        {"tcp:", LXFILO_OPEN_BAD_NAME, "bad TCP address"},
        {"tcp:localhost", LXFILO_OPEN_BAD_NAME, "bad TCP address \"localhost\""},
        {"tcp:127.0.0.1:0", LXFILO_OPEN_BAD_NAME, "PORT 1 to 65535"},
        {"tcp:127.0.0.1:99999", LXFILO_OPEN_BAD_NAME, "bad TCP address"},
        {"tcp::9100", LXFILO_OPEN_BAD_NAME, "bad TCP address"},
        {"tcp:127.0.0.1:9x", LXFILO_OPEN_BAD_NAME, "bad TCP address"},
        {"tcp:no-such-host.invalid:9100", LXFILO_OPEN_BAD_NAME, "cannot find the host no-such-host.invalid"},
        {"unix:", LXFILO_OPEN_BAD_NAME, "empty socket path"},
        {"dev:", LXFILO_OPEN_BAD_NAME, "empty device path"},
        {"usb:whatever", LXFILO_OPEN_BAD_NAME, "unknown kind of printer name \"usb:\""},
#if defined(_WIN32)
        {"unix:/nonexistent/zizire.sock", LXFILO_OPEN_BAD_NAME, "not offered on Windows"},
        {"printer", LXFILO_OPEN_NO_MODEL, "no USB printer of model \"printer\""},
#else
        {"unix:/nonexistent/zizire.sock", LXFILO_OPEN_NO_DEVICE, "no such socket: /nonexistent/zizire.sock"},
        {"printer", LXFILO_OPEN_NO_MODEL, "no USB printer of model \"printer\""},
#endif
        {"dev:/nonexistent/lp0", kDeviceNameKind, kDeviceNameReason},
        {"/nonexistent/lp0", kDeviceNameKind, kDeviceNameReason},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(Open("sim:out=none"), 0);
        EXPECT_EQ(LastOpenFailure().kind, LXFILO_OPEN_OK);
        EXPECT_EQ(LastOpenFailure().text, "");
        EXPECT_EQ(Open(c.name), 0);
        const OpenFailure failure = LastOpenFailure();
        EXPECT_EQ(failure.kind, c.kind);
        EXPECT_NE(failure.text.find(c.reason), std::string::npos) << failure.text;
        EXPECT_FALSE(failure.text.empty());
        unsigned written = 5;
        EXPECT_FALSE(Write(kStatusRequest, &written));
        EXPECT_EQ(written, 0u);
        EXPECT_EQ(Read(32, 0).verdict, 0);
    }
    EXPECT_EQ(Open(nullptr), 0);
    EXPECT_EQ(LastOpenFailure().kind, LXFILO_OPEN_BAD_NAME);
}

TEST(LxfiloOpen, FailureReasonIsCutToTheCallersBuffer) {
    ASSERT_EQ(Open("sim:tags=17"), 0);
    EXPECT_EQ(LastOpenFailure(6).text, "tags=");  // five bytes and the zero
    EXPECT_EQ(LastOpenFailure(1).text, "");
    EXPECT_EQ(lxfilo_open_failure(nullptr, 100), LXFILO_OPEN_BAD_VALUE);
    char untouched = 'u';
    EXPECT_EQ(lxfilo_open_failure(&untouched, 0), LXFILO_OPEN_BAD_VALUE);
    EXPECT_EQ(untouched, 'u');
}

TEST(LxfiloOpen, SimulatedPrinterWhoseOutputFolderCannotBeWrittenIsNotOpened) {
    TempDir dir;
    const std::string file = dir.File("not-a-folder");
    { std::ofstream(file) << "x"; }
    ASSERT_EQ(Open("sim:out=" + file + "/labels"), 0);
    const OpenFailure failure = LastOpenFailure();
    EXPECT_EQ(failure.kind, LXFILO_OPEN_CANNOT_WRITE);
    EXPECT_NE(failure.text.find("is not a folder"), std::string::npos) << failure.text;
    // The same name opens once the folder can be made.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    EXPECT_NE(Open("sim:out=" + file + "/labels"), 0);
    EXPECT_FALSE(std::filesystem::exists(file + "/labels"));  // made at the first label, not at open
}

TEST(LxfiloOpen, RefusedTcpConnectionFails) {
    int port = 0;
    {
        Peer closed;  // a port that was just free; nobody listens once it is gone
        port = closed.port();
    }
    EXPECT_EQ(Open(("tcp:127.0.0.1:" + std::to_string(port)).c_str()), 0);
    const OpenFailure failure = LastOpenFailure();
    EXPECT_EQ(failure.kind, LXFILO_OPEN_REFUSED);
    EXPECT_EQ(failure.text, "connection refused: 127.0.0.1:" + std::to_string(port));
}

TEST(LxfiloSim, StatusRequestRoundTrip) {
    ASSERT_NE(Open("sim:tape=36,out=none"), 0);
    ASSERT_TRUE(Write(kStatusRequest));
    const ReadResult reply = Read(32, 1000);
    EXPECT_EQ(reply.verdict, 1);
    ASSERT_EQ(reply.bytes.size(), 32u);
    EXPECT_EQ(reply.bytes[10], 36);
    const ReadResult more = Read(32, 1000);
    EXPECT_EQ(more.verdict, 0);
    EXPECT_TRUE(more.bytes.empty());
}

TEST(LxfiloSim, ReadSemantics) {
    ASSERT_NE(Open((Unique("read") + ",fault=split,split_at=4,split_delay=200").c_str()), 0);
    ASSERT_TRUE(Write(kStatusRequest));
    EXPECT_EQ(Read(32, 0).bytes.size(), 4u);    // time-out 0: what is there
    EXPECT_EQ(Read(28, 100).bytes.size(), 0u);  // the rest is 200 ms away
    const ReadResult rest = Read(100, 150);     // arrives within this one
    EXPECT_EQ(rest.verdict, 1);
    EXPECT_EQ(rest.bytes.size(), 28u);
    EXPECT_LT(rest.elapsedMs, 1000.0);  // instant waits by default
}

TEST(LxfiloSim, PurgeDiscardsUnreadInput) {
    ASSERT_NE(Open(Unique("purge").c_str()), 0);
    ASSERT_TRUE(Write(kStatusRequest));
    ASSERT_TRUE(Write(kStatusRequest));
    EXPECT_EQ(Read(10, 0).bytes.size(), 10u);
    lxfilo_ordinal_6();
    EXPECT_EQ(Read(64, 0).verdict, 0);
    ASSERT_TRUE(Write(kStatusRequest));
    EXPECT_EQ(Read(64, 0).bytes.size(), 32u);
}

TEST(LxfiloSim, NewOpenReplacesTheConnectionAndKeepsThePrinter) {
    const std::string name = Unique("reopen");
    ASSERT_NE(Open(name.c_str()), 0);
    const Uid uid = MakeUid("E004010000000001");
    ASSERT_TRUE(Write(Frame('A', Addressed(0x32, Mask(1), uid, Hex("12 34 56 78")))));
    ASSERT_TRUE(Write(kStatusRequest));  // its reply is left unread
    ASSERT_NE(Open(name.c_str()), 0);
    EXPECT_EQ(Read(64, 0).verdict, 0);
    ASSERT_TRUE(Write(Frame('A', Addressed(0x31, Mask(1), uid))));
    EXPECT_EQ(Read(64, 100).bytes, ModuleReply('A', 0x00, Hex("12 34 56 78")));

    ASSERT_NE(Open((name + "-other").c_str()), 0);  // another name: another printer
    ASSERT_TRUE(Write(Frame('A', Addressed(0x31, Mask(1), uid))));
    EXPECT_EQ(Read(64, 100).bytes, ModuleReply('A', 0x00, Hex("00 00 00 00")));
}

TEST(LxfiloSim, ShortWriteAndDroppedConnection) {
    ASSERT_NE(Open((Unique("short") + ",fault=short_write,short_write=1,fault_at=1").c_str()), 0);
    unsigned written = 0;
    EXPECT_TRUE(Write(kStatusRequest, &written));
    EXPECT_EQ(written, 1u);

    ASSERT_NE(Open((Unique("drop") + ",fault=drop").c_str()), 0);
    EXPECT_TRUE(Write(Hex("5A 0C")));
    EXPECT_FALSE(Write(kStatusRequest, &written));
    EXPECT_EQ(Read(32, 100).verdict, 0);
}

TEST(LxfiloSim, WritesLabelFilesToTheOutputFolder) {
    TempDir dir;
    const std::string name = "sim:out=" + dir.File("labels") + ",id=files";
    ASSERT_NE(Open(name.c_str()), 0);
    ASSERT_TRUE(Write(Hex("1B 40 1B 69 61 01 5A 47 02 00 80 00 0C")));
    EXPECT_EQ(Read(96, 100).bytes.size(), 96u);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "labels" / "manifest.json"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "labels" / "label-0001.png"));
}

TEST(LxfiloTrace, TracesEveryCallWithDirectionTimeOutAndBytes) {
    TempDir dir;
    const std::string file = dir.File("trace.txt");
    SetTrace(file);
    ASSERT_NE(Open(Unique("trace").c_str()), 0);
    ASSERT_TRUE(Write(kStatusRequest));
    Read(4, 1000);
    lxfilo_ordinal_6();
    EXPECT_EQ(Open("nonsense"), 0);
    SetTrace("");
    ASSERT_NE(Open(Unique("untraced").c_str()), 0);  // no longer traced
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const std::string trace = text.str();
    const char* expected[] = {
        "open \"sim:out=none,id=trace",
        "-> 1",
        "> write 3 bytes, time-out 5000 ms -> 1, 3 written: 1B 69 53",
        "< read 4 bytes, time-out 1000 ms -> 1, 4 received: 80 20 42 30",
        "purge -> 28 bytes discarded",
        "open \"nonsense\" -> 0",
    };
    for (const char* line : expected) EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;
    EXPECT_EQ(trace.find("untraced"), std::string::npos);
    // Every line starts with the library's name and the time of day.
    std::istringstream lines(trace);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        EXPECT_EQ(line.rfind("lxfilo ", 0), 0u) << line;
        EXPECT_EQ(line[9], ':') << line;
        EXPECT_EQ(line[15], '.') << line;
    }
    EXPECT_EQ(count, 5);
}

// Socket names: the same semantics over a real connection.
class LxfiloSocket : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(Open(m_peer.TcpName().c_str()), 0);
        ASSERT_TRUE(m_peer.Accept());
    }
    Peer m_peer;
};

TEST_F(LxfiloSocket, WriteSendsEveryByte) {
    Bytes big(100000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
    unsigned written = 0;
    std::thread sender([&] { EXPECT_TRUE(Write(big, &written, 5000)); });
    const Bytes got = m_peer.Receive(big.size(), 5000);
    sender.join();
    EXPECT_EQ(written, big.size());
    EXPECT_EQ(got, big);
}

TEST_F(LxfiloSocket, ReadReturnsAsSoonAsSizeBytesHaveArrived) {
    ExpectReadReturnsAsSoonAsSizeBytesHaveArrived(m_peer);
}

TEST_F(LxfiloSocket, TimeOutReturnsWhatArrived) { ExpectTimeOutReturnsWhatArrived(m_peer); }

TEST_F(LxfiloSocket, PurgeDiscardsWhatArrived) { ExpectPurgeDiscardsWhatArrived(m_peer); }

TEST_F(LxfiloSocket, ClosedPeerEndsReadsAtOnce) {
    m_peer.CloseClient();
    const ReadResult r = Read(10, 3000);
    EXPECT_EQ(r.verdict, 0);
    EXPECT_LT(r.elapsedMs, 2000.0);
}

TEST_F(LxfiloSocket, NewOpenReplacesTheConnection) {
    Peer other;
    ASSERT_NE(Open(other.TcpName().c_str()), 0);
    ASSERT_TRUE(other.Accept());
    // The first connection was closed by the new open.
    EXPECT_TRUE(m_peer.Receive(1, 1000).empty());
    ASSERT_TRUE(Write(Hex("42")));
    EXPECT_EQ(other.Receive(1), Hex("42"));
}

#if !defined(_WIN32)
TEST(LxfiloUnix, ExchangesBytesOverAUnixSocket) {
    TempDir dir;
    const std::string path = dir.File("printer.sock");
    Peer peer(path);
    ASSERT_NE(Open(("unix:" + path).c_str()), 0);
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(Write(kStatusRequest));
    EXPECT_EQ(peer.Receive(3), kStatusRequest);
    peer.Send(Bytes(32, 0x80));
    EXPECT_EQ(Read(32, 1000).bytes.size(), 32u);
}
#endif
