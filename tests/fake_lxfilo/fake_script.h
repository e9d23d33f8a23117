// Test-side view of the fake lxfilo: the recorded calls as values, the
// script in bytes, and a fixture that starts every test from a clean script.
#ifndef FAKE_SCRIPT_H
#define FAKE_SCRIPT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fake_lxfilo.h"
#include "transcript.h"
#include "zizire.h"

namespace fake {

using test_support::Bytes;
using test_support::Call;
using test_support::Concat;
using test_support::Hex;
using test_support::ToHex;

inline std::vector<Call> Calls() {
    std::vector<Call> calls;
    const unsigned count = fake_lxfilo_call_count();
    for (unsigned i = 0; i < count; ++i) {
        Call c{};
        unsigned length = 0;
        fake_lxfilo_call(i, &c.kind, &c.size, &c.timeout, &c.verdict, nullptr, 0, &length);
        c.bytes.resize(length);
        fake_lxfilo_call(i, nullptr, nullptr, nullptr, nullptr, c.bytes.data(), length, nullptr);
        calls.push_back(c);
    }
    return calls;
}

inline std::vector<Call> CallsOf(int kind) {
    std::vector<Call> out;
    for (const Call& c : Calls()) {
        if (c.kind == kind) out.push_back(c);
    }
    return out;
}

inline std::vector<Bytes> Written() {
    std::vector<Bytes> out;
    for (const Call& c : CallsOf(FAKE_WRITE)) out.push_back(c.bytes);
    return out;
}

inline void ReplyTo(const Bytes& prefix, const Bytes& reply, unsigned pieceSize = 0) {
    fake_lxfilo_reply_to(prefix.data(), static_cast<unsigned>(prefix.size()), reply.data(),
                         static_cast<unsigned>(reply.size()), pieceSize);
}

inline void Unsolicited(const Bytes& data) {
    fake_lxfilo_unsolicited(data.data(), static_cast<unsigned>(data.size()));
}

// One line per call, for failure messages: "W 5000 1B 40", "R 32/1000 -> …".
inline std::string Transcript() { return test_support::Transcript(Calls()); }

// Forgets the calls recorded so far (the script and pending bytes stay).
inline unsigned Mark() { return fake_lxfilo_call_count(); }

inline std::vector<Call> CallsSince(unsigned mark) {
    std::vector<Call> all = Calls();
    return std::vector<Call>(all.begin() + static_cast<long>(std::min<std::size_t>(mark, all.size())),
                             all.end());
}

// Replays the trace of our lxfilo saved at path (see fake_lxfilo_replay).
inline ::testing::AssertionResult Replay(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return ::testing::AssertionFailure() << "cannot read " << path;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    char error[256] = "";
    if (fake_lxfilo_replay(text.data(), static_cast<unsigned>(text.size()), error, sizeof error) == 0)
        return ::testing::AssertionFailure() << path << ": " << error;
    return ::testing::AssertionSuccess();
}

// The first call that went another way than the trace; empty while none has.
inline std::string ReplayMismatch() {
    std::string text(fake_lxfilo_replay_mismatch(nullptr, 0), '\0');
    if (!text.empty()) {
        std::vector<char> buffer(text.size() + 1);
        fake_lxfilo_replay_mismatch(buffer.data(), static_cast<unsigned>(buffer.size()));
        text.assign(buffer.data());
    }
    return text;
}

// A fixture with a clean fake, and a device opened on it when asked.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override { fake_lxfilo_reset(); }
    void TearDown() override {
        if (device_ != nullptr) device_->Release();
    }
    CZiZireDevice* OpenDevice(CZiZireDevice::DeviceMode mode) {
        device_ = CZiZireDevice::Open(L"QD-test", nullptr, mode);
        return device_;
    }
    CZiZireDevice* device_ = nullptr;
};

}  // namespace fake

#endif
