// BuildRasterLines against images built
// here, and against a straightforward per-pixel reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "bmp_builder.h"
#include "packets/lx_cmd_packet.h"
#include "packets/raster.h"
#include "test_bytes.h"
#include "zizire_tapes.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// Lets ReadsOnlyThePrintBand use the poisoning macros, which come from the sanitizer header
// included in this branch. In the other branch the value 0 keeps those calls out of the build.
#define ZIZIRE_TEST_ASAN 1
#else
#define ZIZIRE_TEST_ASAN 0
#endif

namespace {

// The documented algorithm, one pixel at a time, with the library's clipping of
// the column range to the image.
ByteString ReferenceRaster(const RasterGeometry& g, const TestBmp& bmp, int margin, int first, int end) {
    // An end of 0 means the image width. The sums are done in 64 bits because ClipCase feeds in
    // margins and first columns at the limits of int: with the most negative margin, endX - margin
    // is 400 + 2147483648, which no int can hold.
    const std::int64_t endX = end == 0 ? bmp.width() : end;
    const std::int64_t x0 = std::max<std::int64_t>(std::int64_t{first} + margin, 0);
    const std::int64_t x1 = std::min<std::int64_t>(endX - margin, bmp.width());
    ByteString out;
    const int length = g.LineLength();
    for (std::int64_t x = x0; x < x1; ++x) {
        // A line with dots starts with 0x47 and the data length, low byte first. For 24 mm tape
        // the length is 44, so the header is 47 2C 00 and the line takes 47 bytes.
        ByteString line = {0x47, static_cast<unsigned char>(length & 0xFF),
                           static_cast<unsigned char>(length >> 8)};
        // The left offset splits into whole zero bytes and a starting bit. An offset of 139 gives
        // 17 zero bytes and bit 3, so the first print row lands on mask 0x80 >> 3 = 0x10.
        line.insert(line.end(), static_cast<std::size_t>(g.leftOffset / 8), 0);
        int bit = g.leftOffset % 8;
        unsigned cur = 0;
        bool any = false;
        // Edge rows are left out at both ends. With 340 rows and 10 edge rows the loop runs from
        // row 10 to row 329, which is 320 dots.
        for (int r = g.edgeRows; r <= bmp.height() - g.edgeRows - 1; ++r) {
            const bool dot = bmp.Dot(static_cast<int>(x), r);
            any = any || dot;
            if (dot) cur |= 0x80u >> bit;
            if (++bit == 8) {
                line.push_back(static_cast<unsigned char>(cur));
                cur = 0;
                bit = 0;
            }
        }
        // Flushes a partly filled last byte, leaving its low bits 0. On 9 mm tape 139 + 106 = 245
        // bits end at bit 5 of the 31st byte; without this step the line would be one byte short
        // of LineLength.
        if (bit > 0) line.push_back(static_cast<unsigned char>(cur));
        EXPECT_EQ(line.size(), static_cast<std::size_t>(3 + length));
        // A column without a dot in the print rows shrinks to the single byte 0x5A, so lines
        // differ in size and a line's position cannot be computed from its column number.
        if (any) out.insert(out.end(), line.begin(), line.end());
        else out.push_back(0x5A);
    }
    return out;
}

ByteString Convert(CLxCmdPacket& p, const TestBmp& bmp, int first, int end, int& result) {
    // Preset to a value that no test expects, so a call that returns without setting the result
    // fails the check instead of passing on a leftover 0.
    result = -1;
    return p.BuildRasterLines(bmp.data(), first, end, result);
}

// Every tape width the printer takes.
const std::vector<int> kTapeWidths = [] {
    // Taken from the zizire_tapes table, so a width added there is covered by the loops over this
    // vector. Those loops use the FindGeometry pointer without a null check, so a new width needs
    // a geometry as well.
    std::vector<int> widths;
    for (const zizire_tape& tape : zizire_tapes) widths.push_back(tape.width_mm);
    return widths;
}();

// The margin is left as a fresh packet has it, so the expected count also pins the default margin
// of 14 at both ends: on 24 mm tape the image is 340 + 77 = 417 columns wide and 417 - 28 = 389
// bytes must come out. The same bytes must be left in m_buffer.
TEST(Raster, AllWhiteColumnsGiveZ) {
    for (int tape : kTapeWidths) {
        SCOPED_TRACE(tape);
        const RasterGeometry* g = CLxCmdPacket::FindGeometry(tape);
        TestBmp bmp(g->ImageHeight() + 77, g->ImageHeight());
        CLxCmdPacket p;
        p.m_tapeWidth = static_cast<unsigned char>(tape);
        int result;
        const ByteString out = Convert(p, bmp, 0, 0, result);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(out, ByteString(static_cast<std::size_t>(bmp.width() - 2 * 14), 0x5A));
        EXPECT_EQ(p.m_buffer, out);
    }
}

// Fills rows 0 to 9 and 330 to 339 in each column. Those dots are not printed, so the columns must
// count as blank. The packet's tape width is not set, so the test also relies on the default
// accepting a 340-row image.
TEST(Raster, DotsOnlyInEdgeRowsGiveZ) {
    const RasterGeometry* g = CLxCmdPacket::FindGeometry(24);
    TestBmp bmp(400, 340);
    for (int x = 0; x < 400; ++x) {
        for (int r = 0; r < g->edgeRows; ++r) {
            bmp.SetDot(x, r);
            bmp.SetDot(x, 339 - r);
        }
    }
    CLxCmdPacket p;
    int result;
    EXPECT_EQ(Convert(p, bmp, 0, 0, result), ByteString(400 - 28, 0x5A));
    EXPECT_EQ(result, 0);
}

TEST(Raster, Lines24mm) {
    // A square image is the narrowest one accepted for this tape: ImageMismatchGivesResult2
    // expects 339 columns by 340 rows to be refused.
    TestBmp bmp(340, 340);
    bmp.SetDot(14, 10);   // first print row: first data bit
    bmp.SetDot(15, 329);  // last print row: last bit of the line
    bmp.SetDot(16, 9);    // edge row only: blank column
    bmp.SetDot(17, 330);  // edge row only
    CLxCmdPacket p;
    p.m_margin = 14;
    int result;
    ByteString out = Convert(p, bmp, 0, 18, result);  // columns 14 to 3
    ASSERT_EQ(result, 0);
    // Column 14: G, 44, 0, four zero bytes, 0x80, then zeros.
    ByteString line14 = Hex("47 2C 00 00 00 00 00 80");
    line14.resize(47, 0);
    ByteString line15 = Hex("47 2C 00 00 00 00 00");
    line15.resize(47, 0);
    // Row 329 is print row 319, and 32 offset bits + 319 = bit 351, the lowest bit of data byte
    // 43. After the three header bytes that is index 46.
    line15[46] = 0x01;
    // Columns 16 and 17 are blank (only edge-row dots); the end column 18
    // minus the margin ends the range at 4: columns 14 to 3 is empty.
    EXPECT_TRUE(out.empty());
    // Adding 28 to the end makes up for both margins: the range becomes 14 to 46 - 14 = 32. Its 18
    // columns are two full lines, the two columns with edge dots and 14 untouched ones.
    out = Convert(p, bmp, 0, 18 + 28, result);  // columns 14 to 31
    ByteString expected = Concat(line14, line15);
    expected.push_back(0x5A);
    expected.push_back(0x5A);
    expected.insert(expected.end(), 14, 0x5A);
    EXPECT_EQ(ToHex(out), ToHex(expected));
    EXPECT_EQ(out, ReferenceRaster(*CLxCmdPacket::FindGeometry(24), bmp, 14, 0, 18 + 28));
}

// With 64 edge rows and a left offset of 0, row 64 is the top bit of the first data byte, and row
// 447 is bit 383, the lowest bit of data byte 47. Each line has 3 + 48 = 51 bytes, so the second
// line's last byte is at 51 + 50.
TEST(Raster, Lines36mmHaveNoLeadingZeros) {
    TestBmp bmp(600, 512);
    bmp.SetDot(100, 64);   // first print row
    bmp.SetDot(101, 447);  // last print row
    CLxCmdPacket p;
    p.m_tapeWidth = 36;
    p.m_margin = 0;
    int result;
    const ByteString out = Convert(p, bmp, 100, 102, result);
    ASSERT_EQ(result, 0);
    ASSERT_EQ(out.size(), 2u * 51u);
    EXPECT_EQ(ToHex(ByteString(out.begin(), out.begin() + 4)), "47 30 00 80");
    for (int i = 4; i < 51; ++i) EXPECT_EQ(out[i], 0) << i;
    EXPECT_EQ(ToHex(ByteString(out.begin() + 51, out.begin() + 54)), "47 30 00");
    EXPECT_EQ(out[51 + 50], 0x01);
}

TEST(Raster, UnalignedLeftOffset9mm) {
    // Left offset 139: 17 zero bytes, the dots start at bit 3 of byte 17.
    TestBmp bmp(200, 128);
    bmp.SetDot(50, 11);
    CLxCmdPacket p;
    p.m_tapeWidth = 9;
    p.m_margin = 0;
    int result;
    const ByteString out = Convert(p, bmp, 50, 51, result);
    // The 139 offset bits and 106 dots make 245 bits, which round up to 31 bytes, or 1F 00 in the
    // length field.
    ASSERT_EQ(out.size(), 3u + 31u);
    EXPECT_EQ(ToHex(ByteString(out.begin(), out.begin() + 3)), "47 1F 00");
    for (int i = 3; i < 3 + 17; ++i) EXPECT_EQ(out[i], 0);
    EXPECT_EQ(out[3 + 17], 0x10);
}

struct MismatchCase {
    const char* name;
    int tape, width, height, bpp, compression, headerSize;
};

// Starts each time from an image the packet would otherwise take and spoils one property, so a
// refusal can be traced to that property. The tape cases keep a sound header; 340 rows simply do
// not suit a 12 mm or 36 mm tape.
TEST(Raster, ImageMismatchGivesResult2) {
    const MismatchCase cases[] = {
        {"height 341", 24, 400, 341, 1, 0, 40},           {"height 339", 24, 400, 339, 1, 0, 40},
        {"narrower than tall", 24, 339, 340, 1, 0, 40},   {"4 bits per pixel", 24, 400, 340, 4, 0, 40},
        {"8 bits per pixel", 24, 400, 340, 8, 0, 40},     {"compression 1", 24, 400, 340, 1, 1, 40},
        {"compression 3", 24, 400, 340, 1, 3, 40},        {"header size 12", 24, 400, 340, 1, 0, 12},
        {"header size 124", 24, 400, 340, 1, 0, 124},     {"12 mm tape, 340 rows", 12, 400, 340, 1, 0, 40},
        {"36 mm tape, 340 rows", 36, 600, 340, 1, 0, 40},
    };
    for (const MismatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestBmp bmp(c.width, c.height);
        // These offsets are the BMP header's bits per pixel, compression and info header size.
        // Just the header changes; the pixel array keeps the one-bit layout that the builder gave
        // it.
        bmp.Put16(28, static_cast<std::uint16_t>(c.bpp));
        bmp.Put32(30, static_cast<std::uint32_t>(c.compression));
        bmp.Put32(14, static_cast<std::uint32_t>(c.headerSize));
        CLxCmdPacket p;
        p.m_tapeWidth = static_cast<unsigned char>(c.tape);
        // Another command is built first, so the m_buffer check below tests that the refusal
        // clears the buffer and does not merely see a fresh packet.
        p.BuildStatusRequest();
        int result;
        EXPECT_TRUE(Convert(p, bmp, 0, 0, result).empty());
        EXPECT_EQ(result, 2);
        EXPECT_TRUE(p.m_buffer.empty());
    }
}

TEST(Raster, NegativeHeightGivesResult2) {
    TestBmp bmp(400, 340);
    // Stored as the 32-bit pattern FFFFFEAC. The height has to be read as signed and refused, not
    // turned into 340 by dropping the sign.
    bmp.Put32(22, static_cast<std::uint32_t>(-340));  // top-down BMP
    CLxCmdPacket p;
    int result;
    EXPECT_TRUE(Convert(p, bmp, 0, 0, result).empty());
    EXPECT_EQ(result, 2);
}

TEST(Raster, TapeWithoutGeometryGivesResult3) {
    for (int tape : {10, 0, 5, 255}) {
        SCOPED_TRACE(tape);
        TestBmp bmp(400, 340);
        CLxCmdPacket p;
        p.m_tapeWidth = static_cast<unsigned char>(tape);
        int result;
        EXPECT_TRUE(Convert(p, bmp, 0, 0, result).empty());
        EXPECT_EQ(result, 3);
    }
    // The geometry is checked before the image is looked at.
    CLxCmdPacket p;
    // The null image shows the order of the checks: the packet must return 3 before it reads from
    // the pointer. With a valid tape width a null image gives 0 instead, as the refusal table for
    // StartRasterLines expects.
    p.m_tapeWidth = 10;
    int result = -1;
    EXPECT_TRUE(p.BuildRasterLines(nullptr, 0, 0, result).empty());
    EXPECT_EQ(result, 3);
}

// One wrong byte, swapped bytes, lower case and zero bytes must all miss the signature. The result
// is 0 here, the same as on success, so a caller has to look at the empty block to notice that
// nothing was converted.
TEST(Raster, NoBmSignatureGivesEmptyBlockResult0) {
    for (const char* sig : {"BA", "MB", "bm", "\0\0"}) {
        TestBmp bmp(400, 340);
        bmp.data()[0] = static_cast<unsigned char>(sig[0]);
        bmp.data()[1] = static_cast<unsigned char>(sig[1]);
        CLxCmdPacket p;
        p.BuildInitialize();
        int result;
        EXPECT_TRUE(Convert(p, bmp, 0, 0, result).empty());
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(p.m_buffer.empty());
    }
}

TEST(Raster, FailureAfterSuccessEmptiesBuffer) {
    TestBmp bmp(400, 340);
    bmp.SetDot(100, 100);
    CLxCmdPacket p;
    int result;
    ASSERT_FALSE(Convert(p, bmp, 0, 0, result).empty());
    // The image still has 340 rows, so changing the tape width alone makes the second call fail.
    // The lines of the first call must not stay in m_buffer, where they could be sent by mistake.
    p.m_tapeWidth = 12;
    EXPECT_TRUE(Convert(p, bmp, 0, 0, result).empty());
    EXPECT_EQ(result, 2);
    EXPECT_TRUE(p.m_buffer.empty());
}

struct ClipCase {
    const char* name;
    int margin, first, end;
    std::size_t columns;  // expected number of lines for a 400-wide image
};

TEST(Raster, ColumnRangesAreClippedToTheImage) {
    // The range runs from first + margin to end - margin and is then cut to 0..400. For the range
    // in the middle that is 103 to 154, or 51 columns. A first column of -100 gives -86, cut to 0,
    // so the left margin vanishes and 386 columns remain. An end of -10 is not the special value 0
    // and leaves an empty range.
    const ClipCase cases[] = {
        {"whole image", 14, 0, 0, 372},
        {"negative first column", 14, -100, 0, 386},
        {"very negative first column", 14, -2147483647 - 1, 0, 386},
        {"end beyond width", 14, 0, 450, 386},
        {"end far beyond width", 0, 0, 2147483647, 400},
        {"both outside", 0, -5, 1000, 400},
        {"negative margin", -20, 0, 0, 400},
        {"most negative margin", -2147483647 - 1, 0, 0, 400},
        {"huge margin", 2147483647, 0, 0, 0},
        {"margins meet", 200, 0, 0, 0},
        {"margins cross", 250, 0, 0, 0},
        {"one column between margins", 14, 0, 29, 1},
        {"negative end column", 0, 0, -10, 0},
        {"first beyond width", 0, 500, 600, 0},
        {"first at width", 0, 400, 0, 0},
        {"first after end", 0, 300, 200, 0},
        {"range in the middle", 3, 100, 157, 51},
    };
    const RasterGeometry* g = CLxCmdPacket::FindGeometry(24);
    TestBmp bmp(400, 340);
    // The rows run from 10 to 329, inside the print band. No column shrinks to a single 0x5A, so
    // the size must be exactly the column count times 47.
    for (int x = 0; x < 400; ++x) bmp.SetDot(x, 10 + x % 320);  // no blank column
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(c.name);
        CLxCmdPacket p;
        p.m_margin = c.margin;
        int result;
        const ByteString out = Convert(p, bmp, c.first, c.end, result);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(out.size(), c.columns * 47u);
        EXPECT_EQ(out, ReferenceRaster(*g, bmp, c.margin, c.first, c.end));
    }
}

