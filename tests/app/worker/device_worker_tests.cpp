#include "worker/device_worker.h"

#include <gtest/gtest.h>

#include <string>

namespace app::worker {
namespace {

Message Request(Op op, std::vector<std::int32_t> ints = {}, std::vector<std::string> blobs = {}) {
    Message m;
    m.kind = static_cast<std::uint8_t>(op);
    m.ints = std::move(ints);
    m.blobs = std::move(blobs);
    return m;
}

std::wstring TextOf(const Message& reply) {
    return reply.Int(0) != 0 && reply.HasBlob(1) ? FromWideBytes(reply.blobs[1]) : std::wstring(L"(null)");
}

// The device process's calls on an in-process simulated printer.
TEST(DeviceWorker, RunsTheCallsOnItsPrinter) {
    DeviceWorker worker;
    // Nothing is called before the printer is open.
    Message reply = worker.Handle(Request(Op::GetStatus));
    EXPECT_EQ(reply.Int(0), 0);
    EXPECT_EQ(reply.Int(1), 312);

    const std::string name = "sim:tape=24,out=none,id=device-worker,uids=E004010000000042";
    ASSERT_EQ(worker.Handle(Request(Op::Open, {}, {name})).Int(0), 1);
    EXPECT_EQ(worker.Handle(Request(Op::GetStatus)).Int(0), 1);
    EXPECT_EQ(TextOf(worker.Handle(Request(Op::ReadUidList))), L"E004010000000042");

    // Reader mode: a text written by UID reads back; the UID travels wide.
    const std::string uid = WideBytes(L"E004010000000042");
    ASSERT_EQ(worker.Handle(Request(Op::ChangeMode, {1})).Int(0), 1);
    reply = worker.Handle(Request(Op::WriteText, {2, 0}, {WideBytes(L"BOX 7"), uid}));
    ASSERT_EQ(reply.Int(0), 1) << reply.Int(1);
    EXPECT_EQ(TextOf(worker.Handle(Request(Op::ReadText, {2, 8, 0}, {uid}))), L"BOX 7");
    reply = worker.Handle(Request(Op::ReadData, {2, 8, 8}, {uid}));
    ASSERT_EQ(reply.Int(0), 8);
    EXPECT_EQ(reply.blobs.at(1).substr(0, 5), "BOX 7");
    ASSERT_EQ(worker.Handle(Request(Op::LockBlocks, {2, 2}, {uid})).Int(0), 1);
    reply = worker.Handle(Request(Op::GetLockedBlocks, {}, {uid}));
    ASSERT_EQ(reply.Int(0), 1);
    EXPECT_EQ(std::vector<std::int32_t>(reply.ints.begin() + 2, reply.ints.end()),
              (std::vector<std::int32_t>{2, 3}));
    // A tag that is not there: the library's error comes back with the reply.
    reply = worker.Handle(Request(Op::ReadText, {0, 4, 0}, {WideBytes(L"E0040100000000FF")}));
    EXPECT_EQ(reply.Int(0), 0);
    EXPECT_NE(reply.Int(1), 0);
    EXPECT_FALSE(FromWideBytes(reply.blobs.at(0)).empty());

    // Open again in printer mode after reader mode; a request of the wrong form calls nothing.
    ASSERT_EQ(worker.Handle(Request(Op::Open, {}, {name})).Int(0), 1);
    EXPECT_EQ(worker.Handle(Request(Op::GetMode)).Int(0), 0);
    EXPECT_EQ(worker.Handle(Request(Op::Print, {0, 0, 340, 28, 0, kPrintHasLayout})).Int(0), 0);
    EXPECT_EQ(worker.Handle(Request(Op::Close)).Int(0), 1);
    EXPECT_EQ(worker.Handle(Request(Op::ReadUidList)).Int(1), 312);
}

}  // namespace
}  // namespace app::worker
