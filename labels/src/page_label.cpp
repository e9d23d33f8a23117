#include "labels/page_label.h"

#include <algorithm>
#include <cstdint>

namespace labels {

GreyImage PrintablePart(const GreyImage& page, const TapeGeometry& tape, int margin) {
    // Across: the middle printWidth columns of the page (or all of a
    // narrower page). Along: the page's rows less the margins.
    const int across = std::min(page.width, tape.printWidth);
    const int left = (page.width - across) / 2;
    const int along = std::max(0, page.height - 2 * margin);
    const int top = (page.height - along) / 2;
    // A quarter turn clockwise: the page's top row becomes the label's
    // right-hand column, so its first row across the tape is the page's
    // left edge.
    // Turned in tiles of 32 x 32 dots, so that reads and writes both stay in
    // the cache: dot by dot, one side strides a whole row at every step.
    GreyImage out(along, across);
    constexpr int kTile = 32;
    const size_t inStride = static_cast<size_t>(page.width);
    const size_t outStride = static_cast<size_t>(along);
    for (int y0 = 0; y0 < along; y0 += kTile) {
        const int y1 = std::min(along, y0 + kTile);
        for (int x0 = 0; x0 < across; x0 += kTile) {
            const int x1 = std::min(across, x0 + kTile);
            for (int x = x0; x < x1; ++x) {
                const std::uint8_t* in = page.pixels.data() + static_cast<size_t>(left + x);
                std::uint8_t* row = out.pixels.data() + static_cast<size_t>(x) * outStride;
                for (int y = y0; y < y1; ++y)
                    row[along - 1 - y] = in[static_cast<size_t>(top + y) * inStride];
            }
        }
    }
    return out;
}

Bytes PageLabelBmp(const GreyImage& page, const TapeGeometry& tape, int margin, int threshold) {
    // An empty label of the page's length: every dot white (a set bit), the
    // bits past the last column and the rows' padding clear.
    const int height = tape.ImageHeight();
    Bytes bmp = BlankBmp(page.height, height);
    const int across = std::min(page.width, tape.printWidth);
    const int left = (page.width - across) / 2;
    const int along = page.height - 2 * margin;
    // As ComposeLabel places the printable part: centred along the label and
    // across the printed rows.
    const int x0 = (page.height - along) / 2;
    const int y0 = tape.edgeRows + (tape.printWidth - across) / 2;
    const size_t stride = BmpRowBytes(page.height);
    const size_t pixels = bmp.size() - stride * static_cast<size_t>(height);
    // Label row y is BMP row height-1-y (bottom-up); the page's column
    // left+i is label row y0+i, its row margin+j label column
    // x0+along-1-j (a quarter turn clockwise). Each byte of a BMP row holds
    // eight label columns: the eight page rows that they come from are read
    // side by side, and each row's byte is written once.
    std::uint8_t* firstRow = bmp.data() + pixels + stride * static_cast<size_t>(height - 1 - y0);
    // Columns outside the printable part read a white row.
    const std::vector<std::uint8_t> white(static_cast<size_t>(across), 255);
    for (int byte = x0 / 8; byte <= (x0 + along - 1) / 8; ++byte) {
        const std::uint8_t* rows[8];
        for (int bit = 0; bit < 8; ++bit) {
            const int x = 8 * byte + bit;
            const int j = x0 + along - 1 - x;
            rows[bit] = x < x0 || x >= x0 + along
                            ? white.data()
                            : page.pixels.data() + static_cast<size_t>(margin + j) * page.width + left;
        }
        std::uint8_t* out = firstRow + byte;
        for (int i = 0; i < across; ++i, out -= stride) {
            const auto dot = [&](int bit) { return (rows[bit][i] < threshold ? 0x80u : 0u) >> bit; };
            const unsigned printed = dot(0) | dot(1) | dot(2) | dot(3) | dot(4) | dot(5) | dot(6) | dot(7);
            *out &= static_cast<std::uint8_t>(~printed);
        }
    }
    return bmp;
}

}  // namespace labels