// Every line's bits, for random images, every tape width, a few margins and
// column ranges; both kernels.
TEST(Raster, MatchesPerPixelReferenceOnRandomImages) {
    // A fixed seed keeps failures repeatable. The values are reduced with % and not with a library
    // distribution, whose results may differ between standard libraries.
    std::mt19937 rng(20240611);
    for (int tape : kTapeWidths) {
        const RasterGeometry* g = CLxCmdPacket::FindGeometry(tape);
        for (int round = 0; round < 3; ++round) {
            const int height = g->ImageHeight();
            // The width starts at the height because an image narrower than tall is refused.
            const int width = height + static_cast<int>(rng() % 300);
            TestBmp bmp(width, height);
            // Columns: blank, dense random, sparse, or a single dot.
            for (int x = 0; x < width; ++x) {
                const unsigned kind = rng() % 4;
                for (int y = 0; y < height; ++y) {
                    bool dot = false;
                    if (kind == 1) dot = rng() % 2 == 0;
                    if (kind == 2) dot = rng() % 61 == 0;
                    bmp.SetDot(x, y, dot);
                }
                // The row is picked from the whole height, so this dot may fall into an edge row,
                // and the column then has to come out blank.
                if (kind == 3) bmp.SetDot(x, static_cast<int>(rng() % static_cast<unsigned>(height)));
            }
            struct Range {
                int margin, first, end;
            };
            // Covers the whole image, margins that are not multiples of 8, a single column, the
            // last column alone and ends outside the image. {5, -3, width + 9} starts at column 2
            // and is cut at the width; {0, 1, 130} takes 129 columns from an odd start.
            const Range ranges[] = {
                {0, 0, 0},  {14, 0, 0},        {1, 0, 0},          {7, 3, width - 5}, {33, 17, 0},
                {0, 9, 10}, {0, width - 1, 0}, {5, -3, width + 9}, {0, 1, 130},
            };
            for (const Range& r : ranges) {
                SCOPED_TRACE(testing::Message() << "tape " << tape << " width " << width << " margin "
                                                << r.margin << " first " << r.first << " end " << r.end);
                CLxCmdPacket p;
                p.m_tapeWidth = static_cast<unsigned char>(tape);
                p.m_margin = r.margin;
                int result;
                const ByteString out = Convert(p, bmp, r.first, r.end, result);
                const ByteString expected = ReferenceRaster(*g, bmp, r.margin, r.first, r.end);
                EXPECT_EQ(result, 0);
                ASSERT_EQ(out, expected);

                // Each kernel directly, over the same clipped range.
                const std::int64_t endX = r.end == 0 ? width : r.end;
                const std::int64_t x0 = std::max<std::int64_t>(r.first + r.margin, 0);
                const std::int64_t x1 = std::min<std::int64_t>(endX - r.margin, width);
                if (x1 > x0) {
                    for (zizire_raster::Kernel kernel :
                         {zizire_raster::Kernel::Avx2, zizire_raster::Kernel::Sse2,
                          zizire_raster::Kernel::Portable}) {
                        if (!zizire_raster::KernelAvailable(kernel)) continue;
                        SCOPED_TRACE(static_cast<int>(kernel));
                        // Sized for the worst case, a full line for each column, plus the slack
                        // that the kernels ask for. ConvertColumns returns the number of bytes
                        // used, and the resize cuts the buffer to that before the comparison.
                        ByteString direct(static_cast<std::size_t>(x1 - x0) *
                                              (3 + static_cast<std::size_t>(g->LineLength())) +
                                          zizire_raster::kSlack);
                        direct.resize(zizire_raster::ConvertColumns(*g, bmp.pixels(), bmp.stride(), height,
                                                                    x0, x1, direct.data(), kernel));
                        ASSERT_EQ(direct, expected);
                    }
                }
            }
        }
    }
}

