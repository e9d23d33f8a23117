// Pictures to label bitmaps: the netpbm and BMP readers and the shrinking
// of large pictures, fitting across the tape, the black-and-white
// conversion and the BMP that the library reads.
#include <gtest/gtest.h>

#include <string>

#include "labels/image.h"
#include "labels/label_image.h"
#include "labels/tape.h"
#include "stb_image_write.h"

namespace labels {
namespace {

using namespace std::string_literals;  // "...\x00"s keeps the byte 0

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A picture with a distinct mark at its top-left corner, to see where it went.
GreyImage Marked(int width, int height) {
    GreyImage image(width, height);
    image.At(0, 0) = 0;
    image.At(1, 0) = 0;
    return image;
}

// Every netpbm encoding of one 3 x 2 picture: grey 0 85 255 / 255 170 0.
TEST(Netpbm, EveryEncodingAndMaxvalGivesTheSamePicture) {
    const std::vector<std::uint8_t> expected = {0, 85, 255, 255, 170, 0};
    auto raw = [](const std::string& header, std::initializer_list<unsigned> samples, int bytes) {
        Bytes file = ToBytes(header);
        for (unsigned sample : samples) {
            if (bytes == 2) file.push_back(static_cast<std::uint8_t>(sample >> 8));
            file.push_back(static_cast<std::uint8_t>(sample));
        }
        return file;
    };
    const Bytes kFiles[] = {
        ToBytes("P2\n# a comment\n3 2\n255\n0 85 255\n255 170 0\n"),
        ToBytes("P2 3 2 15 0 5 15 15 10 0\n"),
        ToBytes("P3 3 2 65535 0 0 0 21845 21845 21845 65535 65535 65535 65535 65535 65535 43690 43690 43690 "
                "0 0 0\n"),
        raw("P5 3 2 255\n", {0, 85, 255, 255, 170, 0}, 1),
        raw("P5\n3 2\n65535\n", {0, 21845, 65535, 65535, 43690, 0}, 2),
        raw("P5 3 2 1000\n", {0, 333, 1000, 1000, 667, 0}, 2),
        raw("P6 3 2 255\n", {0, 0, 0, 85, 85, 85, 255, 255, 255, 255, 255, 255, 170, 170, 170, 0, 0, 0}, 1),
        raw("P6 3 2 65535\n",
            {0, 0, 0, 21845, 21845, 21845, 65535, 65535, 65535, 65535, 65535, 65535, 43690, 43690, 43690, 0,
             0, 0},
            2),
    };
    for (const Bytes& file : kFiles) {
        const std::string name(file.begin(), file.begin() + 12);
        GreyImage image;
        std::string error;
        ASSERT_TRUE(DecodeImage(file, image, error)) << name << ": " << error;
        EXPECT_EQ(image.width, 3) << name;
        EXPECT_EQ(image.pixels, expected) << name;
    }
    // PBM, plain (digits need no space between them) and raw: 1 is black.
    Bytes pbm = ToBytes("P4 3 2\n");
    pbm.push_back(0xA0);
    pbm.push_back(0x40);
    for (const Bytes& file : {ToBytes("P1\n3 2\n1 0 1\n010\n"), pbm}) {
        GreyImage image;
        std::string error;
        ASSERT_TRUE(DecodeImage(file, image, error)) << error;
        EXPECT_EQ(image.pixels, (std::vector<std::uint8_t>{0, 255, 0, 255, 0, 255}));
    }
}

struct Refusal {
    Bytes file;
    const char* message;
};

void ExpectRefusals(const std::vector<Refusal>& cases) {
    for (size_t i = 0; i < cases.size(); ++i) {
        GreyImage image;
        std::string error;
        EXPECT_FALSE(DecodeImage(cases[i].file, image, error)) << "case " << i;
        EXPECT_NE(error.find(cases[i].message), std::string::npos) << "case " << i << ": " << error;
    }
}

TEST(Netpbm, BrokenFilesAreRefusedWithTheirReason) {
    Bytes cut16 = ToBytes("P5 2 2 65535\n");
    cut16.insert(cut16.end(), 7, 0);  // one byte short of 8
    ExpectRefusals({
        {ToBytes("P1\n3 2\n1 0 1\n0"), "the file ends early"},
        {ToBytes("P4 3 2\n\xA0"), "the file ends early"},
        {ToBytes("P2 2 2 255 1 2 3"), "the file ends early"},
        // The last number may have lost digits: 65535 cut to 655.
        {ToBytes("P2 2 1 65535 65535 655"), "the file ends early"},
        {cut16, "the file ends early"},
        {ToBytes("P5 2 2 255"), "the file ends early"},
        {ToBytes("P2 2 1 100 50 101\n"), "a sample of 101 above the picture's maxval of 100"},
        {ToBytes("P5 1 1 0\n\x00"s), "maxval of 0"},
        {ToBytes("P5 1 1 65536\n\x00"s), "a number above 65535"},
        {ToBytes("P2 2 1 255 1 x"), "\"x\" where a number belongs"},
        {ToBytes("P1 2 1 1 2"), "\"2\" among its 0s and 1s"},
        {ToBytes("P5 0 2 255\n"), "no pixels"},
        {ToBytes("P4 99999 99999\n"), "more than the 600 million pixels"},
        {ToBytes("P5 1 1 255x1"), "does not end in whitespace"},
    });
}

// A BMP file: 14-byte file header, an information header of `headerSize`
// bytes (12, 40 or 124), masks after a 40-byte header when given, the
// palette (0xRRGGBB entries) and the pixel bytes.
Bytes Bmp(int headerSize, int width, int height, int bits, std::uint32_t compression,
          const std::vector<std::uint32_t>& palette, const Bytes& pixels,
          const std::vector<std::uint32_t>& masks = {}) {
    Bytes out;
    auto put = [&out](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    const size_t entry = headerSize == 12 ? 3 : 4;
    const size_t maskBytes = headerSize == 40 ? 4 * masks.size() : 0;
    const size_t offset = 14 + headerSize + maskBytes + entry * palette.size();
    out.push_back('B');
    out.push_back('M');
    put(static_cast<std::uint32_t>(offset + pixels.size()), 4);
    put(0, 4);
    put(static_cast<std::uint32_t>(offset), 4);
    put(static_cast<std::uint32_t>(headerSize), 4);
    if (headerSize == 12) {
        put(static_cast<std::uint32_t>(width), 2);
        put(static_cast<std::uint32_t>(height), 2);
        put(1, 2);
        put(static_cast<std::uint32_t>(bits), 2);
    } else {
        put(static_cast<std::uint32_t>(width), 4);
        put(static_cast<std::uint32_t>(height), 4);
        put(1, 2);
        put(static_cast<std::uint32_t>(bits), 2);
        put(compression, 4);
        put(static_cast<std::uint32_t>(pixels.size()), 4);
        put(2835, 4);
        put(2835, 4);
        put(static_cast<std::uint32_t>(palette.size()), 4);
        put(0, 4);
        for (int i = 40; i < headerSize; i += 4) {
            const size_t mask = static_cast<size_t>(i - 40) / 4;
            put(mask < masks.size() ? masks[mask] : 0, 4);
        }
        for (size_t i = 0; i < maskBytes / 4; ++i) put(masks[i], 4);
    }
    for (std::uint32_t colour : palette) {
        put(colour & 0xFF, 1);
        put(colour >> 8 & 0xFF, 1);
        put(colour >> 16 & 0xFF, 1);
        if (entry == 4) put(0, 1);
    }
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

// Black, white, and two greys that the weights give exactly.
const std::vector<std::uint32_t> kPalette = {0x000000, 0xFFFFFF, 0x555555, 0xAAAAAA};

TEST(Bmp, EveryLayoutGivesTheSamePicture) {
    // 5 x 2, top row: black white grey85 grey170 black; bottom row: white.
    const std::vector<std::uint8_t> expected = {0, 255, 85, 170, 0, 255, 255, 255, 255, 255};
    // 4 bits, bottom row stored first, rows padded to 4 bytes.
    const Bytes bottomUp4 = {0x11, 0x11, 0x10, 0x00, 0x01, 0x23, 0x00, 0x00};
    const Bytes topDown4 = {0x01, 0x23, 0x00, 0x00, 0x11, 0x11, 0x10, 0x00};
    // RLE8: the bottom row as a run of 5 white, the top row as a literal of
    // 3 (padded) and a run of 2 alternating... (RLE8 runs are of one index).
    const Bytes rle8 = {5, 1, 0, 0, 0, 3, 0, 1, 2, 0, 1, 3, 1, 0, 0, 1};
    // RLE4: a run of 5 white nibbles, then a literal of 5 nibbles (3 bytes,
    // padded to 4), end of picture without the end of the last line.
    const Bytes rle4 = {5, 0x11, 0, 0, 0, 5, 0x01, 0x23, 0x00, 0x00, 0, 1};
    // 24 bits (blue, green, red), and 16 bits 5-5-5 with only exact greys.
    const Bytes rgb24 = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0,
                         0,   0,   0,   255, 255, 255, 85,  85,  85,  170, 170, 170, 0,   0,   0,   0};
    const std::vector<std::uint32_t> masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    // 32 bits with an alpha mask: the second pixel of the top row is a
    // transparent black, which lies white on the paper.
    Bytes rgba;
    for (std::uint32_t pixel : {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF000000u,
                                0x00000000u, 0xFF555555u, 0xFFAAAAAAu, 0xFF000000u}) {
        for (int i = 0; i < 4; ++i) rgba.push_back(static_cast<std::uint8_t>(pixel >> (8 * i)));
    }
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case kCases[] = {
        {"4 bits bottom-up", Bmp(40, 5, 2, 4, 0, kPalette, bottomUp4)},
        {"4 bits top-down", Bmp(40, 5, -2, 4, 0, kPalette, topDown4)},
        {"version 5 header", Bmp(124, 5, 2, 4, 0, kPalette, bottomUp4)},
        {"RLE8", Bmp(40, 5, 2, 8, 1, kPalette, rle8)},
        {"RLE4", Bmp(40, 5, 2, 4, 2, kPalette, rle4)},
        {"24 bits", Bmp(40, 5, 2, 24, 0, {}, rgb24)},
        {"32 bits with masks", Bmp(40, 5, 2, 32, 3, {}, rgba, {masks[0], masks[1], masks[2]})},
        {"32 bits with alpha", Bmp(124, 5, 2, 32, 3, {}, rgba, masks)},
    };
    for (const Case& c : kCases) {
        GreyImage image;
        std::string error;
        ASSERT_TRUE(DecodeImage(c.file, image, error)) << c.name << ": " << error;
        ASSERT_EQ(image.width, 5) << c.name;
        ASSERT_EQ(image.height, 2) << c.name;
        std::vector<std::uint8_t> want = expected;
        if (std::string(c.name) == "32 bits with masks") want[1] = 0;  // no alpha mask: opaque
        EXPECT_EQ(image.pixels, want) << c.name;
    }
}

TEST(Bmp, RunLengthMovesAndLiteralsLandWhereTheySay) {
    // 5 x 3 RLE8: the bottom row a run of 2 black; a move of 1 right and 1
    // up; a literal of 3 (grey, black, grey: the last one past the row's
    // end, then a pad byte); the end of the picture. The rows and pixels
    // that nothing reached stay white.
    const Bytes rle = {2, 0, 0, 2, 1, 1, 0, 3, 2, 0, 2, 0, 0, 1};
    GreyImage image;
    std::string error;
    ASSERT_TRUE(DecodeImage(Bmp(40, 5, 3, 8, 1, kPalette, rle), image, error)) << error;
    EXPECT_EQ(image.pixels, (std::vector<std::uint8_t>{255, 255, 255, 255, 255, 255, 255, 255, 85, 0, 0, 0,
                                                       255, 255, 255}));
}

TEST(Bmp, BrokenFilesAreRefusedWithTheirReason) {
    const Bytes pixels4 = {0x11, 0x11, 0x10, 0x00, 0x01, 0x23, 0x00, 0x00};
    Bytes cut = Bmp(40, 5, 2, 4, 0, kPalette, pixels4);
    cut.resize(cut.size() - 1);
    ExpectRefusals({
        {cut, "the file ends early"},
        {Bytes(cut.begin(), cut.begin() + 40), "the file ends early"},
        {Bmp(40, 5, 2, 8, 1, kPalette, {5, 1, 0, 0, 2}), "the file ends early"},
        {Bmp(40, 5, 2, 8, 1, kPalette, {0, 5, 1, 1}), "the file ends early"},
        {Bmp(40, 5, 2, 4, 0, {0, 0xFFFFFF}, pixels4), "refers to colour 2, beyond its palette of 2"},
        {Bmp(40, 5, 2, 8, 1, kPalette, {1, 7, 0, 1}), "refers to colour 7"},
        {Bmp(40, 5, 2, 24, 4, {}, Bytes(32)), "a BMP compressed with JPEG, which the tool does not take"},
        {Bmp(40, 5, 2, 24, 1, {}, Bytes(32)), "24 bits per pixel with RLE8, which is no valid combination"},
        {Bmp(40, 5, -2, 8, 1, kPalette, {0, 1}), "top-down BMP with RLE"},
        {Bmp(40, 5, 2, 8, 0, {}, Bytes(16)), "without a palette"},
        {Bmp(64, 5, 2, 8, 0, kPalette, Bytes(16)), "a header of 64 bytes"},
        {Bmp(40, 0, 2, 8, 0, kPalette, Bytes(16)), "no pixels"},
    });
}

TEST(Bmp, CoreHeaderWithThreeByteEntries) {
    GreyImage image;
    std::string error;
    // 1 bit, 10 x 1: 1010000011 over a black and white palette.
    ASSERT_TRUE(DecodeImage(Bmp(12, 10, 1, 1, 0, {0x000000, 0xFFFFFF}, {0xA0, 0xC0, 0, 0}), image, error))
        << error;
    EXPECT_EQ(image.pixels, (std::vector<std::uint8_t>{255, 0, 255, 0, 0, 0, 0, 0, 255, 255}));
}

TEST(Decode, NonImagesAreRefused) {
    ExpectRefusals({
        {ToBytes("hello, this is text"), "not an image that the tool reads"},
        {Bytes(), "empty"},
        {ToBytes("\x89PNG\r\n\x1a\n"), "the file ends early"},
        {ToBytes("GIF89a\x05"), "the file ends early"},
        {ToBytes("\xFF\xD8\xFF\xE0"), "the file ends early"},
    });
}

// A picture larger than the limits is shrunk while it is read: each kept
// pixel the mean of its block, the blocks at the right and bottom edges
// smaller. Rows that come bottom-up (RLE) are gathered the same way.
TEST(Decode, ALargePictureIsShrunkByWholeBlocks) {
    PictureLimits limits;
    limits.maxPixels = 10;
    limits.keepShorterSide = 2;
    // 5 x 4, shrunk by 2 to 3 x 2.
    const Bytes grey = ToBytes("P2 5 4 255  0 0 255 255 10  0 0 255 255 10  100 100 0 0 0  100 100 0 0 0\n");
    const Bytes rle =
        Bmp(40, 5, 4, 8, 1, {0x000000, 0xFFFFFF, 0x646464, 0x0A0A0A},
            {2, 2, 3, 0, 0, 0, 2, 2, 3, 0, 0, 0, 2, 0, 2, 1, 1, 3, 0, 0, 2, 0, 2, 1, 1, 3, 0, 1});
    for (const Bytes& file : {grey, rle}) {
        GreyImage image;
        std::string error;
        ASSERT_TRUE(DecodeImage(file, limits, image, error)) << error;
        ASSERT_EQ(image.width, 3);
        ASSERT_EQ(image.height, 2);
        EXPECT_EQ(image.pixels, (std::vector<std::uint8_t>{0, 255, 10, 100, 0, 0}));
    }
    limits.maxSourcePixels = 19;
    GreyImage image;
    std::string error;
    EXPECT_FALSE(DecodeImage(grey, limits, image, error));
    EXPECT_NE(error.find("the picture is 5 x 4 pixels, more than the 19 pixels the tool reads"),
              std::string::npos)
        << error;
    // Too long to shrink: the shorter side allows no reduction.
    limits = PictureLimits();
    limits.maxPixels = 8;
    limits.keepShorterSide = 4;
    EXPECT_FALSE(DecodeImage(grey, limits, image, error));
    EXPECT_NE(error.find("even shrunk to fit across the widest tape (4 dots)"), std::string::npos) << error;
}

#if !defined(_WIN32)
// Pictures that come in passes are decoded whole first, within their own
// limit (the Windows build leaves them to the system's decoders). A
// progressive JPEG's limit is libjpeg's memory, which holds a few rows of
// blocks in any case: too coarse for a small file.
TEST(Decode, PicturesInPassesHaveTheirOwnLimit) {
    const std::string folder =
        std::string(__FILE__).substr(0, std::string(__FILE__).find_last_of("/\\")) + "/../cli/pictures/";
    struct Case {
        const char* file;
        const char* message;
    } const kCases[] = {
        {"colour-interlaced-im.png",
         "an interlaced PNG of 48 x 32 pixels: the tool reads interlaced pictures of up to 100 pixels"},
        {"colour-interlaced-im.gif",
         "an interlaced GIF of 48 x 32 pixels: the tool reads interlaced pictures of up to 100 pixels"},
    };
    PictureLimits limits;
    limits.maxWholePixels = 100;
    for (const Case& c : kCases) {
        Bytes file;
        std::string error;
        ASSERT_TRUE(ReadFileBytes(folder + c.file, file, error)) << error;
        GreyImage image;
        EXPECT_TRUE(DecodeImage(file, image, error)) << c.file << ": " << error;
        EXPECT_FALSE(DecodeImage(file, limits, image, error)) << c.file;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}
#endif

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
    // A PNG cut anywhere in its pixels ends early.
    png.resize(png.size() - 20);
    EXPECT_FALSE(DecodeImage(png, image, error));
    EXPECT_EQ(error, "the file ends early");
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
        {400, 320, 24, false, false, 400, 320},   // exactly the print width
        {400, 100, 24, false, false, 400, 100},   // smaller: kept at its size
        {400, 100, 24, true, false, 1280, 320},   // --fill scales it up
        {300, 500, 24, false, true, 500, 300},    // only its width fits: turned
        {1000, 640, 24, false, false, 500, 320},  // neither fits: shrunk
        {640, 1000, 24, false, true, 500, 320},   // neither fits, taller: turned and shrunk
        {100, 64, 6, false, false, 100, 64},
    };
    for (const FitCase& c : kCases) {
        LabelSettings settings;
        settings.tape = FindTape(c.tape);
        settings.fill = c.fill;
        LabelBitmap label;
        Placement placement;
        std::string error;
        ASSERT_TRUE(ComposeLabel(GreyImage(c.width, c.height, 0), settings, label, placement, error))
            << error;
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
    auto le32 = [&bmp](size_t at) {
        return bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 | bmp[at + 3] << 24;
    };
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
    GreyImage decoded;
    std::string error;
    ASSERT_TRUE(DecodeImage(bmp, decoded, error)) << error;
    EXPECT_EQ(decoded.At(0, 0), 0);
    EXPECT_EQ(decoded.At(1, 0), 255);
    EXPECT_EQ(decoded.At(12, 2), 0);
}

TEST(RepeatLabel, CopiesFollowEachOther) {
    LabelBitmap label(3, 1);
    label.Set(1, 0, true);
    const LabelBitmap strip = RepeatLabel(label, 3);
    EXPECT_EQ(strip.dots, (std::vector<std::uint8_t>{0, 1, 0, 0, 1, 0, 0, 1, 0}));
}

}  // namespace
}  // namespace labels
