// Printer command blocks and the 32-byte status reply.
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
// The AVX2 kernel is compiled with a function target attribute and chosen at
// run time when the CPU has AVX2 (GCC and Clang on x86-64).
#if ZIZIRE_RASTER_SSE2 && defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define ZIZIRE_RASTER_AVX2 1
#else
#define ZIZIRE_RASTER_AVX2 0
#endif

namespace {

// Raster geometry by tape width: tape width, left offset, print
// width, edge rows.
const RasterGeometry kGeometry[] = {
    {6, 160, 64, 10},   {9, 139, 106, 11}, {12, 117, 150, 10},
    {17, 96, 192, 24},  {18, 75, 234, 11}, {19, 80, 224, 24},
    {20, 72, 240, 24},  {24, 32, 320, 10}, {36, 0, 384, 64},
};

// Status index by the exact value of an error byte.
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
// rows from the top, then blank rows up to a multiple of 32. Virtual rows are
// taken in groups (8, 16 or 32 by kernel); for each group and each byte
// column the kernels transpose the block of bits (rows x 8 columns) so that
// each column's bits for the group come out as whole bytes, MSB first. Blank
// rows read as 0xFF (white), and the transposed bits are inverted (a 0 pixel
// prints a dot).
//
// Columns are processed in tiles of kTileBytes byte columns; the transposed
// data of a tile goes to a scratch area (kScratchStride bytes per column),
// from which the lines are emitted, each checked for a set dot. A kernel may
// skip a group whose pixels are all white: it then clears that group's bytes
// in `keep`, and the emission masks the (stale) scratch bytes with it.

#if defined(__GNUC__) && !defined(__clang__)
#define ZIZIRE_UNROLL16 _Pragma("GCC unroll 16")
#define ZIZIRE_UNROLL8 _Pragma("GCC unroll 8")
#elif defined(__clang__)
#define ZIZIRE_UNROLL16 _Pragma("unroll 16")
#define ZIZIRE_UNROLL8 _Pragma("unroll 8")
#else
#define ZIZIRE_UNROLL16
#define ZIZIRE_UNROLL8
#endif

namespace zizire_raster {
namespace {

constexpr int kTileBytes = 16;                  // byte columns per tile
constexpr int kTileColumns = kTileBytes * 8;    // columns per tile
static_assert(kPieceAlignment == kTileColumns, "pieces of raster lines hold whole tiles");
constexpr int kScratchStride = 64;              // bytes per column (>= 48)
constexpr int kMaxVirtualRows = kScratchStride * 8;
constexpr int kCopyBytes = 48;     // the longest dot data of a line (36 mm)
[[maybe_unused]] constexpr int kMaxZeroBytes = 20;  // the most leading zero bytes (6 mm)
constexpr int kPrefetchAhead = 64;  // bytes: the row's next cache line

struct Tile {
    // Row pointers of the virtual rows, null for blank rows.
    const unsigned char* rows[kMaxVirtualRows];
    int virtualRows;  // a multiple of 32
    int firstRow;     // the image rows are virtual rows [firstRow, endRow)
    int endRow;
    std::int64_t xbEnd;  // one past the last byte column converted
    // Whether virtual rows [v, v + count) are all image rows.
    bool AllImageRows(int v, int count) const { return v >= firstRow && v + count <= endRow; }
    alignas(32) unsigned char keep[kScratchStride];
    alignas(32) unsigned char scratch[kTileColumns * kScratchStride];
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
    const int groups8 = tile.virtualRows / 8;
    std::memset(tile.keep, 0xFF, sizeof tile.keep);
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
// Everything is written out for fixed indices so that the vectors can stay
// in registers.

// Lane i of the load takes virtual row kLaneRow[i] of a 16-row group.
constexpr int kLaneRow[16] = {7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8};

// One round of the interleave on r[0..15] of vector type V with the
// unpack intrinsics LO and HI (a macro, so that it expands inside the
// target-attributed AVX2 function too).
#define ZIZIRE_INTERLEAVE_ROUND(V, r, LO, HI)                                  \
    do {                                                                       \
        const V t0 = LO(r[0], r[8]), t1 = HI(r[0], r[8]);                      \
        const V t2 = LO(r[1], r[9]), t3 = HI(r[1], r[9]);                      \
        const V t4 = LO(r[2], r[10]), t5 = HI(r[2], r[10]);                    \
        const V t6 = LO(r[3], r[11]), t7 = HI(r[3], r[11]);                    \
        const V t8 = LO(r[4], r[12]), t9 = HI(r[4], r[12]);                    \
        const V t10 = LO(r[5], r[13]), t11 = HI(r[5], r[13]);                  \
        const V t12 = LO(r[6], r[14]), t13 = HI(r[6], r[14]);                  \
        const V t14 = LO(r[7], r[15]), t15 = HI(r[7], r[15]);                  \
        r[0] = t0; r[1] = t1; r[2] = t2; r[3] = t3;                            \
        r[4] = t4; r[5] = t5; r[6] = t6; r[7] = t7;                            \
        r[8] = t8; r[9] = t9; r[10] = t10; r[11] = t11;                        \
        r[12] = t12; r[13] = t13; r[14] = t14; r[15] = t15;                    \
    } while (0)

// The 8 columns of one byte column: column s gets the 16-bit mask of bit
// 7 - s of all lanes, inverted (a 0 pixel is a dot).
inline void StoreColumns(__m128i c, unsigned char* dst) {
    c = _mm_xor_si128(c, _mm_set1_epi8(static_cast<char>(0xFF)));
    ZIZIRE_UNROLL8
    for (int s = 0; s < 8; ++s) {
        const std::uint16_t m = static_cast<std::uint16_t>(_mm_movemask_epi8(c));
        std::memcpy(dst + s * kScratchStride, &m, sizeof m);  // first row's byte first
        c = _mm_add_epi8(c, c);
    }
}

void TransposeTileSse2(Tile& tile, std::int64_t xb, int n) {
    const __m128i ones = _mm_set1_epi8(static_cast<char>(0xFF));
    for (int g = 0; g < tile.virtualRows / 16; ++g) {
        const unsigned char* const* rows = tile.rows + g * 16;
        __m128i r[16];
        if (n == kTileBytes && tile.AllImageRows(g * 16, 16)) {
            ZIZIRE_UNROLL16
            for (int i = 0; i < 16; ++i) {
                const unsigned char* row = rows[kLaneRow[i]] + xb;
                r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
                // The next cache line of the row serves a later tile.
                if (xb + kPrefetchAhead + kTileBytes <= tile.xbEnd)
                    _mm_prefetch(reinterpret_cast<const char*>(row + kPrefetchAhead), _MM_HINT_T0);
            }
        } else {
            for (int i = 0; i < 16; ++i) {
                unsigned char b[16];
                LoadRowBytes(rows[kLaneRow[i]], xb, n, b);
                r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
            }
        }
        __m128i all = r[0];
        ZIZIRE_UNROLL16
        for (int i = 1; i < 16; ++i) all = _mm_and_si128(all, r[i]);
        const bool white = _mm_movemask_epi8(_mm_cmpeq_epi8(all, ones)) == 0xFFFF;
        std::memset(tile.keep + 2 * g, white ? 0x00 : 0xFF, 2);
        if (white) continue;
        for (int round = 0; round < 4; ++round)
            ZIZIRE_INTERLEAVE_ROUND(__m128i, r, _mm_unpacklo_epi8, _mm_unpackhi_epi8);
        unsigned char* dst = tile.scratch + 2 * g;
        for (int j = 0; j < n; ++j) StoreColumns(r[j], dst + (8 * j) * kScratchStride);
    }
}

// Whether the 48 bytes from bytes on, masked by keep0 to keep2, are all zero:
// a line without a dot.
inline bool NoDot(const unsigned char* bytes, __m128i keep0, __m128i keep1, __m128i keep2) {
    const __m128i any = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(keep0, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes))),
                     _mm_and_si128(keep1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16)))),
        _mm_and_si128(keep2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 32))));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
}
#endif

