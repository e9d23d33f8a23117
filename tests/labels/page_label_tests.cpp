// A page becomes the label's picture: its printable middle, turned a
// quarter clockwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "labels/label_image.h"
#include "labels/page_label.h"
#include "labels/tape.h"

namespace labels {
namespace {

// The margin that the library trims from both ends of a label.
constexpr int kMargin = 14;

// Every dot of the page different, so that a dot out of place shows.
GreyImage NumberedPage(int width, int height) {
    GreyImage page(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) page.At(x, y) = static_cast<std::uint8_t>((x * 7 + y * 13) % 251);
    }
    return page;
}

TEST(PrintablePart, TurnsTheMiddleOfThePageAQuarterClockwise) {
    const TapeGeometry& tape = *FindTape(24);
    // Sizes that are no multiple of the turn's tiles, a page wider than the
    // print width and one narrower, and one shorter than the margins.
    const int sizes[][2] = {{tape.printWidth + 37, 531},
                            {tape.printWidth - 5, 100},
                            {33, 2 * kMargin + 1},
                            {tape.printWidth, 2 * kMargin - 3}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]));
        const GreyImage page = NumberedPage(size[0], size[1]);
        const GreyImage out = PrintablePart(page, tape, kMargin);
        const int across = std::min(page.width, tape.printWidth);
        const int along = std::max(0, page.height - 2 * kMargin);
        ASSERT_EQ(out.width, along);
        ASSERT_EQ(out.height, across);
        const int left = (page.width - across) / 2;
        const int top = (page.height - along) / 2;
        int wrong = 0;
        for (int y = 0; y < along; ++y) {
            for (int x = 0; x < across; ++x) wrong += out.At(along - 1 - y, x) != page.At(left + x, top + y);
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(PrintablePart, PageTopBecomesTheRightHandColumn) {
    const TapeGeometry& tape = *FindTape(24);
    GreyImage page(tape.printWidth, 2 * kMargin + 40);
    page.At(0, kMargin) = 0;  // the first printable row's left dot
    const GreyImage out = PrintablePart(page, tape, kMargin);
    EXPECT_EQ(out.At(out.width - 1, 0), 0);
    EXPECT_EQ(out.At(0, 0), 255);
}

// The page's label made in one pass is the label that the tool's fitting
// makes of its printable part, byte for byte, on every tape.
TEST(PageLabelBmp, IsTheToolsLabelOfThePrintablePart) {
    for (int width : TapeWidthsToTry()) {
        const TapeGeometry& tape = *FindTape(width);
        const int shortest = tape.ImageHeight() + 2 * kMargin;
        // Pages as wide as the print width, wider and narrower; lengths that
        // are and are not whole bytes of the BMP's rows.
        const int sizes[][2] = {{tape.printWidth, shortest},
                                {tape.printWidth + 37, shortest + 5},
                                {tape.printWidth - 3, 531},
                                {1, shortest + 9}};
        for (const auto& size : sizes) {
            SCOPED_TRACE(std::to_string(width) + " mm, " + std::to_string(size[0]) + " x " +
                         std::to_string(size[1]));
            const GreyImage page = NumberedPage(size[0], size[1]);
            LabelSettings settings;
            settings.tape = &tape;
            settings.margin = kMargin;
            settings.length = page.height;
            LabelBitmap label;
            Placement placement;
            std::string error;
            ASSERT_TRUE(ComposeLabel(PrintablePart(page, tape, kMargin), settings, label, placement, error))
                << error;
            EXPECT_EQ(PageLabelBmp(page, tape, kMargin, settings.threshold), EncodeBmp(label));
        }
    }
}

}  // namespace
}  // namespace labels
