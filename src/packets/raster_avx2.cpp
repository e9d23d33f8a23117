// The raster conversion's AVX2 path, compiled with function target
// attributes and chosen at run time: the 32-row transpose into the scratch
// area, and whole tiles written straight into their lines.
#include "packets/raster_kernels.h"

#if ZIZIRE_RASTER_AVX2

namespace zizire_raster {
namespace kernels {
namespace {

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
            const bool prefetch =
                (xb & (kPrefetchAhead - 1)) < kTileBytes && xb + kPrefetchAhead + kTileBytes <= tile.xbEnd;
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

}  // namespace

__attribute__((target("avx2"))) void TransposeTileAvx2(Tile& tile, std::int64_t xb, int n) {
    ScratchSinkAvx2 sink{tile};
    TransposeGroupsAvx2(tile, xb, n, sink);
}

namespace {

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

}  // namespace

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

}  // namespace kernels
}  // namespace zizire_raster

#endif