#if ZIZIRE_RASTER_AVX2
// AVX2 kernel: the SSE2 kernel on two 16-row groups at once, the first in the
// low 128-bit lane of every vector and the second in the high one (the
// interleave works within lanes); a movemask gives 32 rows of one column,
// stored as 4 bytes.
__attribute__((target("avx2"))) inline void StoreColumnsAvx2(__m256i c, unsigned char* dst,
                                                              std::ptrdiff_t stride) {
    c = _mm256_xor_si256(c, _mm256_set1_epi8(static_cast<char>(0xFF)));
    if (_mm256_testz_si256(c, c)) {  // 8 white columns: no movemask needed
        const std::uint32_t zero = 0;
        for (int s = 0; s < 8; ++s) std::memcpy(dst + s * stride, &zero, sizeof zero);
        return;
    }
    ZIZIRE_UNROLL8
    for (int s = 0; s < 8; ++s) {
        const std::uint32_t m = static_cast<std::uint32_t>(_mm256_movemask_epi8(c));
        std::memcpy(dst + s * stride, &m, sizeof m);
        c = _mm256_add_epi8(c, c);
    }
}

// Transposes every 32-row group of byte columns [xb, xb + n) and hands it to
// the sink: sink.White(g) for a group without a dot, else sink.Columns(g, r,
// n), with r[j] holding byte column j of the group's 32 rows.
template <typename Sink>
__attribute__((target("avx2"))) inline void TransposeGroupsAvx2(const Tile& tile, std::int64_t xb, int n,
                                                                Sink& sink) {
    const __m256i ones = _mm256_set1_epi8(static_cast<char>(0xFF));
    for (int g = 0; g < tile.virtualRows / 32; ++g) {
        const unsigned char* const* rows = tile.rows + g * 32;
        __m256i r[16];
        if (n == kTileBytes && tile.AllImageRows(g * 32, 32)) {
            // One prefetch per row and cache line: every fourth tile.
            const bool prefetch = (xb & (kPrefetchAhead - 1)) < kTileBytes &&
                                  xb + kPrefetchAhead + kTileBytes <= tile.xbEnd;
            ZIZIRE_UNROLL16
            for (int i = 0; i < 16; ++i) {
                const unsigned char* rowLo = rows[kLaneRow[i]] + xb;
                const unsigned char* rowHi = rows[16 + kLaneRow[i]] + xb;
                const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rowLo));
                const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rowHi));
                r[i] = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
                if (prefetch) {
                    _mm_prefetch(reinterpret_cast<const char*>(rowLo + kPrefetchAhead), _MM_HINT_T0);
                    _mm_prefetch(reinterpret_cast<const char*>(rowHi + kPrefetchAhead), _MM_HINT_T0);
                }
            }
        } else {
            for (int i = 0; i < 16; ++i) {
                unsigned char b[16], c[16];
                LoadRowBytes(rows[kLaneRow[i]], xb, n, b);
                LoadRowBytes(rows[16 + kLaneRow[i]], xb, n, c);
                r[i] = _mm256_inserti128_si256(
                    _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b))),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(c)), 1);
            }
        }
        __m256i all = r[0];
        ZIZIRE_UNROLL16
        for (int i = 1; i < 16; ++i) all = _mm256_and_si256(all, r[i]);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(all, ones)) == -1) {
            sink.White(g);
            continue;
        }
        for (int round = 0; round < 4; ++round)
            ZIZIRE_INTERLEAVE_ROUND(__m256i, r, _mm256_unpacklo_epi8, _mm256_unpackhi_epi8);
        sink.Columns(g, r, n);
    }
}

