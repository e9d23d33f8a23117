// Every operation of both modes against the in-process simulated printer
// (sim:, answering at once: its waits cost no time). Each benchmark's time
// is the wall time of one call less the pauses that the library takes by
// itself (the 100 ms after an inventory and a flag query in reader mode),
// which are measured here: a stand-in for nanosleep sleeps as asked and
// records how long that took. The 100 ms quiet time of
// open-ended reads passes at once in the simulator, so nothing of it is in
// the figures either. Target: under 1 ms each, so that no operation waits
// for a time-out when its bytes are already there.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bmp_builder.h"
#include "zizire.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPausingRounds = 30;

std::int64_t g_pausedNs = 0;  // asked for by the library, since the last reset

// One simulated printer per mode: a print job brings the next label's tag
// (another UID), which the reader-mode operations must not meet.
const wchar_t* const kPrinter = L"sim:out=none,tags=1,uids=0102030405060708,id=bench-printer";
const wchar_t* const kReaderPrinter = L"sim:out=none,tags=1,uids=0102030405060708,id=bench-reader";
const wchar_t* const kUid = L"0102030405060708";

// A 1-bit BMP for 24 mm tape (340 rows) of 600 columns with a few bars.
std::vector<unsigned char> LabelImage() {
    TestBmp image(600, 340);
    for (int bar = 80; bar < 480; bar += 32) image.FillDots(bar, bar + 8, 40, 300);
    return image.bytes();
}

const std::vector<unsigned char>& Image() {
    static const std::vector<unsigned char> image = LabelImage();
    return image;
}

SheetLayout Layout() {
    SheetLayout layout{};
    layout.sheetWidth = 680;  // 24 mm
    layout.marginLeft = 28;
    return layout;
}

struct Operation {
    const char* name;
    CZiZireDevice::DeviceMode mode;
    std::function<void(CZiZireDevice&)> call;
    // Pauses 100 ms: a fixed number of rounds, since the benchmark library
    // would otherwise run it until the counted time (without the pauses)
    // adds up.
    bool pauses = false;
};

std::vector<Operation> Operations() {
    using D = CZiZireDevice;
    const auto P = D::ModePrinter;
    const auto R = D::ModeReader;
    const unsigned char block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    unsigned char* buffer = new unsigned char[112];  // lives as long as the program
    return {
        {"GetStatus", P, [](D& d) { d.GetStatus(); }},
        {"WriteData", P, [block](D& d) { d.WriteData(0, block, 8, nullptr); }},
        {"WriteText", P, [](D& d) { d.WriteText(2, L"label", 0, nullptr); }},
        {"LockBlocks", P, [](D& d) { d.LockBlocks(26, 2, nullptr); }},
        {"WriteTagFlag", P, [](D& d) { d.WriteTagFlag(1, 0, nullptr); }},
        {"WriteTagByteA", P, [](D& d) { d.WriteTagByteA(0x2A, 0, nullptr); }},
        {"WriteTagByteB", P, [](D& d) { d.WriteTagByteB(0x2B, 0, nullptr); }},
        {"ReadUidList", P, [](D& d) { d.ReadUidList(); }},
        {"ReadData", P, [buffer](D& d) { d.ReadData(0, 0, buffer, 112, nullptr); }},
        {"ReadText", P, [](D& d) { d.ReadText(0, 0, 1, nullptr); }},
        {"QueryTagFlag", P, [](D& d) { d.QueryTagFlag(nullptr); }},
        {"GetTagAfi", P, [](D& d) { d.GetTagAfi(nullptr); }},
        {"GetTagDsfid", P, [](D& d) { d.GetTagDsfid(nullptr); }},
        {"Print", P,
         [](D& d) {
             const SheetLayout layout = Layout();
             d.Print(0, &layout, Image().data(), 0);
         }},
        {"SetRfidOption", P, [](D& d) { d.SetRfidOption(1); }},
        {"GetStatus", R, [](D& d) { d.GetStatus(); }},
        {"GetDeviceInfo", R, [](D& d) { d.GetDeviceInfo(); }},
        {"WriteData", R, [block](D& d) { d.WriteData(4, block, 8, kUid); }},
        {"WriteText", R, [](D& d) { d.WriteText(6, L"0A0B0C0D", 1, kUid); }},
        {"LockBlocks", R, [](D& d) { d.LockBlocks(27, 1, kUid); }},
        {"WriteTagFlag", R, [](D& d) { d.WriteTagFlag(1, 0, kUid); }},
        {"WriteTagByteA", R, [](D& d) { d.WriteTagByteA(0x2A, 0, kUid); }},
        {"WriteTagByteB", R, [](D& d) { d.WriteTagByteB(0x2B, 0, kUid); }},
        {"ReadUidList", R, [](D& d) { d.ReadUidList(); }, true},
        {"ReadData", R, [buffer](D& d) { d.ReadData(0, 0, buffer, 112, kUid); }},
        {"ReadText", R, [](D& d) { d.ReadText(0, 0, 1, kUid); }},
        {"QueryTagFlag", R, [](D& d) { d.QueryTagFlag(kUid); }, true},
        {"GetTagAfi", R, [](D& d) { d.GetTagAfi(kUid); }},
        {"GetTagDsfid", R, [](D& d) { d.GetTagDsfid(kUid); }},
        {"GetLockedBlocks", R, [](D& d) { d.GetLockedBlocks(kUid); }},
        {"SetRfidOption", R, [](D& d) { d.SetRfidOption(1); }},
    };
}

