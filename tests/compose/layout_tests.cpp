// One template for several tapes: positions and sizes as shares of the
// printed area and anchored to its edges and centre, the tapes a template
// takes, and a template printed on each of them and read back.
#include <gtest/gtest.h>

#include <cmath>

#include "compose_support.h"
#include "temp_dir.h"
#include "test_cases.h"
#include "zizire.h"
#include "zizire_tapes.h"

namespace {

using compose_test::Ink;
using compose_test::InkBox;

std::string DotsTemplate(const std::string& element, const std::string& tapes = "[12, 24]") {
    return R"({"zizire_template": 1, "unit": "dots", "tapes": )" + tapes +
           R"(, "length": 200, "elements": [)" + element + "]}";
}

compose::Bitmap RenderOn(const compose::Template& tmpl, int tapeMm, const compose::Values& values = {}) {
    compose::RenderOptions options;
    options.tapeMm = tapeMm;
    return compose::Render(tmpl, values, options);
}

struct PlacedBox {
    std::string name;
    std::string keys;  // the box's position, size and anchor
    // Its dots on the printed area of 12 mm (150 rows) and 24 mm (320 rows):
    // left, top, right, bottom, inclusive.
    InkBox on12, on24;
};

class Placement : public ::testing::TestWithParam<PlacedBox> {};

TEST_P(Placement, FollowsTheTapesPrintedArea) {
    const PlacedBox& c = GetParam();
    const compose::Template tmpl =
        compose::Template::Parse(DotsTemplate(R"({"type": "box", "fill": true, )" + c.keys + "}"));
    for (const auto& [tape, expected] : {std::make_pair(12, c.on12), std::make_pair(24, c.on24)}) {
        const compose::Bitmap label = RenderOn(tmpl, tape);
        const int edge = zizire_find_tape(tape)->edge_rows;
        const InkBox ink = Ink(label);
        EXPECT_EQ(ink.left, expected.left) << tape << " mm";
        EXPECT_EQ(ink.right, expected.right) << tape << " mm";
        EXPECT_EQ(ink.top - edge, expected.top) << tape << " mm";
        EXPECT_EQ(ink.bottom - edge, expected.bottom) << tape << " mm";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Placement,
    ::testing::Values(
        PlacedBox{"centred",
                  R"("anchor": "center", "x": "50%", "y": "50%", "width": 40, "height": 20)",
                  {80, 65, 119, 84},
                  {80, 150, 119, 169}},
        PlacedBox{"bottom_right_corner_with_a_margin",
                  R"("anchor": "bottom-right", "x": "100% - 5", "y": "100% - 5", "width": 30, "height": 10)",
                  {165, 135, 194, 144},
                  {165, 305, 194, 314}},
        PlacedBox{"shares_of_the_area",
                  R"("x": "10%", "y": "20% + 2", "width": "50%", "height": "50%")",
                  {20, 32, 119, 106},
                  {20, 66, 119, 225}},
        PlacedBox{"open_height_from_a_bottom_anchor",
                  R"("anchor": "bottom", "x": "50%", "y": "100%", "width": 20)",
                  {90, 0, 109, 149},
                  {90, 0, 109, 319}},
        PlacedBox{"open_width_from_a_right_anchor",
                  R"("anchor": "top-right", "x": "75%", "y": 4, "height": 6)",
                  {0, 4, 149, 9},
                  {0, 4, 149, 9}},
        PlacedBox{"open_sizes_around_a_centre",
                  R"("anchor": "center", "x": "25%", "y": "50%")",
                  {0, 0, 99, 149},
                  {0, 0, 99, 319}}),
    test_support::CaseName());

TEST(Tapes, TemplateRendersOnEachTapeItNamesAndRefusesOthers) {
    const compose::Template tmpl = compose::Template::Parse(
        DotsTemplate(R"({"type": "box", "fill": true, "width": 10, "height": "100%"})", "[12, 18, 24]"));
    EXPECT_EQ(tmpl.TapeMm(), 0);
    EXPECT_EQ(tmpl.Tapes(), (std::vector<int>{12, 18, 24}));
    for (int tape : {12, 18, 24}) {
        const zizire_tape& t = *zizire_find_tape(tape);
        const compose::Bitmap label = RenderOn(tmpl, tape);
        EXPECT_EQ(label.height, t.print_width + 2 * t.edge_rows) << tape;
        EXPECT_EQ(Ink(label).Height(), t.print_width) << tape;  // the box shrinks with the tape
    }
    auto message = [&](int tape) {
        try {
            RenderOn(tmpl, tape);
        } catch (const compose::Error& e) {
            return std::string(e.what());
        }
        return std::string("rendered");
    };
    EXPECT_EQ(message(9), "the template takes 12, 18 or 24 mm tape, not 9 mm");
    EXPECT_EQ(message(0), "the template takes 12, 18 or 24 mm tape: give the tape's width");
}

TEST(Tapes, ElementThatCannotFitATapeNamesItAndTheTape) {
    struct Case {
        std::string json;
        int tape;  // 0: refused when the template is read
        std::string message;
    };
    const Case cases[] = {
        // A fixed box is checked on every tape the template names.
        {DotsTemplate(
             R"({"type": "box", "name": "frame", "fill": true, "y": 20, "width": 10, "height": 140})"),
         0,
         "element \"frame\": its box of 10 x 140 dots at (0, 20) runs outside the label of 200 x 150 dots "
         "(12 mm tape)"},
        // What is in a box that shrinks is checked when it is drawn.
        {DotsTemplate(
             R"({"type": "barcode", "name": "code", "symbology": "qr", "value": "{v}", "height": "30%", "module": 2})"),
         12,
         "element \"code\": the qr of \"HELLO WORLD 4711 4712\" needs 58 dots of height with 2-dot modules; "
         "its "
         "box is 45 dots high (12 mm tape)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            const compose::Template tmpl = compose::Template::Parse(c.json);
            ASSERT_NE(c.tape, 0) << "accepted";
            RenderOn(tmpl, c.tape, {{"v", "HELLO WORLD 4711 4712"}});
            ADD_FAILURE() << "rendered";
        } catch (const compose::Error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// The example for several tapes printed on each through the simulator: the
// EAN-13 and the QR read back on every tape, the QR at the right edge.
TEST(Tapes, ExampleShelfLabelPrintsAndReadsOnEveryTapeItNames) {
    const compose::Template tmpl =
        compose::Template::Load(std::string(ZIZIRE_COMPOSE_EXAMPLES) + "/shelf-label.json");
    ASSERT_EQ(tmpl.Tapes(), (std::vector<int>{12, 18, 24}));
    const compose::Values values{
        {"name", "Cordless drill 18 V"}, {"ean", "4006381333931"}, {"url", "https://example.com/i/4711"}};
    for (int tape : tmpl.Tapes()) {
        SCOPED_TRACE(std::to_string(tape) + " mm");
        test_support::TempDir dir("zizire-compose-");
        const compose::Bitmap label = RenderOn(tmpl, tape, values);
        // The QR's box ends 1 mm before the label's end (709 dots), its
        // quiet zone of 4 modules inside the box.
        const InkBox qr = Ink(label, 460);
        EXPECT_LE(qr.right, 709 - 14 - 1);
        EXPECT_GE(qr.right, 709 - 14 - 1 - 4 * 8);
        const std::string name = "sim:tape=" + std::to_string(tape) + ",out=" + dir.path().string();
        const std::wstring wide(name.begin(), name.end());
        CZiZireDevice* printer = CZiZireDevice::Open(wide.c_str(), nullptr, CZiZireDevice::ModePrinter);
        ASSERT_NE(printer, nullptr);
        const std::vector<std::uint8_t> bmp = compose::EncodeBmp(label);
        const unsigned halfDots =
            static_cast<unsigned>(std::lround(tape * 2.0 * ZIZIRE_DOTS_PER_METRE / 1000.0));
        SheetLayout layout{nullptr, 0, halfDots, 0, 0};
        EXPECT_TRUE(printer->Print(0, &layout, bmp.data(), 0)) << printer->GetLastErrorCode();
        printer->Release();
        int status = 0;
        const std::string read = compose_test::Run(
            "zbarimg --quiet -Sdisable -Sean13.enable -Sqrcode.enable '" + dir.File("label-0001.png") + "'",
            status);
        EXPECT_EQ(status, 0);
        EXPECT_NE(read.find("EAN-13:4006381333931\n"), std::string::npos) << read;
        EXPECT_NE(read.find("QR-Code:https://example.com/i/4711\n"), std::string::npos) << read;
    }
}

}  // namespace
