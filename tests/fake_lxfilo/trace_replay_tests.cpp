// Traces of our lxfilo as scripts of the fake: the lines of a trace read
// back as calls, and a job recorded on the simulated printer replayed
// against the library, which must make the same calls and get the same
// results.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_script.h"
#include "sample_job.h"
#include "transcript.h"

namespace {

using test_support::Call;
using test_support::Hex;
using test_support::ParseTrace;

const std::string kSampleTrace = std::string(ZIZIRE_TRACE_DIR) + "/sample_job.trace";

TEST(HexText, BlanksMayStandAnywhereAndAnythingElseIsRefused) {
    EXPECT_EQ(Hex("1B 69 53"), (fake::Bytes{0x1B, 0x69, 0x53}));
    EXPECT_EQ(Hex("1b6953\n\t0A"), (fake::Bytes{0x1B, 0x69, 0x53, 0x0A}));
    EXPECT_EQ(Hex(""), fake::Bytes());
    for (const char* bad : {"1B 6", "1B 69 5G", "0x1B", "1B,69"}) {
        EXPECT_THROW(Hex(bad), std::invalid_argument) << bad;
    }
}

TEST(TraceText, EveryKindOfLineBecomesItsCall) {
    const std::string trace =
        "# a comment, and output of the program in between\n"
        "lxfilo 10:00:00.000001 open \"sim:tags=1\" -> 1\n"
        "warning: something else\n"
        "lxfilo 10:00:00.000002 purge -> 3 bytes discarded\n"
        "lxfilo 10:00:00.000003 > write 3 bytes, time-out 5000 ms -> 1, 3 written: 1B 69 53\r\n"
        "lxfilo 10:00:00.000004 < read 32 bytes, time-out 1000 ms -> 1, 2 received: 80 20\n"
        "lxfilo 10:00:00.000005 < read 64 bytes, time-out 0 ms -> 0, 0 received\n"
        "lxfilo 10:00:00.000006 > write 4 bytes, time-out 5000 ms -> 0, 1 written (gone: peer closed): 0C\n"
        "lxfilo 10:00:00.000007 < read 7 bytes, time-out 100 ms -> 0, 0 received (no connection)\n"
        "lxfilo 10:00:00.000008 open \"QD-620RF\" -> 0 (no USB printer of that model)\n"
        "lxfilo 10:00:00.000009 open (null) -> 0\n";
    std::vector<Call> calls;
    std::string error;
    ASSERT_TRUE(ParseTrace(trace, calls, error)) << error;
    EXPECT_EQ(test_support::Transcript(calls),
              "open sim:tags=1\n"
              "purge\n"
              "W 5000 1B 69 53\n"
              "R 32/1000 -> 80 20\n"
              "R 64/0 -> \n"
              "W 5000 0C\n"
              "R 7/100 -> \n"
              "open QD-620RF\n"
              "open \n");
    EXPECT_EQ(test_support::Shape(calls), "open P W3/5000 R32/1000 R64/0 W4/5000 R7/100 open open");
    const std::vector<int> verdicts = {1, 1, 1, 1, 0, 0, 0, 0, 0};
    ASSERT_EQ(calls.size(), verdicts.size());
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].verdict, verdicts[i]) << "call " << i;
}

TEST(TraceText, ALineThatIsNotACallIsRefusedWithItsNumber) {
    struct Case {
        const char* line;
        const char* problem;
    };
    const Case cases[] = {
        {"lxfilo 10:00:00.1 > write 3 bytes, time-out 5000 ms -> 1, 3 written: 1B 69",
         "2 bytes where the count is 3"},
        {"lxfilo 10:00:00.1 < read 2 bytes, time-out 100 ms -> 1, 3 received: 01 02 03",
         "more bytes than the size"},
        {"lxfilo 10:00:00.1 > write 3 bytes, time-out 5000 ms -> 1, 3 written", "without its bytes"},
        {"lxfilo 10:00:00.1 > write 1 bytes, time-out 5000 ms -> 1, 1 written: 0Z", "not hexadecimal"},
        {"lxfilo 10:00:00.1 < read 32 bytes, time-out soon -> 1, 0 received", "not a read's size"},
        {"lxfilo 10:00:00.1 > write 99999999999 bytes, time-out 0 ms -> 1, 0 written", "not a write's size"},
        {"lxfilo 10:00:00.1 open \"sim:\" -> 2", "not an open's verdict"},
        {"lxfilo 10:00:00.1 open sim: -> 1", "no quoted printer name"},
        {"lxfilo 10:00:00.1 purge -> many bytes discarded", "not a purge's count"},
        {"lxfilo 10:00:00.1 close", "not an open, write, read or purge"},
        {"lxfilo ", "no call after the time of day"},
    };
    for (const Case& c : cases) {
        std::vector<Call> calls(1);
        std::string error;
        EXPECT_FALSE(ParseTrace(std::string("# first line\n") + c.line + "\n", calls, error)) << c.line;
        EXPECT_NE(error.find("trace line 2: "), std::string::npos) << c.line << ": " << error;
        EXPECT_NE(error.find(c.problem), std::string::npos) << c.line << ": " << error;
        EXPECT_EQ(calls.size(), 1u) << "a refused trace leaves the calls as they were";
    }
}

