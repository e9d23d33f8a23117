// Rendering: text measured by its ink and read back by tesseract, rotation,
// pictures, lines, boxes and inversion, and the tape's edge rows.
#include <gtest/gtest.h>

#include <cstdlib>

#include "compose_support.h"
#include "temp_dir.h"

namespace {

using compose_test::Ink;
using compose_test::InkBox;
using compose_test::TemplateJson;

constexpr int kEdge = 10;  // a 24 mm tape's image has 10 rows above and below its 320 printed rows

compose::Bitmap RenderOne(const std::string& element, const compose::Values& values = {}) {
    return compose::Render(compose::Template::Parse(TemplateJson(element)), values);
}

TEST(Text, InkOfCapitalsHasTheFontsCapHeightAndFollowsAlignment) {
    // 20 pt is 100 dots an em; DejaVu Sans's capitals are 0.729 em high.
    for (const std::string align : {"left", "center", "right"}) {
        const compose::Bitmap label = RenderOne(
            R"({"type": "text", "text": "HHHH", "size": 20, "x": 5, "y": 3, "width": 40, "height": 15, "align": ")" +
            align + "\"}");
        const InkBox ink = Ink(label);
        ASSERT_FALSE(ink.Empty());
        EXPECT_NEAR(ink.Height(), 73, 2) << align;
        const int boxLeft = 71, boxRight = 71 + 567 - 1;
        if (align == "left") {
            EXPECT_NEAR(ink.left, boxLeft + 10, 4);
        } else if (align == "right") {
            EXPECT_NEAR(ink.right, boxRight - 10, 4);
        } else {
            EXPECT_NEAR(ink.left - boxLeft, boxRight - ink.right, 3);
        }
        EXPECT_GE(ink.top, 43 + kEdge) << align;
        EXPECT_LE(ink.bottom, 43 + 213 + kEdge) << align;
    }
}

TEST(Text, WrapsAtSpacesAndShrinksToFitItsBox) {
    const std::string box = R"("x": 1, "y": 1, "width": 25, "height": 20, "size": 14)";
    const InkBox oneLine = Ink(RenderOne(R"({"type": "text", "text": "ITEM", )" + box + "}"));
    const InkBox wrapped =
        Ink(RenderOne(R"({"type": "text", "text": "ITEM ITEM ITEM", "wrap": true, )" + box + "}"));
    // Three lines of ITEM: three times as high plus two line gaps, as wide as one.
    EXPECT_GT(wrapped.Height(), 3 * oneLine.Height());
    EXPECT_NEAR(wrapped.Width(), oneLine.Width(), 2);

    const std::string wide =
        R"("text": "WAREHOUSE SHELF 12", "x": 1, "y": 1, "width": 40, "height": 20, "size": 14)";
    EXPECT_THROW(RenderOne(R"({"type": "text", )" + wide + "}"), compose::Error);
    const InkBox shrunk = Ink(RenderOne(R"({"type": "text", "shrink": true, )" + wide + "}"));
    EXPECT_LE(shrunk.right, 14 + 567);
    EXPECT_GT(shrunk.Width(), 540);  // shrunk to fit, by a quarter point at a time, not further
}

TEST(Text, LargeTextReadsBackWithTesseract) {
    test_support::TempDir dir("zizire-compose-");
    const compose::Bitmap label = RenderOne(
        R"({"type": "text", "text": "{sku}", "size": 18, "x": 3, "y": 4, "height": 16, "font": "DejaVu Sans", "bold": true})",
        {{"sku", "ZIZIRE 4711"}});
    const std::string png = dir.File("text.png");
    compose_test::WriteFile(png, compose::EncodePng(label));
    int status = 0;
    std::string text = compose_test::Run("tesseract '" + png + "' stdout --psm 7", status);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\f' || text.back() == ' '))
        text.pop_back();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(text, "ZIZIRE 4711");
}

