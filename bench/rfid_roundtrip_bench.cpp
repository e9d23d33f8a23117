// One RFID round trip, ReadText of the whole tag (28 blocks, hexadecimal) in
// reader mode, through an in-process channel under the transport that
// answers at once (a write of the read command makes the reply readable),
// side by side with the bare exchange over the same channel:
//   BM_ReadText_Library  the library's whole operation: drain, UID check and
//                        conversion, command, send, framed reply, check,
//                        the hexadecimal text
//   BM_ReadData_Library  the same read into a caller's buffer: the whole
//                        operation but the text conversion
//   BM_ReadText_Bare     the same command bytes built by hand, the same
//                        write and reads, the same reply checked by hand
// The ratio Library / Bare is the library's cost per operation above the
// exchange itself; the target is at most 3.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

#include "transport/lxfilo_seam.h"
#include "zizire.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr unsigned char kUid[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
const wchar_t* const kUidText = L"0102030405060708";
constexpr std::size_t kTagBytes = 112;
constexpr unsigned char kPrefix[5] = {0x1B, 0x69, 0x61, 0x41, 0x00};

// The channel: the reply to a read command becomes readable when it is
// written; reads take what is there.
struct Channel {
    Bytes reply;  // the module's answer to a read of the whole tag
    Bytes pending;
    std::size_t at = 0;
};
Channel g_channel;

int ChannelOpen(const char*, void*) { return 1; }

int ChannelWrite(const void* data, unsigned size, unsigned* written, unsigned) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (size > 7 && bytes[7] == 0x31) {  // the read command
        g_channel.pending = g_channel.reply;
        g_channel.at = 0;
    }
    *written = size;
    return 1;
}

int ChannelRead(void* buffer, unsigned size, unsigned* received, unsigned) {
    const std::size_t left = g_channel.pending.size() - g_channel.at;
    const std::size_t n = left < size ? left : size;
    if (n > 0) std::memcpy(buffer, g_channel.pending.data() + g_channel.at, n);
    g_channel.at += n;
    *received = static_cast<unsigned>(n);
    return n > 0 ? 1 : 0;
}

int ChannelPurge() {
    g_channel.pending.clear();
    g_channel.at = 0;
    return 1;
}

Bytes WholeTagReply() {
    Bytes r(kPrefix, kPrefix + 5);
    r.push_back(0x02);
    r.push_back(static_cast<unsigned char>(kTagBytes + 2));  // LEN: status, data, check byte
    r.push_back(0x00);                                       // success
    for (std::size_t i = 0; i < kTagBytes; ++i) r.push_back(static_cast<unsigned char>(0x30 + i % 64));
    r.push_back(0x00);
    return r;
}

const platform::LxfiloEntries kChannel{ChannelOpen, ChannelWrite, ChannelRead, ChannelPurge};

void InstallChannel() {
    g_channel.reply = WholeTagReply();
    transport::InstallLxfilo(&kChannel);
}

void BM_ReadText_Library(benchmark::State& state) {
    InstallChannel();
    CZiZireDevice* device = CZiZireDevice::Open(L"hook", nullptr, CZiZireDevice::ModeReader);
    if (device == nullptr) {
        state.SkipWithError("Open failed");
        return;
    }
    for ([[maybe_unused]] auto _ : state) {
        const wchar_t* text = device->ReadText(0, 0, 1, kUidText);
        benchmark::DoNotOptimize(text);
    }
    const wchar_t* text = device->ReadText(0, 0, 1, kUidText);
    if (text == nullptr || std::wcslen(text) != 2 * kTagBytes) state.SkipWithError("ReadText failed");
    device->Release();
}

void BM_ReadData_Library(benchmark::State& state) {
    InstallChannel();
    CZiZireDevice* device = CZiZireDevice::Open(L"hook", nullptr, CZiZireDevice::ModeReader);
    if (device == nullptr) {
        state.SkipWithError("Open failed");
        return;
    }
    unsigned char data[kTagBytes];
    for ([[maybe_unused]] auto _ : state) {
        const int n = device->ReadData(0, 0, data, static_cast<int>(sizeof data), kUidText);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(data);
    }
    if (device->ReadData(0, 0, data, static_cast<int>(sizeof data), kUidText) != static_cast<int>(kTagBytes))
        state.SkipWithError("ReadData failed");
    device->Release();
}

// The read command for blocks 0 to 27 of kUid, by hand: prefix, start byte,
// LEN, command 0x31, addressed (0x90, 0x18), the 32-bit block mask, the UID
// last byte first, the check byte.
Bytes BareCommand() {
    Bytes c(kPrefix, kPrefix + 5);
    const unsigned char body[] = {0x31, 0x90, 0x18, 0x0F, 0xFF, 0xFF, 0xFF};
    c.push_back(0x02);
    c.push_back(static_cast<unsigned char>(sizeof body + 8 + 1));
    c.insert(c.end(), body, body + sizeof body);
    for (int i = 7; i >= 0; --i) c.push_back(kUid[i]);
    unsigned char check = 0;
    for (std::size_t i = 6; i < c.size(); ++i) check ^= c[i];
    c.push_back(check);
    return c;
}

void BM_ReadText_Bare(benchmark::State& state) {
    InstallChannel();
    // Through the same table of entries as the library's calls.
    const platform::LxfiloEntries& lxfilo = kChannel;
    lxfilo.open("hook", nullptr);
    unsigned char data[kTagBytes];
    for ([[maybe_unused]] auto _ : state) {
        const Bytes command = BareCommand();
        unsigned done = 0;
        lxfilo.write(command.data(), static_cast<unsigned>(command.size()), &done, 10000);
        unsigned char header[7];
        lxfilo.read(header, sizeof header, &done, 10000);
        const unsigned length = header[6];
        unsigned char body[128];
        lxfilo.read(body, length, &done, 100);
        const bool ok = std::memcmp(header, kPrefix, 5) == 0 && body[0] == 0x00 && length == kTagBytes + 2;
        if (ok) std::memcpy(data, body + 1, kTagBytes);
        benchmark::DoNotOptimize(data);
        benchmark::DoNotOptimize(ok);
    }
}

}  // namespace

BENCHMARK(BM_ReadText_Library);
BENCHMARK(BM_ReadData_Library);
BENCHMARK(BM_ReadText_Bare);
