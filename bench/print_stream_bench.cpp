// A print job of a 3 m label on 36 mm tape (42,520 columns, every one a
// raster line: 2.17 MB) through our lxfilo over a unix socket to the
// simulator server taking bytes at USB 2.0 high-speed rate (--rate
// 35000000: 35 MB/s), against the receiver's own time for the job's bytes:
//   BM_PrintJob/usb    Print as the application calls it (initialise, status,
//                      settings, the raster conversion and its send in
//                      pieces, the print command, the job's status replies).
//                      x_receiver is the job's time over the receiver's own
//                      time for the job's bytes (stream_bytes at the rate):
//                      the target is at most 1.01. held_KiB is the most the
//                      library (with lxfilo) holds of the heap during the job
//                      beyond what it held before its Open; the target is
//                      about one raster piece, 256 KiB.
//   BM_PlainWrite/usb  write(2) of the job's own byte stream, recorded from
//                      the library once, to the same kind of server until its
//                      status replies are in: the receiver's time as it is
//                      measured, without the library (x_receiver as above)
//   BM_PrintJob/drain  the job to a minimal printer on a thread of this
//                      program that answers at once and discards the rest:
//                      what the job costs the caller's thread when the
//                      receiver costs nothing
// The library runs the conversion on the caller's thread; it starts none.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bmp_builder.h"
#include "packets/lx_cmd_packet.h"
#include "sim_server.h"
#include "temp_dir.h"
#include "zizire.h"

namespace {

constexpr int kWidth = 42520;           // 3 m at 14.173 dots per mm
constexpr int kHeight = 512;            // 36 mm tape
constexpr unsigned kSheetWidth = 1020;  // 36 mm in half dots
constexpr unsigned kMarginLeft = 28;    // 14 columns
const char* const kServerOptions = "out=none,tape=36,tags=1";
constexpr double kUsbRate = 35000000;  // bytes a second: USB 2.0 high speed, about
const std::vector<std::string> kUsbServerArgs = {"--rate", "35000000"};

// What the heap holds through operator new (every form) on the thread that
// runs the job, while it is being measured: the bytes now and the most
// since the last mark. The library and lxfilo take their memory through it;
// a receiving thread of this program and the benchmark's own allocations
// outside the measurement are not counted. Each block carries a header that
// says whether it was counted, so that freeing an uncounted block inside
// the measurement takes nothing off.
thread_local bool t_measuring = false;
std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};

struct BlockHeader {
    void* base;
    std::size_t size;
    bool counted;
};
constexpr std::size_t kHeaderRoom = 32;  // a multiple of malloc's alignment, room for the header
static_assert(sizeof(BlockHeader) <= kHeaderRoom, "the header fits");

void* Allocate(std::size_t size, std::size_t align = 0) {
    const std::size_t room = std::max(kHeaderRoom, align);
    void* base = align <= alignof(std::max_align_t)
                     ? std::malloc(size + room)
                     : std::aligned_alloc(align, (size + room + align - 1) / align * align);
    if (base == nullptr) return nullptr;
    auto* user = static_cast<unsigned char*>(base) + room;
    BlockHeader* header = reinterpret_cast<BlockHeader*>(user) - 1;
    *header = BlockHeader{base, size, t_measuring};
    if (t_measuring) {
        const long long now = g_live += static_cast<long long>(size);
        long long peak = g_peak.load(std::memory_order_relaxed);
        while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
        }
    }
    return user;
}

void Free(void* p) {
    if (p == nullptr) return;
    // Reached through the address as a number: the compiler does not know
    // that the block began before p.
    const auto* header =
        reinterpret_cast<const BlockHeader*>(reinterpret_cast<std::uintptr_t>(p) - sizeof(BlockHeader));
    if (header->counted) g_live -= static_cast<long long>(header->size);
    std::free(header->base);
}

void* AllocateAligned(std::size_t size, std::align_val_t align) {
    return Allocate(size, static_cast<std::size_t>(align));
}

// Starts a measurement on this thread: the counted bytes now become the
// mark.
long long MarkHeap() {
    t_measuring = true;
    const long long now = g_live.load();
    g_peak = now;
    return now;
}

std::vector<unsigned char> LabelImage() {
    TestBmp image(kWidth, kHeight);
    // Text-like rows of dots all along the label, so that no column is blank.
    std::mt19937 random(7);
    for (int y = 64; y < kHeight - 64; ++y) {
        if (y % 32 >= 20) continue;
        unsigned char* row = image.Row(y);
        for (std::int64_t x = 0; x < image.stride(); ++x) row[x] = static_cast<unsigned char>(random());
    }
    return image.bytes();
}

const std::vector<unsigned char>& Image() {
    static const std::vector<unsigned char> image = LabelImage();
    return image;
}

// The raster lines that the job sends, as the library builds them.
std::size_t RasterBytes() {
    CLxCmdPacket packet;
    packet.m_tapeWidth = 36;
    packet.m_margin = static_cast<int>(kMarginLeft / 2);
    int result = 0;
    return packet.BuildRasterLines(Image().data(), 0, 0, result).size();
}

