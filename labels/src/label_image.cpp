/*
 * Turns a grey picture into the black and white dots of a label and writes them as a one-bit BMP
 * or as a PNG. PlaceLabel works out orientation, size and label length without touching a pixel;
 * ComposeLabel follows that plan by turning, then scaling, then drawing the picture centred with
 * Threshold or Dither. In a LabelBitmap x runs along the feed, y runs across the tape, and 1 is a
 * printed dot. EncodeBmp starts from the white picture of BlankBmp and clears the bits of the
 * printed dots.
 */
#include "labels/label_image.h"

#include <algorithm>
#include <cmath>

namespace labels {

namespace {

// Chooses the orientation: as it is when its height fits across the tape,
// turned when only its width fits; when neither fits, the longer side goes
// along the feed.
bool NeedsTurn(const GreyImage& image, int printWidth) {
    // With a printWidth of 128, a 300 by 100 picture stays and a 100 by 300 one is turned. Neither
    // side of 300 by 500 fits, so it is turned to put the 500 along the feed.
    if (image.height <= printWidth) return false;
    if (image.width <= printWidth) return true;
    return image.height > image.width;
}

// The source pixels that one target pixel covers along one axis, with the
// length of each that lies inside it.
struct Cover {
    int first = 0;
    std::vector<double> weights;
};

// From 5 pixels to 2 the step is 2.5: the first target pixel takes pixels 0, 1 and 2 with weights
// 1, 1 and 0.5, the second takes pixels 2, 3 and 4 with 0.5, 1 and 1. When enlarging, the weights
// are parts of a pixel. Both sizes must be above zero.
std::vector<Cover> Covers(int from, int to) {
    std::vector<Cover> covers(static_cast<size_t>(to));
    const double step = static_cast<double>(from) / to;
    for (int i = 0; i < to; ++i) {
        const double begin = i * step;
        const double end = std::min<double>(from, (i + 1) * step);
        Cover& cover = covers[static_cast<size_t>(i)];
        // Both minimums guard against rounding in the products, which could otherwise reach just
        // past the last source pixel.
        cover.first = std::min(from - 1, static_cast<int>(begin));
        for (int j = cover.first; j < from && j < end; ++j) {
            // A leading pixel without any overlap moves first on instead of storing a weight, so
            // that weights[0] still belongs to pixel first.
            const double inside = std::min<double>(end, j + 1) - std::max<double>(begin, j);
            if (inside > 0) cover.weights.push_back(inside);
            else if (cover.weights.empty()) ++cover.first;
        }
    }
    return covers;
}

// Lowest byte first, as BMP wants it: 62 in four bytes becomes 3E 00 00 00. The caller makes sure
// that the bytes fit in out.
void PutLe(Bytes& out, size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

// Averages the source area under each target pixel, which works for shrinking and enlarging alike.
// An empty source or target returns before the divisions below.
GreyImage Scale(const GreyImage& image, int width, int height) {
    GreyImage out(width, height);
    if (image.width <= 0 || image.height <= 0 || width <= 0 || height <= 0) return out;
    const std::vector<Cover> across = Covers(image.width, width);
    const std::vector<Cover> down = Covers(image.height, height);
    // The weights of one target pixel add up to this area, so dividing by it gives the mean. From
    // 5 by 5 to 2 by 2 it is 2.5 * 2.5 = 6.25.
    const double area = static_cast<double>(image.width) / width * image.height / height;
    // One target row at a time: the source rows it covers summed with their
    // weights, then the columns.
    std::vector<double> rows(static_cast<size_t>(image.width));
    for (int y = 0; y < height; ++y) {
        std::fill(rows.begin(), rows.end(), 0.0);
        const Cover& cy = down[static_cast<size_t>(y)];
        for (size_t k = 0; k < cy.weights.size(); ++k) {
            const std::uint8_t* in =
                image.pixels.data() + static_cast<size_t>(cy.first + static_cast<int>(k)) * image.width;
            for (size_t x = 0; x < rows.size(); ++x) rows[x] += cy.weights[k] * in[x];
        }
        std::uint8_t* row = out.pixels.data() + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            const Cover& cx = across[static_cast<size_t>(x)];
            double sum = 0;
            for (size_t k = 0; k < cx.weights.size(); ++k)
                sum += cx.weights[k] * rows[static_cast<size_t>(cx.first) + k];
            row[x] = static_cast<std::uint8_t>(std::clamp<long>(std::lround(sum / area), 0, 255));
        }
    }
    return out;
}

// Width and height change places. The top left pixel (0, 0) lands at (in.height - 1, 0), the top
// right corner.
GreyImage RotateClockwise(const GreyImage& in) {
    GreyImage out(in.height, in.width);
    for (int y = 0; y < in.height; ++y) {
        for (int x = 0; x < in.width; ++x) out.At(in.height - 1 - y, x) = in.At(x, y);
    }
    return out;
}

// Values below the threshold print: at 128, 127 becomes a dot and 128 stays blank. Nothing checks
// the bounds, so the picture placed at x0, y0 must lie wholly inside the label.
void Threshold(const GreyImage& image, int threshold, LabelBitmap& label, int x0, int y0) {
    const size_t width = static_cast<size_t>(image.width);
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* in = image.pixels.data() + static_cast<size_t>(y) * width;
        std::uint8_t* out =
            label.dots.data() + static_cast<size_t>(y0 + y) * static_cast<size_t>(label.width) + x0;
        for (size_t x = 0; x < width; ++x) out[x] = in[x] < threshold ? 1 : 0;
    }
}

// Floyd-Steinberg dithering: what a pixel loses by becoming pure black or white is passed to
// neighbours not yet visited, which is why the scan has to go left to right and top to bottom.
void Dither(const GreyImage& image, int threshold, LabelBitmap& label, int x0, int y0) {
    std::vector<int> error(static_cast<size_t>(image.width) * image.height, 0);
    auto spread = [&](int x, int y, int amount) {
        // Shares that would fall outside the picture are dropped. y needs no lower check, as
        // errors only go to the same row or the next.
        if (x >= 0 && x < image.width && y < image.height)
            error[static_cast<size_t>(y) * image.width + x] += amount;
    };
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const int value = image.At(x, y) + error[static_cast<size_t>(y) * image.width + x];
            const bool printed = value < threshold;
            label.Set(x0 + x, y0 + y, printed);
            // A value of 100 printed at threshold 128 leaves 100, split into 43 right, 18 below
            // left, 31 below and 6 below right. Integer division loses the other 2.
            const int rest = value - (printed ? 0 : 255);
            spread(x + 1, y, rest * 7 / 16);
            spread(x - 1, y + 1, rest * 3 / 16);
            spread(x, y + 1, rest * 5 / 16);
            spread(x + 1, y + 1, rest / 16);
        }
    }
}

