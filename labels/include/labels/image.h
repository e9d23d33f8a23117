// Reading the pictures that people give the front-ends: PNG, JPEG, GIF, BMP
// (uncompressed or RLE) and the netpbm formats PBM, PGM and PPM. Every
// picture ends up grey, 0 black to 255 white, transparency laid on white
// paper; one larger than the limits keep is shrunk while it is decoded.
#ifndef ZIZIRE_LABELS_IMAGE_H
#define ZIZIRE_LABELS_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "labels/files.h"
#include "labels/text_codec.h"

namespace labels {

struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // row-major, top row first
    // The size that the file declares, when the picture was shrunk while it
    // was read; 0 otherwise.
    long long fileWidth = 0;
    long long fileHeight = 0;

    GreyImage() = default;
    GreyImage(int w, int h, std::uint8_t fill = 255)
        : width(w), height(h), pixels(static_cast<size_t>(w) * static_cast<size_t>(h), fill) {}
    std::uint8_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    std::uint8_t& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
};

// What decoding a picture may cost. A picture of more than maxPixels is
// shrunk by a whole factor while it is decoded, keeping at least
// keepShorterSide pixels on its shorter side (the widest print width, so
// that no tape loses detail); if it still has more than maxPixels it is
// refused. Interlaced and progressive pictures are decoded whole first.
struct PictureLimits {
    long long maxSourcePixels = 600000000;  // declared by the file
    long long maxPixels = 64000000;         // kept
    long long maxWholePixels = 16000000;    // interlaced PNG and GIF; progressive JPEG (8 bytes each)
    int keepShorterSide = 0;
};
// The limits of every front-end, with the widest print width of the tapes.
const PictureLimits& DefaultPictureLimits();

// The formats and limits, for help texts and hints.
std::string PictureFormatsText();

// False with a message when the bytes are no picture these decoders read.
bool DecodeImage(const Bytes& data, const PictureLimits& limits, GreyImage& image, std::string& error);
bool DecodeImage(const Bytes& data, GreyImage& image, std::string& error);

// ReadFileBytes and DecodeImage; the message starts with the file's name.
bool LoadImageFile(const std::string& path, GreyImage& image, std::string& error);

// A grey PNG, for previews and tests.
bool EncodePng(const GreyImage& image, Bytes& png);

}  // namespace labels

#endif