sockaddr_un UnixAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    return address;
}

// A connection to the unix socket at path, or -1.
int ConnectUnix(const std::string& path) {
    const sockaddr_un address = UnixAddress(path);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
    close(fd);
    return -1;
}

// The layout of every job here: one label, the whole image.
SheetLayout JobLayout() {
    SheetLayout layout{};
    layout.sheetWidth = kSheetWidth;
    layout.marginLeft = kMarginLeft;
    return layout;
}

// A unix socket listening in a temporary folder.
struct Listener {
    test_support::TempDir folder{"zizire-bench-"};
    std::string path = folder.File("printer.sock");
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    bool listening = false;

    Listener() {
        const sockaddr_un address = UnixAddress(path);
        listening =
            bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && listen(fd, 4) == 0;
    }
    ~Listener() { close(fd); }
};

// The smallest printer a job runs on: it walks the command stream, answers
// a status request and a print command (0x0C, 0x1A) with a status of the
// loaded 36 mm tape whose job has run through, and discards the rest.
class DrainPrinter {
public:
    // record, when given, gets every byte that comes (read once the printer
    // is gone).
    explicit DrainPrinter(const Listener& listener, std::vector<unsigned char>* record = nullptr)
        : m_record(record), m_thread([this, &listener] {
              m_fd = accept(listener.fd, nullptr, nullptr);
              Serve(m_fd);
          }) {}
    // lxfilo keeps its connection until the next open: the end of the
    // connection comes from here.
    ~DrainPrinter() {
        shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        close(m_fd);
    }

private:
    static void Answer(int fd) {
        unsigned char status[32] = {};
        status[10] = 36;    // tape width
        status[11] = 0x10;  // media with tags
        status[18] = 1;     // the job has run through; phase 0/0: idle
        if (write(fd, status, sizeof status) != static_cast<ssize_t>(sizeof status)) return;
    }
    // Bytes that one command takes, 0 when it is not complete yet.
    static std::size_t Command(const unsigned char* p, std::size_t n, bool& answer) {
        answer = false;
        if (n < 1) return 0;
        switch (p[0]) {
        case 'G': {  // a raster line: 'G', its length (16 bits), its bytes
            if (n < 3) return 0;
            const std::size_t line =
                3 + (static_cast<std::size_t>(p[1]) | static_cast<std::size_t>(p[2]) << 8);
            return line <= n ? line : 0;
        }
        case 'Z':
            return 1;
        case 'M':
            return n >= 2 ? 2 : 0;
        case 0x0B:
            return 1;
        case 0x0C:
        case 0x1A:
            answer = true;
            return 1;
        case 0x1B:
            if (n < 2) return 0;
            if (p[1] == '@') return 2;
            if (n < 3) return 0;
            switch (p[2]) {
            case 'S':
                answer = true;
                return 3;
            case 'c':
                return n >= 8 ? 8 : 0;
            case 'd':
                return n >= 5 ? 5 : 0;
            default:
                return n >= 4 ? 4 : 0;  // M, K, a: one byte
            }
        default:
            return 1;
        }
    }
    void Serve(int fd) {
        std::vector<unsigned char> pending;
        std::vector<unsigned char> buffer(256 * 1024);
        for (;;) {
            const ssize_t n = read(fd, buffer.data(), buffer.size());
            if (n <= 0) break;
            pending.insert(pending.end(), buffer.begin(), buffer.begin() + n);
            if (m_record != nullptr) m_record->insert(m_record->end(), buffer.begin(), buffer.begin() + n);
            std::size_t at = 0;
            for (;;) {
                bool answer = false;
                const std::size_t used = Command(pending.data() + at, pending.size() - at, answer);
                if (used == 0) break;
                at += used;
                if (answer) Answer(fd);
            }
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }

    std::vector<unsigned char>* m_record;
    std::atomic<int> m_fd{-1};
    std::thread m_thread;
};

// The bytes of one whole job as the library sends them.
std::vector<unsigned char> RecordJob() {
    std::vector<unsigned char> stream;
    const Listener listener;
    if (!listener.listening) return {};
    {
        const DrainPrinter printer(listener, &stream);
        const std::wstring name = L"unix:" + std::wstring(listener.path.begin(), listener.path.end());
        CZiZireDevice* device = CZiZireDevice::Open(name.c_str(), nullptr, CZiZireDevice::ModePrinter);
        if (device == nullptr) return {};
        const SheetLayout layout = JobLayout();
        const bool printed = device->Print(0, &layout, Image().data(), 0);
        device->Release();
        if (!printed) return {};
    }
    return stream;
}

// Reads count bytes, waiting at most timeoutMs for each piece.
bool ReadAll(int fd, std::size_t count, int timeoutMs) {
    unsigned char buffer[256];
    while (count > 0) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, timeoutMs) != 1) return false;
        const ssize_t n = read(fd, buffer, std::min(sizeof buffer, count));
        if (n <= 0) return false;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