// Only the print band's rows are read: under ASan the edge rows are
// poisoned, and the buffer ends with the pixel array in every test.
TEST(Raster, ReadsOnlyThePrintBand) {
    for (int tape : kTapeWidths) {
        SCOPED_TRACE(tape);
        const RasterGeometry* g = CLxCmdPacket::FindGeometry(tape);
        const int height = g->ImageHeight();
        // 576 columns at one bit make 72 bytes, already a multiple of 4, so rows have no padding.
        // ASan tracks memory in 8-byte units, and a stride divisible by 8 lets the poisoned bands
        // end exactly at a row boundary.
        TestBmp bmp(512 + 64, height, 64);  // stride 72: rows on 8-byte boundaries
        std::mt19937 rng(static_cast<unsigned>(tape));
        for (int x = 0; x < bmp.width(); ++x)
            for (int y = g->edgeRows; y < height - g->edgeRows; ++y) bmp.SetDot(x, y, rng() % 3 == 0);
#if ZIZIRE_TEST_ASAN
        const std::size_t band = static_cast<std::size_t>(bmp.stride()) * g->edgeRows;
        unsigned char* px = bmp.data() + 64;
        // Done after the dots are set. From here to the unpoisoning, a read in either edge band
        // stops the run with an ASan report. Without ASan the test compares the output alone.
        ASAN_POISON_MEMORY_REGION(px, band);
        ASAN_POISON_MEMORY_REGION(px + static_cast<std::size_t>(bmp.stride()) * (height - g->edgeRows), band);
#endif
        CLxCmdPacket p;
        p.m_tapeWidth = static_cast<unsigned char>(tape);
        p.m_margin = 0;
        int result;
        const ByteString out = Convert(p, bmp, 0, 0, result);
#if ZIZIRE_TEST_ASAN
        // Poison belongs to the addresses and not to bmp, so it is lifted before other code uses
        // this memory again.
        ASAN_UNPOISON_MEMORY_REGION(px, band);
        ASAN_UNPOISON_MEMORY_REGION(px + static_cast<std::size_t>(bmp.stride()) * (height - g->edgeRows),
                                    band);
#endif
        EXPECT_EQ(result, 0);
        EXPECT_EQ(out, ReferenceRaster(*g, bmp, 0, 0, 0));
    }
}