// Into the tile's scratch area, for EmitLines.
struct ScratchSinkAvx2 {
    Tile& tile;
    void White(int g) { std::memset(tile.keep + 4 * g, 0x00, 4); }
    __attribute__((target("avx2"))) void Columns(int g, const __m256i (&r)[16], int n) {
        std::memset(tile.keep + 4 * g, 0xFF, 4);
        unsigned char* dst = tile.scratch + 4 * g;
        for (int j = 0; j < n; ++j) StoreColumnsAvx2(r[j], dst + (8 * j) * kScratchStride, kScratchStride);
    }
};

__attribute__((target("avx2"))) void TransposeTileAvx2(Tile& tile, std::int64_t xb, int n) {
    ScratchSinkAvx2 sink{tile};
    TransposeGroupsAvx2(tile, xb, n, sink);
}

// Straight into the dot data of the tile's 128 lines, which follow each other
// lineBytes apart. A group's 4-byte stores may run up to 3 bytes past a
// line's data, into the next line's header, which is written afterwards.
struct LineSinkAvx2 {
    unsigned char* data;  // the first line's dot data
    std::ptrdiff_t lineBytes;
    void White(int g) {
        const std::uint32_t zero = 0;
        for (int c = 0; c < kTileColumns; ++c) std::memcpy(data + c * lineBytes + 4 * g, &zero, sizeof zero);
    }
    __attribute__((target("avx2"))) void Columns(int g, const __m256i (&r)[16], int) {
        unsigned char* dst = data + 4 * g;
        for (int j = 0; j < kTileBytes; ++j) StoreColumnsAvx2(r[j], dst + (8 * j) * lineBytes, lineBytes);
    }
};

