#include "worker/worker_protocol.h"

#include <cstring>
#include <cwchar>

namespace app::worker {

namespace {

void PutU32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint32_t GetU32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool KnownKind(std::uint8_t kind) { return kind == kReply || (kind >= 1 && kind <= kLastOp); }

}  // namespace

bool EncodeFrame(const Message& message, std::string& frame) {
    if (!KnownKind(message.kind) || message.ints.size() > kMaxInts || message.blobs.size() > kMaxBlobs)
        return false;
    std::string body;
    body.push_back(static_cast<char>(message.kind));
    body.push_back(static_cast<char>(message.ints.size()));
    for (std::int32_t value : message.ints) PutU32(body, static_cast<std::uint32_t>(value));
    body.push_back(static_cast<char>(message.blobs.size()));
    for (const std::string& blob : message.blobs) {
        if (blob.size() > kMaxBody) return false;
        PutU32(body, static_cast<std::uint32_t>(blob.size()));
        body += blob;
    }
    if (body.size() > kMaxBody) return false;
    frame.clear();
    frame.reserve(kHeaderBytes + body.size());
    PutU32(frame, static_cast<std::uint32_t>(body.size()));
    frame += body;
    return true;
}

bool BodyLength(const unsigned char* header, std::uint32_t& length) {
    length = GetU32(header);
    return length <= kMaxBody;
}

bool DecodeBody(const unsigned char* body, std::size_t size, Message& message, std::string& error) {
    message = Message();
    std::size_t at = 0;
    auto need = [&](std::size_t n) {
        if (size - at >= n) return true;
        error = "the message ends early";
        return false;
    };
    if (!need(2)) return false;
    message.kind = body[at++];
    if (!KnownKind(message.kind)) {
        error = "unknown message kind " + std::to_string(message.kind);
        return false;
    }
    const std::size_t ints = body[at++];
    if (ints > kMaxInts) {
        error = "too many integers: " + std::to_string(ints);
        return false;
    }
    if (!need(4 * ints + 1)) return false;
    for (std::size_t i = 0; i < ints; ++i, at += 4)
        message.ints.push_back(static_cast<std::int32_t>(GetU32(body + at)));
    const std::size_t blobs = body[at++];
    if (blobs > kMaxBlobs) {
        error = "too many strings: " + std::to_string(blobs);
        return false;
    }
    for (std::size_t i = 0; i < blobs; ++i) {
        if (!need(4)) return false;
        const std::uint32_t length = GetU32(body + at);
        at += 4;
        if (!need(length)) return false;
        message.blobs.emplace_back(reinterpret_cast<const char*>(body + at), length);
        at += length;
    }
    if (at != size) {
        error = std::to_string(size - at) + " bytes after the message";
        return false;
    }
    return true;
}

FrameState DecodeFrame(const unsigned char* bytes, std::size_t size, Message& message, std::size_t& used,
                       std::string& error) {
    used = 0;
    if (size < kHeaderBytes) return FrameState::Incomplete;
    std::uint32_t length = 0;
    if (!BodyLength(bytes, length)) {
        error = "a message of " + std::to_string(length) + " bytes is over the limit";
        return FrameState::Bad;
    }
    if (size - kHeaderBytes < length) return FrameState::Incomplete;
    if (!DecodeBody(bytes + kHeaderBytes, length, message, error)) return FrameState::Bad;
    used = kHeaderBytes + length;
    return FrameState::Complete;
}

std::string WideBytes(const wchar_t* text) {
    std::string bytes;
    for (const wchar_t* p = text; *p != L'\0'; ++p) PutU32(bytes, static_cast<std::uint32_t>(*p));
    return bytes;
}

std::wstring FromWideBytes(const std::string& bytes) {
    std::wstring text;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        const auto unit = static_cast<wchar_t>(GetU32(p + at));
        if (unit == L'\0') break;  // a text ends at its first NUL, as the library's do
        text.push_back(unit);
    }
    return text;
}

}  // namespace app::worker