// A width just above a multiple of 8 and a stride without padding to spare:
// the last byte column is read, nothing after it.
TEST(Raster, LastByteColumnOfTheTopPrintRow) {
    // Just the last column has dots, in the even rows, so an error in the final byte column shows
    // directly. At width 352 a row fills its 44 bytes; at 353 the last column is the top bit of a
    // 45th byte.
    for (int width : {340, 341, 344, 345, 351, 352, 353, 359, 360, 361, 469, 470, 471, 472}) {
        SCOPED_TRACE(width);
        TestBmp bmp(width, 340);
        for (int y = 10; y < 330; ++y) bmp.SetDot(width - 1, y, y % 2 == 0);
        CLxCmdPacket p;
        p.m_margin = 0;
        int result;
        const ByteString out = Convert(p, bmp, 0, 0, result);
        EXPECT_EQ(out, ReferenceRaster(*CLxCmdPacket::FindGeometry(24), bmp, 0, 0, 0));
    }
}

}  // namespace

namespace {

// White groups of rows are skipped by the vector kernels, leaving scratch
// bytes of an earlier tile behind: they must not show.
TEST(Raster, WhiteGroupsAfterBusyTiles) {
    for (int tape : kTapeWidths) {
        SCOPED_TRACE(tape);
        const RasterGeometry* g = CLxCmdPacket::FindGeometry(tape);
        const int height = g->ImageHeight();
        constexpr int kWidth = 1536;
        TestBmp bmp(kWidth, height);
        for (int x = 0; x < 256; ++x)
            for (int y = 0; y < height; ++y) bmp.SetDot(x, y);
        // The % keeps row 40 inside the print band on tapes with fewer than 41 print rows.
        // Together with the black columns before it, this puts nearly white tiles straight after
        // full ones.
        for (int x = 256; x < 512; x += 3) bmp.SetDot(x, g->edgeRows + 40 % g->printWidth);
        bmp.SetDot(700, height - g->edgeRows - 1);
        bmp.SetDot(701, g->edgeRows);
        for (int x = 900; x < 1100; ++x) bmp.SetDot(x, g->edgeRows + (x * 7) % g->printWidth);
        // A dot in every column, all in the top eight rows: whole tiles whose
        // other row groups are white.
        for (int x = 1152; x < kWidth; ++x) bmp.SetDot(x, g->edgeRows + x % 8);
        const ByteString expected = ReferenceRaster(*g, bmp, 0, 0, 0);
        for (zizire_raster::Kernel kernel : {zizire_raster::Kernel::Best, zizire_raster::Kernel::Avx2,
                                             zizire_raster::Kernel::Sse2, zizire_raster::Kernel::Portable}) {
            SCOPED_TRACE(static_cast<int>(kernel));
            // Not a clean buffer: whatever a kernel does not write shows.
            ByteString direct(
                static_cast<std::size_t>(kWidth) * (3 + static_cast<std::size_t>(g->LineLength())) +
                    zizire_raster::kSlack,
                0xA5);
            direct.resize(zizire_raster::ConvertColumns(*g, bmp.pixels(), bmp.stride(), height, 0, kWidth,
                                                        direct.data(), kernel));
            ASSERT_EQ(direct, expected);
        }
        // The same image through the packet, to show that the route by BuildRasterLines gives the
        // same bytes as the direct kernel calls.
        CLxCmdPacket p;
        p.m_tapeWidth = static_cast<unsigned char>(tape);
        p.m_margin = 0;
        int result;
        EXPECT_EQ(Convert(p, bmp, 0, 0, result), expected);
    }
}

}  // namespace

