// The raster conversion: a BMP (fuzz_bmp: any header, a buffer as large as
// the header declares), a tape width, a margin and a column range, through
// BuildRasterLines. Its block must equal a plain bit-by-bit conversion of
// the same columns, and every kernel must give the same bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bmp_input.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "packets/lx_cmd_packet.h"
#include "packets/raster.h"

namespace {

constexpr int kTapeWidths[] = {6, 9, 12, 17, 18, 19, 20, 24, 36};

struct Header {
    std::uint32_t dataOffset;
    std::uint32_t headerSize;
    std::int32_t width;
    std::int32_t height;
    unsigned bitsPerPixel;
    std::uint32_t compression;
};

std::uint32_t Le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

Header ReadHeader(const unsigned char* image) {
    Header h{};
    h.dataOffset = Le32(image + 10);
    h.headerSize = Le32(image + 14);
    h.width = static_cast<std::int32_t>(Le32(image + 18));
    h.height = static_cast<std::int32_t>(Le32(image + 22));
    h.bitsPerPixel = static_cast<unsigned>(image[28]) | static_cast<unsigned>(image[29]) << 8;
    h.compression = Le32(image + 30);
    return h;
}

struct Columns {
    std::int64_t first;
    std::int64_t end;
};

// The columns from firstColumn + margin up to (endColumn, or the width) -
// margin, clipped to the image.
Columns ClippedColumns(const Header& h, int margin, int firstColumn, int endColumn) {
    const std::int64_t end = endColumn == 0 ? h.width : endColumn;
    return {std::max<std::int64_t>(static_cast<std::int64_t>(firstColumn) + margin, 0),
            std::min<std::int64_t>(end - margin, h.width)};
}

// One raster line per column, one pixel at a time, as the printer reads it.
ByteString Reference(const unsigned char* image, int tapeWidth, int margin, int firstColumn, int endColumn,
                     int& result) {
    result = 0;
    const RasterGeometry* g = CLxCmdPacket::FindGeometry(tapeWidth);
    if (g == nullptr) {
        result = 3;
        return {};
    }
    if (image[0] != 'B' || image[1] != 'M') return {};
    const Header h = ReadHeader(image);
    if (h.bitsPerPixel != 1 || h.headerSize != 40 || h.height < 0 || h.compression != 0 ||
        h.width < h.height || h.height != g->ImageHeight()) {
        result = 2;
        return {};
    }
    const std::int64_t stride = ((static_cast<std::int64_t>(h.width) + 7) / 8 + 3) / 4 * 4;
    const unsigned char* pixels = image + h.dataOffset;
    const int length = g->LineLength();
    const Columns c = ClippedColumns(h, margin, firstColumn, endColumn);
    ByteString out;
    for (std::int64_t x = c.first; x < c.end; ++x) {
        ByteString line(3 + static_cast<std::size_t>(length), 0);
        line[0] = 'G';
        line[1] = static_cast<unsigned char>(length & 0xFF);
        line[2] = static_cast<unsigned char>(length >> 8);
        int bit = g->leftOffset;  // bit position within the dot data
        bool any = false;
        for (int r = g->edgeRows; r <= h.height - g->edgeRows - 1; ++r, ++bit) {
            const unsigned char* row = pixels + (h.height - 1 - r) * stride;
            if ((row[x / 8] & (0x80 >> (x % 8))) == 0) {
                line[3 + static_cast<std::size_t>(bit / 8)] |= static_cast<unsigned char>(0x80 >> (bit % 8));
                any = true;
            }
        }
        if (any) out.insert(out.end(), line.begin(), line.end());
        else out.push_back('Z');
    }
    return out;
}

// Every kernel on the same columns must give the library's block.
void CheckKernels(const unsigned char* image, int tapeWidth, int margin, int firstColumn, int endColumn,
                  const ByteString& block) {
    const RasterGeometry& g = *CLxCmdPacket::FindGeometry(tapeWidth);
    const Header h = ReadHeader(image);
    const Columns c = ClippedColumns(h, margin, firstColumn, endColumn);
    if (c.end <= c.first) return;
    const std::int64_t stride = ((static_cast<std::int64_t>(h.width) + 7) / 8 + 3) / 4 * 4;
    std::vector<unsigned char> out(static_cast<std::size_t>(c.end - c.first) *
                                       (3 + static_cast<std::size_t>(g.LineLength())) +
                                   zizire_raster::kSlack);
    for (zizire_raster::Kernel kernel : {zizire_raster::Kernel::Best, zizire_raster::Kernel::Portable}) {
        const std::size_t n = zizire_raster::ConvertColumns(g, image + h.dataOffset, stride, h.height,
                                                            c.first, c.end, out.data(), kernel);
        FUZZ_CHECK(n == block.size() && std::equal(block.begin(), block.end(), out.begin()));
    }
}

// A column argument: mostly 0 (the whole image) or near the image, any
// value now and then.
int TakeColumn(FuzzInput& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        return 0;
    case 3:
        return in.ConsumeIntegral<int>();
    default:
        return in.ConsumeIntegralInRange<int>(-64, fuzz_bmp::kMaxWidth + 64);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const int tapeWidth =
        in.ConsumeBool() ? kTapeWidths[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kTapeWidths) - 1)]
                         : in.ConsumeIntegral<unsigned char>();
    const int margin =
        in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(-16, 600) : in.ConsumeIntegral<int>();
    const int firstColumn = TakeColumn(in);
    const int endColumn = TakeColumn(in);
    const std::vector<unsigned char> image = fuzz_bmp::TakeImage(in);

    CLxCmdPacket packet;
    packet.m_tapeWidth = static_cast<unsigned char>(tapeWidth);
    packet.m_margin = margin;
    int result = -1;
    const ByteString block = packet.BuildRasterLines(image.data(), firstColumn, endColumn, result);
    FUZZ_CHECK(block == packet.m_buffer);

    int expectedResult = -1;
    const ByteString expected =
        Reference(image.data(), tapeWidth, margin, firstColumn, endColumn, expectedResult);
    FUZZ_CHECK(result == expectedResult);
    FUZZ_CHECK(block == expected);
    if (result == 0 && !block.empty())
        CheckKernels(image.data(), tapeWidth, margin, firstColumn, endColumn, block);

    // The same columns in pieces of whole lines: together the same block, and
    // a refused start where the block is empty, with the same result code.
    const std::size_t taken = in.ConsumeIntegralInRange<std::size_t>(0, 1 << 16);
    const std::size_t maxBytes = taken == 0 ? 4096 : taken;
    CLxCmdPacket pieces;
    pieces.m_tapeWidth = packet.m_tapeWidth;
    pieces.m_margin = margin;
    int startResult = -1;
    const bool started = pieces.StartRasterLines(image.data(), firstColumn, endColumn, startResult);
    FUZZ_CHECK(started == !block.empty() && startResult == result);
    ByteString joined;
    for (std::size_t count = 0;; ++count) {
        FUZZ_CHECK(count <= static_cast<std::size_t>(fuzz_bmp::kMaxWidth));  // a line or more a piece
        const ByteString& piece = pieces.NextRasterLines(maxBytes);
        if (piece.empty()) break;
        joined.insert(joined.end(), piece.begin(), piece.end());
    }
    FUZZ_CHECK(joined == block);
    return 0;
}
