// Mistakes in templates and in the values given to them: each is refused
// with a message that names the element and the value at fault.
#include <gtest/gtest.h>

#include "compose_support.h"
#include "test_cases.h"

namespace {

using compose_test::TemplateJson;

struct BadTemplate {
    std::string name;
    std::string json;
    std::string message;
};

class BadTemplates : public ::testing::TestWithParam<BadTemplate> {};

TEST_P(BadTemplates, AreRefusedWithTheirMessage) {
    const BadTemplate& c = GetParam();
    try {
        compose::Template::Parse(c.json);
        FAIL() << "accepted: " << c.json;
    } catch (const compose::Error& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
    }
}

const std::string kText = R"({"type": "text", "name": "t", "text": "A")";

INSTANTIATE_TEST_SUITE_P(
    Table, BadTemplates,
    ::testing::Values(
        BadTemplate{
            "not_json", "{\"zizire_template\": 1,",
            "the template is not JSON: parse error at line 1, column 23: "
            "syntax error while parsing object key - unexpected end of input; expected string literal"},
        BadTemplate{"number_out_of_range", R"({"zizire_template": 1, "length": 1e999, "elements": []})",
                    "the template cannot be read: number overflow parsing '1e999'"},
        BadTemplate{"no_version", R"({"length": 60, "elements": []})",
                    "the template has no \"zizire_template\" version (1)"},
        BadTemplate{"later_version", R"({"zizire_template": 2, "length": 60, "elements": []})",
                    "the template is of version 2; this engine reads version 1"},
        BadTemplate{"no_length", R"({"zizire_template": 1, "elements": []})",
                    "the template has no \"length\""},
        BadTemplate{"label_longer_than_a_metre", R"({"zizire_template": 1, "length": 1001, "elements": []})",
                    "the template: \"length\" is 14187 dots; a label is at most 14173 dots (1 m)"},
        BadTemplate{"tape_the_printer_lacks",
                    R"({"zizire_template": 1, "tape": 25, "length": 60, "elements": []})",
                    "the template: \"tape\" is 25 mm; the printer takes 6, 9, 12, 17, 18, 19, 20, 24, 36"},
        BadTemplate{"unknown_top_key", R"({"zizire_template": 1, "length": 60, "lenght": 3, "elements": []})",
                    "the template: unknown key \"lenght\""},
        BadTemplate{"unknown_unit", R"({"zizire_template": 1, "unit": "inch", "length": 60, "elements": []})",
                    "the template: \"unit\" is \"inch\"; it must be one of \"mm\", \"dots\""},
        BadTemplate{"unknown_element_key", TemplateJson(kText + R"(, "colour": "red"})"),
                    "element \"t\": unknown key \"colour\""},
        BadTemplate{"unknown_type", TemplateJson(R"({"type": "circle"})"),
                    "element 1: \"type\" is \"circle\"; it must be one of \"text\", \"barcode\", "
                    "\"picture\", \"line\", \"box\""},
        BadTemplate{"text_without_text", TemplateJson(R"({"type": "text", "name": "t"})"),
                    "element \"t\" has no \"text\""},
        BadTemplate{"size_not_a_number", TemplateJson(kText + R"(, "size": "big"})"),
                    "element \"t\": \"size\" must be a number"},
        BadTemplate{"negative_position", TemplateJson(kText + R"(, "x": -1})"),
                    "element \"t\": \"x\" is -1; it must be from 0 to 100000"},
        BadTemplate{"rotation_not_square", TemplateJson(kText + R"(, "rotation": 45})"),
                    "element \"t\": \"rotation\" is 45; it must be 0, 90, 180 or 270"},
        BadTemplate{
            "box_outside_the_label", TemplateJson(kText + R"(, "x": 50, "width": 20})"),
            "element \"t\": its box of 283 x 320 dots at (709, 0) runs outside the label of 850 x 320 dots"},
        BadTemplate{"corner_outside_the_label", TemplateJson(kText + R"(, "y": 30})"),
                    "element \"t\": its corner (0, 425) lies outside the label of 850 x 320 dots"},
        BadTemplate{"unclosed_placeholder",
                    TemplateJson(R"({"type": "text", "name": "t", "text": "SKU {sku"})"),
                    "element \"t\": \"SKU {sku\": a '{' without its '}' (write {{ for the brace itself)"},
        BadTemplate{"format_on_a_column",
                    TemplateJson(R"({"type": "text", "name": "t", "text": "{sku:%Y}"})"),
                    "element \"t\": \"{sku:%Y}\": only {date} takes a format, not {sku:%Y}"},
        BadTemplate{
            "unknown_symbology",
            TemplateJson(R"({"type": "barcode", "name": "b", "symbology": "pdf-417", "value": "1"})"),
            "element \"b\": unknown symbology \"pdf-417\"; it must be one of code128, code128a, code128b, "
            "code128c, gs1-128, code39, code93, codabar, i2of5, itf14, ean8, ean13, upca, upce, databar, "
            "databar-limited, databar-stacked, databar-stacked-omni, databar-expanded, "
            "databar-expanded-stacked, pdf417, micropdf417, qr, microqr, datamatrix, aztec"},
        BadTemplate{
            "gs1_where_there_is_none",
            TemplateJson(
                R"({"type": "barcode", "name": "b", "symbology": "code39", "value": "1", "gs1": true})"),
            "element \"b\": code39 has no GS1 form"},
        BadTemplate{
            "module_of_no_dots",
            TemplateJson(R"({"type": "barcode", "name": "b", "symbology": "qr", "value": "1", "module": 0})"),
            "element \"b\": \"module\" is 0; it must be from 1 to 64"},
        BadTemplate{"font_family_not_installed", TemplateJson(kText + R"(, "font": "No Such Family 4711"})"),
                    "element \"t\": no font of the family \"No Such Family 4711\" is installed"},
        BadTemplate{"font_file_missing", TemplateJson(kText + R"(, "font_file": "/nonexistent/font.ttf"})"),
                    "element \"t\": no font file /nonexistent/font.ttf"},
        BadTemplate{"picture_missing",
                    TemplateJson(R"({"type": "picture", "name": "p", "file": "/nonexistent/logo.png"})"),
                    "element \"p\": no picture file /nonexistent/logo.png"},
        BadTemplate{
            "counter_step_zero",
            R"({"zizire_template": 1, "length": 60, "counters": {"serial": {"step": 0}}, "elements": []})",
            "counter \"serial\": \"step\" is 0; it must be from 1 to 1000000"},
        BadTemplate{
            "counter_reset_unknown",
            R"({"zizire_template": 1, "length": 60, "counters": {"serial": {"reset": "hourly"}}, "elements": []})",
            "counter \"serial\": \"reset\" is \"hourly\"; it must be one of \"never\", \"daily\", "
            "\"monthly\", \"yearly\""},
        BadTemplate{"comment_key_look_alike", TemplateJson(kText + R"(, "_note": "x"})"),
                    "element \"t\": unknown key \"_note\""},
        BadTemplate{
            "ecc_where_there_is_none",
            TemplateJson(
                R"({"type": "barcode", "name": "b", "symbology": "code128", "value": "1", "ecc": "M"})"),
            "element \"b\": code128 has no \"ecc\""},
        BadTemplate{
            "qr_level_unknown",
            TemplateJson(R"({"type": "barcode", "name": "b", "symbology": "qr", "value": "1", "ecc": "X"})"),
            "element \"b\": \"ecc\" is \"X\"; qr takes L, M, Q, H"},
        BadTemplate{"aztec_ecc_not_a_share",
                    TemplateJson(
                        R"({"type": "barcode", "name": "b", "symbology": "aztec", "value": "1", "ecc": 30})"),
                    "element \"b\": \"ecc\" is 30; aztec takes 10, 23, 36 or 50 (per cent)"},
        BadTemplate{
            "microqr_version_too_high",
            TemplateJson(
                R"({"type": "barcode", "name": "b", "symbology": "microqr", "value": "1", "version": 5})"),
            "element \"b\": \"version\" is 5; microqr takes 1 to 4"},
        BadTemplate{"columns_of_a_qr",
                    TemplateJson(
                        R"({"type": "barcode", "name": "b", "symbology": "qr", "value": "1", "columns": 3})"),
                    "element \"b\": qr has no \"columns\""},
        BadTemplate{
            "datamatrix_size_unknown",
            TemplateJson(
                R"({"type": "barcode", "name": "b", "symbology": "datamatrix", "value": "1", "symbol_size": "11x11"})"),
            "element \"b\": \"symbol_size\" is \"11x11\"; a datamatrix is 10x10 to 144x144 (squares) or "
            "8x18, "
            "8x32, 12x26, 12x36, 16x36, 16x48"},
        BadTemplate{
            "gs1_only_symbology_without_it",
            TemplateJson(
                R"({"type": "barcode", "name": "b", "symbology": "databar-expanded", "value": "1", "gs1": false})"),
            "element \"b\": databar-expanded holds GS1 data only"},
        BadTemplate{
            "gs1_form_unknown",
            TemplateJson(
                R"({"type": "barcode", "name": "b", "symbology": "code128", "value": "1", "gs1": "raw"})"),
            "element \"b\": \"gs1\" is \"raw\"; it must be one of \"brackets\", \"parentheses\", \"fnc1\""},
        BadTemplate{
            "module_in_dots_and_in_the_unit",
            TemplateJson(
                R"({"type": "barcode", "name": "b", "symbology": "qr", "value": "1", "module": 2, "module_size": 0.2})"),
            "element \"b\": give \"module\" (dots) or \"module_size\", not both"},
        BadTemplate{"share_over_the_whole", TemplateJson(kText + R"(, "x": "150%"})"),
                    "element \"t\": \"x\" must be a length or a share of the label such as \"50%\" or "
                    "\"100% - 2\", not \"150%\""},
        BadTemplate{"share_with_a_unit", TemplateJson(kText + R"(, "width": "50% - 2mm"})"),
                    "element \"t\": \"width\" must be a length or a share of the label such as \"50%\" or "
                    "\"100% - 2\", not \"50% - 2mm\""},
        BadTemplate{"anchor_unknown", TemplateJson(kText + R"(, "anchor": "middle"})"),
                    "element \"t\": \"anchor\" is \"middle\"; it must be one of \"top-left\", \"top\", "
                    "\"top-right\", \"left\", \"center\", \"right\", \"bottom-left\", \"bottom\", "
                    "\"bottom-right\""},
        BadTemplate{
            "box_anchored_past_the_edge",
            TemplateJson(kText + R"(, "anchor": "top-right", "x": 10, "width": 30})"),
            "element \"t\": its box of 425 x 320 dots at (-283, 0) runs outside the label of 850 x 320 "
            "dots"},
        BadTemplate{"tape_and_tapes",
                    R"({"zizire_template": 1, "tape": 24, "tapes": [12, 24], "length": 60, "elements": []})",
                    "the template: give \"tape\" or \"tapes\", not both"},
        BadTemplate{"tapes_the_printer_lacks",
                    R"({"zizire_template": 1, "tapes": [12, 25], "length": 60, "elements": []})",
                    "the template: \"tapes\" is 25 mm; the printer takes 6, 9, 12, 17, 18, 19, 20, 24, 36"},
        BadTemplate{"box_without_border_or_fill",
                    TemplateJson(R"({"type": "box", "name": "k", "thickness": 0})"),
                    "element \"k\": a box needs a \"thickness\" of at least a dot, or \"fill\""}),
    test_support::CaseName());

struct BadValue {
    std::string name;
    std::string element;
    compose::Values values;
    std::string message;
};

class BadValues : public ::testing::TestWithParam<BadValue> {};

TEST_P(BadValues, AreRefusedAtRenderingNamingElementAndValue) {
    const BadValue& c = GetParam();
    const compose::Template tmpl = compose::Template::Parse(TemplateJson(c.element));
    try {
        compose::Render(tmpl, c.values);
        FAIL() << "rendered";
    } catch (const compose::Error& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadValues,
    ::testing::Values(
        BadValue{"missing_column",
                 R"({"type": "text", "name": "t", "text": "SKU {sku}"})",
                 {},
                 "element \"t\": no value for {sku}"},
        BadValue{"missing_uid",
                 R"({"type": "barcode", "name": "q", "symbology": "qr", "value": "{uid}"})",
                 {},
                 "element \"q\": no value for {uid}"},
        BadValue{
            "barcode_wider_than_its_box",
            R"({"type": "barcode", "name": "b", "symbology": "code128", "value": "{v}", "width": 20, "module": 2})",
            {{"v", "ABCDEFGH"}},
            "element \"b\": the code128 of \"ABCDEFGH\" is 286 dots wide with 2-dot modules and its quiet "
            "zones; "
            "its box is 283 dots wide"},
        BadValue{"barcode_wider_than_its_box_at_one_dot",
                 R"({"type": "barcode", "name": "b", "symbology": "code128", "value": "{v}", "width": 5})",
                 {{"v", "ABCDEFGH"}},
                 "element \"b\": the code128 of \"ABCDEFGH\" is 143 dots wide with 1-dot modules and its "
                 "quiet zones; "
                 "its box is 71 dots wide"},
        BadValue{
            "qr_higher_than_its_box",
            R"({"type": "barcode", "name": "q", "symbology": "qr", "value": "{v}", "height": 5, "module": 3})",
            {{"v", "HELLO"}},
            "element \"q\": the qr of \"HELLO\" needs 87 dots of height with 3-dot modules; its box is 71 "
            "dots high"},
        BadValue{
            "ean13_with_letters",
            R"({"type": "barcode", "name": "e", "symbology": "ean13", "value": "{v}"})",
            {{"v", "59012341234A"}},
            "element \"e\": the ean13 value \"59012341234A\" is not 12 digits (or 13 with the check digit), "
            "with an add-on of 2 or 5 digits after a '+' if any"},
        BadValue{"ean13_wrong_check_digit",
                 R"({"type": "barcode", "name": "e", "symbology": "ean13", "value": "{v}"})",
                 {{"v", "5901234123458"}},
                 "element \"e\": the ean13 value \"5901234123458\" cannot be encoded: Invalid check digit "
                 "'8', expecting '7'"},
        BadValue{"gs1_without_brackets",
                 R"({"type": "barcode", "name": "g", "symbology": "code128", "gs1": true, "value": "{v}"})",
                 {{"v", "0109501101530003"}},
                 "element \"g\": the code128 value \"0109501101530003\" cannot be encoded: Data does not "
                 "start with an AI"},
        BadValue{
            "itf14_wrong_check_digit",
            R"({"type": "barcode", "name": "i", "symbology": "itf14", "value": "{v}"})",
            {{"v", "12345678901232"}},
            "element \"i\": the itf14 value \"12345678901232\" cannot be encoded: Invalid check digit '2', "
            "expecting '1'"},
        BadValue{
            "ean13_add_on_of_three_digits",
            R"({"type": "barcode", "name": "e", "symbology": "ean13", "value": "{v}"})",
            {{"v", "590123412345+123"}},
            "element \"e\": the ean13 value \"590123412345+123\" has an add-on of other than 2 or 5 digits "
            "after its '+'"},
        BadValue{"code128a_lower_case_letters",
                 R"({"type": "barcode", "name": "c", "symbology": "code128a", "value": "{v}"})",
                 {{"v", "ABc"}},
                 "element \"c\": the code128a value \"ABc\" has 'c', which code128a cannot hold (capitals, "
                 "digits, "
                 "punctuation and control characters)"},
        BadValue{
            "code128c_odd_digits",
            R"({"type": "barcode", "name": "c", "symbology": "code128c", "value": "{v}"})",
            {{"v", "12345"}},
            "element \"c\": the code128c value \"12345\" is not an even number of digits, which code128c "
            "holds"},
        BadValue{"gs1_fnc1_field_cut_short",
                 R"({"type": "barcode", "name": "g", "symbology": "gs1-128", "gs1": "fnc1", "value": "{v}"})",
                 {{"v", "01123"}},
                 "element \"g\": the GS1 data: (01) takes 14 characters"},
        BadValue{"gs1_fnc1_without_an_ai",
                 R"({"type": "barcode", "name": "g", "symbology": "gs1-128", "gs1": "fnc1", "value": "{v}"})",
                 {{"v",
                   "10AB\x1d"
                   "X1"}},
                 "element \"g\": the GS1 data has no AI at byte 5"},
        BadValue{"code39_lower_case_letters",
                 R"({"type": "barcode", "name": "c", "symbology": "code39", "value": "{v}"})",
                 {{"v", "abc"}},
                 "element \"c\": the code39 value \"abc\" has 'a', which code39 cannot hold (0-9, A-Z, space "
                 "and - . $ / + %)"},
        BadValue{
            "text_that_cannot_shrink_enough",
            R"({"type": "text", "name": "t", "text": "{v}", "width": 20, "height": 5, "size": 20, "shrink": true, "min_size": 12})",
            {{"v", "A LONG ITEM NAME"}},
            "element \"t\": the text \"A LONG ITEM NAME\" does not fit its box of 283 x 71 dots at 12 pt, "
            "its smallest size"},
        BadValue{"text_too_wide_without_shrink",
                 R"({"type": "text", "name": "t", "text": "{v}", "width": 10, "size": 12})",
                 {{"v", "WIDE TEXT"}},
                 "element \"t\": the text \"WIDE TEXT\" does not fit its box of 142 x 320 dots at 12 pt"},
        BadValue{
            "character_no_installed_font_has",
            R"({"type": "text", "name": "t", "text": "{v}"})",
            {{"v", "A\xF4\x8F\xBF\xBD"}},
            "element \"t\": the font \"DejaVu Sans\" has no glyph for U+10FFFD in \"A\xF4\x8F\xBF\xBD\", "
            "nor has any other installed font"},
        BadValue{"text_longer_than_an_element_takes",
                 R"({"type": "text", "name": "t", "text": "{v}", "wrap": true})",
                 {{"v", std::string(5000, 'A')}},
                 "element \"t\": the text is 5000 bytes long; an element takes at most 4096"},
        BadValue{"text_not_utf8",
                 R"({"type": "text", "name": "t", "text": "{v}"})",
                 {{"v", "A\xFF"}},
                 "element \"t\": the text is not valid UTF-8 at byte 1"}),
    test_support::CaseName());

TEST(TemplateTape, LeftToTheCallerIsNeededAtRendering) {
    const compose::Template tmpl = compose::Template::Parse(
        R"({"zizire_template": 1, "length": 30, "elements": [{"type": "box", "width": 30, "height": 5}]})");
    EXPECT_EQ(tmpl.TapeMm(), 0);
    EXPECT_THROW(compose::Render(tmpl, {}), compose::Error);
    compose::RenderOptions options;
    options.tapeMm = 12;
    const compose::Bitmap label = compose::Render(tmpl, {}, options);
    EXPECT_EQ(label.width, 425);
    EXPECT_EQ(label.height, 150 + 2 * 10);
    options.tapeMm = 6;  // 64 dots across: the 71-dot box does not fit
    try {
        compose::Render(tmpl, {}, options);
        FAIL();
    } catch (const compose::Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "element 1: its box of 425 x 71 dots at (0, 0) runs outside the label of 425 x 64 dots "
                  "(6 mm tape)");
    }
}

TEST(Comments, AreSkippedWhereverTheyStand) {
    // "_comment" keys and "description" in the template, an element and the
    // counters: the label is the one the template without them gives.
    const std::string with =
        R"({"zizire_template": 1, "_comment": "shelf labels", "description": "for aisle B",
        "tape": 24, "length": 30, "_comment2": ["two", "lines"],
        "counters": {"_comment": "one a label", "serial": {"start": 5, "description": "never reset"}},
        "elements": [{"type": "text", "text": "N {serial}", "size": 12, "_comment": {"any": "value"},
                      "description": "the number"}]})";
    const std::string without = R"({"zizire_template": 1, "tape": 24, "length": 30,
        "counters": {"serial": {"start": 5}}, "elements": [{"type": "text", "text": "N {serial}", "size": 12}]})";
    const compose::Template a = compose::Template::Parse(with), b = compose::Template::Parse(without);
    ASSERT_EQ(a.Counters().size(), 1u);
    EXPECT_EQ(a.Counters()[0].start, 5);
    EXPECT_EQ(compose::Render(a, {{"serial", "5"}}).dots, compose::Render(b, {{"serial", "5"}}).dots);
}

}  // namespace