namespace {

// The number of whole lines in a block: -1 when it ends inside a line or
// holds a byte that starts no line.
long CountLines(const ByteString& block, int lineLength) {
    long lines = 0;
    for (std::size_t at = 0; at < block.size(); ++lines) {
        // Walks from line start to line start: 0x5A moves one byte, 0x47 moves 3 bytes plus the
        // data length. The size test comes before the length bytes are read, so a header cut off
        // at the end gives -1. Landing exactly on the end is fine, and an empty block counts 0
        // lines.
        if (block[at] == 0x5A) {
            at += 1;
        } else if (block[at] == 0x47 && at + 3 <= block.size() &&
                   (block[at + 1] | block[at + 2] << 8) == lineLength) {
            at += 3 + static_cast<std::size_t>(lineLength);
            if (at > block.size()) return -1;
        } else {
            return -1;
        }
    }
    return lines;
}

}  // namespace

TEST(RasterPieces, TogetherTheyAreTheWholeBlockInWholeLines) {
    std::mt19937 rng(77);
    for (int tape : {6, 9, 24, 36}) {
        const RasterGeometry* g = CLxCmdPacket::FindGeometry(tape);
        TestBmp bmp(g->ImageHeight() + 900, g->ImageHeight());
        for (int x = 0; x < bmp.width(); ++x) {
            if (x % 97 < 30) continue;  // runs of blank columns: 'Z' lines
            for (int y = 0; y < bmp.height(); ++y) bmp.SetDot(x, y, rng() % 3 == 0);
        }
        const std::size_t lineBytes = 3 + static_cast<std::size_t>(g->LineLength());
        // One byte (a line a piece), just under and over a line, a few lines,
        // one 128-column tile, and more than the whole label.
        for (std::size_t maxBytes : {std::size_t{1}, lineBytes - 1, lineBytes + 1, 5 * lineBytes,
                                     128 * lineBytes, std::size_t{1} << 30}) {
            SCOPED_TRACE(testing::Message() << "tape " << tape << " maxBytes " << maxBytes);
            CLxCmdPacket whole;
            whole.m_tapeWidth = static_cast<unsigned char>(tape);
            whole.m_margin = 5;
            int result = -1;
            // The expected block comes from a second packet in a single call. The columns run from
            // 3 + 5 to width - 2 - 5, so on 24 mm tape, 1240 columns wide, 1225 lines must come
            // out in whatever pieces they arrive.
            const ByteString expected = whole.BuildRasterLines(bmp.data(), 3, bmp.width() - 2, result);
            ASSERT_EQ(result, 0);

            CLxCmdPacket p;
            p.m_tapeWidth = whole.m_tapeWidth;
            p.m_margin = whole.m_margin;
            p.BuildInitialize();  // bytes that the pieces must not carry along
            ASSERT_TRUE(p.StartRasterLines(bmp.data(), 3, bmp.width() - 2, result));
            EXPECT_EQ(result, 0);
            ByteString joined;
            long lines = 0;
            for (int pieces = 0;; ++pieces) {
                // Stops the test if the empty piece that ends the loop never comes. The longest
                // run needs far fewer: 36 mm tape at one line a piece gives 1397 pieces.
                ASSERT_LT(pieces, 10000);
                const ByteString& piece = p.NextRasterLines(maxBytes);
                if (piece.empty()) break;
                const long count = CountLines(piece, g->LineLength());
                ASSERT_GT(count, 0) << "a piece ends inside a line";
                // maxBytes may be exceeded by a single line alone, since a line is not split.
                // Several blank lines can share a small piece because each takes one byte.
                EXPECT_TRUE(piece.size() <= maxBytes || count == 1) << piece.size();
                lines += count;
                joined.insert(joined.end(), piece.begin(), piece.end());
            }
            EXPECT_EQ(lines, bmp.width() - 2 - 3 - 2 * 5);
            EXPECT_EQ(joined, expected);
            EXPECT_TRUE(p.NextRasterLines(maxBytes).empty());  // and stays at the end
        }
    }
}

