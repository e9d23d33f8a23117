// The faults the simulated printer shows on request: replies withheld,
// truncated, split or garbled, dropped connections and short writes.
#include <gtest/gtest.h>

#include "printer_helpers.h"

using namespace simtest;
using zizire_sim::Options;
using zizire_sim::Printer;

// Reply faults: what reaches the host of the status replies to three requests.
struct FaultCase {
    const char* options;
    // An empty inner list means that the request gets no chunk at all.
    std::vector<std::vector<size_t>> chunkSizes;  // per request
    // One flat list over the three requests: a withheld reply adds no entry and a split one adds
    // two.
    std::vector<unsigned> delays;                 // of every chunk, in order
    // When set, the second reply must start with 0x7F, the bitwise inverse of 0x80.
    bool inverted;
};

class SimReplyFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SimReplyFault, ShapesTheRepliesItHits) {
    const FaultCase& c = GetParam();
    Printer printer(Opts(c.options));
    std::vector<unsigned> delays;
    // The index starts at 0 while fault_at counts from 1, so fault_at=2 hits the reply to request
    // 1.
    for (size_t request = 0; request < 3; ++request) {
        printer.Feed(kStatusRequest);
        std::vector<size_t> sizes;
        for (const zizire_sim::Chunk& chunk : printer.TakeOutput()) {
            sizes.push_back(chunk.bytes.size());
            delays.push_back(chunk.delayMs);
            // Only the first chunk holds byte 0 of the reply, and a withheld reply has none to
            // look at.
            if (sizes.size() == 1) {
                EXPECT_EQ(chunk.bytes[0], c.inverted && request == 1 ? 0x7F : 0x80);
            }
        }
        EXPECT_EQ(sizes, c.chunkSizes[request]) << "request " << request;
    }
    EXPECT_EQ(delays, c.delays);
}

// A truncation without a length leaves 16 of the 32 bytes. The split at 5 gives 5 + 27 bytes, and
// its second chunk waits 7 + 40 = 47 ms. Without fault_at, the last row withholds all three
// replies.
INSTANTIATE_TEST_SUITE_P(
    Table, SimReplyFault,
    ::testing::Values(FaultCase{"", {{32}, {32}, {32}}, {0, 0, 0}, false},
                      FaultCase{"fault=silence,fault_at=2", {{32}, {}, {32}}, {0, 0}, false},
                      FaultCase{
                          "fault=truncate,truncate=10,fault_at=2", {{32}, {10}, {32}}, {0, 0, 0}, false},
                      FaultCase{"fault=truncate,fault_at=2", {{32}, {16}, {32}}, {0, 0, 0}, false},
                      FaultCase{"fault=garbage,fault_at=2", {{32}, {32}, {32}}, {0, 0, 0}, true},
                      FaultCase{"fault=split,split_at=5,split_delay=40,fault_at=2,delay=7",
                                {{32}, {5, 27}, {32}},
                                {7, 7, 47, 7},
                                false},
                      FaultCase{"fault=silence,fault_on=rfid", {{32}, {32}, {32}}, {0, 0, 0}, false},
                      FaultCase{"fault=silence,fault_on=status", {{}, {}, {}}, {}, false}));

TEST(SimFaults, FaultOnCountsOnlyItsKindOfReply) {
    Printer printer(Opts("fault=silence,fault_on=rfid,fault_at=2"));
    const Bytes inventory = Frame('A', Unaddressed(0x35, {}));
    EXPECT_FALSE(Exchange(printer, inventory).empty());
    // This status reply must not be counted. If it were, it would be the second one and the next
    // inventory would get its answer.
    EXPECT_EQ(Exchange(printer, kStatusRequest).size(), 32u);
    EXPECT_TRUE(Exchange(printer, inventory).empty());
    EXPECT_FALSE(Exchange(printer, inventory).empty());
}

TEST(SimFaults, DropFiresAtTheNthPrintCommandUntilTheNextConnection) {
    Printer printer(Opts("fault=drop,fault_at=2"));
    // The first print command is below fault_at=2, so it prints without dropping the connection.
    EXPECT_TRUE(Exchange(printer, Hex("5A 0B")).empty());
    EXPECT_FALSE(printer.ConnectionDropped());
    EXPECT_TRUE(Exchange(printer, Hex("5A 0C")).empty());  // no job statuses
    EXPECT_TRUE(printer.ConnectionDropped());
    EXPECT_TRUE(Exchange(printer, kStatusRequest).empty());
    printer.Connect();
    EXPECT_FALSE(printer.ConnectionDropped());
    EXPECT_EQ(Exchange(printer, kStatusRequest).size(), 32u);
    // The label whose print command dropped the connection is printed all the same, and connecting
    // again keeps both.
    EXPECT_EQ(printer.Labels().size(), 2u);
}

TEST(SimFaults, ShortWriteTakesPartOfTheNthWrite) {
    Printer half(Opts("fault=short_write,fault_at=2"));
    // Without a size the fault takes half of the write it hits, here 5 of 10 bytes, and leaves the
    // writes before and after it whole.
    EXPECT_EQ(half.AcceptWrite(10), 10u);
    EXPECT_EQ(half.AcceptWrite(10), 5u);
    EXPECT_EQ(half.AcceptWrite(10), 10u);
    Printer fixed(Opts("fault=short_write,short_write=3"));
    EXPECT_EQ(fixed.AcceptWrite(10), 3u);
    // The size is an upper bound: a write of 2 bytes is below the limit of 3 and is taken whole.
    EXPECT_EQ(fixed.AcceptWrite(2), 2u);
}
