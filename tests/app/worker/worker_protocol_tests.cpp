#include "worker/worker_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app::worker {
namespace {

std::string Frame(const Message& message) {
    std::string frame;
    EXPECT_TRUE(EncodeFrame(message, frame));
    return frame;
}

FrameState Decode(const std::string& bytes, Message& message, std::size_t& used, std::string& error) {
    return DecodeFrame(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), message, used,
                       error);
}

Message Of(std::uint8_t kind, std::vector<std::int32_t> ints, std::vector<std::string> blobs) {
    Message m;
    m.kind = kind;
    m.ints = std::move(ints);
    m.blobs = std::move(blobs);
    return m;
}

TEST(WorkerProtocol, MessagesComeBackAsTheyWent) {
    const std::string image(70000, '\x5a');
    const Message cases[] = {
        Of(static_cast<std::uint8_t>(Op::GetStatus), {}, {}),
        Of(static_cast<std::uint8_t>(Op::Open), {}, {"sim:tape=24,out=none"}),
        Of(static_cast<std::uint8_t>(Op::Print), {0, 0, 340, 28, 0, kPrintHasLayout, -1, 2147483647},
           {image}),
        Of(kReply, {1, 0, 3, 4, 5}, {"", std::string("\0\xff\0", 3)}),
        Of(kReply, std::vector<std::int32_t>(kMaxInts, -7), std::vector<std::string>(kMaxBlobs, "x")),
    };
    for (const Message& m : cases) {
        const std::string frame = Frame(m);
        Message back;
        std::size_t used = 0;
        std::string error;
        // Every piece short of the whole frame asks for more.
        for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{4}, frame.size() - 1}) {
            EXPECT_EQ(Decode(frame.substr(0, cut), back, used, error), FrameState::Incomplete) << cut;
        }
        ASSERT_EQ(Decode(frame + "next", back, used, error), FrameState::Complete) << error;
        EXPECT_EQ(used, frame.size());
        EXPECT_EQ(back.kind, m.kind);
        EXPECT_EQ(back.ints, m.ints);
        EXPECT_EQ(back.blobs, m.blobs);
    }
}

TEST(WorkerProtocol, BrokenFramesAreRefused) {
    const std::string good = Frame(Of(static_cast<std::uint8_t>(Op::ReadText), {1, 2, 0}, {"ab"}));
    auto withBody = [](std::string body) {
        const auto n = static_cast<std::uint32_t>(body.size());
        std::string frame{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                          static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)};
        return frame + body;
    };
    struct Case {
        const char* what;
        std::string frame;
    } cases[] = {
        {"unknown kind", withBody(std::string("\x00\x00\x00", 3))},
        {"kind past the last operation",
         withBody(std::string(1, static_cast<char>(kLastOp + 1)) + std::string(2, '\0'))},
        {"too many integers",
         withBody(std::string("\x03\x41", 2) + std::string(4 * 65, '\0') + std::string(1, '\0'))},
        {"too many strings", withBody(std::string("\x03\x00\x05", 3) + std::string(5 * 4, '\0'))},
        {"a string past the end", withBody(std::string("\x03\x00\x01\x09\x00\x00\x00"
                                                       "abc",
                                                       10))},
        {"bytes left over", withBody(good.substr(4) + "!")},
        {"no string count", withBody(std::string("\x03\x00", 2))},
        {"a length above the limit", std::string("\x01\x00\x00\x01", 4) + good},
    };
    for (const Case& c : cases) {
        Message back;
        std::size_t used = 0;
        std::string error;
        EXPECT_EQ(Decode(c.frame, back, used, error), FrameState::Bad) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    // Nor is a message over the limits encoded.
    std::string frame;
    EXPECT_FALSE(EncodeFrame(Of(kReply, std::vector<std::int32_t>(kMaxInts + 1), {}), frame));
    EXPECT_FALSE(EncodeFrame(Of(0, {}, {}), frame));
}

TEST(WorkerProtocol, WideTextKeepsEveryCodeUnit) {
    const std::wstring texts[] = {L"", L"E004010000000001", L"Gr\u00fc\u00dfe \u65e5\u672c \U0001F600",
                                  std::wstring(1, static_cast<wchar_t>(0xD800)) + L"x"};
    for (const std::wstring& text : texts) {
        const std::string bytes = WideBytes(text.c_str());
        EXPECT_EQ(bytes.size(), 4 * text.size());
        EXPECT_EQ(FromWideBytes(bytes), text);
    }
    // A text ends at its first NUL, and a piece of a code unit is no unit.
    EXPECT_EQ(FromWideBytes(std::string("A\0\0\0\0\0\0\0B\0\0\0", 12)), L"A");
    EXPECT_EQ(FromWideBytes(std::string("A\0\0\0B\0", 6)), L"A");
}

}  // namespace
}  // namespace app::worker
