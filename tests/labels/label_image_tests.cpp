// The label's scaler and its files: the picture scaled by area, the BMP
// header with the printer's resolution and clear padding, and the PNG of
// the dots.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "labels/image.h"
#include "labels/label_image.h"
#include "zizire_tapes.h"

namespace labels {
namespace {

GreyImage Row(const std::vector<std::uint8_t>& grey) {
    GreyImage image(static_cast<int>(grey.size()), 1);
    image.pixels = grey;
    return image;
}

TEST(Scale, EachPixelIsTheMeanOfTheAreaItCovers) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> in;
        int width;
        std::vector<std::uint8_t> out;
    } kCases[] = {
        // A line one pixel wide shrinks to grey instead of vanishing.
        {"halved", {255, 0, 255, 255, 255, 255}, 3, {128, 255, 255}},
        {"a third", {0, 0, 0, 255, 255, 255}, 2, {0, 255}},
        // Between two pixels: a target pixel covering 1.5 of them.
        {"two thirds", {0, 255, 255}, 2, {85, 255}},
        // Scaled up by a whole factor the edges stay sharp.
        {"doubled", {0, 255}, 4, {0, 0, 255, 255}},
        {"same size", {10, 20, 30}, 3, {10, 20, 30}},
    };
    for (const auto& c : kCases) {
        const GreyImage out = Scale(Row(c.in), c.width, 1);
        EXPECT_EQ(out.pixels, c.out) << c.name;
    }
    // Both ways at once: a 2 x 2 checker to one pixel is the mean of four.
    GreyImage checker(2, 2, 255);
    checker.At(0, 0) = 0;
    checker.At(1, 1) = 0;
    EXPECT_EQ(Scale(checker, 1, 1).pixels, std::vector<std::uint8_t>{128});
    const GreyImage tall = Scale(Row({0, 255}), 2, 3);
    EXPECT_EQ(tall.pixels, (std::vector<std::uint8_t>{0, 255, 0, 255, 0, 255}));
}

TEST(EncodeBmp, HeaderHasThePrintersResolutionAndPaddingIsClear) {
    // 13 dots: one byte and five bits of a row, then two bytes of padding.
    LabelBitmap label(13, 2);
    label.Set(12, 0, true);
    const Bytes bmp = EncodeBmp(label);
    auto le32 = [&bmp](size_t at) {
        return static_cast<unsigned>(bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 | bmp[at + 3] << 24);
    };
    EXPECT_EQ(le32(38), static_cast<unsigned>(ZIZIRE_DOTS_PER_METRE));
    EXPECT_EQ(le32(42), static_cast<unsigned>(ZIZIRE_DOTS_PER_METRE));
    EXPECT_EQ(le32(34), 2u * 4u);  // the pixels' size
    const size_t pixels = le32(10);
    ASSERT_EQ(bmp.size(), pixels + 2 * 4);
    // Bottom row first: no dot. Top row: column 12 printed (bit 3 of byte 1).
    EXPECT_EQ(bmp[pixels + 0], 0xFF);
    EXPECT_EQ(bmp[pixels + 1], 0xF8);
    EXPECT_EQ(bmp[pixels + 4 + 1], 0xF0);
    // The bits past column 12 and the padding bytes are 0.
    for (size_t row = 0; row < 2; ++row) {
        EXPECT_EQ(bmp[pixels + 4 * row + 1] & 0x07, 0) << row;
        EXPECT_EQ(bmp[pixels + 4 * row + 2], 0) << row;
        EXPECT_EQ(bmp[pixels + 4 * row + 3], 0) << row;
    }
}

TEST(EncodePng, TheDotsComeBackBlackOnWhite) {
    LabelBitmap label(5, 3);
    label.Set(0, 0, true);
    label.Set(4, 2, true);
    Bytes png;
    ASSERT_TRUE(EncodePng(label, png));
    GreyImage back;
    std::string error;
    ASSERT_TRUE(DecodeImage(png, back, error)) << error;
    ASSERT_EQ(back.width, 5);
    ASSERT_EQ(back.height, 3);
    EXPECT_EQ(back.pixels, ToGrey(label).pixels);
    EXPECT_EQ(back.At(0, 0), 0);
    EXPECT_EQ(back.At(1, 0), 255);
}

}  // namespace
}  // namespace labels