// A false return covers two situations: an error in result, or a result of 0 with nothing to
// print. The last case has sound input, but the margins turn columns 200 to 220 into 214 to 206.
// NextRasterLines must then give an empty piece at once.
TEST(RasterPieces, StartRefusesWhatBuildRasterLinesGivesNoBlockFor) {
    TestBmp fits(400, 340);
    fits.SetDot(50, 50);
    TestBmp unsigned8(400, 340);
    unsigned8.Put16(28, 8);
    TestBmp noSignature(400, 340);
    noSignature.data()[0] = 'X';
    struct Case {
        const char* name;
        const unsigned char* image;
        int tape, first, end, result;
    };
    const Case cases[] = {
        {"8 bits per pixel", unsigned8.data(), 24, 0, 0, 2},
        {"tape without geometry", fits.data(), 10, 0, 0, 3},
        {"no BMP signature", noSignature.data(), 24, 0, 0, 0},
        {"no image", nullptr, 24, 0, 0, 0},
        {"nothing between the margins", fits.data(), 24, 200, 220, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLxCmdPacket p;
        p.m_tapeWidth = static_cast<unsigned char>(c.tape);
        p.BuildInitialize();
        int result = -1;
        EXPECT_FALSE(p.StartRasterLines(c.image, c.first, c.end, result));
        EXPECT_EQ(result, c.result);
        EXPECT_TRUE(p.m_buffer.empty());
        EXPECT_TRUE(p.NextRasterLines(1024).empty());
    }
    // A refused start also ends the pieces of an earlier one.
    CLxCmdPacket p;
    // The first start is left unread, so lines are still waiting when the second one is refused.
    // Handing them out afterwards would mix an old label into a failed job.
    int result = -1;
    ASSERT_TRUE(p.StartRasterLines(fits.data(), 0, 0, result));
    EXPECT_FALSE(p.StartRasterLines(unsigned8.data(), 0, 0, result));
    EXPECT_TRUE(p.NextRasterLines(1024).empty());
}
