// The raster conversion's plain C++ path: the 8x8 bit-block transpose, for
// CPUs without SSE2, and the emission of the lines where SSE2 is missing.
#include "packets/raster_kernels.h"

namespace zizire_raster {
namespace kernels {
namespace {

// Portable kernel: 8x8 bit blocks in a 64-bit word. Row k of the block is
// byte k from the top (bits 63..56 for row 0), column c is bit 7 - c of each
// byte; the transpose swaps (k, c) with (c, k).
std::uint64_t Transpose8x8(std::uint64_t x) {
    std::uint64_t t;
    t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAULL;
    x = x ^ t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCULL;
    x = x ^ t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ULL;
    x = x ^ t ^ (t << 28);
    return x;
}

}  // namespace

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

#if !ZIZIRE_RASTER_SSE2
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

}  // namespace kernels
}  // namespace zizire_raster
