// A page becomes the label's picture: its printable middle, turned a
// quarter clockwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "jobs/label_job.h"
#include "label_image.h"
#include "tape.h"

namespace {

// Every dot of the page different, so that a dot out of place shows.
cli::GreyImage NumberedPage(int width, int height) {
    cli::GreyImage page(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) page.At(x, y) = static_cast<std::uint8_t>((x * 7 + y * 13) % 251);
    }
    return page;
}

TEST(PrintablePart, TurnsTheMiddleOfThePageAQuarterClockwise) {
    const cli::TapeGeometry& tape = *cli::FindTape(24);
    // Sizes that are no multiple of the turn's tiles, a page wider than the
    // print width and one narrower, and one shorter than the margins.
    const int sizes[][2] = {{tape.printWidth + 37, 531}, {tape.printWidth - 5, 100}, {33, 2 * app::kLabelMargin + 1},
                            {tape.printWidth, 2 * app::kLabelMargin - 3}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]));
        const cli::GreyImage page = NumberedPage(size[0], size[1]);
        const cli::GreyImage out = app::PrintablePart(page, tape);
        const int across = std::min(page.width, tape.printWidth);
        const int along = std::max(0, page.height - 2 * app::kLabelMargin);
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
    const cli::TapeGeometry& tape = *cli::FindTape(24);
    cli::GreyImage page(tape.printWidth, 2 * app::kLabelMargin + 40);
    page.At(0, app::kLabelMargin) = 0;  // the first printable row's left dot
    const cli::GreyImage out = app::PrintablePart(page, tape);
    EXPECT_EQ(out.At(out.width - 1, 0), 0);
    EXPECT_EQ(out.At(0, 0), 255);
}

// The page's label made in one pass is the label that the tool's fitting
// makes of its printable part, byte for byte, on every tape.
TEST(PageLabelBmp, IsTheToolsLabelOfThePrintablePart) {
    for (int width : cli::TapeWidthsToTry()) {
        const cli::TapeGeometry& tape = *cli::FindTape(width);
        const int shortest = app::ShortestLabelDots(tape);
        // Pages as wide as the print width, wider and narrower; lengths that
        // are and are not whole bytes of the BMP's rows.
        const int sizes[][2] = {{tape.printWidth, shortest}, {tape.printWidth + 37, shortest + 5},
                                {tape.printWidth - 3, 531}, {1, shortest + 9}};
        for (const auto& size : sizes) {
            SCOPED_TRACE(std::to_string(width) + " mm, " + std::to_string(size[0]) + " x " + std::to_string(size[1]));
            const cli::GreyImage page = NumberedPage(size[0], size[1]);
            cli::LabelSettings settings;
            settings.tape = &tape;
            settings.margin = app::kLabelMargin;
            settings.length = page.height;
            cli::LabelBitmap label;
            cli::Placement placement;
            std::string error;
            ASSERT_TRUE(cli::ComposeLabel(app::PrintablePart(page, tape), settings, label, placement, error)) << error;
            EXPECT_EQ(app::PageLabelBmp(page, tape, settings.threshold), cli::EncodeBmp(label));
        }
    }
}

}  // namespace