// A whole tile (16 byte columns, every column in the range) without the
// scratch area: the 128 lines are written in place as 'G' lines, and only
// when some of them have no dot are the others moved up behind their 'Z'.
// The lines, checks and moves read and write at most 48 bytes past a line's
// start + 3, inside the slack that the caller provides.
__attribute__((target("avx2"))) unsigned char* ConvertTileInPlaceAvx2(const Tile& tile, std::int64_t xb,
                                                                     int lineLength, int zeroBytes,
                                                                     unsigned char* out) {
    static_assert(kCopyBytes == 48 && kMaxZeroBytes <= 32, "the zero and check widths below");
    const std::ptrdiff_t lineBytes = 3 + lineLength;
    const __m256i zero = _mm256_setzero_si256();
    // The leading zero bytes (and the start of the dot data, which the
    // transposes overwrite).
    for (int c = 0; c < kTileColumns; ++c)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + c * lineBytes + 3), zero);
    LineSinkAvx2 sink{out + 3 + zeroBytes, lineBytes};
    TransposeGroupsAvx2(tile, xb, kTileBytes, sink);

    // Bytes 3 to 3 + lineLength of a line: its zeros and dots.
    alignas(16) unsigned char inLine[kCopyBytes];
    for (int i = 0; i < kCopyBytes; ++i) inLine[i] = i < lineLength ? 0xFF : 0x00;
    const __m128i keep0 = _mm_load_si128(reinterpret_cast<const __m128i*>(inLine));
    const __m128i keep1 = _mm_load_si128(reinterpret_cast<const __m128i*>(inLine + 16));
    const __m128i keep2 = _mm_load_si128(reinterpret_cast<const __m128i*>(inLine + 32));
    bool blank[kTileColumns];
    bool anyBlank = false;
    for (int c = 0; c < kTileColumns; ++c) {
        blank[c] = NoDot(out + c * lineBytes + 3, keep0, keep1, keep2);
        anyBlank = anyBlank || blank[c];
    }
    // The headers last: the check above read past each line into the next
    // one's header, which is harmless, and the stores of the transposes may
    // have overwritten them.
    for (int c = 0; c < kTileColumns; ++c) {
        unsigned char* line = out + c * lineBytes;
        line[0] = 0x47;  // 'G'
        line[1] = static_cast<unsigned char>(lineLength & 0xFF);
        line[2] = static_cast<unsigned char>(lineLength >> 8);
    }
    if (!anyBlank) return out + kTileColumns * lineBytes;
    unsigned char* to = out;
    for (int c = 0; c < kTileColumns; ++c) {
        const unsigned char* line = out + c * lineBytes;
        if (blank[c]) {
            *to++ = 0x5A;  // 'Z'
        } else {
            if (to != line) std::memmove(to, line, static_cast<std::size_t>(lineBytes));
            to += lineBytes;
        }
    }
    return to;
}

