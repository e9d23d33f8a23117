// The sizes of the raster conversion's tiles and scratch area, and the order
// in which the vector kernels load the rows of a group. Internal to the
// conversion (raster*.cpp).
#ifndef ZIZIRE_RASTER_TABLES_H
#define ZIZIRE_RASTER_TABLES_H

#include "packets/raster.h"

namespace zizire_raster {
namespace kernels {

inline constexpr int kTileBytes = 16;                // byte columns per tile
inline constexpr int kTileColumns = kTileBytes * 8;  // columns per tile
static_assert(kPieceAlignment == kTileColumns, "pieces of raster lines hold whole tiles");
inline constexpr int kScratchStride = 64;  // bytes per column (>= 48)
inline constexpr int kMaxVirtualRows = kScratchStride * 8;
inline constexpr int kCopyBytes = 48;      // the longest dot data of a line (36 mm)
inline constexpr int kMaxZeroBytes = 20;   // the most leading zero bytes (6 mm)
inline constexpr int kPrefetchAhead = 64;  // bytes: the row's next cache line

// Lane i of a vector kernel's load takes virtual row kLaneRow[i] of a 16-row
// group: rows 7..0, 15..8, so that a 16-bit movemask is, little-endian, the
// two output bytes with the group's first row in the MSB.
inline constexpr int kLaneRow[16] = {7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8};

}  // namespace kernels
}  // namespace zizire_raster

#endif
