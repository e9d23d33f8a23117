#include "jobs/designer_label.h"

#include <nlohmann/json.hpp>

#include "driver/media.h"
#include "jobs/label_job.h"

namespace app {

namespace {

// The first key naming a file anywhere in the template, or empty.
std::string FileKey(const nlohmann::json& j) {
    if (j.is_object()) {
        for (const auto& [key, value] : j.items()) {
            if (key == "file" || key == "font_file") return key;
            const std::string inner = FileKey(value);
            if (!inner.empty()) return inner;
        }
    } else if (j.is_array()) {
        for (const nlohmann::json& value : j) {
            const std::string inner = FileKey(value);
            if (!inner.empty()) return inner;
        }
    }
    return std::string();
}

}  // namespace

bool LoadDesignerTemplate(const std::string& json, bool uploaded, const std::string& baseDir,
                          std::optional<compose::Template>& out, std::string& error) {
    if (json.size() > kMaxTemplateBytes) {
        error = "the template is larger than " + std::to_string(kMaxTemplateBytes / 1024) + " KiB";
        return false;
    }
    if (uploaded) {
        const nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
        const std::string key = doc.is_discarded() ? std::string() : FileKey(doc);
        if (!key.empty()) {
            error = "an uploaded template may name no file (\"" + key +
                    "\"): put it in the server's templates folder to use pictures or font files";
            return false;
        }
    }
    try {
        out.emplace(compose::Template::Parse(json, baseDir));
    } catch (const compose::Error& e) {
        error = std::string("the template is refused: ") + e.what();
        return false;
    }
    return true;
}

labels::GreyImage DesignerPage(const compose::Bitmap& label, const labels::TapeGeometry& tape) {
    // The driver takes the middle printWidth columns of a page as the
    // printed rows across the tape and turns the page a quarter clockwise:
    // the page's top row becomes the label's last column.
    const int pageWidth = tape.widthMm * 100 * kDotsPerInch / 2540;
    const int left = (pageWidth - tape.printWidth) / 2;
    labels::GreyImage page(pageWidth, label.width, 255);
    for (int y = 0; y < label.width; ++y) {
        for (int x = 0; x < tape.printWidth; ++x) {
            const int row = tape.edgeRows + x;
            if (row < label.height && label.Dot(label.width - 1 - y, row)) page.At(left + x, y) = 0;
        }
    }
    return page;
}

int LengthHmmOfDots(int dots) { return (dots * 2540 + kDotsPerInch - 1) / kDotsPerInch; }

}  // namespace app
