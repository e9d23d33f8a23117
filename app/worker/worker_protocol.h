// The messages between the server and a printer's device process: each a
// frame of a 4-byte little-endian body length and the body. A body is a kind
// (a request's operation, or kReply), up to kMaxInts 32-bit integers and up
// to kMaxBlobs byte strings:
//
//   u8 kind | u8 n | n x i32 LE | u8 m | m x (u32 LE length, bytes)
//
// Every request is one library call on the printer's device; every reply
// carries the call's result and the device's last error after it, so that
// the server never asks for the error again. Wide texts (UIDs, tag text)
// travel as their wchar_t code units, four bytes each, so that any text
// comes out as it went in. Pure encoding and decoding, no I/O.
#ifndef ZIZIRE_APP_WORKER_WORKER_PROTOCOL_H
#define ZIZIRE_APP_WORKER_WORKER_PROTOCOL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace app::worker {

// The operations; the request's integers and strings in order, for each.
enum class Op : std::uint8_t {
    Open = 1,         // [name]: opens in printer mode unless that printer is open in printer mode
    Close,            // gives the device back (the next Open opens afresh)
    GetStatus,        //
    ChangeMode,       // ints: mode
    GetMode,          //
    WriteData,        // ints: block; strings: data, [uid]
    WriteText,        // ints: block, format; strings: text, [uid]
    LockBlocks,       // ints: first, count; strings: [uid]
    WriteTagFlag,     // ints: value, lock; strings: [uid]
    WriteTagByteA,    // ints: value, lock; strings: [uid]
    WriteTagByteB,    // ints: value, lock; strings: [uid]
    ReadUidList,      //
    ReadData,         // ints: first, length, bufferSize; strings: [uid]
    ReadText,         // ints: first, length, format; strings: [uid]
    QueryTagFlag,     // strings: [uid]
    GetTagAfi,        // strings: [uid]
    GetTagDsfid,      // strings: [uid]
    GetLockedBlocks,  // strings: [uid]
    Print,            // ints: options, reserved, sheetWidth, marginLeft, marginRight, flags (below),
                      // cut lines...; strings: image
    CanPrint,         //
    GetBlockSize,     //
    GetBlockCount,    //
    SetRfidOption,    // ints: option
    GetDeviceInfo,    //
    GetPrinterName,   //
};
// The flags of a Print: a layout is given, and it has cut lines.
constexpr std::int32_t kPrintHasLayout = 1;
constexpr std::int32_t kPrintHasCutLines = 2;
constexpr std::uint8_t kLastOp = static_cast<std::uint8_t>(Op::GetPrinterName);
// The kind of every reply. Its ints: the result (0 for a null text or list),
// the last error code, then a list's values; its strings: the last error
// message (wide), then a text (wide) or the bytes read.
constexpr std::uint8_t kReply = 0xFF;

// A label picture is far below this; anything larger is refused.
constexpr std::uint32_t kMaxBody = 16u * 1024 * 1024;
constexpr std::size_t kMaxInts = 64;
constexpr std::size_t kMaxBlobs = 4;
constexpr std::size_t kHeaderBytes = 4;

struct Message {
    std::uint8_t kind = 0;
    std::vector<std::int32_t> ints;
    std::vector<std::string> blobs;

    std::int32_t Int(std::size_t i) const { return i < ints.size() ? ints[i] : 0; }
    bool HasBlob(std::size_t i) const { return i < blobs.size(); }
};

// The frame of a message (header and body); false when it breaks a limit.
bool EncodeFrame(const Message& message, std::string& frame);

// The body length of a frame's header; false when it is above kMaxBody.
bool BodyLength(const unsigned char* header, std::uint32_t& length);

// A body back into a message: false (with the reason) for an unknown kind,
// counts above the limits, a string that runs past the end, or bytes left
// over. A message decoded from a body encodes to the same body.
bool DecodeBody(const unsigned char* body, std::size_t size, Message& message, std::string& error);

enum class FrameState { Complete, Incomplete, Bad };
// The first frame in bytes: Complete with used set to its size, Incomplete
// while more bytes are needed, Bad for a frame that can never decode.
FrameState DecodeFrame(const unsigned char* bytes, std::size_t size, Message& message, std::size_t& used,
                       std::string& error);

// Wide text as its code units and back; a null text has no string at all.
std::string WideBytes(const wchar_t* text);
std::wstring FromWideBytes(const std::string& bytes);

}  // namespace app::worker

#endif
