// The labels of the simulated printer: the raster lines of the label being
// received, what each print command makes of them (its picture, its entry in
// the manifest, the job's statuses) and the next label with its blank tag.
#include <algorithm>
#include <array>

#include "printer_wire.h"
#include "zizire_sim/printer.h"
#include "zizire_tapes.h"

namespace zizire_sim {

using namespace wire;

namespace {

// The head's geometry of every tape the printer takes.
constexpr std::array<Geometry, ZIZIRE_TAPE_COUNT> GeometryOfTapes() {
    std::array<Geometry, ZIZIRE_TAPE_COUNT> rows{};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const zizire_tape& t = zizire_tapes[i];
        rows[i] = Geometry{t.width_mm, t.left_offset, t.print_width, zizire_tape_line_bytes(&t)};
    }
    return rows;
}
constexpr std::array<Geometry, ZIZIRE_TAPE_COUNT> kGeometry = GeometryOfTapes();

}  // namespace

const Geometry* FindGeometry(int tapeWidth) {
    for (const Geometry& g : kGeometry) {
        if (g.tapeWidth == tapeWidth) return &g;
    }
    return nullptr;
}

void Printer::AddColumn(const std::uint8_t* line, size_t length) {
    ++m_columns;
    ++m_rasterRun;
    m_longestLine = std::max(m_longestLine, length);
    if (std::all_of(line, line + length, [](std::uint8_t b) { return b == 0; })) ++m_blankRun;
    if (!KeepsRaster()) return;
    if (length == 0) m_raster.AddBlank();
    else m_raster.AddLine(line, length);
}

Label Printer::NewLabel(std::uint8_t command) const {
    Label label;
    label.number = m_labelCount + 1;
    label.printCommand = command;
    label.columns = m_columns;
    label.tapeWidth = m_options.tapeWidth;
    if (const Geometry* g = FindGeometry(m_options.tapeWidth)) {
        label.firstDot = g->leftOffset;
        label.height = g->printWidth;
    } else {
        label.height = static_cast<int>(m_longestLine * 8);
    }
    if (!m_field.empty()) {
        label.tag = m_field.front();
        label.hasTag = true;
    }
    return label;
}

void Printer::KeepLabel(Label label) {
    if (m_labels.size() == kKeptLabels) m_labels.pop_front();
    m_labels.push_back(std::move(label));
}

void Printer::PrintCommand(std::uint8_t command) {
    Label label = NewLabel(command);
    const char* kind = command == 0x0B   ? "print (0x0B, more labels follow)"
                       : command == 0x0C ? "print with feed (0x0C)"
                                         : "print last page (0x1A)";
    Note(std::string(kind) + ": label " + std::to_string(label.number) + ", " +
         std::to_string(label.columns) + " columns");
    // The tag leaves the print position on the disk first: a printer stopped
    // before the label's picture and manifest entry are written then never
    // shows the tag of a label that went out as the next one's. When that
    // cannot be written the label is not printed: the field stays as it was.
    const std::vector<Tag> field = m_field;
    const unsigned serial = m_nextSerial;
    const size_t printedInField = m_printedInField;
    ++m_labelCount;
    BringUpNextLabel();
    bool kept = StateChanged();
    if (!kept) {
        m_field = field;
        m_nextSerial = serial;
        m_printedInField = printedInField;
        --m_labelCount;
    } else {
        kept = WriteLabelPicture(label);
        if (m_labelSink) m_labelSink(label, m_raster);
        kept = WriteManifest(label) && kept;
        KeepLabel(std::move(label));
    }
    m_raster.Release();
    m_columns = 0;
    m_longestLine = 0;

    m_filesFailed = m_filesFailed || !kept;

    const bool drop = DropsAtThisPrint();
    if (command != 0x0B && !drop) {  // the job ends: its statuses
        if (m_options.jobCondition > 0) {
            Emit(ReplyKind::Job, StatusReply(kStatusError, m_options.jobCondition, 0, 0));
        } else if (m_filesFailed) {
            // A label of the job could not be kept (its picture, its entry in
            // the manifest or its tag's state): the job fails, as a printer
            // that cannot take a job says so.
            Emit(ReplyKind::Job, StatusReply(kStatusError, FindCondition("communication_error"), 0, 0));
        } else {
            Emit(ReplyKind::Job, StatusReply(kStatusPhase, 0, 1, 0));    // printing
            Emit(ReplyKind::Job, StatusReply(kStatusPrinted, 0, 1, 0));  // printing completed
            Emit(ReplyKind::Job, StatusReply(kStatusPhase, 0, 0, 0));    // receiving again
        }
        m_filesFailed = false;
    }
    if (drop) DropConnection();
}

// Every printed label, whether more follow in its job or not, leaves the
// print position; the next label comes there with a blank tag.
void Printer::BringUpNextLabel() {
    if (m_field.empty()) return;
    const Tag printed = m_field.front();
    m_field.front() = NewTag();
    MarkRefusal(m_field.front(), m_labelCount + 1);
    if (!m_options.keepPrinted) return;
    if (m_field.size() >= kMaxFieldTags) {
        if (m_printedInField == 0) return;
        m_field.erase(m_field.end() - static_cast<std::ptrdiff_t>(m_printedInField));
        --m_printedInField;
    }
    m_field.push_back(printed);
    ++m_printedInField;
}

}  // namespace zizire_sim
