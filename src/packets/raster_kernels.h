// The raster conversion's kernels, shared by its files: the tile they work
// on, the transposes of each instruction set and the emission of the lines.
// Internal to the conversion (raster*.cpp).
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
#ifndef ZIZIRE_RASTER_KERNELS_H
#define ZIZIRE_RASTER_KERNELS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "packets/raster_tables.h"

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
namespace kernels {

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
inline void LoadRowBytes(const unsigned char* row, std::int64_t xb, int n, unsigned char (&dst)[16]) {
    std::memset(dst, 0xFF, sizeof dst);
    if (row != nullptr) std::memcpy(dst, row + xb, static_cast<std::size_t>(n));
}

// Transposes byte columns [xb, xb + n) of every group of the tile into its
// scratch area (and keep), n <= kTileBytes.
using TileKernel = void (*)(Tile&, std::int64_t, int);
void TransposeTilePortable(Tile& tile, std::int64_t xb, int n);
#if ZIZIRE_RASTER_SSE2
void TransposeTileSse2(Tile& tile, std::int64_t xb, int n);
#endif
#if ZIZIRE_RASTER_AVX2
void TransposeTileAvx2(Tile& tile, std::int64_t xb, int n);
// A whole tile, every column in the range, written straight into its lines;
// returns the end of what it wrote.
unsigned char* ConvertTileInPlaceAvx2(const Tile& tile, std::int64_t xb, int lineLength, int zeroBytes,
                                      unsigned char* out);
// Whether the CPU has AVX2.
bool HaveAvx2();
#endif

// Emits the lines of tile columns [from, to) from the scratch area and
// returns the end of what it wrote (with SSE2 where there is SSE2, else in
// plain C++). Scratch bytes past a line's data are 0 (or masked by keep), so
// fixed-size checks and copies of kCopyBytes serve every tape width. Every
// column writes a whole 'G' line (the copies may run up to 40 bytes, <
// kSlack, past it, into room that the caller provides and that the next line
// overwrites); a column without a dot then turns its first byte into 'Z' and
// advances by one byte only.
//
// The check for a dot runs first, for all columns of the tile, so that the
// position of each line depends only on the flags and not on its data: the
// copies of consecutive columns then overlap in the pipeline.
unsigned char* EmitLines(const Tile& tile, int from, int to, int lineLength, int zeroBytes,
                         unsigned char* out);

#if ZIZIRE_RASTER_SSE2
// One round of the interleave on rows[0..15] of vector type V with the
// unpack intrinsics LO and HI (a macro, so that it expands inside the
// target-attributed AVX2 function too).
#define ZIZIRE_INTERLEAVE_ROUND(V, rows, LO, HI)                      \
    do {                                                              \
        auto* const reg = (rows);                                     \
        const V t0 = LO(reg[0], reg[8]), t1 = HI(reg[0], reg[8]);     \
        const V t2 = LO(reg[1], reg[9]), t3 = HI(reg[1], reg[9]);     \
        const V t4 = LO(reg[2], reg[10]), t5 = HI(reg[2], reg[10]);   \
        const V t6 = LO(reg[3], reg[11]), t7 = HI(reg[3], reg[11]);   \
        const V t8 = LO(reg[4], reg[12]), t9 = HI(reg[4], reg[12]);   \
        const V t10 = LO(reg[5], reg[13]), t11 = HI(reg[5], reg[13]); \
        const V t12 = LO(reg[6], reg[14]), t13 = HI(reg[6], reg[14]); \
        const V t14 = LO(reg[7], reg[15]), t15 = HI(reg[7], reg[15]); \
        reg[0] = t0;                                                  \
        reg[1] = t1;                                                  \
        reg[2] = t2;                                                  \
        reg[3] = t3;                                                  \
        reg[4] = t4;                                                  \
        reg[5] = t5;                                                  \
        reg[6] = t6;                                                  \
        reg[7] = t7;                                                  \
        reg[8] = t8;                                                  \
        reg[9] = t9;                                                  \
        reg[10] = t10;                                                \
        reg[11] = t11;                                                \
        reg[12] = t12;                                                \
        reg[13] = t13;                                                \
        reg[14] = t14;                                                \
        reg[15] = t15;                                                \
    } while (0)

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

}  // namespace kernels
}  // namespace zizire_raster

#endif
