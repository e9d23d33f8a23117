// Pictures to label bitmaps: reading PBM, fitting across the tape, the
// black-and-white conversion and the BMP that the library reads.
#include <gtest/gtest.h>

#include <string>

#include "image.h"
#include "label_image.h"
#include "stb_image.h"
#include "stb_image_write.h"
#include "tape.h"

namespace cli {
namespace {

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A picture with a distinct mark at its top-left corner, to see where it went.
GreyImage Marked(int width, int height) {
    GreyImage image(width, height);
    image.At(0, 0) = 0;
    image.At(1, 0) = 0;
    return image;
}

TEST(Pbm, PlainAndRawGiveTheSamePicture) {
    // 3 x 2: black white black / white black white.
    const Bytes plain = ToBytes("P1\n# comment\n3 2\n1 0 1\n010\n");
    Bytes raw = ToBytes("P4 3 2\n");
    raw.push_back(0xA0);  // 101 and padding
    raw.push_back(0x40);  // 010
    for (const Bytes& file : {plain, raw}) {
        GreyImage image;
        std::string error;
        ASSERT_TRUE(DecodeImage(file, image, error)) << error;
        ASSERT_EQ(image.width, 3);
        ASSERT_EQ(image.height, 2);
        EXPECT_EQ(image.pixels, (std::vector<std::uint8_t>{0, 255, 0, 255, 0, 255}));
    }
}

TEST(Pbm, BrokenFilesAreRefusedWithAMessage) {
    const char* const kFiles[] = {"P1\n3 2\n1 0 1\n0", "P4 3 2\n\xA0", "P1\n0 2\n", "P1\n#only a comment"};
    for (const char* file : kFiles) {
        GreyImage image;
        std::string error;
        EXPECT_FALSE(DecodeImage(ToBytes(file), image, error)) << file;
        EXPECT_NE(error, "") << file;
    }
}

TEST(Decode, NonImagesAreRefused) {
    GreyImage image;
    std::string error;
    EXPECT_FALSE(DecodeImage(ToBytes("hello, this is text"), image, error));
    EXPECT_NE(error.find("not an image"), std::string::npos) << error;
    EXPECT_FALSE(DecodeImage(Bytes(), image, error));
}

TEST(Decode, TransparencyLiesOnWhitePaper) {
    // Grey and alpha: black fully transparent, black opaque, black half covered.
    const std::uint8_t pixels[] = {0, 0, 0, 255, 0, 128};
    Bytes png;
    auto append = [](void* context, void* data, int size) {
        auto* out = static_cast<Bytes*>(context);
        out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
    };
    ASSERT_NE(stbi_write_png_to_func(append, &png, 3, 1, 2, pixels, 6), 0);
    GreyImage image;
    std::string error;
    ASSERT_TRUE(DecodeImage(png, image, error)) << error;
    EXPECT_EQ(image.pixels[0], 255);
    EXPECT_EQ(image.pixels[1], 0);
    EXPECT_NEAR(image.pixels[2], 127, 1);
}

struct FitCase {
    int width, height;
    int tape;
    bool fill;
    bool rotated;
    int contentWidth, contentHeight;
};

TEST(ComposeLabel, FitsThePictureAcrossTheTape) {
    const FitCase kCases[] = {
        {400, 320, 24, false, false, 400, 320},  // exactly the print width
        {400, 100, 24, false, false, 400, 100},  // smaller: kept at its size
        {400, 100, 24, true, false, 1280, 320},  // --fill scales it up
        {300, 500, 24, false, true, 500, 300},   // only its width fits: turned
        {1000, 640, 24, false, false, 500, 320}, // neither fits: shrunk
        {640, 1000, 24, false, true, 500, 320},  // neither fits, taller: turned and shrunk
        {100, 64, 6, false, false, 100, 64},
    };
    for (const FitCase& c : kCases) {
        LabelSettings settings;
        settings.tape = FindTape(c.tape);
        settings.fill = c.fill;
        LabelBitmap label;
        Placement placement;
        std::string error;
        ASSERT_TRUE(ComposeLabel(GreyImage(c.width, c.height, 0), settings, label, placement, error)) << error;
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height);
        EXPECT_EQ(placement.rotated, c.rotated) << name;
        EXPECT_EQ(placement.contentWidth, c.contentWidth) << name;
        EXPECT_EQ(placement.contentHeight, c.contentHeight) << name;
        EXPECT_EQ(label.height, settings.tape->ImageHeight()) << name;
        EXPECT_EQ(label.width, std::max(c.contentWidth + 28, label.height)) << name;
    }
}

TEST(ComposeLabel, CentresThePictureInThePrintedRows) {
    LabelSettings settings;
    settings.tape = FindTape(24);  // 320 printed rows below 10 edge rows
    settings.length = 600;
    LabelBitmap label;
    Placement placement;
    std::string error;
    ASSERT_TRUE(ComposeLabel(Marked(100, 20), settings, label, placement, error)) << error;
    // Left: (600 - 100) / 2; top: 10 + (320 - 20) / 2.
    EXPECT_TRUE(label.Dot(250, 160));
    EXPECT_TRUE(label.Dot(251, 160));
    EXPECT_FALSE(label.Dot(252, 160));
    EXPECT_FALSE(label.Dot(249, 160));
    EXPECT_FALSE(label.Dot(250, 159));
}

TEST(ComposeLabel, TurnsClockwise) {
    LabelSettings settings;
    settings.tape = FindTape(24);
    settings.margin = 0;
    LabelBitmap label;
    Placement placement;
    std::string error;
    // 320 x 400: only its width fits. Its top-left corner goes to the top
    // right, so the two marked pixels run down the last column.
    ASSERT_TRUE(ComposeLabel(Marked(320, 400), settings, label, placement, error)) << error;
    ASSERT_TRUE(placement.rotated);
    ASSERT_EQ(label.width, 400);
    EXPECT_TRUE(label.Dot(399, 10));
    EXPECT_TRUE(label.Dot(399, 11));
    EXPECT_FALSE(label.Dot(398, 10));
    EXPECT_FALSE(label.Dot(399, 12));
}

TEST(ComposeLabel, RefusesALengthShorterThanThePicture) {
    LabelSettings settings;
    settings.tape = FindTape(24);
    settings.length = 400;
    LabelBitmap label;
    Placement placement;
    std::string error;
    EXPECT_FALSE(ComposeLabel(GreyImage(380, 10), settings, label, placement, error));
    EXPECT_NE(error.find("408"), std::string::npos) << error;
}

TEST(ComposeLabel, ThresholdAndDither) {
    GreyImage grey(400, 320, 100);
    grey.At(0, 0) = 200;
    LabelSettings settings;
    settings.tape = FindTape(24);
    settings.margin = 0;
    LabelBitmap label;
    Placement placement;
    std::string error;
    settings.threshold = 128;
    ASSERT_TRUE(ComposeLabel(grey, settings, label, placement, error));
    EXPECT_FALSE(label.Dot(0, 10));  // 200 is lighter than the threshold
    EXPECT_TRUE(label.Dot(1, 10));
    settings.threshold = 90;
    ASSERT_TRUE(ComposeLabel(grey, settings, label, placement, error));
    EXPECT_FALSE(label.Dot(1, 10));
    // Dithered, a mid grey prints about that share of its dots.
    settings.dither = true;
    ASSERT_TRUE(ComposeLabel(GreyImage(400, 320, 128), settings, label, placement, error));
    int printed = 0;
    for (int y = 10; y < 330; ++y) {
        for (int x = 0; x < 400; ++x) printed += label.Dot(x, y);
    }
    EXPECT_NEAR(printed / (400.0 * 320.0), 0.5, 0.02);
}

TEST(EncodeBmp, OneBitBottomUpWithBlackFirstInThePalette) {
    LabelBitmap label(13, 3);
    label.Set(0, 0, true);   // top-left printed
    label.Set(12, 2, true);  // bottom-right printed
    const Bytes bmp = EncodeBmp(label);
    auto le32 = [&bmp](size_t at) { return bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 | bmp[at + 3] << 24; };
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(le32(2), static_cast<int>(bmp.size()));
    EXPECT_EQ(le32(14), 40);
    EXPECT_EQ(le32(18), 13);
    EXPECT_EQ(le32(22), 3);
    EXPECT_EQ(bmp[28], 1);
    EXPECT_EQ(le32(30), 0);
    EXPECT_EQ(le32(54), 0x000000);  // entry 0 black
    EXPECT_EQ(le32(58), 0xFFFFFF);  // entry 1 white
    const int offset = le32(10);
    ASSERT_EQ(bmp.size(), static_cast<size_t>(offset + 3 * 4));  // rows of 4 bytes
    // The last stored row is the top one: its first bit is 0, a printed dot.
    EXPECT_EQ(bmp[offset + 8] & 0x80, 0);
    EXPECT_EQ(bmp[offset + 8] & 0x40, 0x40);
    EXPECT_EQ(bmp[offset + 1] & 0x08, 0);  // x = 12 in the bottom row
    EXPECT_EQ(bmp[offset + 1] & 0x10, 0x10);
    // A decoder that honours the palette sees the dots black.
    int w = 0, h = 0, n = 0;
    stbi_uc* pixels = stbi_load_from_memory(bmp.data(), static_cast<int>(bmp.size()), &w, &h, &n, 1);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[1], 255);
    EXPECT_EQ(pixels[2 * 13 + 12], 0);
    stbi_image_free(pixels);
}

TEST(RepeatLabel, CopiesFollowEachOther) {
    LabelBitmap label(3, 1);
    label.Set(1, 0, true);
    const LabelBitmap strip = RepeatLabel(label, 3);
    EXPECT_EQ(strip.dots, (std::vector<std::uint8_t>{0, 1, 0, 0, 1, 0, 0, 1, 0}));
}

}  // namespace
}  // namespace cli
