// The designer's template checks and the page that prints a composed label
// dot for dot.
#include <gtest/gtest.h>

#include <string>

#include "driver/media.h"
#include "jobs/designer_label.h"
#include "jobs/label_job.h"
#include "labels/page_label.h"

namespace {

const char* const kTemplate = R"({"zizire_template": 1, "unit": "mm", "tape": 24, "length": 40,
  "elements": [{"type": "text", "name": "title", "x": 2, "y": 2, "width": 30, "height": 6, "text": "{name} #{serial}", "size": 10},
               {"type": "barcode", "name": "code", "symbology": "code128", "value": "{sku}", "x": 2, "y": 10, "width": 36, "height": 8}],
  "counters": {"serial": {"start": 5}}})";

TEST(Designer, UploadedTemplatesNameNoFile) {
    std::optional<compose::Template> t;
    std::string error;
    ASSERT_TRUE(app::LoadDesignerTemplate(kTemplate, true, "/nonexistent", t, error)) << error;
    ASSERT_EQ(t->Placeholders().size(), 3u);
    EXPECT_EQ(t->Placeholders()[1].kind, compose::PlaceholderKind::Counter);
    const std::string withFont = std::string(kTemplate).replace(1, 0, "\"font_file\": \"/etc/passwd\", ");
    const std::string withPicture = R"({"zizire_template": 1, "tape": 24, "length": 40, "elements": [
        {"type": "picture", "name": "logo", "x": 0, "y": 0, "width": 10, "height": 10, "file": "../../etc/logo.png"}]})";
    for (const std::string& bad : {withFont, withPicture}) {
        EXPECT_FALSE(app::LoadDesignerTemplate(bad, true, "/nonexistent", t, error));
        EXPECT_NE(error.find("may name no file"), std::string::npos) << error;
    }
    EXPECT_FALSE(app::LoadDesignerTemplate("{\"zizire_template\": 1", true, ".", t, error));
    EXPECT_NE(error.find("the template is refused"), std::string::npos) << error;
    EXPECT_FALSE(
        app::LoadDesignerTemplate(std::string(app::kMaxTemplateBytes + 1, ' '), true, ".", t, error));
    EXPECT_NE(error.find("KiB"), std::string::npos) << error;
}

TEST(Designer, ThePageComesBackAsTheLabelDotForDot) {
    for (int widthMm : {24, 12, 6}) {
        SCOPED_TRACE(widthMm);
        const labels::TapeGeometry* tape = labels::FindTape(widthMm);
        ASSERT_NE(tape, nullptr);
        compose::Bitmap label(300, tape->ImageHeight());
        // An asymmetric pattern: a diagonal, a corner block and scattered dots.
        for (int x = 0; x < label.width; ++x) {
            for (int y = 0; y < label.height; ++y) {
                label.Set(x, y, x == y || (x < 20 && y < 8) || (x * 7 + y * 13) % 29 == 0);
            }
        }
        const labels::GreyImage page = app::DesignerPage(label, *tape);
        EXPECT_EQ(page.width, widthMm * 100 * app::kDotsPerInch / 2540);
        EXPECT_EQ(page.height, label.width);
        // What the driver takes of the page: along the feed less the margins,
        // across the printed rows.
        const labels::GreyImage part = labels::PrintablePart(page, *tape, app::kLabelMargin);
        ASSERT_EQ(part.width, label.width - 2 * app::kLabelMargin);
        ASSERT_EQ(part.height, tape->printWidth);
        int differ = 0;
        for (int x = 0; x < part.width; ++x) {
            for (int y = 0; y < part.height; ++y) {
                differ += (part.At(x, y) == 0) != label.Dot(x + app::kLabelMargin, y + tape->edgeRows);
            }
        }
        EXPECT_EQ(differ, 0);
    }
    for (int dots : {1, 300, 567, 14173}) {
        EXPECT_EQ(app::LengthHmmOfDots(dots) * app::kDotsPerInch / 2540, dots) << dots;
    }
}

}  // namespace
