// zizire batch --preview: the first rows drawn as contact sheets of up to
// 30 labels, no printer involved.
#include "batch/batch.h"

#include <algorithm>
#include <cstdio>

#include "labels/image.h"
#include "labels/tape.h"
#include "labels_names.h"

namespace cli::batch {

namespace {

constexpr int kColumns = 3;
constexpr int kSheetRows = 10;
// Labels on one sheet: a preview of more rows is several sheets, each drawn
// and written before the next, so that the memory it takes stays that of
// one sheet whatever the number of rows.
constexpr size_t kLabelsPerSheet = static_cast<size_t>(kColumns) * kSheetRows;

// SHEET.png, or SHEET-N.png when the rows take more than one sheet (the
// name ends in .png: the settings refuse any other).
std::string SheetPath(const std::string& path, size_t sheet, size_t sheets) {
    if (sheets == 1) return path;
    const size_t ending = path.size() - 4;
    return path.substr(0, ending) + "-" + std::to_string(sheet + 1) + path.substr(ending);
}

// The caption under a label, drawn by the engine too: a strip of 6 mm tape
// as long as the label.
compose::Bitmap DrawCaption(const std::string& caption, int labelWidth) {
    const double lengthMm = labelWidth / kDotsPerMm;
    Json element = {{"type", "text"}, {"name", "caption"}, {"text", caption}, {"x", 0},
                    {"y", 0.5},       {"width", lengthMm}, {"height", 3.5},   {"size", 8},
                    {"shrink", true}, {"min_size", 2}};
    Json tmpl = {{"zizire_template", 1}, {"name", "caption"},
                 {"unit", "mm"},         {"tape", 6},
                 {"length", lengthMm},   {"elements", Json::array({element})}};
    compose::RenderOptions options;
    return compose::Render(compose::Template::Parse(tmpl.dump()), {}, options);
}

// One sheet: the labels in rows of columns, each framed by cut marks, its
// caption under it.
compose::Bitmap DrawSheet(const std::vector<compose::Bitmap>& labels,
                          const std::vector<compose::Bitmap>& captions, int columns) {
    constexpr int kGap = 40;   // dots between labels, where the cut marks stand
    constexpr int kMark = 24;  // length of a cut mark
    const int labelWidth = labels.front().width;
    int labelHeight = 0;
    for (const compose::Bitmap& b : labels) labelHeight = std::max(labelHeight, b.height);
    const int captionHeight = captions.front().height;
    const int cellWidth = labelWidth + 2 * kGap;
    const int cellHeight = labelHeight + captionHeight + 2 * kGap;
    const int rows = (static_cast<int>(labels.size()) + columns - 1) / columns;
    compose::Bitmap sheet(cellWidth * columns, cellHeight * rows);
    auto set = [&](int x, int y) {
        if (x >= 0 && y >= 0 && x < sheet.width && y < sheet.height) sheet.Set(x, y, true);
    };
    for (size_t i = 0; i < labels.size(); ++i) {
        const int x0 = static_cast<int>(i % columns) * cellWidth + kGap;
        const int y0 = static_cast<int>(i / columns) * cellHeight + kGap;
        const compose::Bitmap& label = labels[i];
        for (int y = 0; y < label.height; ++y) {
            for (int x = 0; x < label.width; ++x) {
                if (label.Dot(x, y)) set(x0 + x, y0 + y);
            }
        }
        // Cut marks at the four corners, outside the label.
        for (int d = 4; d < kMark; ++d) {
            for (int corner = 0; corner < 4; ++corner) {
                const int cx = corner & 1 ? x0 + label.width : x0 - 1;
                const int cy = corner & 2 ? y0 + label.height : y0 - 1;
                const int sx = corner & 1 ? 1 : -1;
                const int sy = corner & 2 ? 1 : -1;
                set(cx + sx * d, cy);
                set(cx, cy + sy * d);
            }
        }
        const compose::Bitmap& caption = captions[i];
        for (int y = 0; y < caption.height; ++y) {
            for (int x = 0; x < caption.width; ++x) {
                if (caption.Dot(x, y)) set(x0 + x, y0 + label.height + kMark / 2 + y);
            }
        }
    }
    return sheet;
}

}  // namespace

// The first rows as contact sheets: each label framed by cut marks, its
// tag data written under it, no printer involved.
int Batch::RunPreview() {
    Failure failure;
    if (m_tapeMm == 0) m_tapeMm = 24;
    if (!CheckRows(m_tapeMm, failure)) return Fail(m_report, failure);
    const size_t count =
        m_s.previewRows == 0 ? m_rows.size() : std::min(m_rows.size(), static_cast<size_t>(m_s.previewRows));
    std::vector<const Row*> shown;
    for (size_t i = 0; i < count; ++i) {
        if (m_rows[i].error.empty()) shown.push_back(&m_rows[i]);
    }
    if (shown.empty()) return Fail(m_report, BadInput("no row to preview"));
    // Every sheet's file is checked before the first label is drawn.
    const size_t sheets = (shown.size() + kLabelsPerSheet - 1) / kLabelsPerSheet;
    if (sheets > 1 && m_s.preview == "-") {
        return Fail(m_report, BadInput("a preview on standard output is one sheet of at most " +
                                           Counted(static_cast<long long>(kLabelsPerSheet), "label") +
                                           ", and " + Counted(static_cast<long long>(shown.size()), "row") +
                                           " take " + std::to_string(sheets) + " sheets",
                                       "give --preview SHEET.png for SHEET-1.png to SHEET-" +
                                           std::to_string(sheets) + ".png, or fewer --preview-rows"));
    }
    std::vector<std::string> paths;
    for (size_t sheet = 0; sheet < sheets; ++sheet) {
        paths.push_back(SheetPath(m_s.preview, sheet, sheets));
        if (!CheckWritable(paths.back(), "preview", failure)) return Fail(m_report, failure);
    }
    const int columns = static_cast<int>(std::min(static_cast<size_t>(kColumns), shown.size()));
    for (size_t sheet = 0; sheet < sheets; ++sheet) {
        std::vector<compose::Bitmap> labels;
        std::vector<compose::Bitmap> captions;
        const size_t end = std::min(shown.size(), (sheet + 1) * kLabelsPerSheet);
        for (size_t n = sheet * kLabelsPerSheet; n < end; ++n) {
            const Row& row = *shown[n];
            compose::Values values = row.values;
            char uid[17];
            std::snprintf(uid, sizeof uid, "E0000000%08X", static_cast<unsigned>(row.source->number));
            values["uid"] = uid;
            for (const compose::CounterSpec& spec : m_template->Counters()) {
                values[spec.name] =
                    compose::FormatCounter(spec, spec.start + spec.step * static_cast<long long>(n));
            }
            compose::RenderOptions options;
            options.tapeMm = m_tapeMm;
            try {
                labels.push_back(compose::Render(*m_template, values, options));
            } catch (const compose::Error& e) {
                return Fail(m_report, BadInput(RowName(*row.source) + ": " + e.what()));
            }
            const std::string tag = m_s.tagTemplate.empty()
                                        ? std::string("no tag data")
                                        : "tag: " + compose::Fill(m_s.tagTemplate, values);
            const std::string caption = "row " + std::to_string(row.source->number) + "  " + tag +
                                        (m_s.lock == "none" ? "" : "  lock " + m_s.lock);
            try {
                captions.push_back(DrawCaption(caption, labels.back().width));
            } catch (const compose::Error& e) {
                return Fail(m_report,
                            BadInput(std::string("cannot draw the preview's caption: ") + e.what()));
            }
        }
        const std::vector<std::uint8_t> png = compose::EncodePng(DrawSheet(labels, captions, columns));
        std::string error;
        if (!WriteFileBytes(paths[sheet], Bytes(png.begin(), png.end()), error)) {
            Failure unwritten;
            unwritten.message = error + (sheet == 0 ? std::string("; the preview is not written")
                                                    : "; the sheets before it are written");
            return Fail(m_report, unwritten);
        }
    }
    m_report.Field("previewed", "labels shown", static_cast<int>(shown.size()));
    m_report.Field("preview", "preview", paths.front(),
                   sheets == 1 ? paths.front()
                               : paths.front() + " to " + paths.back() + " (" + std::to_string(sheets) +
                                     " sheets of up to " + std::to_string(kLabelsPerSheet) + " labels)");
    m_report.Document()["sheets"] = paths;
    return Close(m_report, nullptr);
}

}  // namespace cli::batch
