// The reader-mode device over the scripted lxfilo: module commands and replies
// as bytes, and a fixture holding a device opened in reader mode.
#ifndef READER_FIXTURE_H
#define READER_FIXTURE_H

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fake_script.h"
#include "module_frames.h"
#include "test_cases.h"

namespace reader_test {

using fake::Bytes;
using fake::Hex;
using fake::ToHex;

// A UID as the application writes it, and as it travels: last byte first.
constexpr const wchar_t* kUid = L"0102030405060708";
const std::string kWireUid = "08 07 06 05 04 03 02 01";

// Every reader-mode command and reply starts with this prefix (letter A).
const Bytes kPrefix = test_support::Prefix('A');

// The whole command for a body: prefix, start byte, LEN, body, check byte.
inline Bytes Command(const std::string& bodyHex) { return test_support::Frame('A', Hex(bodyHex)); }

// A module reply: echoed prefix, start byte, LEN, status, data, check byte.
inline Bytes Reply(unsigned char status, const Bytes& data = {}) {
    return test_support::ModuleReply('A', status, data);
}

inline Bytes Ok(const std::string& dataHex = "") { return Reply(0x00, Hex(dataHex)); }

// Calls as one line of "P" (purge), "R<size>/<timeout>" and
// "W<size>/<timeout>", so that a test states the whole exchange at once.
using test_support::Shape;

inline std::vector<std::string> HexOf(const std::vector<Bytes>& blocks) {
    std::vector<std::string> out;
    for (const Bytes& b : blocks) out.push_back(ToHex(b));
    return out;
}

using test_support::CaseName;
using test_support::Stopwatch;

// The 100 ms pauses, measured loosely: a paused call takes at least this
// long; calls without a pause are timed in runs of ten, which would take a
// whole second with one pause each.
constexpr long long kPausedAtLeastMs = 90;
constexpr int kUnpausedRuns = 10;
constexpr long long kUnpausedRunsBelowMs = 500;

class ReaderTest : public fake::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_NE(OpenDevice(CZiZireDevice::ModeReader), nullptr);
        mark_ = fake::Mark();
    }

    CZiZireDevice& Device() { return *device_; }

    // Scripts the module's answer to the next reader command.
    void Answer(const Bytes& reply, unsigned pieceSize = 0) { fake::ReplyTo(kPrefix, reply, pieceSize); }

    // Leaves the message "Invalid flag" behind, so that a path that does not
    // refresh the message shows by keeping it.
    void LeaveEarlierMessage() {
        ASSERT_FALSE(device_->SetRfidOption(3));
        ASSERT_STREQ(device_->GetLastErrorMessage(), L"Invalid flag");
        mark_ = fake::Mark();
    }

    std::vector<fake::Call> Calls() const { return fake::CallsSince(mark_); }

    std::vector<Bytes> Sent() const {
        std::vector<Bytes> out;
        for (const fake::Call& c : Calls()) {
            if (c.kind == FAKE_WRITE) out.push_back(c.bytes);
        }
        return out;
    }

    std::vector<std::string> SentHex() const { return HexOf(Sent()); }

    void ExpectError(int code, const wchar_t* message) {
        EXPECT_EQ(device_->GetLastErrorCode(), code);
        EXPECT_STREQ(device_->GetLastErrorMessage(), message);
    }

    unsigned mark_ = 0;
};

}  // namespace reader_test

#endif