TEST(Text, FontGivenAsAFileDrawsAsTheSameFamilyDoes) {
    const std::string file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const std::string rest = R"(, "text": "Kg 42", "size": 16, "x": 2, "y": 2})";
    const compose::Bitmap byFile = RenderOne(R"({"type": "text", "font_file": ")" + file + "\"" + rest);
    const compose::Bitmap byFamily = RenderOne(R"({"type": "text", "font": "DejaVu Sans")" + rest);
    EXPECT_FALSE(Ink(byFile).Empty());
    EXPECT_EQ(byFile.dots, byFamily.dots);
}

TEST(Rotation, TurnsTheElementsContentClockwiseInItsBox) {
    // A square box so that every rotation has the same canvas.
    auto render = [](int rotation) {
        return RenderOne(
            R"({"type": "text", "text": "Fg", "size": 24, "x": 10, "y": 2, "width": 20, "height": 20, "rotation": )" +
            std::to_string(rotation) + "}");
    };
    const compose::Bitmap r0 = render(0), r90 = render(90), r180 = render(180), r270 = render(270);
    const int x0 = 142, y0 = 28 + kEdge, side = 283;
    int dots = 0;
    for (int v = 0; v < side; ++v) {
        for (int u = 0; u < side; ++u) {
            const bool on = r0.Dot(x0 + u, y0 + v);
            dots += on ? 1 : 0;
            ASSERT_EQ(r90.Dot(x0 + side - 1 - v, y0 + u), on) << u << "," << v;
            ASSERT_EQ(r180.Dot(x0 + side - 1 - u, y0 + side - 1 - v), on) << u << "," << v;
            ASSERT_EQ(r270.Dot(x0 + v, y0 + side - 1 - u), on) << u << "," << v;
        }
    }
    EXPECT_GT(dots, 500);
}

TEST(Pictures, ThresholdOrDitherIntoTheirBox) {
    test_support::TempDir dir("zizire-compose-");
    const std::string twoGreys = dir.File("greys.png");
    compose_test::WriteGreyPng(twoGreys, 2, 1, {100, 200});
    auto picture = [&](const std::string& options) {
        const std::string json =
            R"({"zizire_template": 1, "tape": 24, "unit": "dots", "length": 100, "elements": [)"
            R"({"type": "picture", "file": ")" +
            twoGreys + R"(", "x": 0, "y": 0, "width": 40, "height": 20)" + options + "}]}";
        return compose::Render(compose::Template::Parse(json), {});
    };
    // fill: each source pixel becomes 20 x 20 dots; 100 prints, 200 does not.
    const compose::Bitmap filled = picture(R"(, "fit": "fill")");
    const InkBox ink = Ink(filled);
    EXPECT_EQ(ink.left, 0);
    EXPECT_EQ(ink.right, 19);
    EXPECT_EQ(ink.top, kEdge);
    EXPECT_EQ(ink.bottom, kEdge + 19);
    // A higher threshold prints the lighter grey too.
    EXPECT_EQ(Ink(picture(R"(, "fit": "fill", "threshold": 201)")).right, 39);
    // contain keeps the proportions: 2 x 1 pixels in 40 x 20 dots fill it.
    EXPECT_EQ(Ink(picture("")).right, 19);
    // none: a pixel a dot, centred; a picture larger than its box is refused.
    const InkBox small = Ink(picture(R"(, "fit": "none")"));
    EXPECT_EQ(small.Width(), 1);
    EXPECT_EQ(small.left, 19);
    const std::string large = dir.File("large.png");
    compose_test::WriteGreyPng(large, 50, 5, std::vector<std::uint8_t>(250, 0));
    const compose::Template tooLarge = compose::Template::Parse(
        R"({"zizire_template": 1, "tape": 24, "unit": "dots", "length": 100, "elements": [)"
        R"({"type": "picture", "name": "logo", "file": ")" +
        large + R"(", "width": 40, "height": 20, "fit": "none"}]})");
    try {
        compose::Render(tooLarge, {});
        FAIL();
    } catch (const compose::Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "element \"logo\": the picture " + large +
                      " is 50 x 5 dots; its box is 40 x 20 (fit \"contain\" scales it)");
    }

    const std::string mid = dir.File("mid.png");
    compose_test::WriteGreyPng(mid, 10, 10, std::vector<std::uint8_t>(100, 128));
    const std::string json =
        R"({"zizire_template": 1, "tape": 24, "unit": "dots", "length": 100, "elements": [)"
        R"({"type": "picture", "file": ")" +
        mid + R"(", "width": 50, "height": 50, "dither": true}]})";
    const compose::Bitmap dithered = compose::Render(compose::Template::Parse(json), {});
    int dots = 0;
    for (std::uint8_t d : dithered.dots) dots += d;
    EXPECT_NEAR(dots, 50 * 50 / 2.0, 100);  // half grey: about half the dots
}

