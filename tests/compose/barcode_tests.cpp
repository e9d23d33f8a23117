// Barcodes as drawn: the options that set a symbol's size, the text line
// where the symbology's users expect it, and the module size in the
// template's unit made whole dots.
#include <gtest/gtest.h>

#include "compose_support.h"
#include "test_cases.h"

namespace {

using compose_test::Ink;
using compose_test::InkBox;
using compose_test::TemplateJson;

compose::Bitmap RenderBarcode(const std::string& symbology, const std::string& value,
                              const std::string& extra) {
    return compose::Render(
        compose::Template::Parse(
            TemplateJson(R"({"type": "barcode", "name": "b", "symbology": ")" + symbology +
                         R"(", "value": "{v}", "x": 1, "y": 1, "width": 58, "height": 21)" + extra + "}")),
        {{"v", value}});
}

struct SizedSymbol {
    std::string name;
    std::string symbology;
    std::string value;
    std::string options;
    int columns, rows;  // the symbol's dark extent in modules
};

class SymbolSize : public ::testing::TestWithParam<SizedSymbol> {};

TEST_P(SymbolSize, FollowsTheTemplatesOptions) {
    const SizedSymbol& c = GetParam();
    const int module = 3;
    const InkBox ink = Ink(RenderBarcode(c.symbology, c.value, R"(, "module": 3)" + c.options));
    EXPECT_EQ(ink.Width(), c.columns * module);
    EXPECT_EQ(ink.Height(), c.rows * module);
}

// Without options each value takes the smallest symbol that holds it: 21 x
// 21 (QR version 1), 10 x 10 (DataMatrix), M1 (11 x 11).
INSTANTIATE_TEST_SUITE_P(
    Table, SymbolSize,
    ::testing::Values(
        SizedSymbol{"qr_smallest", "qr", "4711", "", 21, 21},
        SizedSymbol{"qr_version_5", "qr", "4711", R"(, "version": 5)", 37, 37},
        // Level H does not hold these 20 letters in version 1.
        SizedSymbol{"qr_level_h", "qr", "ABCDEFGHIJKLMNOPQRST", R"(, "ecc": "H")", 25, 25},
        SizedSymbol{"datamatrix_smallest", "datamatrix", "4711", "", 10, 10},
        SizedSymbol{"datamatrix_size", "datamatrix", "4711", R"(, "symbol_size": "24x24")", 24, 24},
        SizedSymbol{"datamatrix_rectangle", "datamatrix", "4711", R"(, "shape": "rectangle")", 18, 8},
        // These 12 letters take 8 x 32 unless only squares will do.
        SizedSymbol{"datamatrix_rectangle_of_its_own", "datamatrix", "ABCDEFGHIJKL", "", 32, 8},
        SizedSymbol{"datamatrix_square", "datamatrix", "ABCDEFGHIJKL", R"(, "shape": "square")", 16, 16},
        SizedSymbol{"microqr_smallest", "microqr", "4711", "", 11, 11},
        SizedSymbol{"microqr_version_4", "microqr", "4711", R"(, "version": 4)", 17, 17}),
    test_support::CaseName());

TEST(Pdf417, ColumnsAndLevelChangeTheSymbol) {
    // 17 modules a column, with the start, stop and row indicators: 4
    // columns' worth and one module of the stop pattern.
    const InkBox three = Ink(RenderBarcode("pdf417", "ZIZIRE 4711", R"(, "module": 2, "columns": 3)"));
    const InkBox six = Ink(RenderBarcode("pdf417", "ZIZIRE 4711", R"(, "module": 2, "columns": 6)"));
    EXPECT_EQ(three.Width(), (17 * (3 + 4) + 1) * 2);
    EXPECT_EQ(six.Width(), (17 * (6 + 4) + 1) * 2);
    // More error correction: more codewords, so more rows of the same columns.
    const InkBox low =
        Ink(RenderBarcode("pdf417", "ZIZIRE 4711", R"(, "module": 2, "columns": 3, "ecc": 1)"));
    const InkBox high =
        Ink(RenderBarcode("pdf417", "ZIZIRE 4711", R"(, "module": 2, "columns": 3, "ecc": 5)"));
    EXPECT_GT(high.Height(), low.Height());
}

