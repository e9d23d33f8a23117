// Turning a picture into the label bitmap that the library prints: fitted
// across the tape, centred, made black and white, and encoded as the 1-bit
// BMP the library reads (palette entry 0 black, so a 0 bit is a printed dot).
//
// Image columns run along the feed; rows run across the tape. The bitmap is
// as tall as the tape's geometry needs: the printed rows plus the edge rows
// that the printer drops above and below them.
#ifndef ZIZIRE_LABELS_LABEL_IMAGE_H
#define ZIZIRE_LABELS_LABEL_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "labels/image.h"
#include "labels/tape.h"

namespace labels {

// The label's dots: 1 = a printed dot. Columns along the feed, rows across
// the tape, row 0 at the tape's top edge.
struct LabelBitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> dots;

    LabelBitmap() = default;
    LabelBitmap(int w, int h)
        : width(w), height(h), dots(static_cast<size_t>(w) * static_cast<size_t>(h), 0) {}
    bool Dot(int x, int y) const { return dots[Index(x, y)] != 0; }
    void Set(int x, int y, bool on) { dots[Index(x, y)] = on ? 1 : 0; }

private:
    size_t Index(int x, int y) const {
        return static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
    }
};

struct LabelSettings {
    const TapeGeometry* tape = nullptr;
    int margin = 14;      // dots the library trims from both ends of a label
    int length = 0;       // label length along the feed in dots; 0: as the image needs
    bool fill = false;    // scale the image up (or down) to the whole print width
    bool dither = false;  // Floyd-Steinberg instead of a threshold
    int threshold = 128;  // grey below this prints (dithered: the level between dot and paper)
};

// The picture at width x height: each new pixel the mean of the area of the
// picture that it covers, so that a thin line shrinks to grey instead of
// vanishing, and a picture scaled up by a whole factor keeps sharp edges.
GreyImage Scale(const GreyImage& image, int width, int height);
// A quarter turn clockwise: the top row becomes the right-hand column.
GreyImage RotateClockwise(const GreyImage& image);
// The picture drawn on label with its top left corner at (x0, y0), which
// leaves room for it: grey below threshold prints; dithered, each pixel's
// difference from black or white is spread over the pixels not yet drawn
// (Floyd-Steinberg).
void Threshold(const GreyImage& image, int threshold, LabelBitmap& label, int x0, int y0);
void Dither(const GreyImage& image, int threshold, LabelBitmap& label, int x0, int y0);

// How the picture was placed, for the tool's report.
struct Placement {
    bool rotated = false;
    int sourceWidth = 0;
    int sourceHeight = 0;
    int contentWidth = 0;   // along the feed, after fitting
    int contentHeight = 0;  // across the tape, after fitting
    int labelLength = 0;    // columns of one label
};

// Where the picture goes on a label for settings.tape, without drawing it;
// false with a message when the label cannot hold the picture.
bool PlaceLabel(const GreyImage& image, const LabelSettings& settings, Placement& placement,
                std::string& error);

// False with a message when the label cannot hold the picture.
bool ComposeLabel(const GreyImage& image, const LabelSettings& settings, LabelBitmap& label,
                  Placement& placement, std::string& error);

// copies labels one after the other along the feed.
LabelBitmap RepeatLabel(const LabelBitmap& label, int copies);

// The 1-bit bottom-up BMP of the bitmap, as the library's Print takes it,
// with the printer's resolution in its header.
Bytes EncodeBmp(const LabelBitmap& label);
// The BMP of a width x height bitmap with no dot printed, and the bytes of
// each of its rows (the bits padded to four bytes): the pixels are the
// file's last BmpRowBytes(width) * height bytes, bottom row first.
Bytes BlankBmp(int width, int height);
inline size_t BmpRowBytes(int width) { return ((static_cast<size_t>(width) + 7) / 8 + 3) / 4 * 4; }

// The printed dots as a grey picture (black dots on white).
GreyImage ToGrey(const LabelBitmap& label);
// An 8-bit grey PNG of the bitmap, black where a dot prints.
bool EncodePng(const LabelBitmap& label, Bytes& png);

}  // namespace labels

#endif
