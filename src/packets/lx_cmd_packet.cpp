// Printer command blocks and the 32-byte status reply (spec Part 4.1).
#include "packets/lx_cmd_packet.h"

#include <algorithm>
#include <cstring>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define ZIZIRE_RASTER_SSE2 1
#else
#define ZIZIRE_RASTER_SSE2 0
#endif

namespace {

// Raster geometry by tape width (Part 4.1): tape width, left offset, print
// width, edge rows.
const RasterGeometry kGeometry[] = {
    {6, 160, 64, 10},   {9, 139, 106, 11}, {12, 117, 150, 10},
    {17, 96, 192, 24},  {18, 75, 234, 11}, {19, 80, 224, 24},
    {20, 72, 240, 24},  {24, 32, 320, 10}, {36, 0, 384, 64},
};

// Status index by the exact value of an error byte (Part 4.1, steps 2 and 3).
struct StatusRow {
    unsigned char value;
    unsigned char index;
};
const StatusRow kErrorInfo1Index[] = {
    {0x01, 1}, {0x02, 2}, {0x04, 3}, {0x40, 3}, {0x08, 4}, {0x10, 5}, {0x20, 6},
};
const StatusRow kErrorInfo2Index[] = {
    {0x01, 8},  {0x02, 9},  {0x04, 10}, {0x08, 11},
    {0x10, 12}, {0x20, 13}, {0x40, 14}, {0x80, 15},
};

// Print phase by phase type and phase number.
struct PhaseRow {
    unsigned char type;
    unsigned char number;
    int phase;
};
const PhaseRow kPrintPhase[] = {
    {0, 0, 1}, {0, 1, 2}, {1, 0, 3}, {1, 20, 4},
};

const unsigned char kStatusType = 2;           // status byte 18 of an error
const unsigned char kStatusByte7NoError = 0x10;
const unsigned char kMediaTypeNoMargin = 8;

std::uint32_t ReadLe32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::int32_t ReadLeS32(const unsigned char* p) {
    const std::uint32_t u = ReadLe32(p);
    std::int32_t s;
    std::memcpy(&s, &u, sizeof s);
    return s;
}

unsigned ReadLe16(const unsigned char* p) {
    return static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8;
}

}  // namespace

// ---------------------------------------------------------------------------
// Raster conversion
//
// Every column becomes one raster line. The line's dot data is a run of
// "virtual rows": (left offset mod 8) blank rows, then the print width image
// rows from the top, then blank rows up to a whole number of bytes. Virtual
// rows are taken in groups; for each group and each byte column the kernels
// transpose the block of bits (rows x 8 columns) so that each column's bits
// for the group come out as whole bytes, MSB first. Blank rows read as 0xFF
// (white), and the transposed bits are inverted (a 0 pixel prints a dot).
//
// Columns are processed in tiles of kTileBytes byte columns; the transposed
// data of a tile goes to a scratch area (kScratchStride bytes per column),
// from which the lines are emitted, each checked for a set dot.

