// The printer application's device-process messages: any bytes as a stream
// of frames through DecodeFrame, and as one body through DecodeBody.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "worker/worker_protocol.h"

using app::worker::FrameState;
using app::worker::Message;

namespace {

void CheckMessage(const Message& m) {
    FUZZ_CHECK(m.kind == app::worker::kReply || (m.kind >= 1 && m.kind <= app::worker::kLastOp));
    FUZZ_CHECK(m.ints.size() <= app::worker::kMaxInts);
    FUZZ_CHECK(m.blobs.size() <= app::worker::kMaxBlobs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Frames one after another, as the socket carries them: each one decoded
    // encodes to its own bytes again; the stream stops at the first that is
    // cut off or broken.
    std::size_t at = 0;
    for (;;) {
        Message m;
        std::size_t used = 0;
        std::string error;
        const FrameState state = app::worker::DecodeFrame(data + at, size - at, m, used, error);
        if (state == FrameState::Incomplete) {
            FUZZ_CHECK(used == 0);
            break;
        }
        if (state == FrameState::Bad) {
            FUZZ_CHECK(!error.empty());
            break;
        }
        FUZZ_CHECK(used >= app::worker::kHeaderBytes && used <= size - at);
        CheckMessage(m);
        std::string again;
        FUZZ_CHECK(app::worker::EncodeFrame(m, again));
        FUZZ_CHECK(again == std::string(reinterpret_cast<const char*>(data + at), used));
        at += used;
    }
    // The whole input as one body.
    Message m;
    std::string error;
    if (app::worker::DecodeBody(data, size, m, error)) {
        CheckMessage(m);
        std::string frame;
        FUZZ_CHECK(app::worker::EncodeFrame(m, frame));
        FUZZ_CHECK(frame.size() == size + app::worker::kHeaderBytes);
        FUZZ_CHECK(
            frame.compare(app::worker::kHeaderBytes, size, reinterpret_cast<const char*>(data), size) == 0);
    } else {
        FUZZ_CHECK(!error.empty());
    }
    // Wide text keeps its code units up to its first NUL.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::wstring text = app::worker::FromWideBytes(bytes);
    FUZZ_CHECK(text.size() <= size / 4);
    FUZZ_CHECK(app::worker::WideBytes(text.c_str()) == bytes.substr(0, 4 * text.size()));
    return 0;
}
