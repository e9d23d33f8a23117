// The read and purge rules that libzizire relies on, checked the same way on
// every transport: the peer is anything with Send(bytes) that puts bytes on
// the far end of the open connection.
#ifndef ZIZIRE_TEST_READ_SEMANTICS_H
#define ZIZIRE_TEST_READ_SEMANTICS_H

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "lxfilo_calls.h"
#include "sim_test_util.h"

namespace simtest {

// A read returns as soon as its size has arrived, and the rest stays for the
// next read.
template <typename Peer>
void ExpectReadReturnsAsSoonAsSizeBytesHaveArrived(Peer& peer) {
    std::thread later([&] {
        peer.Send(Hex("01 02 03"));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        peer.Send(Hex("04 05 06 07 08 09"));
    });
    const ReadResult r = Read(5, 5000);
    later.join();
    EXPECT_EQ(r.verdict, 1);
    EXPECT_EQ(r.bytes, Hex("01 02 03 04 05"));
    EXPECT_LT(r.elapsedMs, 2000.0);
    EXPECT_EQ(Read(10, 200).bytes, Hex("06 07 08 09"));
}

// When the time-out passes a read returns what arrived (verdict 1), or
// nothing with verdict 0; time-out 0 returns at once.
template <typename Peer>
void ExpectTimeOutReturnsWhatArrived(Peer& peer) {
    peer.Send(Hex("AA BB"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const ReadResult partial = Read(10, 120);
    EXPECT_EQ(partial.verdict, 1);
    EXPECT_EQ(partial.bytes, Hex("AA BB"));
    EXPECT_GE(partial.elapsedMs, 100.0);
    const ReadResult nothing = Read(10, 80);
    EXPECT_EQ(nothing.verdict, 0);
    EXPECT_TRUE(nothing.bytes.empty());
    EXPECT_GE(nothing.elapsedMs, 70.0);
    EXPECT_LT(nothing.elapsedMs, 1000.0);
    const ReadResult atOnce = Read(10, 0);
    EXPECT_EQ(atOnce.verdict, 0);
    EXPECT_LT(atOnce.elapsedMs, 50.0);
}

// A purge discards what arrived unread; what comes after it is read.
template <typename Peer>
void ExpectPurgeDiscardsWhatArrived(Peer& peer) {
    peer.Send(Bytes(300, 0x55));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(lxfilo_ordinal_6(), 0);
    EXPECT_EQ(Read(10, 0).verdict, 0);
    peer.Send(Hex("01"));
    EXPECT_EQ(Read(10, 500).bytes, Hex("01"));
}

}  // namespace simtest

#endif