namespace zizire_raster {
namespace {

constexpr int kTileBytes = 16;                  // byte columns per tile
constexpr int kTileColumns = kTileBytes * 8;    // columns per tile
constexpr int kScratchStride = 64;              // bytes per column (>= 48 + pad)
constexpr int kMaxVirtualRows = kScratchStride * 8;

struct Tile {
    // Row pointers of the virtual rows, null for blank rows; groups of 16.
    const unsigned char* rows[kMaxVirtualRows];
    int groups16;  // number of 16-row groups (bytes of data = 2 * groups16)
    alignas(16) unsigned char scratch[kTileColumns * kScratchStride];
};

// Loads byte columns [xb, xb + n) of one virtual row as 16 bytes; blank rows
// and bytes past n read as 0xFF (white).
inline void LoadRowBytes(const unsigned char* row, std::int64_t xb, int n,
                         unsigned char (&dst)[16]) {
    std::memset(dst, 0xFF, sizeof dst);
    if (row != nullptr) std::memcpy(dst, row + xb, static_cast<std::size_t>(n));
}

// Portable kernel: 8x8 bit blocks in a 64-bit word. Row k of the block is
// byte k from the top (bits 63..56 for row 0), column c is bit 7 - c of each
// byte; the transpose swaps (k, c) with (c, k).
inline std::uint64_t Transpose8x8(std::uint64_t x) {
    std::uint64_t t;
    t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAULL;
    x = x ^ t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCULL;
    x = x ^ t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ULL;
    x = x ^ t ^ (t << 28);
    return x;
}

void TransposeTilePortable(Tile& tile, std::int64_t xb, int n) {
    const int groups8 = tile.groups16 * 2;
    for (int g = 0; g < groups8; ++g) {
        const unsigned char* const* rows = tile.rows + g * 8;
        for (int j = 0; j < n; ++j) {
            std::uint64_t x = 0;
            for (int k = 0; k < 8; ++k) {
                const unsigned b = rows[k] != nullptr ? rows[k][xb + j] : 0xFFu;
                x = (x << 8) | b;
            }
            x = Transpose8x8(~x);
            unsigned char* dst = tile.scratch + (8 * j) * kScratchStride + g;
            for (int c = 0; c < 8; ++c)
                dst[c * kScratchStride] = static_cast<unsigned char>(x >> (56 - 8 * c));
        }
    }
}

#if ZIZIRE_RASTER_SSE2
// SSE2 kernel: 16 virtual rows x 16 byte columns at a time. The 16x16 byte
// matrix is transposed by four rounds of the same interleave (each rotates
// the 8-bit (row, lane) index by one), giving one vector per byte column with
// one lane per row; movemask then collects one bit (one column) of all 16
// rows, and adding the vector to itself brings the next column's bit to the
// top. Lanes hold the rows in the order 7..0, 15..8 so that the 16-bit mask
// is, little-endian, the two output bytes with the first row in the MSB.
void TransposeTileSse2(Tile& tile, std::int64_t xb, int n) {
    const __m128i ones = _mm_set1_epi8(static_cast<char>(0xFF));
    for (int g = 0; g < tile.groups16; ++g) {
        const unsigned char* const* rows = tile.rows + g * 16;
        __m128i r[16];
        for (int i = 0; i < 16; ++i) {
            const unsigned char* row = rows[i < 8 ? 7 - i : 23 - i];
            if (row == nullptr) {
                r[i] = ones;
            } else if (n == kTileBytes) {
                r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + xb));
            } else {
                unsigned char b[16];
                LoadRowBytes(row, xb, n, b);
                r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
            }
        }
        for (int round = 0; round < 4; ++round) {
            __m128i t[16];
            for (int i = 0; i < 8; ++i) {
                t[2 * i] = _mm_unpacklo_epi8(r[i], r[i + 8]);
                t[2 * i + 1] = _mm_unpackhi_epi8(r[i], r[i + 8]);
            }
            for (int i = 0; i < 16; ++i) r[i] = t[i];
        }
        for (int j = 0; j < n; ++j) {
            __m128i c = r[j];
            unsigned char* dst = tile.scratch + (8 * j) * kScratchStride + 2 * g;
            for (int s = 0; s < 8; ++s) {
                const unsigned m = ~static_cast<unsigned>(_mm_movemask_epi8(c));
                dst[s * kScratchStride] = static_cast<unsigned char>(m);
                dst[s * kScratchStride + 1] = static_cast<unsigned char>(m >> 8);
                c = _mm_add_epi8(c, c);
            }
        }
    }
}
#endif

}  // namespace

