// The composition engine's label files and pictures are the labels
// library's: the BMP that the printer gets, the preview PNG, and pictures
// read with the library's decoders and limits.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "labels/image.h"
#include "labels/label_image.h"
#include "temp_dir.h"
#include "zizire_compose.h"
#include "zizire_tapes.h"

namespace labels {
namespace {

TEST(ComposeOutput, TheBmpAndPngAreTheLibrarys) {
    const compose::Template tmpl = compose::Template::Parse(
        R"({"zizire_template": 1, "tape": 24, "unit": "dots", "length": 301, "elements": [)"
        R"({"type": "box", "x": 3, "y": 2, "width": 17, "height": 9, "fill": true}]})");
    const LabelBitmap label = compose::Render(tmpl, {});
    ASSERT_NE(label.width % 32, 0) << "a width that leaves padding in every row";
    const Bytes bmp = compose::EncodeBmp(label);
    EXPECT_EQ(bmp, EncodeBmp(label));
    const unsigned resolution = bmp[38] | bmp[39] << 8 | bmp[40] << 16 | bmp[41] << 24;
    EXPECT_EQ(resolution, static_cast<unsigned>(ZIZIRE_DOTS_PER_METRE));
    Bytes png;
    ASSERT_TRUE(EncodePng(label, png));
    EXPECT_EQ(compose::EncodePng(label), png);
}

TEST(ComposeOutput, PicturesWiderThanTheOldLimitAreRead) {
    // 5000 x 4 pixels, more than the 4096 on a side that the engine once
    // refused; the left half black. Written by the library's own PNG writer.
    test_support::TempDir dir("zizire-labels-");
    GreyImage wide(5000, 4, 255);
    for (int y = 0; y < wide.height; ++y) {
        for (int x = 0; x < 2500; ++x) wide.At(x, y) = 0;
    }
    Bytes png;
    ASSERT_TRUE(EncodePng(wide, png));
    const std::string file = dir.File("wide.png");
    std::string error;
    ASSERT_TRUE(WriteFileBytes(file, png, error)) << error;
    const compose::Template tmpl = compose::Template::Parse(
        R"({"zizire_template": 1, "tape": 24, "unit": "dots", "length": 200, "elements": [)"
        R"({"type": "picture", "file": ")" +
        file + R"(", "x": 0, "y": 0, "width": 100, "height": 20}]})");
    const LabelBitmap label = compose::Render(tmpl, {});
    // Contained in its box: 100 x 1 dots, each the mean of 50 x 4 pixels;
    // the left half prints.
    int printed = 0;
    for (std::uint8_t dot : label.dots) printed += dot;
    EXPECT_GE(printed, 49);
    EXPECT_LE(printed, 51);
}

}  // namespace
}  // namespace labels