TEST(Shapes, LinesBoxesAndInversionInDots) {
    const std::string json =
        R"({"zizire_template": 1, "tape": 24, "unit": "dots", "length": 200, "elements": [
        {"type": "line", "x": 10, "y": 5, "x2": 109, "y2": 5, "thickness": 3},
        {"type": "box", "x": 20, "y": 20, "width": 30, "height": 10, "thickness": 2},
        {"type": "box", "x": 60, "y": 20, "width": 10, "height": 10, "fill": true, "invert": true}]})";
    const compose::Bitmap label = compose::Render(compose::Template::Parse(json), {});
    const InkBox line = Ink(label, 0, 0, 200, kEdge + 10);
    EXPECT_EQ(line.Height(), 3);
    EXPECT_EQ(line.left, 9);  // square ends reach half the thickness past each end
    EXPECT_EQ(line.right, 110);
    // The box's border: 2 dots, its inside empty.
    EXPECT_TRUE(label.Dot(20, kEdge + 20));
    EXPECT_TRUE(label.Dot(21, kEdge + 25));
    EXPECT_FALSE(label.Dot(22, kEdge + 25));
    EXPECT_TRUE(label.Dot(49, kEdge + 29));
    // A filled box that inverts its own area comes out blank.
    EXPECT_TRUE(Ink(label, 60, kEdge + 20, 70, kEdge + 30).Empty());

    const compose::Bitmap inverted = compose::Render(
        compose::Template::Parse(
            R"({"zizire_template": 1, "tape": 24, "unit": "dots", "length": 100, "invert": true,
            "elements": [{"type": "box", "x": 0, "y": 0, "width": 10, "height": 10, "fill": true}]})"),
        {});
    EXPECT_FALSE(inverted.Dot(5, kEdge + 5));
    EXPECT_TRUE(inverted.Dot(50, kEdge + 100));
    // The edge rows that the printer drops stay blank.
    EXPECT_TRUE(Ink(inverted, 0, 0, 100, kEdge).Empty());
    EXPECT_TRUE(Ink(inverted, 0, kEdge + 320, 100, kEdge * 2 + 320).Empty());
}

TEST(Example, AssetLabelRendersAtTheTapesImageSizeWithItsCounter) {
    test_support::TempDir dir("zizire-compose-");
    const compose::Template tmpl =
        compose::Template::Load(std::string(ZIZIRE_COMPOSE_EXAMPLES) + "/asset-label.json");
    compose::CounterFile counters(dir.File("counters.json"));
    compose::Values values{{"name", "Cordless drill"}, {"sku", "DR-18V-0042"}, {"uid", "E004010000000001"}};
    compose::TakeCounters(tmpl, counters, values);
    EXPECT_EQ(values.at("serial"), "000001");
    const compose::Bitmap label = compose::Render(tmpl, values);
    EXPECT_EQ(label.width, 850);
    EXPECT_EQ(label.height, 340);
    EXPECT_FALSE(Ink(label).Empty());
}

}  // namespace