std::size_t ConvertColumns(const RasterGeometry& g, const unsigned char* pixels,
                           std::int64_t stride, int height, std::int64_t x0,
                           std::int64_t x1, unsigned char* out, Kernel kernel) {
    if (x1 <= x0) return 0;
    const int lineLength = g.LineLength();
    const int zeroBytes = g.leftOffset / 8;
    const int bitOffset = g.leftOffset % 8;
    const int dataBytes = lineLength - zeroBytes;  // == ceil((bitOffset + printWidth) / 8)

    Tile tile;
    tile.groups16 = (dataBytes + 1) / 2;
    const int virtualRows = tile.groups16 * 16;
    for (int v = 0; v < virtualRows; ++v) {
        const int r = v - bitOffset;  // print row, 0 = top row of the print band
        if (r < 0 || r >= g.printWidth) {
            tile.rows[v] = nullptr;
        } else {
            const std::int64_t stored = static_cast<std::int64_t>(height) - 1 - (g.edgeRows + r);
            tile.rows[v] = pixels + stored * stride;
        }
    }
    std::memset(tile.scratch, 0, sizeof tile.scratch);
    const int zeroWords = (dataBytes + 7) / 8;

    unsigned char* const begin = out;
    const std::int64_t xbEnd = (x1 - 1) / 8 + 1;
    for (std::int64_t xb = x0 / 8; xb < xbEnd; xb += kTileBytes) {
        const int n = static_cast<int>(std::min<std::int64_t>(kTileBytes, xbEnd - xb));
#if ZIZIRE_RASTER_SSE2
        if (kernel == Kernel::Best)
            TransposeTileSse2(tile, xb, n);
        else
            TransposeTilePortable(tile, xb, n);
#else
        (void)kernel;
        TransposeTilePortable(tile, xb, n);
#endif
        const std::int64_t first = std::max(x0, xb * 8);
        const std::int64_t last = std::min(x1, (xb + n) * 8);
        for (std::int64_t x = first; x < last; ++x) {
            const unsigned char* data =
                tile.scratch + static_cast<std::size_t>(x - xb * 8) * kScratchStride;
            std::uint64_t any = 0;
            for (int w = 0; w < zeroWords; ++w) {
                std::uint64_t word;
                std::memcpy(&word, data + 8 * w, sizeof word);
                any |= word;
            }
            if (any == 0) {
                *out++ = 0x5A;  // 'Z': a column without a dot
                continue;
            }
            out[0] = 0x47;  // 'G'
            out[1] = static_cast<unsigned char>(lineLength & 0xFF);
            out[2] = static_cast<unsigned char>(lineLength >> 8);
            std::memset(out + 3, 0, static_cast<std::size_t>(zeroBytes));
            std::memcpy(out + 3 + zeroBytes, data, static_cast<std::size_t>(dataBytes));
            out += 3 + lineLength;
        }
    }
    return static_cast<std::size_t>(out - begin);
}

}  // namespace zizire_raster

// ---------------------------------------------------------------------------

CLxCmdPacket::CLxCmdPacket() = default;
CLxCmdPacket::~CLxCmdPacket() = default;

const RasterGeometry* CLxCmdPacket::FindGeometry(int tapeWidth) {
    for (const RasterGeometry& row : kGeometry)
        if (row.tapeWidth == tapeWidth) return &row;
    return nullptr;
}

ByteString CLxCmdPacket::BuildInitialize() {
    m_buffer.assign({0x1B, 0x40});
    return m_buffer;
}

ByteString CLxCmdPacket::BuildStatusRequest() {
    m_buffer.assign({0x1B, 0x69, 0x53});
    return m_buffer;
}

ByteString CLxCmdPacket::BuildPrintSettings() {
    unsigned char mode = 0;
    if (m_modeBit6 == 1) mode |= 0x40;
    if (m_modeBit7 == 1) mode |= 0x80;
    unsigned char ext = 0;
    if (m_extBit5 == 1) ext |= 0x20;
    if (m_extBit3 == 1) ext |= 0x08;
    if (m_extBit2 == 1) ext |= 0x04;
    unsigned char marginLow = 0;
    unsigned char marginHigh = 0;
    if (m_mediaType != kMediaTypeNoMargin) {
        // m_margin mod 256 and m_margin / 256, kept to a byte each.
        marginLow = static_cast<unsigned char>(m_margin % 256);
        marginHigh = static_cast<unsigned char>(m_margin / 256);
    }
    m_buffer.assign({
        0x1B, 0x69, 0x63, 0x04, m_mediaType, m_tapeWidth, m_statusByte17, 0x00,
        0x1B, 0x69, 0x4D, mode,
        0x1B, 0x69, 0x4B, ext,
        0x1B, 0x69, 0x64, marginLow, marginHigh,
        0x4D, 0x00,
        0x1B, 0x69, 0x61, 0x01,
    });
    return m_buffer;
}

