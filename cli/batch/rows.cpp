// The rows of a batch as each label gets them, each checked before the first
// label: its values, its tag data as the tag takes it, and its label drawn
// and measured for the tape; a bad row stops the batch unless it is skipped.
#include <algorithm>

#include "batch/batch.h"
#include "commands/print_job.h"

namespace cli::batch {

namespace {

// The UID that labels show where {uid} stands before a tag is read.
constexpr const char* kStandInUid = "E000000000000000";

}  // namespace

std::string RowName(const BatchRow& row) {
    return "row " + std::to_string(row.number) + " (line " + std::to_string(row.line) + ")";
}

// The names of the column placeholders in a text.
std::vector<std::string> ColumnsOf(const std::vector<compose::Placeholder>& placeholders) {
    std::vector<std::string> columns;
    for (const compose::Placeholder& p : placeholders) {
        if (p.kind == compose::PlaceholderKind::Column) columns.push_back(p.name);
    }
    return columns;
}

bool Batch::Prepare(Failure& failure) {
    std::string error;
    Bytes templateFile;
    if (!ReadFileBytes(m_s.templatePath, templateFile, error)) {
        failure = BadInput(error);
        return false;
    }
    m_templateBytes.assign(templateFile.begin(), templateFile.end());
    try {
        m_template.emplace(compose::Template::Load(m_s.templatePath));
        m_tagPlaceholders = compose::PlaceholdersOf(m_s.tagTemplate, m_template->Counters());
    } catch (const compose::Error& e) {
        failure = BadInput(std::string(e.what()));
        return false;
    }
    if (m_s.tapeMm != 0 && m_template->TapeMm() != 0 && m_s.tapeMm != m_template->TapeMm()) {
        failure = BadInput("--tape " + std::to_string(m_s.tapeMm) + " but the template is for " +
                           std::to_string(m_template->TapeMm()) + " mm tape");
        return false;
    }
    m_tapeMm = m_template->TapeMm() != 0 ? m_template->TapeMm() : m_s.tapeMm;
    std::string bytes;
    BatchReading how;
    how.format = m_s.format;
    how.delimiter = m_s.delimiter;
    how.encoding = m_s.encoding;
    std::string hint;
    if (!ReadBatchInput(m_s.dataPath, bytes, error) || !ParseBatchData(bytes, how, m_data, error, hint)) {
        failure = BadInput(m_s.dataPath == "-" ? error : m_s.dataPath + ": " + error, hint);
        return false;
    }
    if (m_s.keyColumn.empty())
        m_s.keyColumn = m_data.columns.empty() ? std::string() : m_data.columns.front();
    // A column that the template or the tag data needs and the data lacks
    // fails every row alike: said once.
    std::vector<std::string> needed = ColumnsOf(m_template->Placeholders());
    for (const std::string& column : ColumnsOf(m_tagPlaceholders)) needed.push_back(column);
    if (m_data.format == BatchData::Format::Csv) {
        for (const std::string& column : needed) {
            if (m_s.sets.count(column) == 0 &&
                std::find(m_data.columns.begin(), m_data.columns.end(), column) == m_data.columns.end()) {
                failure = BadInput(
                    m_s.dataPath + ": the data has no column \"" + column + "\" that {" + column + "} needs",
                    "its columns: " + [&] {
                        std::string list;
                        for (const std::string& c : m_data.columns) list += (list.empty() ? "" : ", ") + c;
                        return list;
                    }());
                return false;
            }
        }
    }
    if (m_data.format == BatchData::Format::Csv &&
        std::find(m_data.columns.begin(), m_data.columns.end(), m_s.keyColumn) == m_data.columns.end()) {
        failure = BadInput("--key \"" + m_s.keyColumn + "\" is not a column of the data");
        return false;
    }
    return true;
}

// The tag data of a row's filled-in text, checked as the tag takes it.
bool Batch::TagDataOf(const std::string& text, TagData& data, std::string& error) const {
    ParsedArguments tagArgs;
    tagArgs.Add(m_s.tagHex ? "hex" : m_s.tagNdefUri ? "ndef-uri" : "text", text);
    if (m_s.tagUtf8) tagArgs.Add("utf8", "");
    if (!m_s.tagNdefUri) tagArgs.Add("block", std::to_string(m_s.block));
    Failure failure;
    if (TagData::FromArguments(tagArgs, true, data, failure)) {
        // The blocks that --lock locks once the label is printed.
        std::uint32_t locked = 0;
        if (m_s.lock == "written") locked = ((1u << data.BlockCount()) - 1u) << data.Block();
        else if (m_s.lockCount != 0) locked = ((1u << m_s.lockCount) - 1u) << m_s.lockFirst;
        data.SetLockedBlocks(locked);
        return true;
    }
    error = "tag data \"" + text + "\": " + failure.message;
    return false;
}

// The row's values, tag data and label, checked; false with row.error.
bool Batch::PrepareRow(const BatchRow& source, Row& row, int tapeMm) {
    row.source = &source;
    const auto key = source.values.find(m_s.keyColumn);
    row.key = key == source.values.end() ? std::string() : key->second;
    if (!source.error.empty()) {
        row.error = RowName(source) + ": " + source.error;
        return false;
    }
    row.values = m_s.sets;
    for (const auto& value : source.values) row.values[value.first] = value.second;
    for (const compose::Placeholder& p : m_template->Placeholders()) {
        if (p.kind == compose::PlaceholderKind::Column && row.values.count(p.name) == 0) {
            row.error = RowName(source) + ", column " + p.name + ": no value for {" + p.name + "}";
            return false;
        }
    }
    compose::Values filled = row.values;
    for (const compose::CounterSpec& spec : m_template->Counters()) {
        filled[spec.name] = m_counters ? m_counters->Peek(spec) : compose::FormatCounter(spec, spec.start);
    }
    filled["uid"] = kStandInUid;
    const std::vector<std::string> tagColumns = ColumnsOf(m_tagPlaceholders);
    const std::string tagWhere =
        RowName(source) + (tagColumns.empty() ? std::string() : ", column " + tagColumns.front());
    if (!m_s.tagTemplate.empty()) {
        for (const std::string& column : tagColumns) {
            if (row.values.count(column) == 0) {
                row.error = RowName(source) + ", column " + column + ": no value for {" + column + "}";
                return false;
            }
        }
        try {
            row.tagText = compose::Fill(m_s.tagTemplate, filled);
        } catch (const compose::Error& e) {
            row.error = tagWhere + ": " + e.what();
            return false;
        }
        std::string error;
        if (!TagDataOf(row.tagText, row.data, error)) {
            row.error = tagWhere + ": " + error;
            return false;
        }
    }
    if (tapeMm == 0) return true;
    try {
        compose::RenderOptions options;
        options.tapeMm = tapeMm;
        const compose::Bitmap bitmap = compose::Render(*m_template, filled, options);
        std::string error;
        if (bitmap.width < bitmap.height) {
            row.error = RowName(source) + ": the label is " + std::to_string(bitmap.width) +
                        " dots long, shorter than " + "it is high (" + std::to_string(bitmap.height) +
                        " dots): the library prints no such label";
            return false;
        }
        if (!CheckLayout({}, bitmap.width, 0, error)) {
            row.error = RowName(source) + ": " + error;
            return false;
        }
    } catch (const compose::Error& e) {
        row.error = RowName(source) + ": " + e.what();
        return false;
    }
    return true;
}

bool Batch::CheckRows(int tapeMm, Failure& failure) {
    m_rows.assign(m_data.rows.size(), Row());
    std::vector<std::string> bad;
    for (size_t i = 0; i < m_data.rows.size(); ++i) {
        if (!PrepareRow(m_data.rows[i], m_rows[i], tapeMm)) bad.push_back(m_rows[i].error);
    }
    if (bad.empty()) return true;
    if (m_s.skipBadRows) {
        for (const std::string& message : bad) m_report.Warn("skipped: " + message);
        return true;
    }
    failure = BadInput(bad.front() + (bad.size() > 1 ? " (and " + std::to_string(bad.size() - 1) +
                                                           " more bad " + (bad.size() == 2 ? "row)" : "rows)")
                                                     : ""),
                       "nothing was printed; fix the data, or give --skip-bad-rows to print the other rows");
    return false;
}

}  // namespace cli::batch