class TraceReplay : public fake::DeviceTest {};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The checked-in trace of the sample job, recorded on the simulated printer:
// the library makes every call of it, in order, and reports what that run
// reported.
TEST_F(TraceReplay, TheRecordedSampleJobRunsAsItDidOnThePrinter) {
    ASSERT_TRUE(fake::Replay(kSampleTrace));
    const unsigned traced = fake_lxfilo_replay_left();
    ASSERT_GT(traced, 20u);
    const sample_job::Result r = sample_job::Run(L"QD-test");
    EXPECT_EQ(fake::ReplayMismatch(), "") << fake::Transcript();
    EXPECT_EQ(fake_lxfilo_replay_left(), 0u) << fake::Transcript();
    EXPECT_TRUE(r.opened && r.staged && r.printed && r.switched);
    EXPECT_EQ(r.printError, 0);
    EXPECT_EQ(r.uids, "E004010000000002,E004010000000001");
    EXPECT_EQ(r.text, "ITEM-0042");
    EXPECT_EQ(r.lastError, 0);
    // The printer name goes to the fake as the test gave it.
    EXPECT_EQ(fake::CallsOf(FAKE_OPEN).front().bytes, (fake::Bytes{'Q', 'D', '-', 't', 'e', 's', 't'}));
}

// A trace edited to show a fault of the device: the printer takes all but
// the last byte of the command that reads the tag. A short write counts as
// sent: the read goes on as recorded and reports the short write.
TEST_F(TraceReplay, AShortWriteInTheTraceReachesTheLibrary) {
    std::string trace = ReadFile(kSampleTrace);
    const std::string sent =
        "-> 1, 23 written: 1B 69 61 41 00 02 10 31 90 18 00 00 00 07 01 00 00 00 00 01 04 E0 4A";
    const std::size_t at = trace.find(sent);
    ASSERT_NE(at, std::string::npos);
    trace.replace(at, sent.size(),
                  "-> 1, 22 written: 1B 69 61 41 00 02 10 31 90 18 00 00 00 07 01 00 00 00 00 01 04 E0");
    char error[128] = "";
    ASSERT_EQ(fake_lxfilo_replay(trace.data(), static_cast<unsigned>(trace.size()), error, sizeof error), 1)
        << error;

    const sample_job::Result r = sample_job::Run(L"QD-test");
    EXPECT_EQ(fake::ReplayMismatch(), "") << fake::Transcript();
    EXPECT_EQ(fake_lxfilo_replay_left(), 0u);
    EXPECT_TRUE(r.printed);
    EXPECT_EQ(r.lastError, 314);
}

// A library that writes other bytes than the trace, or calls beyond its
// end, is caught at the first such call, which fails, as do the calls after
// it.
TEST_F(TraceReplay, TheFirstCallThatDiffersIsNamedAndFails) {
    ASSERT_TRUE(fake::Replay(kSampleTrace));
    // Another text: the tag write (call 9) carries 3 instead of 2 at byte 30.
    const sample_job::Result other = sample_job::Run(L"QD-test", L"ITEM-0043");
    EXPECT_EQ(fake::ReplayMismatch(),
              "call 9: a write of 35 bytes, time-out 10000 ms whose byte 30 is 33 where the trace has 32");
    EXPECT_FALSE(other.printed);
    EXPECT_EQ(fake::CallsOf(FAKE_WRITE).at(3).verdict, 0);

    fake_lxfilo_reset();
    ASSERT_TRUE(fake::Replay(kSampleTrace));
    sample_job::Run(L"QD-test");
    ASSERT_EQ(fake::ReplayMismatch(), "");
    CZiZireDevice* device = CZiZireDevice::Open(L"QD-test", nullptr, CZiZireDevice::ModeReader);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(fake::ReplayMismatch(), "call 29: an open after the trace's last call");
    if (device != nullptr) device->Release();
}

TEST_F(TraceReplay, ATextThatIsNotATraceIsRefusedAndTheScriptStays) {
    fake::ReplyTo(Hex("1B 69 53"), Hex("80 20"));
    const std::string text = "lxfilo 10:00:00.1 > write 3 bytes\n";
    char error[64] = "";
    EXPECT_EQ(fake_lxfilo_replay(text.data(), static_cast<unsigned>(text.size()), error, sizeof error), 0);
    EXPECT_STREQ(error, "trace line 1: not a write's size, time-out and verdict");
    EXPECT_EQ(fake_lxfilo_replay_left(), 0u);
    EXPECT_EQ(fake_lxfilo_pending_replies(), 1u);
    EXPECT_FALSE(fake::Replay(std::string(ZIZIRE_TRACE_DIR) + "/no-such.trace"));
}

}  // namespace
