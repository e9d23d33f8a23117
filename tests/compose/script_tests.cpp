// Text in any script: characters the element's font lacks drawn from an
// installed font that has them (fonts-wqy-microhei for CJK beside DejaVu),
// right-to-left text in visual order with its brackets mirrored, and Arabic
// letters joined by the shaping.
#include <gtest/gtest.h>

#include "compose_support.h"

namespace {

using compose_test::Ink;
using compose_test::InkBox;
using compose_test::TemplateJson;

compose::Bitmap RenderText(const std::string& text, const std::string& extra = "") {
    const std::string element =
        R"({"type": "text", "x": 1, "y": 2, "width": 110, "height": 15, "size": 16, "text": ")" + text +
        "\"" + extra + "}";
    return compose::Render(compose::Template::Parse(TemplateJson(element, 115)), {});
}

// The dots of box in a bitmap, row by row.
std::vector<std::uint8_t> DotsOf(const compose::Bitmap& bitmap, const InkBox& box) {
    std::vector<std::uint8_t> dots;
    for (int y = box.top; y <= box.bottom; ++y) {
        for (int x = box.left; x <= box.right; ++x) dots.push_back(bitmap.Dot(x, y) ? 1 : 0);
    }
    return dots;
}

TEST(Scripts, EveryCharacterOfAMixedElementIsDrawn) {
    // DejaVu Sans has the Latin, Greek, Cyrillic, Hebrew and Arabic letters
    // and no CJK; before, a single CJK character failed the element.
    for (const std::string character : {"A", "\u03B2", "\u0436", "\u4E2D", "\u6587", "\u05E9", "\u0628"}) {
        EXPECT_FALSE(Ink(RenderText(character)).Empty()) << character;
    }
}

TEST(Scripts, CjkInALatinElementIsTheInstalledCjkFontsOwn) {
    const std::string cjk = "\u4E2D\u6587\u5B57";
    const compose::Bitmap alone = RenderText(cjk, R"(, "font": "WenQuanYi Micro Hei")");
    const compose::Bitmap latin = RenderText("A\u03B2\u0436");
    const compose::Bitmap mixed = RenderText("A\u03B2\u0436" + cjk);
    const InkBox latinInk = Ink(latin);
    // The Latin, Greek and Cyrillic letters as in DejaVu alone...
    InkBox left = Ink(mixed, 0, 0, latinInk.right + 1);
    EXPECT_EQ(DotsOf(mixed, left), DotsOf(latin, latinInk));
    // ...and after them the CJK characters dot for dot as the CJK font
    // draws them.
    const InkBox right = Ink(mixed, latinInk.right + 1);
    const InkBox aloneInk = Ink(alone);
    ASSERT_FALSE(aloneInk.Empty());
    EXPECT_EQ(right.Width(), aloneInk.Width());
    EXPECT_EQ(DotsOf(mixed, right), DotsOf(alone, aloneInk));
}

TEST(Scripts, RightToLeftTextIsDrawnInVisualOrder) {
    // Each logical text beside its visual order forced left to right (LRO
    // ... PDF): the same dots. Hebrew: shin lamed vav final mem.
    const std::string shalom = "\u05E9\u05DC\u05D5\u05DD";
    const std::string mirrored = "\u05DD\u05D5\u05DC\u05E9";  // as it reads from the left
    const std::string lro = "\u202D", pdf = "\u202C";
    struct Case {
        const char* name;
        std::string logical;
        std::string visual;
    };
    const Case cases[] = {
        {"word", shalom, mirrored},
        {"brackets mirrored", "(" + shalom + ")", "(" + mirrored + ")"},
        // Digits after Hebrew belong to it: the number goes left of the word.
        {"in a left-to-right line", "AB " + shalom + " 12", "AB 12 " + mirrored},
        {"right-to-left line with digits and Latin", shalom + " 12 AB", "AB 12 " + mirrored},
    };
    for (const Case& c : cases) {
        const compose::Bitmap logical = RenderText(c.logical);
        const compose::Bitmap visual = RenderText(lro + c.visual + pdf);
        ASSERT_FALSE(Ink(logical).Empty()) << c.name;
        EXPECT_EQ(logical.dots, visual.dots) << c.name;
    }
    // The forced order is not the same picture: the check can tell.
    EXPECT_NE(RenderText(shalom).dots, RenderText(lro + shalom + pdf).dots);
}

TEST(Scripts, ArabicLettersJoin) {
    // salaam; the same letters kept apart by zero-width non-joiners draw
    // in their isolated forms.
    const compose::Bitmap joined = RenderText("\u0633\u0644\u0627\u0645");
    const compose::Bitmap apart = RenderText("\u0633\u200C\u0644\u200C\u0627\u200C\u0645");
    ASSERT_FALSE(Ink(joined).Empty());
    EXPECT_NE(joined.dots, apart.dots);
    EXPECT_LT(Ink(joined).Width(), Ink(apart).Width());
}

}  // namespace
