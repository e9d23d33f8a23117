// The raster conversion: the choice of kernel and the walk over the tiles of
// the columns asked for.
#include "packets/raster.h"

#include <algorithm>
#include <cstring>

#include "packets/raster_kernels.h"

namespace zizire_raster {

using namespace kernels;

namespace {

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

std::size_t ConvertColumns(const RasterGeometry& g, const unsigned char* pixels, std::int64_t stride,
                           int height, std::int64_t x0, std::int64_t x1, unsigned char* out, Kernel kernel) {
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