// Reads the CPU model that libgcc fills in at start-up: no lock, no state of
// our own.
bool HaveAvx2() { return __builtin_cpu_supports("avx2") != 0; }
#endif

using TileKernel = void (*)(Tile&, std::int64_t, int);

TileKernel SelectKernel(Kernel kernel) {
    switch (kernel) {
    case Kernel::Portable:
        return TransposeTilePortable;
    case Kernel::Sse2:
#if ZIZIRE_RASTER_SSE2
        return TransposeTileSse2;
#else
        return TransposeTilePortable;
#endif
    case Kernel::Best:
    case Kernel::Avx2:
#if ZIZIRE_RASTER_AVX2
        if (HaveAvx2()) return TransposeTileAvx2;
#endif
#if ZIZIRE_RASTER_SSE2
        return TransposeTileSse2;
#else
        return TransposeTilePortable;
#endif
    }
    return TransposeTilePortable;
}

// Emits the lines of tile columns [from, to). Scratch bytes past a line's
// data are 0 (or masked by keep), so fixed-size checks and copies of
// kCopyBytes serve every tape width. Every column writes a whole 'G' line
// (the copies may run up to 40 bytes, < kSlack, past it, into room that the
// caller provides and that the next line overwrites); a column without a dot
// then turns its first byte into 'Z' and advances by one byte only.
//
// The check for a dot runs first, for all columns of the tile, so that the
// position of each line depends only on the flags and not on its data: the
// copies of consecutive columns then overlap in the pipeline.
#if ZIZIRE_RASTER_SSE2
unsigned char* EmitLines(const Tile& tile, int from, int to, int lineLength, int zeroBytes,
                         unsigned char* out) {
    static_assert(kCopyBytes == 48, "three vectors");
    const __m128i keep0 = _mm_load_si128(reinterpret_cast<const __m128i*>(tile.keep));
    const __m128i keep1 = _mm_load_si128(reinterpret_cast<const __m128i*>(tile.keep + 16));
    const __m128i keep2 = _mm_load_si128(reinterpret_cast<const __m128i*>(tile.keep + 32));
    const __m128i zero = _mm_setzero_si128();
    const auto column = [&tile](int c) { return tile.scratch + static_cast<std::size_t>(c) * kScratchStride; };
    bool blank[kTileColumns];
    for (int c = from; c < to; ++c) blank[c] = NoDot(column(c), keep0, keep1, keep2);
    const std::ptrdiff_t advance = 3 + lineLength;
    for (int c = from; c < to; ++c) {
        const unsigned char* data = column(c);
        out[1] = static_cast<unsigned char>(lineLength & 0xFF);
        out[2] = static_cast<unsigned char>(lineLength >> 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 7), zero);  // with the above: bytes 3..22
        unsigned char* dst = out + 3 + zeroBytes;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                         _mm_and_si128(keep0, _mm_load_si128(reinterpret_cast<const __m128i*>(data))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16),
                         _mm_and_si128(keep1, _mm_load_si128(reinterpret_cast<const __m128i*>(data + 16))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32),
                         _mm_and_si128(keep2, _mm_load_si128(reinterpret_cast<const __m128i*>(data + 32))));
        out[0] = blank[c] ? 0x5A : 0x47;  // 'Z' for a column without a dot, else 'G'
        out += blank[c] ? 1 : advance;
    }
    return out;
}
#else
unsigned char* EmitLines(const Tile& tile, int from, int to, int lineLength, int zeroBytes,
                         unsigned char* out) {
    std::uint64_t keep[kCopyBytes / 8];
    std::memcpy(keep, tile.keep, sizeof keep);
    bool blank[kTileColumns];
    for (int c = from; c < to; ++c) {
        std::uint64_t w[kCopyBytes / 8];
        std::memcpy(w, tile.scratch + static_cast<std::size_t>(c) * kScratchStride, sizeof w);
        std::uint64_t any = 0;
        for (int i = 0; i < kCopyBytes / 8; ++i) any |= w[i] & keep[i];
        blank[c] = any == 0;
    }
    const std::ptrdiff_t advance = 3 + lineLength;
    for (int c = from; c < to; ++c) {
        std::uint64_t w[kCopyBytes / 8];
        std::memcpy(w, tile.scratch + static_cast<std::size_t>(c) * kScratchStride, sizeof w);
        for (int i = 0; i < kCopyBytes / 8; ++i) w[i] &= keep[i];
        out[1] = static_cast<unsigned char>(lineLength & 0xFF);
        out[2] = static_cast<unsigned char>(lineLength >> 8);
        std::memset(out + 3, 0, kMaxZeroBytes);
        std::memcpy(out + 3 + zeroBytes, w, sizeof w);
        out[0] = blank[c] ? 0x5A : 0x47;
        out += blank[c] ? 1 : advance;
    }
    return out;
}
#endif

}  // namespace

