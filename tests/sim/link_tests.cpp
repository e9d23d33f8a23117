// The in-process link: lxfilo's read, write and purge semantics over the
// simulated printer, with instant and real waits.
#include <gtest/gtest.h>

#include "sim_test_util.h"
#include "zizire_sim/link.h"

using namespace simtest;
using zizire_sim::SimLink;

namespace {

using Clock = std::chrono::steady_clock;

// The output folder is cleared after parsing, so these printers write no label files. A text that
// does not parse is recorded as a failure, but the test still goes on with the options as they
// are.
zizire_sim::Options Opts(const std::string& text) {
    zizire_sim::Options options;
    std::string error;
    EXPECT_TRUE(zizire_sim::ParseOptions(text, options, error)) << error;
    options.outDir.clear();
    return options;
}

// elapsedMs is measured on the real clock, not on the link's own, which can run ahead of it when
// waits are instant.
struct Read {
    bool verdict;
    unsigned received;
    Bytes bytes;
    double elapsedMs;
};

Read DoRead(SimLink& link, unsigned size, unsigned timeoutMs) {
    // The extra byte is a guard: it must still be 0xEE after the read, or the link wrote past the
    // size it was given. The odd start value of received shows up in a test if the link leaves the
    // count unset.
    Bytes buffer(size + 1, 0xEE);
    unsigned received = 12345;
    const auto start = Clock::now();
    const bool verdict = link.Read(buffer.data(), size, &received, timeoutMs);
    const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    EXPECT_EQ(buffer[size], 0xEE) << "read past its size";
    buffer.resize(std::min(received, size));
    return {verdict, received, buffer, elapsed};
}

// Expects the whole buffer to be taken, so the short-write test calls Write itself. A failed
// ASSERT leaves only this helper, not the calling test.
void Send(SimLink& link, const Bytes& bytes) {
    unsigned written = 0;
    ASSERT_TRUE(link.Write(bytes.data(), static_cast<unsigned>(bytes.size()), &written, 5000));
    ASSERT_EQ(written, bytes.size());
}

}  // namespace

TEST(SimLinkRead, ReturnsAsSoonAsSizeBytesHaveArrived) {
    SimLink link(Opts(""));
    link.Connect();
    Send(link, kStatusRequest);
    // A status is 32 bytes: 7 are taken here and the other 25 must stay queued for the next read.
    const Read first = DoRead(link, 7, 10000);
    EXPECT_TRUE(first.verdict);
    EXPECT_EQ(first.received, 7u);
    EXPECT_EQ(first.bytes[0], 0x80);
    const Read rest = DoRead(link, 25, 10000);
    EXPECT_EQ(rest.received, 25u);
    EXPECT_EQ(link.Available(), 0u);
}

TEST(SimLinkRead, TimeOutReturnsWhatArrivedAndInstantWaitsCostNoTime) {
    SimLink link(Opts(""));
    link.Connect();
    Send(link, kStatusRequest);
    const auto before = link.Now();
    // Asking for 64 bytes when only 32 will come forces the read to its time-out. It still
    // succeeds because something arrived. The link's clock moves on by the full 10 seconds while
    // less than one real second passes.
    const Read partial = DoRead(link, 64, 10000);
    EXPECT_TRUE(partial.verdict);
    EXPECT_EQ(partial.received, 32u);
    EXPECT_LT(partial.elapsedMs, 1000.0);
    EXPECT_GE(link.Now() - before, std::chrono::milliseconds(10000));

    // With no byte at all the verdict is false and the count is 0.
    const Read nothing = DoRead(link, 32, 30000);
    EXPECT_FALSE(nothing.verdict);
    EXPECT_EQ(nothing.received, 0u);
    EXPECT_LT(nothing.elapsedMs, 1000.0);
}

TEST(SimLinkRead, TimeOutZeroReturnsAtOnceWithWhatIsThere) {
    SimLink link(Opts("fault=split,split_at=5,split_delay=50"));
    link.Connect();
    Send(link, kStatusRequest);
    const auto before = link.Now();
    // A zero time-out must not move the clock to the second piece: 5 bytes are there, and the
    // other 27 are due only after 50 ms.
    const Read now = DoRead(link, 32, 0);
    EXPECT_TRUE(now.verdict);
    EXPECT_EQ(now.received, 5u);
    EXPECT_EQ(link.Now() - before < std::chrono::milliseconds(50), true);
    const Read none = DoRead(link, 27, 0);
    EXPECT_FALSE(none.verdict);
    EXPECT_EQ(none.received, 0u);
}