// settings.tape must not be null. When the length is too short, placement already holds the source
// and content sizes, but no label length.
bool PlaceLabel(const GreyImage& image, const LabelSettings& settings, Placement& placement,
                std::string& error) {
    const TapeGeometry& tape = *settings.tape;
    const int printWidth = tape.printWidth;
    placement = Placement();
    placement.sourceWidth = image.width;
    placement.sourceHeight = image.height;
    placement.rotated = NeedsTurn(image, printWidth);
    int width = placement.rotated ? image.height : image.width;
    int height = placement.rotated ? image.width : image.height;
    // Too tall a picture is always shrunk to the printed width; a smaller one is enlarged only
    // with fill. Both sides use one scale: 600 by 300 on 150 dots becomes 300 by 150. A very thin
    // picture keeps at least one dot of length.
    if (height > printWidth || (settings.fill && height != printWidth)) {
        const double scale = static_cast<double>(printWidth) / height;
        width = std::max(1, static_cast<int>(std::lround(width * scale)));
        height = printWidth;
    }
    placement.contentWidth = width;
    placement.contentHeight = height;

    const int needed = width + 2 * settings.margin;
    // A length of 0 means as long as needed. A width of 300 with margins of 10 needs 320, so 310
    // is refused and 400 leaves extra blank space.
    if (settings.length != 0 && settings.length < needed) {
        error = "the label is " + std::to_string(settings.length) + " dots long, but the picture needs " +
                std::to_string(needed) + " (" + std::to_string(width) + " dots and a margin of " +
                std::to_string(settings.margin) + " at each end)";
        return false;
    }
    // The library takes no bitmap narrower than it is tall.
    placement.labelLength = std::max({needed, settings.length, tape.ImageHeight()});
    return true;
}

// label is assigned only at the end, so a failure leaves the caller's bitmap as it was.
bool ComposeLabel(const GreyImage& image, const LabelSettings& settings, LabelBitmap& label,
                  Placement& placement, std::string& error) {
    if (!PlaceLabel(image, settings, placement, error)) return false;
    const TapeGeometry& tape = *settings.tape;
    // The picture itself when it needs neither a turn nor a new size.
    GreyImage changed;
    const GreyImage* content = &image;
    // The turn comes before the scaling because the content sizes in placement describe the turned
    // picture.
    if (placement.rotated) {
        changed = RotateClockwise(image);
        content = &changed;
    }
    if (content->width != placement.contentWidth || content->height != placement.contentHeight) {
        // content may point at changed here. Scale returns a separate image before the assignment
        // replaces the old one.
        changed = Scale(*content, placement.contentWidth, placement.contentHeight);
        content = &changed;
    }
    const int length = placement.labelLength;
    LabelBitmap out(length, tape.ImageHeight());
    // Neither offset can be negative, as PlaceLabel keeps the picture within the label. An odd
    // remainder goes to the far end: 21 spare dots split into 10 before and 11 after.
    const int x0 = (length - content->width) / 2;
    const int y0 = tape.edgeRows + (tape.printWidth - content->height) / 2;
    if (settings.dither) Dither(*content, settings.threshold, out, x0, y0);
    else Threshold(*content, settings.threshold, out, x0, y0);
    label = std::move(out);
    return true;
}