bool KernelAvailable(Kernel kernel) {
    switch (kernel) {
    case Kernel::Best:
    case Kernel::Portable:
        return true;
    case Kernel::Sse2:
        return ZIZIRE_RASTER_SSE2 != 0;
    case Kernel::Avx2:
#if ZIZIRE_RASTER_AVX2
        return HaveAvx2();
#else
        return false;
#endif
    }
    return false;
}

std::size_t ConvertColumns(const RasterGeometry& g, const unsigned char* pixels,
                           std::int64_t stride, int height, std::int64_t x0,
                           std::int64_t x1, unsigned char* out, Kernel kernel) {
    if (x1 <= x0) return 0;
    const int lineLength = g.LineLength();
    const int zeroBytes = g.leftOffset / 8;
    const int bitOffset = g.leftOffset % 8;
    const int dataBytes = lineLength - zeroBytes;  // == ceil((bitOffset + printWidth) / 8)

    Tile tile;
    tile.virtualRows = (dataBytes * 8 + 31) / 32 * 32;
    tile.firstRow = bitOffset;
    tile.endRow = bitOffset + g.printWidth;
    for (int v = 0; v < tile.virtualRows; ++v) {
        const int r = v - bitOffset;  // print row, 0 = top row of the print band
        if (r < 0 || r >= g.printWidth) {
            tile.rows[v] = nullptr;
        } else {
            const std::int64_t stored = static_cast<std::int64_t>(height) - 1 - (g.edgeRows + r);
            tile.rows[v] = pixels + stored * stride;
        }
    }
    std::memset(tile.keep, 0, sizeof tile.keep);
    std::memset(tile.scratch, 0, sizeof tile.scratch);
    const TileKernel transpose = SelectKernel(kernel);

    unsigned char* const begin = out;
    const std::int64_t xbEnd = (x1 - 1) / 8 + 1;
    tile.xbEnd = xbEnd;
#if ZIZIRE_RASTER_AVX2
    // Whole tiles go in place while the lines come with dots; after a tile
    // with a blank column (blank columns come in runs, where the scratch
    // area skips white groups and moves nothing) through the scratch area.
    const bool inPlace = transpose == TransposeTileAvx2;
    bool blankBefore = false;
#endif
    for (std::int64_t xb = x0 / 8; xb < xbEnd; xb += kTileBytes) {
        const int n = static_cast<int>(std::min<std::int64_t>(kTileBytes, xbEnd - xb));
        const std::int64_t first = std::max(x0, xb * 8);
        const std::int64_t last = std::min(x1, (xb + n) * 8);
#if ZIZIRE_RASTER_AVX2
        unsigned char* const lines = out;
        if (inPlace && !blankBefore && first == xb * 8 && last - first == kTileColumns) {
            out = ConvertTileInPlaceAvx2(tile, xb, lineLength, zeroBytes, out);
        } else
#endif
        {
            transpose(tile, xb, n);
            out = EmitLines(tile, static_cast<int>(first - xb * 8), static_cast<int>(last - xb * 8),
                            lineLength, zeroBytes, out);
        }
#if ZIZIRE_RASTER_AVX2
        blankBefore = out - lines != (last - first) * (3 + lineLength);
#endif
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

bool CLxCmdPacket::StartRasterLines(const unsigned char* image, int firstColumn, int endColumn,
                                    int& result) {
    // m_buffer keeps its bytes when the start succeeds: the first piece then
    // regrows it by the difference only, without zero-filling a whole block.
    if (StartRasterCursor(image, firstColumn, endColumn, result)) return true;
    m_buffer.clear();
    return false;
}

bool CLxCmdPacket::StartRasterCursor(const unsigned char* image, int firstColumn, int endColumn,
                                     int& result) {
    result = RasterOk;
    m_raster = RasterCursor{};
    const RasterGeometry* g = FindGeometry(m_tapeWidth);
    if (g == nullptr) {
        result = RasterNoGeometry;
        return false;
    }
    if (image == nullptr || image[0] != 0x42 || image[1] != 0x4D) return false;

    const std::uint32_t dataOffset = ReadLe32(image + 10);
    const std::uint32_t headerSize = ReadLe32(image + 14);
    const std::int32_t width = ReadLeS32(image + 18);
    const std::int32_t height = ReadLeS32(image + 22);
    const unsigned bitsPerPixel = ReadLe16(image + 28);
    const std::uint32_t compression = ReadLe32(image + 30);
    if (bitsPerPixel != 1 || headerSize != 40 || height < 0 || compression != 0 ||
        width < height || height != g->ImageHeight()) {
        result = RasterImageMismatch;
        return false;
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
        return false;
    }

    // Columns from firstColumn + margin up to (endColumn or the width) -
    // margin, clipped to the image's columns 0 to width - 1.
    const std::int64_t end = endColumn == 0 ? width : endColumn;
    std::int64_t x0 = static_cast<std::int64_t>(firstColumn) + m_margin;
    std::int64_t x1 = end - m_margin;
    x0 = std::max<std::int64_t>(x0, 0);
    x1 = std::min<std::int64_t>(x1, width);
    if (x1 <= x0) return false;

    m_raster.geometry = g;
    m_raster.pixels = image + dataOffset;
    m_raster.stride = stride;
    m_raster.height = height;
    m_raster.next = x0;
    m_raster.end = x1;
    return true;
}

const ByteString& CLxCmdPacket::NextRasterLines(std::size_t maxBytes) {
    const RasterGeometry* g = m_raster.geometry;
    if (g == nullptr || m_raster.next >= m_raster.end) {
        m_buffer.clear();
        return m_buffer;
    }
    // Whole tiles of columns where the piece has room for them, ending where
    // a byte of the image ends, so that the next piece is whole tiles from its
    // first column on; else as many lines as fit, and at least one.
    const std::int64_t x0 = m_raster.next;
    const std::uint64_t lineBytes = static_cast<std::uint64_t>(3 + g->LineLength());
    std::uint64_t columns = std::max<std::uint64_t>(1, maxBytes / lineBytes);
    if (columns >= zizire_raster::kPieceAlignment) {
        columns -= columns % zizire_raster::kPieceAlignment;
        columns -= static_cast<std::uint64_t>(x0 % 8);
    }
    columns = std::min<std::uint64_t>(columns, static_cast<std::uint64_t>(m_raster.end - m_raster.next));
    const std::int64_t x1 = x0 + static_cast<std::int64_t>(columns);
    // The previous piece left m_buffer nearly as long: growing it zero-fills
    // only the difference.
    m_buffer.resize(static_cast<std::size_t>(columns * lineBytes) + zizire_raster::kSlack);
    const std::size_t used = zizire_raster::ConvertColumns(*g, m_raster.pixels, m_raster.stride, m_raster.height,
                                                           x0, x1, m_buffer.data());
    m_buffer.resize(used);
    m_raster.next = x1;
    return m_buffer;
}

const ByteString& CLxCmdPacket::BuildRasterLines(const unsigned char* image, int firstColumn,
                                                 int endColumn, int& result) {
    if (!StartRasterLines(image, firstColumn, endColumn, result)) return m_buffer;
    return NextRasterLines(std::numeric_limits<std::size_t>::max());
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