// One job a round on a printer opened once. x_receiver, when receiverSeconds
// is given, is the median round over that time.
void RunJob(benchmark::State& state, const std::wstring& name, double receiverSeconds) {
    const std::vector<unsigned char>& image = Image();
    const std::size_t bytes = RasterBytes();
    const SheetLayout layout = JobLayout();
    std::vector<double> rounds;
    rounds.reserve(1000);
    const long long before = MarkHeap();
    CZiZireDevice* device = CZiZireDevice::Open(name.c_str(), nullptr, CZiZireDevice::ModePrinter);
    if (device == nullptr) {
        t_measuring = false;
        state.SkipWithError("Open failed");
        return;
    }
    for ([[maybe_unused]] auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool printed = device->Print(0, &layout, image.data(), 0);
        const auto end = std::chrono::steady_clock::now();
        if (!printed) {
            state.SkipWithError("Print failed");
            break;
        }
        if (rounds.size() < rounds.capacity())
            rounds.push_back(std::chrono::duration<double>(end - start).count());
    }
    const long long held = g_peak.load() - before;
    device->Release();
    t_measuring = false;
    if (held <= 0) {
        state.SkipWithError("the allocation count saw nothing of the library");
        return;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["raster_bytes"] = static_cast<double>(bytes);
    state.counters["held_KiB"] = static_cast<double>(held) / 1024;
    if (receiverSeconds > 0 && !rounds.empty()) {
        std::nth_element(rounds.begin(), rounds.begin() + static_cast<std::ptrdiff_t>(rounds.size() / 2),
                         rounds.end());
        state.counters["x_receiver"] = rounds[rounds.size() / 2] / receiverSeconds;
        state.counters["receiver_ms"] = receiverSeconds * 1000;
    }
}

// The job's bytes, recorded once.
const std::vector<unsigned char>& JobStream() {
    static const std::vector<unsigned char> stream = RecordJob();
    return stream;
}

void BM_PrintJob_Usb(benchmark::State& state) {
    const std::size_t streamBytes = JobStream().size();
    if (streamBytes == 0) {
        state.SkipWithError("recording the job failed");
        return;
    }
    test_support::SimServer server(ZIZIRE_BENCH_SERVER_PATH, kServerOptions, kUsbServerArgs);
    if (!server.Ready()) {
        state.SkipWithError("the simulator server did not come up");
        return;
    }
    RunJob(state, server.WideName(), static_cast<double>(streamBytes) / kUsbRate);
    state.counters["stream_bytes"] = static_cast<double>(streamBytes);
}

void BM_PrintJob_Drain(benchmark::State& state) {
    const Listener listener;
    if (!listener.listening) {
        state.SkipWithError("the socket does not listen");
        return;
    }
    const DrainPrinter printer(listener);
    RunJob(state, L"unix:" + std::wstring(listener.path.begin(), listener.path.end()), 0);
}

// The job's recorded stream written to the server as it is. The server
// answers the status request before the raster lines and sends three
// statuses when the label is printed; the round ends when all four are here.
void BM_PlainWrite_Usb(benchmark::State& state) {
    const std::vector<unsigned char>& stream = JobStream();
    if (stream.empty()) {
        state.SkipWithError("recording the job failed");
        return;
    }
    test_support::SimServer server(ZIZIRE_BENCH_SERVER_PATH, kServerOptions, kUsbServerArgs);
    if (!server.Ready()) {
        state.SkipWithError("the simulator server did not come up");
        return;
    }
    const int fd = ConnectUnix(server.SocketPath());
    if (fd < 0) {
        state.SkipWithError("connect failed");
        return;
    }
    constexpr std::size_t kReplyBytes = 4 * 32;
    std::vector<double> rounds;
    rounds.reserve(1000);
    for ([[maybe_unused]] auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::size_t sent = 0;
        while (sent < stream.size()) {
            const ssize_t n = write(fd, stream.data() + sent, stream.size() - sent);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        if (sent < stream.size() || !ReadAll(fd, kReplyBytes, 5000)) {
            state.SkipWithError("the simulator server did not take the job");
            break;
        }
        if (rounds.size() < rounds.capacity()) {
            rounds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
    close(fd);
    if (rounds.empty()) return;
    std::nth_element(rounds.begin(), rounds.begin() + static_cast<std::ptrdiff_t>(rounds.size() / 2),
                     rounds.end());
    const double receiverSeconds = static_cast<double>(stream.size()) / kUsbRate;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * RasterBytes()));
    state.counters["stream_bytes"] = static_cast<double>(stream.size());
    state.counters["receiver_ms"] = receiverSeconds * 1000;
    state.counters["x_receiver"] = rounds[rounds.size() / 2] / receiverSeconds;
}

}  // namespace

// Every form of operator new and delete goes through the count.
void* operator new(std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t align) {
    if (void* p = AllocateAligned(size, align)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) { return operator new(size, align); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return AllocateAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return AllocateAligned(size, align);
}
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete(void* p, std::align_val_t) noexcept { Free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Free(p); }

BENCHMARK(BM_PrintJob_Usb)->Name("BM_PrintJob/usb")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainWrite_Usb)->Name("BM_PlainWrite/usb")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PrintJob_Drain)->Name("BM_PrintJob/drain")->Unit(benchmark::kMillisecond)->UseRealTime();
