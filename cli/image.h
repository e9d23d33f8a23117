// Reading the images that people give the tool: PNG, BMP, PGM/PPM (stb) and
// PBM, plain or raw (our own reader, since stb has none). Every image ends up
// grey, 0 black to 255 white, transparency laid on white paper.
#ifndef ZIZIRE_CLI_IMAGE_H
#define ZIZIRE_CLI_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "text_codec.h"

namespace cli {

struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // row-major, top row first

    GreyImage() = default;
    GreyImage(int w, int h, std::uint8_t fill = 255)
        : width(w), height(h), pixels(static_cast<size_t>(w) * static_cast<size_t>(h), fill) {}
    std::uint8_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    std::uint8_t& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Images larger than this are refused rather than loaded.
constexpr long long kMaxImagePixels = 64LL * 1024 * 1024;

// The whole file; false with a message when it is missing or unreadable.
bool ReadFileBytes(const std::string& path, Bytes& data, std::string& error);
bool WriteFileBytes(const std::string& path, const Bytes& data, std::string& error);

// False with a message when the bytes are no image the tool can read.
bool DecodeImage(const Bytes& data, GreyImage& image, std::string& error);
// PBM only (P1 and P4); the first image of the file.
bool DecodePbm(const Bytes& data, GreyImage& image, std::string& error);

bool LoadImageFile(const std::string& path, GreyImage& image, std::string& error);

// A grey PNG, for previews and tests.
bool EncodePng(const GreyImage& image, Bytes& png);

}  // namespace cli

#endif