// One call per iteration; the time counted is the wall time less the
// library's own pauses. The error code of the last call is reported, so
// that a figure from a failing path shows as such.
void RunOperation(benchmark::State& state, const Operation& op) {
    CZiZireDevice* device = CZiZireDevice::Open(
        op.mode == CZiZireDevice::ModePrinter ? kPrinter : kReaderPrinter, nullptr, op.mode);
    if (device == nullptr) {
        state.SkipWithError("Open failed");
        return;
    }
    std::int64_t paused = 0;
    for ([[maybe_unused]] auto _ : state) {
        g_pausedNs = 0;
        const Clock::time_point start = Clock::now();
        op.call(*device);
        const std::chrono::duration<double> wall = Clock::now() - start;
        paused += g_pausedNs;
        state.SetIterationTime(wall.count() - static_cast<double>(g_pausedNs) * 1e-9);
    }
    state.counters["error"] = device->GetLastErrorCode();
    state.counters["pause_ms"] = static_cast<double>(paused) / 1e6 / static_cast<double>(state.iterations());
    device->Release();
}

void RunOpenRelease(benchmark::State& state) {
    for ([[maybe_unused]] auto _ : state) {
        CZiZireDevice* device = CZiZireDevice::Open(kPrinter, nullptr, CZiZireDevice::ModePrinter);
        if (device == nullptr) {
            state.SkipWithError("Open failed");
            return;
        }
        device->Release();
    }
}

void RunChangeMode(benchmark::State& state) {
    CZiZireDevice* device = CZiZireDevice::Open(kPrinter, nullptr, CZiZireDevice::ModePrinter);
    if (device == nullptr) {
        state.SkipWithError("Open failed");
        return;
    }
    int mode = 0;
    for ([[maybe_unused]] auto _ : state) {
        mode = 1 - mode;
        if (!device->ChangeMode(static_cast<CZiZireDevice::DeviceMode>(mode)))
            state.SkipWithError("ChangeMode failed");
    }
    device->Release();
}

const bool kRegistered = [] {
    for (const Operation& op : Operations()) {
        const std::string name =
            std::string(op.mode == CZiZireDevice::ModePrinter ? "Printer/" : "Reader/") + op.name;
        auto* b =
            benchmark::RegisterBenchmark(name.c_str(), [op](benchmark::State& s) { RunOperation(s, op); });
        b->UseManualTime()->Unit(benchmark::kMicrosecond);
        if (op.pauses) b->Iterations(kPausingRounds);
    }
    benchmark::RegisterBenchmark("Open+Release", RunOpenRelease)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("ChangeMode", RunChangeMode)->Unit(benchmark::kMicrosecond);
    return true;
}();

}  // namespace

// Sleeps as asked and adds the time the sleep really took to the pauses;
// it takes the place of the C library's nanosleep in this program, where
// only the library's pauses call it.
extern "C" __attribute__((visibility("default"))) int nanosleep(const struct timespec* request,
                                                                struct timespec* remaining) {
    using Sleep = int (*)(const struct timespec*, struct timespec*);
    static const auto real = reinterpret_cast<Sleep>(dlsym(RTLD_NEXT, "nanosleep"));
    const Clock::time_point start = Clock::now();
    const int result = real(request, remaining);
    g_pausedNs += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    return result;
}
