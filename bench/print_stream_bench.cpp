// A print job of a 3 m label on 36 mm tape (42,520 columns, every one a
// raster line: 2.17 MB) through our lxfilo to the simulator server over a
// unix socket, side by side with a plain write of the same number of bytes
// to a unix socket whose other end reads and discards them:
//   BM_PrintJob/sim    Print as the application calls it (initialise, status,
//                      settings, the raster conversion and its send, the
//                      print command, the job's status replies), to the
//                      simulator server
//   BM_PrintJob/drain  the same job to a minimal printer on a thread of this
//                      program that answers the status requests and the
//                      print command at once and discards the rest: the
//                      library's and lxfilo's part of the job without the
//                      simulator's work on the label
//   BM_PlainWrite      write(2) of the same bytes until the reader has them
//   BM_PlainWrite/sim  write(2) of the job's own byte stream, recorded from
//                      the library once, to the simulator server, until its
//                      status replies have come: the same receiver as
//                      BM_PrintJob/sim, without the library
// All report bytes per second of raster lines; the target is at least 80 %
// of the plain write's throughput.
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
#include <cstring>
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

constexpr int kWidth = 42520;   // 3 m at 14.173 dots per mm
constexpr int kHeight = 512;    // 36 mm tape
constexpr unsigned kSheetWidth = 1020;  // 36 mm in half dots
constexpr unsigned kMarginLeft = 28;    // 14 columns
const char* const kServerOptions = "out=none,tape=36,tags=1";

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

    Listener() {
        const sockaddr_un address = UnixAddress(path);
        bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        listen(fd, 4);
    }
    ~Listener() { close(fd); }
    int Connect() const { return ConnectUnix(path); }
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
            const std::size_t line = 3 + (static_cast<std::size_t>(p[1]) | static_cast<std::size_t>(p[2]) << 8);
            return line <= n ? line : 0;
        }
        case 'Z': return 1;
        case 'M': return n >= 2 ? 2 : 0;
        case 0x0B: return 1;
        case 0x0C:
        case 0x1A: answer = true; return 1;
        case 0x1B:
            if (n < 2) return 0;
            if (p[1] == '@') return 2;
            if (n < 3) return 0;
            switch (p[2]) {
            case 'S': answer = true; return 3;
            case 'c': return n >= 8 ? 8 : 0;
            case 'd': return n >= 5 ? 5 : 0;
            default: return n >= 4 ? 4 : 0;  // M, K, a: one byte
            }
        default: return 1;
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

void RunJob(benchmark::State& state, const std::wstring& name) {
    CZiZireDevice* device = CZiZireDevice::Open(name.c_str(), nullptr, CZiZireDevice::ModePrinter);
    if (device == nullptr) {
        state.SkipWithError("Open failed");
        return;
    }
    const SheetLayout layout = JobLayout();
    for (auto _ : state) {
        if (!device->Print(0, &layout, Image().data(), 0)) {
            state.SkipWithError("Print failed");
            break;
        }
    }
    device->Release();
    const std::size_t bytes = RasterBytes();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["raster_bytes"] = static_cast<double>(bytes);
}

void BM_PrintJob_Sim(benchmark::State& state) {
    test_support::SimServer server(ZIZIRE_BENCH_SERVER_PATH, kServerOptions);
    if (!server.Ready()) {
        state.SkipWithError("the simulator server did not come up");
        return;
    }
    RunJob(state, server.WideName());
}

void BM_PrintJob_Drain(benchmark::State& state) {
    const Listener listener;
    const DrainPrinter printer(listener);
    RunJob(state, L"unix:" + std::wstring(listener.path.begin(), listener.path.end()));
}

// The bytes of one whole job as the library sends them.
std::vector<unsigned char> RecordJob() {
    std::vector<unsigned char> stream;
    const Listener listener;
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

// The job's recorded stream written to the simulator server as it is. The
// server answers the status request before the raster lines and sends three
// statuses when the label is printed; the round ends when all four are here.
void BM_PlainWrite_Sim(benchmark::State& state) {
    const std::vector<unsigned char> stream = RecordJob();
    if (stream.empty()) {
        state.SkipWithError("recording the job failed");
        return;
    }
    test_support::SimServer server(ZIZIRE_BENCH_SERVER_PATH, kServerOptions);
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
    for (auto _ : state) {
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
    }
    close(fd);
    const std::size_t bytes = RasterBytes();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["raster_bytes"] = static_cast<double>(bytes);
    state.counters["stream_bytes"] = static_cast<double>(stream.size());
}

// A unix socket whose other end a thread reads and discards; each round
// writes the bytes and waits until the reader has taken them all.
void BM_PlainWrite(benchmark::State& state) {
    const std::size_t bytes = RasterBytes();
    const std::vector<unsigned char> block(bytes, 0x47);
    const Listener listener;
    const int writer = listener.Connect();
    if (writer < 0) {
        state.SkipWithError("connect failed");
        return;
    }
    const int reader = accept(listener.fd, nullptr, nullptr);
    int ackPipe[2];
    if (pipe(ackPipe) != 0) return;
    std::thread drain([reader, bytes, &ackPipe] {
        std::vector<unsigned char> buffer(64 * 1024);
        std::size_t got = 0;
        for (;;) {
            const ssize_t n = read(reader, buffer.data(), buffer.size());
            if (n <= 0) return;
            got += static_cast<std::size_t>(n);
            if (got >= bytes) {
                got -= bytes;
                const char ack = 1;
                if (write(ackPipe[1], &ack, 1) != 1) return;
            }
        }
    });
    for (auto _ : state) {
        std::size_t sent = 0;
        while (sent < bytes) {
            const ssize_t n = write(writer, block.data() + sent, bytes - sent);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        char ack = 0;
        if (read(ackPipe[0], &ack, 1) != 1) break;
    }
    close(writer);
    drain.join();
    close(reader);
    close(ackPipe[0]);
    close(ackPipe[1]);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["raster_bytes"] = static_cast<double>(bytes);
}

}  // namespace

BENCHMARK(BM_PrintJob_Sim)->Name("BM_PrintJob/sim")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PrintJob_Drain)->Name("BM_PrintJob/drain")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainWrite_Sim)->Name("BM_PlainWrite/sim")->Unit(benchmark::kMillisecond)->UseRealTime();