// The copies follow each other along the feed, copy c starting at column c * label.width.
LabelBitmap RepeatLabel(const LabelBitmap& label, int copies) {
    LabelBitmap out(label.width * copies, label.height);
    for (int y = 0; y < label.height; ++y) {
        for (int c = 0; c < copies; ++c) {
            for (int x = 0; x < label.width; ++x) out.Set(c * label.width + x, y, label.Dot(x, y));
        }
    }
    return out;
}

// An all-white one-bit picture: 62 bytes of headers and palette, then the rows. Header fields not
// set below stay 0, among them the compression, where 0 means none.
Bytes BlankBmp(int width, int height) {
    constexpr size_t kHeaders = 14 + 40;
    constexpr size_t kPalette = 8;
    const size_t stride = BmpRowBytes(width);
    const size_t pixelBytes = stride * static_cast<size_t>(height);
    Bytes bmp(kHeaders + kPalette + pixelBytes, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    PutLe(bmp, 2, static_cast<std::uint32_t>(bmp.size()), 4);
    PutLe(bmp, 10, kHeaders + kPalette, 4);
    PutLe(bmp, 14, 40, 4);
    PutLe(bmp, 18, static_cast<std::uint32_t>(width), 4);
    PutLe(bmp, 22, static_cast<std::uint32_t>(height), 4);  // positive: bottom-up
    PutLe(bmp, 26, 1, 2);                                   // planes
    PutLe(bmp, 28, 1, 2);                                   // bits per pixel
    PutLe(bmp, 34, static_cast<std::uint32_t>(pixelBytes), 4);
    PutLe(bmp, 38, ZIZIRE_DOTS_PER_METRE, 4);  // both ways
    PutLe(bmp, 42, ZIZIRE_DOTS_PER_METRE, 4);
    PutLe(bmp, 46, 2, 4);  // colours in the palette
    PutLe(bmp, 50, 2, 4);
    // Entry 0 black, entry 1 white (blue, green, red, reserved).
    bmp[kHeaders + 4] = bmp[kHeaders + 5] = bmp[kHeaders + 6] = 0xFF;
    // A set bit is entry 1: a dot that is not printed. The bits past the
    // last column and the padding to four bytes stay clear.
    const size_t whole = static_cast<size_t>(width) / 8;
    const int rest = width % 8;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bmp.data() + kHeaders + kPalette + stride * static_cast<size_t>(y);
        std::fill(row, row + whole, std::uint8_t{0xFF});
        // With a width of 10, rest is 2 and 0xFF00 >> 2 ends in the byte 0xC0: two white dots.
        // Without a rest there is no partial byte to write.
        if (rest != 0) row[whole] = static_cast<std::uint8_t>(0xFF00u >> rest);
    }
    return bmp;
}

Bytes EncodeBmp(const LabelBitmap& label) {
    Bytes bmp = BlankBmp(label.width, label.height);
    const size_t stride = BmpRowBytes(label.width);
    // The pixels are the last part of the file, so their start is found by counting back from its
    // end.
    std::uint8_t* pixels = bmp.data() + (bmp.size() - stride * static_cast<size_t>(label.height));
    const size_t width = static_cast<size_t>(label.width);
    for (int y = 0; y < label.height; ++y) {
        const std::uint8_t* dots = label.dots.data() + static_cast<size_t>(y) * width;
        // BMP stores the bottom row first, so row 0 of the label goes last.
        std::uint8_t* row = pixels + stride * static_cast<size_t>(label.height - 1 - y);
        size_t x = 0;
        for (; x + 8 <= width; x += 8) {
            const auto dot = [&](size_t bit) { return (dots[x + bit] != 0 ? 0x80u : 0u) >> bit; };
            // The leftmost dot is the highest bit. Dots 1 0 0 0 0 0 0 1 give 0x81, and the white
            // byte 0xFF becomes 0x7E.
            const unsigned printed = dot(0) | dot(1) | dot(2) | dot(3) | dot(4) | dot(5) | dot(6) | dot(7);
            row[x / 8] &= static_cast<std::uint8_t>(~printed);
        }
        // The last width % 8 dots are cleared one by one, since reading eight would run past the
        // row.
        for (; x < width; ++x) {
            if (dots[x] != 0) row[x / 8] &= static_cast<std::uint8_t>(~(0x80u >> (x % 8)));
        }
    }
    return bmp;
}

// The meaning flips here: a dot of 1 is printed and becomes 0, black, while 0 becomes 255, white.
GreyImage ToGrey(const LabelBitmap& label) {
    GreyImage out(label.width, label.height);
    for (size_t i = 0; i < out.pixels.size(); ++i) out.pixels[i] = label.dots[i] ? 0 : 255;
    return out;
}

bool EncodePng(const LabelBitmap& label, Bytes& png) { return EncodePng(ToGrey(label), png); }

}  // namespace labels
