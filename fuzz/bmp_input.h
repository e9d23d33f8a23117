// A BMP file image taken from fuzz input, for the targets that print. The
// library is not told how large an image is: it trusts the header. So the
// geometry fields (pixel data offset, width, height) are brought into a range
// that can be allocated, and the image gets exactly the size that they
// declare; every other header byte (signature, header size, bits per pixel,
// compression, the rest) and the pixels come from the input as they are.
#ifndef ZIZIRE_FUZZ_BMP_INPUT_H
#define ZIZIRE_FUZZ_BMP_INPUT_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "bmp_builder.h"
#include "fuzz_input.h"

namespace fuzz_bmp {

constexpr std::size_t kHeaderSize = 54;
constexpr std::int32_t kMaxWidth = 2048;
// The image heights that some tape width takes, so that the fuzzer often
// gets past the header checks.
constexpr std::int32_t kTapeHeights[] = {84, 128, 170, 240, 256, 272, 288, 340, 512};

struct Geometry {
    std::uint32_t dataOffset;
    std::int32_t width;
    std::int32_t height;

    std::int64_t Stride() const { return BmpStride(width); }
    // The size that the header declares: the pixel array's end, never less
    // than the two headers.
    std::size_t DeclaredSize() const {
        std::int64_t end = dataOffset;
        if (width > 0 && height > 0) end += Stride() * height;
        return static_cast<std::size_t>(std::max<std::int64_t>(end, static_cast<std::int64_t>(kHeaderSize)));
    }
};

inline Geometry TakeGeometry(FuzzInput& in) {
    Geometry g{};
    g.dataOffset = in.ConsumeBool() ? 62u : in.ConsumeIntegralInRange<std::uint32_t>(0, 4096);
    g.height = in.ConsumeBool()
                   ? kTapeHeights[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kTapeHeights) - 1)]
                   : in.ConsumeIntegralInRange<std::int32_t>(-4, 600);
    g.width = in.ConsumeIntegralInRange<std::int32_t>(-8, kMaxWidth);
    return g;
}

// The whole file: header bytes and then pixel bytes from the input (the rest
// filled with one byte that the input chooses), the geometry written over
// them.
inline std::vector<unsigned char> TakeImage(FuzzInput& in) {
    const Geometry g = TakeGeometry(in);
    std::vector<unsigned char> file(g.DeclaredSize());
    const unsigned char fill = in.ConsumeIntegral<unsigned char>();
    const std::vector<unsigned char> header = in.ConsumeBytes<unsigned char>(kHeaderSize);
    std::fill(file.begin(), file.end(), fill);
    std::copy(header.begin(), header.end(), file.begin());
    if (g.dataOffset < file.size()) {
        const std::size_t room = file.size() - g.dataOffset;
        const std::vector<unsigned char> pixels = in.ConsumeBytes<unsigned char>(room);
        std::copy(pixels.begin(), pixels.end(), file.begin() + g.dataOffset);
    }
    // Last, so that pixel data laid over the header (an offset below 54)
    // cannot declare another size than the one allocated.
    PutLe32(&file[10], g.dataOffset);
    PutLe32(&file[18], static_cast<std::uint32_t>(g.width));
    PutLe32(&file[22], static_cast<std::uint32_t>(g.height));
    return file;
}

}  // namespace fuzz_bmp

#endif