ByteString CLxCmdPacket::BuildRasterLines(const unsigned char* image, int firstColumn,
                                          int endColumn, int& result) {
    result = RasterOk;
    m_buffer.clear();
    const RasterGeometry* g = FindGeometry(m_tapeWidth);
    if (g == nullptr) {
        result = RasterNoGeometry;
        return m_buffer;
    }
    if (image == nullptr || image[0] != 0x42 || image[1] != 0x4D) return m_buffer;

    const std::uint32_t dataOffset = ReadLe32(image + 10);
    const std::uint32_t headerSize = ReadLe32(image + 14);
    const std::int32_t width = ReadLeS32(image + 18);
    const std::int32_t height = ReadLeS32(image + 22);
    const unsigned bitsPerPixel = ReadLe16(image + 28);
    const std::uint32_t compression = ReadLe32(image + 30);
    if (bitsPerPixel != 1 || headerSize != 40 || height < 0 || compression != 0 ||
        width < height || height != g->ImageHeight()) {
        result = RasterImageMismatch;
        return m_buffer;
    }
    // All offsets in 64 bits: width may be near 2^31. The pixel array must fit
    // the address space after image (the buffer itself is trusted to be as
    // large as the header says).
    const std::int64_t stride = ((static_cast<std::int64_t>(width) + 7) / 8 + 3) / 4 * 4;
    const std::uint64_t pixelEnd =
        static_cast<std::uint64_t>(dataOffset) + static_cast<std::uint64_t>(stride) *
                                                     static_cast<std::uint64_t>(height);
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(image);
    if (pixelEnd > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) ||
        pixelEnd > static_cast<std::uint64_t>(std::numeric_limits<std::uintptr_t>::max() - base)) {
        result = RasterImageMismatch;
        return m_buffer;
    }

    // Columns from firstColumn + margin up to (endColumn or the width) -
    // margin, clipped to the image's columns 0 to width - 1.
    const std::int64_t end = endColumn == 0 ? width : endColumn;
    std::int64_t x0 = static_cast<std::int64_t>(firstColumn) + m_margin;
    std::int64_t x1 = end - m_margin;
    x0 = std::max<std::int64_t>(x0, 0);
    x1 = std::min<std::int64_t>(x1, width);
    if (x1 <= x0) return m_buffer;

    const std::uint64_t maxSize =
        static_cast<std::uint64_t>(x1 - x0) * static_cast<std::uint64_t>(3 + g->LineLength());
    m_buffer.resize(static_cast<std::size_t>(maxSize));
    const std::size_t used = zizire_raster::ConvertColumns(
        *g, image + dataOffset, stride, height, x0, x1, m_buffer.data());
    m_buffer.resize(used);
    return m_buffer;
}

ByteString CLxCmdPacket::BuildPrintCommand(int kind) {
    unsigned char byte = 0x1A;
    if (kind == 1) byte = 0x0C;
    else if (kind == 2) byte = 0x0B;
    m_buffer.assign({byte});
    return m_buffer;
}

ByteString CLxCmdPacket::BuildDeviceInfoRequest() {
    m_buffer.assign({0x55, 0x08, 0x31, 0x00, 0x09, 0x00});
    return m_buffer;
}

bool CLxCmdPacket::DecodeStatus(const ByteString& reply) {
    if (reply.size() < 32) return false;
    m_statusByte7 = reply[7];
    m_errorInfo1 = reply[8];
    m_errorInfo2 = reply[9];
    m_mediaWidth = reply[10];
    m_mediaType = reply[11];
    m_statusByte17 = reply[17];
    m_statusType = reply[18];
    m_phaseType = reply[19];
    m_phaseNumber = reply[21];
    m_rfidErrorNumber = reply[23];
    GetStatusIndex();
    return true;
}

int CLxCmdPacket::GetStatusIndex() {
    unsigned char index = 0;
    if (m_statusType == kStatusType) {
        index = m_statusByte7 == kStatusByte7NoError ? 0 : 99;
        bool found = false;
        for (const StatusRow& row : kErrorInfo1Index) {
            if (row.value == m_errorInfo1) {
                index = row.index;
                found = true;
                break;
            }
        }
        if (!found) {
            for (const StatusRow& row : kErrorInfo2Index) {
                if (row.value == m_errorInfo2) {
                    index = row.index;
                    break;
                }
            }
        }
    }
    m_statusIndex = index;
    return index;
}

int CLxCmdPacket::GetPrintPhase() const {
    for (const PhaseRow& row : kPrintPhase)
        if (row.type == m_phaseType && row.number == m_phaseNumber) return row.phase;
    return -1;
}