TEST(SimLinkRead, SplitReplyArrivesInTwoPiecesAfterItsDelay) {
    SimLink link(Opts("fault=split,split_at=5,split_delay=300"));
    link.Connect();
    Send(link, kStatusRequest);
    const Read early = DoRead(link, 32, 100);  // the second piece is not there within 100 ms
    EXPECT_EQ(early.received, 5u);
    // The first read used up 100 ms, so this one lasts until 350 ms and covers the piece due at
    // 300 ms. The delay counts from the command, not from the previous read.
    const Read late = DoRead(link, 27, 250);  // it comes 300 ms after the command
    EXPECT_EQ(late.received, 27u);
    Send(link, kStatusRequest);
    EXPECT_EQ(DoRead(link, 32, 1000).received, 32u);  // one read waits for both pieces
}

TEST(SimLinkRead, RealWaitsTakeTheirTime) {
    SimLink link(Opts("wait=real,fault=split,split_at=3,split_delay=60"));
    link.Connect();
    Send(link, kStatusRequest);
    const Read whole = DoRead(link, 32, 5000);
    EXPECT_EQ(whole.received, 32u);
    // The second piece is due after 60 ms, and the lower bound leaves 5 ms for clock differences.
    // The upper bound is below the 5000 ms time-out, so it shows that the read ended when the data
    // was complete.
    EXPECT_GE(whole.elapsedMs, 55.0);
    EXPECT_LT(whole.elapsedMs, 4000.0);
    const Read nothing = DoRead(link, 1, 80);
    EXPECT_FALSE(nothing.verdict);
    EXPECT_GE(nothing.elapsedMs, 75.0);
}

TEST(SimLinkPurge, DiscardsWhatArrivedButNotWhatIsStillUnderWay) {
    SimLink link(Opts("fault=split,split_at=10,split_delay=40"));
    link.Connect();
    Send(link, kStatusRequest);
    // Only the first 10 bytes have arrived. The remaining 22 of the 32 come 40 ms after the
    // command, outlive the purge and are picked up by the next read.
    EXPECT_EQ(link.Purge(), 10u);
    const Read rest = DoRead(link, 32, 100);
    EXPECT_EQ(rest.received, 22u);
    EXPECT_EQ(link.Purge(), 0u);
}

TEST(SimLinkConnection, NewConnectionForgetsUnreadReplies) {
    SimLink link(Opts(""));
    link.Connect();
    Send(link, kStatusRequest);
    Send(link, Bytes(kStatusRequest.begin(), kStatusRequest.begin() + 2));  // half a command
    // Connecting again has to clear both directions: the unread reply and the two bytes of the
    // unfinished command. If either remained, the read of 64 bytes below could not end with
    // exactly one 32-byte reply.
    link.Connect();
    EXPECT_EQ(link.Available(), 0u);
    Send(link, kStatusRequest);
    EXPECT_EQ(DoRead(link, 64, 10).received, 32u);
}

TEST(SimLinkConnection, DropFailsReadsAndWritesUntilTheNextConnection) {
    SimLink link(Opts("fault=drop"));
    link.Connect();
    // The write itself is taken in full, and the connection is gone once the label's print command
    // has been handled.
    Send(link, Hex("5A 0C"));
    EXPECT_FALSE(link.Connected());
    unsigned written = 99;
    EXPECT_FALSE(link.Write(kStatusRequest.data(), 3, &written, 100));
    // A failed write must set the count to 0, not leave the caller's old value in place.
    EXPECT_EQ(written, 0u);
    EXPECT_FALSE(DoRead(link, 32, 100).verdict);
    link.Connect();
    Send(link, kStatusRequest);
    EXPECT_EQ(DoRead(link, 32, 100).received, 32u);
}

TEST(SimLinkWrite, ShortWriteReportsTheCountTakenAndThePrinterSeesOnlyThat) {
    SimLink link(Opts("fault=short_write,short_write=2,fault_at=1"));
    link.Connect();
    unsigned written = 0;
    // Write returns true although only 2 of the 3 bytes were taken, so a caller has to compare the
    // count. The printer keeps the unfinished command and stays silent until its last byte comes.
    EXPECT_TRUE(link.Write(kStatusRequest.data(), 3, &written, 100));
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(DoRead(link, 32, 100).received, 0u);
    // The third byte completes the command the printer had begun.
    EXPECT_TRUE(link.Write(&kStatusRequest[2], 1, &written, 100));
    EXPECT_EQ(DoRead(link, 32, 100).received, 32u);
}

TEST(SimLinkRead, DelayOptionHoldsEveryReply) {
    SimLink link(Opts("delay=500"));
    link.Connect();
    Send(link, kStatusRequest);
    // The read that gets nothing still moves the clock by 400 ms, so the next one reaches 600 ms
    // and finds the reply due at 500 ms.
    EXPECT_EQ(DoRead(link, 32, 400).received, 0u);
    EXPECT_EQ(DoRead(link, 32, 200).received, 32u);
}
