// The tool's picture decoders on any bytes: the format found by the file's
// first bytes, then its reader (BMP and netpbm, the tool's own; PNG, JPEG
// and GIF through libpng, libjpeg-turbo and giflib), with small limits so
// that the shrinking of large pictures and the refusals past the limits run
// too. Besides memory errors and undefined behaviour it checks what a
// decoded picture may be and that a refusal says why.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "labels/image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An allocation of exactly the input's size, so that a read past it is
    // caught.
    const labels::Bytes file(data, data + size);
    labels::PictureLimits limits;
    limits.maxSourcePixels = 4000000;
    limits.maxPixels = 65536;
    limits.maxWholePixels = 262144;
    limits.keepShorterSide = 16;
    labels::GreyImage image;
    std::string error;
    const bool decoded = labels::DecodeImage(file, limits, image, error);
    if (!decoded) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    FUZZ_CHECK(error.empty());
    FUZZ_CHECK(image.width > 0 && image.height > 0);
    FUZZ_CHECK(static_cast<long long>(image.width) * image.height <= limits.maxPixels);
    FUZZ_CHECK(image.pixels.size() ==
               static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
    // The same bytes give the same picture: nothing comes from memory that
    // the file did not set.
    labels::GreyImage again;
    FUZZ_CHECK(labels::DecodeImage(file, limits, again, error));
    FUZZ_CHECK(again.width == image.width && again.height == image.height && again.pixels == image.pixels);
    return 0;
}
