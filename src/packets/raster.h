// The raster conversion: every image column becomes one raster line of the
// printer's print band. Pure: it reads the pixels it is given and writes the
// lines into the room it is given.
#ifndef ZIZIRE_RASTER_H
#define ZIZIRE_RASTER_H

#include <cstddef>
#include <cstdint>

// Raster geometry of one tape width, in dots.
struct RasterGeometry {
    int tapeWidth;   // millimetres
    int leftOffset;  // blank dots before the image in every raster line
    int printWidth;  // image dots per raster line
    int edgeRows;    // image rows dropped at the top and at the bottom
    int ImageHeight() const { return printWidth + 2 * edgeRows; }
    int LineLength() const { return (printWidth + leftOffset - 1) / 8 + 1; }
};

// The column conversion behind CLxCmdPacket::BuildRasterLines, which the
// tests, the fuzzer and the benchmark also call directly. Not part of the
// library's interface.
namespace zizire_raster {

enum class Kernel {
    Best,     // Avx2 if the CPU has it, else Sse2, else Portable
    Avx2,     // 32 rows x 16 byte columns per step (falls back like Best)
    Sse2,     // 16 rows x 16 byte columns per step (Portable without SSE2)
    Portable  // plain C++: 8x8 bit-block transposes in 64-bit words
};

// Whether the kernel runs as itself on this machine (not as a fallback).
bool KernelAvailable(Kernel kernel);

// Converts the image columns [x0, x1) into raster lines (one 'G' line or a
// single 'Z' per column) written to out, and returns the number of bytes
// written. pixels points at the first stored (bottom) row; stride is the
// distance between stored rows; height is g.ImageHeight(). The caller has
// checked 0 <= x0 < x1 <= image width; only bytes x0 / 8 to (x1 - 1) / 8 of
// the rows edgeRows to height - edgeRows - 1 are read. out must hold
// (x1 - x0) * (3 + g.LineLength()) + kSlack bytes: the bytes past the
// returned length are scratch.
constexpr std::size_t kSlack = 64;
// Pieces of NextRasterLines hold whole tiles of the conversion (128 columns)
// where they have room for them, less the columns that put the next piece's
// first column at the start of an image byte.
constexpr std::uint64_t kPieceAlignment = 128;
std::size_t ConvertColumns(const RasterGeometry& g, const unsigned char* pixels, std::int64_t stride,
                           int height, std::int64_t x0, std::int64_t x1, unsigned char* out,
                           Kernel kernel = Kernel::Best);

}  // namespace zizire_raster

#endif
