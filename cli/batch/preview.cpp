// zizire batch --preview: the first rows drawn as a contact sheet, no
// printer involved.
#include "batch/batch.h"

#include <algorithm>
#include <cstdio>

#include "labels/image.h"
#include "labels/tape.h"
#include "labels_names.h"

namespace cli::batch {

// The first rows as a contact sheet: each label framed by cut marks, its
// tag data written under it, no printer involved.
int Batch::RunPreview() {
    Failure failure;
    if (!CheckWritable(m_s.preview, "preview", failure)) return Fail(m_report, failure);
    if (m_tapeMm == 0) m_tapeMm = 24;
    if (!CheckRows(m_tapeMm, failure)) return Fail(m_report, failure);
    const size_t count =
        m_s.previewRows == 0 ? m_rows.size() : std::min(m_rows.size(), static_cast<size_t>(m_s.previewRows));
    std::vector<compose::Bitmap> labels;
    std::vector<std::string> captions;
    for (size_t i = 0; i < count; ++i) {
        const Row& row = m_rows[i];
        if (!row.error.empty()) continue;
        compose::Values values = row.values;
        char uid[17];
        std::snprintf(uid, sizeof uid, "E0000000%08X", static_cast<unsigned>(row.source->number));
        values["uid"] = uid;
        for (const compose::CounterSpec& spec : m_template->Counters()) {
            values[spec.name] =
                compose::FormatCounter(spec, spec.start + spec.step * static_cast<long long>(labels.size()));
        }
        compose::RenderOptions options;
        options.tapeMm = m_tapeMm;
        try {
            labels.push_back(compose::Render(*m_template, values, options));
        } catch (const compose::Error& e) {
            return Fail(m_report, BadInput(RowName(*row.source) + ": " + e.what()));
        }
        std::string tag = m_s.tagTemplate.empty() ? std::string("no tag data")
                                                  : "tag: " + compose::Fill(m_s.tagTemplate, values);
        captions.push_back("row " + std::to_string(row.source->number) + "  " + tag +
                           (m_s.lock == "none" ? "" : "  lock " + m_s.lock));
    }
    if (labels.empty()) return Fail(m_report, BadInput("no row to preview"));
    // Captions drawn by the engine too, one strip of 12 mm tape per label.
    constexpr int kGap = 40;   // dots between labels, where the cut marks stand
    constexpr int kMark = 24;  // length of a cut mark
    constexpr int kColumns = 3;
    const int labelWidth = labels.front().width;
    int labelHeight = 0;
    for (const compose::Bitmap& b : labels) labelHeight = std::max(labelHeight, b.height);
    std::vector<compose::Bitmap> captionBitmaps;
    const double lengthMm = labelWidth / kDotsPerMm;
    for (const std::string& caption : captions) {
        Json element = {{"type", "text"}, {"name", "caption"}, {"text", caption}, {"x", 0},
                        {"y", 0.5},       {"width", lengthMm}, {"height", 3.5},   {"size", 8},
                        {"shrink", true}, {"min_size", 2}};
        Json tmpl = {{"zizire_template", 1}, {"name", "caption"},
                     {"unit", "mm"},         {"tape", 6},
                     {"length", lengthMm},   {"elements", Json::array({element})}};
        try {
            compose::RenderOptions options;
            captionBitmaps.push_back(compose::Render(compose::Template::Parse(tmpl.dump()), {}, options));
        } catch (const compose::Error& e) {
            return Fail(m_report, BadInput(std::string("cannot draw the preview's caption: ") + e.what()));
        }
    }
    const int captionHeight = captionBitmaps.front().height;
    const int cellWidth = labelWidth + 2 * kGap;
    const int cellHeight = labelHeight + captionHeight + 2 * kGap;
    const int columns = std::min(kColumns, static_cast<int>(labels.size()));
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
        const compose::Bitmap& caption = captionBitmaps[i];
        for (int y = 0; y < caption.height; ++y) {
            for (int x = 0; x < caption.width; ++x) {
                if (caption.Dot(x, y)) set(x0 + x, y0 + label.height + kMark / 2 + y);
            }
        }
    }
    const std::vector<std::uint8_t> png = compose::EncodePng(sheet);
    std::string error;
    if (!WriteFileBytes(m_s.preview, Bytes(png.begin(), png.end()), error)) {
        Failure unwritten;
        unwritten.message = error + "; the preview is not written";
        return Fail(m_report, unwritten);
    }
    m_report.Field("previewed", "labels shown", static_cast<int>(labels.size()));
    m_report.Field("preview", "preview", m_s.preview);
    return Close(m_report, nullptr);
}

}  // namespace cli::batch
