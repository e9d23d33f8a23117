// The raster conversion's SSE2 path: the 16-row transpose and the emission
// of the lines from the scratch area.
#include "packets/raster_kernels.h"

#if ZIZIRE_RASTER_SSE2

namespace zizire_raster {
namespace kernels {
namespace {

// SSE2 kernel: 16 virtual rows x 16 byte columns at a time. The 16x16 byte
// matrix is transposed by four rounds of the same interleave (each rotates
// the 8-bit (row, lane) index by one), giving one vector per byte column with
// one lane per row; movemask then collects one bit (one column) of all 16
// rows, and adding the vector to itself brings the next column's bit to the
// top. Lanes hold the rows in the order 7..0, 15..8 so that the 16-bit mask
// is, little-endian, the two output bytes with the first row in the MSB.
// Everything is written out for fixed indices so that the vectors can stay
// in registers.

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

}  // namespace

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

unsigned char* EmitLines(const Tile& tile, int from, int to, int lineLength, int zeroBytes,
                         unsigned char* out) {
    static_assert(kCopyBytes == 48, "three vectors");
    const __m128i keep0 = _mm_load_si128(reinterpret_cast<const __m128i*>(tile.keep));
    const __m128i keep1 = _mm_load_si128(reinterpret_cast<const __m128i*>(tile.keep + 16));
    const __m128i keep2 = _mm_load_si128(reinterpret_cast<const __m128i*>(tile.keep + 32));
    const __m128i zero = _mm_setzero_si128();
    const auto column = [&tile](int c) {
        return tile.scratch + static_cast<std::size_t>(c) * kScratchStride;
    };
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

}  // namespace kernels
}  // namespace zizire_raster

#endif
