// The picture decoders and the grey canvas they draw on. Every decoder
// takes the whole file in memory, checks what it reads against what was
// given, and hands its rows to a Canvas, which reduces a picture too large to
// keep while the rows arrive, so that memory stays bounded by the limits
// whatever the file declares. Grey is 0 black to 255 white; transparency is
// laid on white paper.
#ifndef ZIZIRE_LABELS_PICTURE_H
#define ZIZIRE_LABELS_PICTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include "labels/image.h"

namespace labels {
namespace picture {

// The messages that more than one decoder gives.
extern const char* const kEndsEarly;  // "the file ends early"

// A count of pixels for messages: "64 million", or the number itself.
std::string PixelCount(long long count);

// Luminance with weights that sum to 256, and a grey with its coverage
// (alpha 0 transparent, 255 opaque) laid on white.
inline std::uint8_t GreyOf(unsigned red, unsigned green, unsigned blue) {
    return static_cast<std::uint8_t>((red * 77 + green * 150 + blue * 29 + 128) >> 8);
}
inline std::uint8_t OnPaper(unsigned grey, unsigned alpha) {
    return static_cast<std::uint8_t>((grey * alpha + 255 * (255 - alpha) + 127) / 255);
}
// A sample of 0..maxval as 0..255, rounded.
inline std::uint8_t Scale8(unsigned value, unsigned maxval) {
    return static_cast<std::uint8_t>((value * 255u + maxval / 2) / maxval);
}

// Collects a picture's rows. Start takes the picture's size and chooses a
// whole reduction factor k: 1 while the picture holds at most
// limits.maxPixels, else the largest k that keeps limits.keepShorterSide
// pixels on the shorter side (each kept pixel the mean of a k x k block).
// Rows may come top to bottom or bottom to top; each exactly once.
class Canvas {
public:
    explicit Canvas(const PictureLimits& limits) : m_limits(limits) {}
    const PictureLimits& Limits() const { return m_limits; }

    // The factor Start would choose, 0 when the picture is refused (with a
    // message). Decoders that can decode to a smaller scale ask first.
    int ReductionFor(long long width, long long height, std::string& error) const;
    bool Start(long long width, long long height, std::string& error);
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // Row y of the picture, Width() grey values.
    void PutRow(int y, const std::uint8_t* grey);
    // The picture, once every row has come.
    bool Finish(GreyImage& image, std::string& error);

private:
    void Flush();

    const PictureLimits& m_limits;
    int m_width = 0;
    int m_height = 0;
    int m_factor = 1;
    long long m_rows = 0;  // rows received
    GreyImage m_image;
    // With a factor above 1: the sums of the output row being gathered.
    std::vector<std::uint32_t> m_sums;
    int m_open = -1;     // its output row, -1 none
    int m_openRows = 0;  // input rows in it
};

enum class Format { Png, Jpeg, Gif, Bmp, Netpbm };
// Whether a PNG, JPEG or GIF file ends before its picture does (its blocks
// walked, not decoded), before a system library decodes it; false for BMP
// and netpbm, whose readers check as they go.
bool EndsEarly(const Bytes& data, Format format);

// What the PNG, JPEG and GIF decoders of this build cannot do within the
// limits, for the help: empty, or a clause that starts with "; ".
std::string SystemDecoderLimits(const PictureLimits& limits);

// Each decoder: true with the picture drawn on the canvas, or false with a
// message that says what is wrong with the file.
bool DecodeBmp(const Bytes& data, Canvas& canvas, std::string& error);
bool DecodeNetpbm(const Bytes& data, Canvas& canvas, std::string& error);  // P1 to P6
bool DecodePng(const Bytes& data, Canvas& canvas, std::string& error);
bool DecodeJpeg(const Bytes& data, Canvas& canvas, std::string& error);
bool DecodeGif(const Bytes& data, Canvas& canvas, std::string& error);

}  // namespace picture
}  // namespace labels

#endif
