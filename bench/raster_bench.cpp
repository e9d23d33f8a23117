// Raster conversion (CLxCmdPacket::BuildRasterLines) of a 1 m label
// on 24 mm tape: 14,173 columns of 340 rows, converted whole with the default
// margin of 14 dots. Side by side in one run:
//   BM_Raster_Library    the library (whole BuildRasterLines: header checks,
//                        the conversion into the packet's buffer, which it
//                        returns by reference)
//   BM_Raster_Kernel     the conversion alone, into a buffer made once
//   BM_Raster_PerPixel   a straightforward per-pixel conversion, the documented
//                        algorithm bit by bit (the reference)
//   BM_Memcpy            a memcpy of the same output size
// each for two images: "random" (every pixel random: no blank column) and
// "label" (runs of blank columns between blocks of text-like content, as real
// labels have). Run:  build-packets/bin/raster_bench
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "packets/lx_cmd_packet.h"
#include "packets/raster.h"

namespace {

constexpr int kWidth = 14173;  // 1 m at 360 dpi
constexpr int kHeight = 340;   // 24 mm tape
constexpr int kMargin = 14;

enum Content { kRandom = 0, kLabel = 1 };

struct Image {
    std::vector<unsigned char> file;
    std::int64_t stride = 0;
};

void SetDot(Image& img, int x, int y) {
    const std::size_t at =
        62 + static_cast<std::size_t>((kHeight - 1 - y) * img.stride) + static_cast<std::size_t>(x / 8);
    img.file[at] = static_cast<unsigned char>(img.file[at] & ~(0x80 >> (x % 8)));
}

const Image& GetImage(Content content) {
    static Image images[2];
    Image& img = images[content];
    if (!img.file.empty()) return img;
    img.stride = ((kWidth + 7) / 8 + 3) / 4 * 4;
    img.file.assign(62 + static_cast<std::size_t>(img.stride * kHeight), 0xFF);
    auto put32 = [&img](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) img.file[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    img.file[0] = 'B';
    img.file[1] = 'M';
    put32(2, static_cast<std::uint32_t>(img.file.size()));
    put32(6, 0);
    put32(10, 62);
    put32(14, 40);
    put32(18, kWidth);
    put32(22, kHeight);
    img.file[26] = 1;
    img.file[27] = 0;
    img.file[28] = 1;
    img.file[29] = 0;
    put32(30, 0);
    for (std::size_t i = 34; i < 62; ++i) img.file[i] = 0;
    std::mt19937 rng(12345);
    if (content == kRandom) {
        for (std::size_t i = 62; i < img.file.size(); ++i) img.file[i] = static_cast<unsigned char>(rng());
    } else {
        // Blocks of "text lines" (random dots in a few row bands, 25% dense)
        // separated by runs of blank columns.
        int x = 0;
        while (x < kWidth) {
            x += 40 + static_cast<int>(rng() % 400);  // blank run
            const int run = 60 + static_cast<int>(rng() % 700);
            const int lines = 1 + static_cast<int>(rng() % 4);
            for (int l = 0; l < lines; ++l) {
                const int top = 10 + static_cast<int>(rng() % 240);
                const int rows = 20 + static_cast<int>(rng() % 60);
                for (int cx = x; cx < x + run && cx < kWidth; ++cx) {
                    if (rng() % 8 == 0) continue;  // gaps between letters
                    for (int y = top; y < top + rows && y < kHeight - 10; ++y)
                        if (rng() % 4 == 0) SetDot(img, cx, y);
                }
            }
            x += run;
        }
    }
    return img;
}

// The reference: the documented algorithm, one pixel at
// a time, appending to the block.
ByteString PerPixel(const unsigned char* image, int margin) {
    const RasterGeometry& g = *CLxCmdPacket::FindGeometry(24);
    std::uint32_t offset;
    std::int32_t width, height;
    std::memcpy(&offset, image + 10, 4);
    std::memcpy(&width, image + 18, 4);
    std::memcpy(&height, image + 22, 4);
    const std::int64_t stride = ((static_cast<std::int64_t>(width) + 7) / 8 + 3) / 4 * 4;
    const unsigned char* pixels = image + offset;
    const int length = g.LineLength();
    ByteString out;
    for (int x = margin; x < width - margin; ++x) {
        const std::size_t start = out.size();
        out.push_back(0x47);
        out.push_back(static_cast<unsigned char>(length & 0xFF));
        out.push_back(static_cast<unsigned char>(length >> 8));
        for (int i = 0; i < g.leftOffset / 8; ++i) out.push_back(0);
        int bit = g.leftOffset % 8;
        unsigned cur = 0;
        bool any = false;
        for (int r = g.edgeRows; r <= height - g.edgeRows - 1; ++r) {
            const unsigned char* row = pixels + (height - 1 - r) * stride;
            if ((row[x / 8] & (0x80 >> (x % 8))) == 0) {
                cur |= 0x80u >> bit;
                any = true;
            }
            if (++bit == 8) {
                out.push_back(static_cast<unsigned char>(cur));
                cur = 0;
                bit = 0;
            }
        }
        if (bit > 0) out.push_back(static_cast<unsigned char>(cur));
        if (!any) {
            out.resize(start);
            out.push_back(0x5A);
        }
    }
    return out;
}

std::size_t OutputSize(Content content) {
    CLxCmdPacket p;
    p.m_margin = kMargin;
    int result = 0;
    return p.BuildRasterLines(GetImage(content).file.data(), 0, 0, result).size();
}

void SetCounters(benchmark::State& state, std::size_t outputBytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(outputBytes));
    state.counters["out_bytes"] = static_cast<double>(outputBytes);
    state.counters["columns"] = kWidth - 2 * kMargin;
}

void BM_Raster_Library(benchmark::State& state) {
    const Content content = static_cast<Content>(state.range(0));
    const unsigned char* image = GetImage(content).file.data();
    CLxCmdPacket p;
    p.m_margin = kMargin;
    std::size_t size = 0;
    for ([[maybe_unused]] auto _ : state) {
        int result = 0;
        const ByteString& block = p.BuildRasterLines(image, 0, 0, result);
        size = block.size();
        benchmark::DoNotOptimize(block.data());
    }
    SetCounters(state, size);
}

// The conversion alone (zizire_raster::ConvertColumns into a buffer made
// once): the library's time without the zero-filled resize of m_buffer and
// the copy of the block that BuildRasterLines returns.
void BM_Raster_Kernel(benchmark::State& state) {
    const Content content = static_cast<Content>(state.range(0));
    const unsigned char* image = GetImage(content).file.data();
    const RasterGeometry& g = *CLxCmdPacket::FindGeometry(24);
    std::vector<unsigned char> out(static_cast<std::size_t>(kWidth) * (3 + g.LineLength()) +
                                   zizire_raster::kSlack);
    std::size_t size = 0;
    for ([[maybe_unused]] auto _ : state) {
        size = zizire_raster::ConvertColumns(g, image + 62, GetImage(content).stride, kHeight, kMargin,
                                             kWidth - kMargin, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    SetCounters(state, size);
}

void BM_Raster_PerPixel(benchmark::State& state) {
    const Content content = static_cast<Content>(state.range(0));
    const unsigned char* image = GetImage(content).file.data();
    std::size_t size = 0;
    for ([[maybe_unused]] auto _ : state) {
        ByteString block = PerPixel(image, kMargin);
        size = block.size();
        benchmark::DoNotOptimize(block.data());
    }
    SetCounters(state, size);
}

void BM_Memcpy(benchmark::State& state) {
    const std::size_t size = OutputSize(static_cast<Content>(state.range(0)));
    std::vector<unsigned char> src(size, 0x5A), dst(size);
    for ([[maybe_unused]] auto _ : state) {
        std::memcpy(dst.data(), src.data(), size);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    SetCounters(state, size);
}

// Checks once that the library and the reference agree on both images.
bool SameOutput() {
    for (Content c : {kRandom, kLabel}) {
        CLxCmdPacket p;
        p.m_margin = kMargin;
        int result = 0;
        if (p.BuildRasterLines(GetImage(c).file.data(), 0, 0, result) !=
            PerPixel(GetImage(c).file.data(), kMargin))
            return false;
    }
    return true;
}
const bool kSameOutput = [] {
    if (!SameOutput()) {
        std::fprintf(stderr, "raster_bench: library and reference differ\n");
        std::abort();
    }
    return true;
}();

}  // namespace

BENCHMARK(BM_Raster_Library)->ArgName("label")->Arg(kRandom)->Arg(kLabel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Raster_Kernel)->ArgName("label")->Arg(kRandom)->Arg(kLabel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Raster_PerPixel)->ArgName("label")->Arg(kRandom)->Arg(kLabel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy)->ArgName("label")->Arg(kRandom)->Arg(kLabel)->Unit(benchmark::kMicrosecond);