struct TextLine {
    std::string symbology;
    std::string value;
    bool byDefault;
};

TEST(HumanReadable, OnByDefaultWhereTheSymbologysUsersReadIt) {
    const TextLine cases[] = {
        {"ean13", "400638133393", true},    {"ean8", "9638507", true},
        {"upca", "03600029145", true},      {"upce", "0123456", true},
        {"itf14", "1234567890123", true},   {"gs1-128", "[01]09501101530003", true},
        {"databar", "0950110153000", true}, {"code128", "ABC-1", false},
        {"code39", "ABC-1", false},         {"qr", "ABC-1", false},
        {"pdf417", "ABC-1", false},
    };
    for (const TextLine& c : cases) {
        SCOPED_TRACE(c.symbology);
        // The bars are shorter by the text line where it is drawn.
        const compose::Bitmap byDefault =
            RenderBarcode(c.symbology, c.value, R"(, "module": 2, "valign": "top")");
        const compose::Bitmap without =
            RenderBarcode(c.symbology, c.value, R"(, "module": 2, "valign": "top", "human_readable": false)");
        const compose::Bitmap with =
            RenderBarcode(c.symbology, c.value, R"(, "module": 2, "valign": "top", "human_readable": true)");
        EXPECT_EQ(byDefault.dots == with.dots, c.byDefault);
        EXPECT_EQ(byDefault.dots == without.dots, !c.byDefault);
        EXPECT_NE(with.dots, without.dots);
    }
}

TEST(Code128, EachFormStartsWithItsSetsStartCharacter) {
    // The widths of the first bars and spaces after the quiet zone, at one
    // dot a module: Start A 211412, Start B 211214, Start C 211232.
    const struct {
        const char* symbology;
        const char* value;
        const char* start;
    } cases[] = {{"code128a", "AB12", "211412"},
                 {"code128b", "1234", "211214"},
                 {"code128c", "1234", "211232"},
                 // libzint's own choice for capitals: set B.
                 {"code128", "AB", "211214"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.symbology);
        const compose::Bitmap label =
            RenderBarcode(c.symbology, c.value, R"(, "module": 1, "align": "left")");
        const int row = 10 + 14 + 100;  // the edge rows, the box's top, into the bars
        std::string widths;
        int x = 0;
        while (x < label.width && !label.Dot(x, row)) ++x;
        for (int run = 0; run < 6 && x < label.width; ++run) {
            const bool dark = label.Dot(x, row);
            int n = 0;
            for (; x < label.width && label.Dot(x, row) == dark; ++x) ++n;
            widths += std::to_string(n);
        }
        EXPECT_EQ(widths, c.start);
    }
}

TEST(ModuleSize, InTheTemplatesUnitIsMadeWholeDots) {
    // 0.3 mm is 4.25 dots: 4-dot modules; a size below half a dot is a dot.
    const compose::Bitmap mm = RenderBarcode("code128", "X1", R"(, "module_size": 0.3)");
    EXPECT_EQ(mm.dots, RenderBarcode("code128", "X1", R"(, "module": 4)").dots);
    const compose::Bitmap tiny = RenderBarcode("code128", "X1", R"(, "module_size": 0.02)");
    EXPECT_EQ(tiny.dots, RenderBarcode("code128", "X1", R"(, "module": 1)").dots);

    const compose::Template dots = compose::Template::Parse(
        R"({"zizire_template": 1, "tape": 24, "unit": "dots", "length": 600, "elements": [
        {"type": "barcode", "symbology": "qr", "value": "4711", "module_size": 3}]})");
    EXPECT_EQ(Ink(compose::Render(dots, {})).Width(), 21 * 3);
}

}  // namespace
