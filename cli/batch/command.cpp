// zizire batch: one distinct RFID label per data row, each its own Print,
// exactly once across faults, with a journal, a report and a preview sheet.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>

#include <unistd.h>

#include "batch/options.h"
#include "batch/data.h"
#include "batch/journal.h"
#include "commands/commands.h"
#include "commands/print_job.h"
#include "tag_data.h"
#include "tape.h"
#include "tape_probe.h"
#include "zizire_compose.h"
#include "zizire_errors.h"

namespace cli {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int) { g_interrupted = 1; }

// The module errors that mean the tag of this label could not be written
// (or is not there to be written): the label goes out marked VOID and the
// row moves to the next label.
constexpr int kBadTagCodes[] = {ZIZIRE_ERR_TAG_ACCESS, ZIZIRE_ERR_TAG_WRITE, ZIZIRE_ERR_TAG_NOT_FOUND,
                                ZIZIRE_ERR_NO_TAG};

bool IsBadTagCode(int code) { return std::find(std::begin(kBadTagCodes), std::end(kBadTagCodes), code) != std::end(kBadTagCodes); }

// The UID that labels show where {uid} stands before a tag is read.
constexpr const char* kStandInUid = "E000000000000000";
const wchar_t* const kNoUid = L"0000000000000000";

struct Settings {
    std::string dataPath;
    std::string templatePath;
    std::string journalPath;
    std::string reportPath;
    std::string preview;
    int previewRows = 12;  // 0: all
    std::string countersPath;
    std::string keyColumn;
    std::string format;
    char delimiter = 0;
    std::string tagTemplate;
    bool tagHex = false;
    int block = 0;
    std::string lock = "none";
    int lockFirst = 0;
    int lockCount = 0;  // with lock "N-M"
    bool skipBadRows = false;
    bool resume = false;
    bool reprintUnknown = false;
    bool checkTag = false;
    int retries = 3;
    int tapeMm = 0;
    compose::Values sets;
};

struct Row {
    const BatchRow* source = nullptr;
    std::string key;
    compose::Values values;  // the row's columns and --set, without counters and {uid}
    std::string tagText;     // the tag data as filled in
    TagData data;
    std::string error;       // a bad row: why, naming row and column
};

// The end of the command. With --json every line of the output is one JSON
// object, the closing document too.
int Close(Reporter& report, const Failure* failure) {
    if (!report.IsJson()) return failure != nullptr ? report.Fail(*failure) : report.Succeed();
    std::ostringstream document;
    Reporter last(true, document, report.Err());
    last.Document() = report.Document();
    const int status = failure != nullptr ? last.Fail(*failure) : last.Succeed();
    report.Out() << Json::parse(document.str()).dump(-1, ' ', false, Json::error_handler_t::replace) << "\n"
                 << std::flush;
    return status;
}

int Fail(Reporter& report, const Failure& failure) { return Close(report, &failure); }

std::string RowName(const BatchRow& row) {
    return "row " + std::to_string(row.number) + " (line " + std::to_string(row.line) + ")";
}

bool ParseSettings(const ParsedArguments& args, Settings& s, Failure& failure) {
    const std::vector<std::string>& operands = args.Operands();
    if (operands.empty()) {
        failure = BadInput("which data? zizire batch DATA.csv --template LABEL.json");
        return false;
    }
    s.dataPath = operands[0];
    if (!args.Has("template")) {
        failure = BadInput("which label? give --template LABEL.json");
        return false;
    }
    s.templatePath = args.Get("template");
    if (args.Has("tag") && args.Has("tag-hex")) {
        failure = BadInput("give the tag data once: --tag or --tag-hex");
        return false;
    }
    s.tagHex = args.Has("tag-hex");
    s.tagTemplate = s.tagHex ? args.Get("tag-hex") : args.Get("tag");
    long number = 0;
    if (args.Has("block")) {
        if (!ParseInteger(args.Get("block"), 0, kTagBlocks - 1, number)) {
            failure = BadInput("block \"" + args.Get("block") + "\" is outside 0 to 27");
            return false;
        }
        s.block = static_cast<int>(number);
    }
    if (args.Has("lock")) {
        s.lock = args.Get("lock");
        if (s.lock != "written" && s.lock != "none" && !ParseBlockRange(s.lock, s.lockFirst, s.lockCount)) {
            failure = BadInput("--lock \"" + s.lock + "\" is not written, none or blocks N-M within 0 to 27");
            return false;
        }
        if (s.lock != "none" && s.tagTemplate.empty()) {
            failure = BadInput("--lock " + s.lock + " without tag data: give --tag or --tag-hex");
            return false;
        }
    }
    if (args.Has("retries")) {
        if (!ParseInteger(args.Get("retries"), 1, 100, number)) {
            failure = BadInput("--retries is a number from 1 to 100");
            return false;
        }
        s.retries = static_cast<int>(number);
    }
    if (args.Has("tape")) {
        if (!ParseInteger(args.Get("tape"), 1, 255, number) || FindTape(static_cast<int>(number)) == nullptr) {
            failure = BadInput("no tape is " + args.Get("tape") + " mm wide", "tape widths: " + TapeWidthList() + " mm");
            return false;
        }
        s.tapeMm = static_cast<int>(number);
    }
    if (args.Has("delimiter") && !ParseDelimiter(args.Get("delimiter"), s.delimiter)) {
        failure = BadInput("--delimiter \"" + args.Get("delimiter") + "\" is not one character (or tab)");
        return false;
    }
    if (args.Has("preview-rows")) {
        if (args.Get("preview-rows") == "all") {
            s.previewRows = 0;
        } else if (!ParseInteger(args.Get("preview-rows"), 1, 10000, number)) {
            failure = BadInput("--preview-rows is a number from 1 to 10000, or all");
            return false;
        } else {
            s.previewRows = static_cast<int>(number);
        }
    }
    for (const std::string& set : args.All("set")) {
        const size_t equals = set.find('=');
        if (equals == std::string::npos || equals == 0) {
            failure = BadInput("--set \"" + set + "\" is not column=value");
            return false;
        }
        s.sets[set.substr(0, equals)] = set.substr(equals + 1);
    }
    s.format = args.Get("format");
    s.keyColumn = args.Get("key");
    s.preview = args.Get("preview");
    s.reportPath = args.Get("report");
    s.skipBadRows = args.Has("skip-bad-rows");
    s.resume = args.Has("resume");
    s.reprintUnknown = args.Has("reprint-unknown");
    s.checkTag = args.Has("check-tag");
    if (s.reprintUnknown && !s.resume) {
        failure = BadInput("--reprint-unknown goes with --resume");
        return false;
    }
    s.journalPath = args.Get("journal");
    if (s.journalPath.empty() && s.preview.empty()) {
        if (s.dataPath == "-") {
            failure = BadInput("data on standard input needs --journal FILE");
            return false;
        }
        s.journalPath = s.dataPath + ".journal";
    }
    s.countersPath = args.Get("counters");
    if (s.countersPath.empty()) s.countersPath = s.templatePath + ".counters";
    return true;
}

// The names of the column placeholders in a text.
std::vector<std::string> ColumnsOf(const std::vector<compose::Placeholder>& placeholders) {
    std::vector<std::string> columns;
    for (const compose::Placeholder& p : placeholders) {
        if (p.kind == compose::PlaceholderKind::Column) columns.push_back(p.name);
    }
    return columns;
}

class Batch {
public:
    Batch(Context& context, Settings settings) : m_context(context), m_report(context.report), m_s(std::move(settings)) {}
    int Run();

private:
    bool Prepare(Failure& failure);
    bool PrepareRow(const BatchRow& source, Row& row, int tapeMm);
    bool TagDataOf(const std::string& text, TagData& data, std::string& error) const;
    bool CheckRows(int tapeMm, Failure& failure);
    int RunPreview();
    int RunPrint();

    bool OpenJournal(Failure& failure);
    bool Record(JournalEvent event, Failure& failure);
    bool ReadUid(std::string& uid);
    bool DataOnTag(const Row& row);
    bool LockedBlocksFree(const std::string& uid, const Row& row, bool& free, Failure& failure);
    bool PrintVoid(Failure& failure);
    bool PrintBitmap(const compose::Bitmap& bitmap);
    bool Stage(const Row& row, bool dataThere);
    bool SettleOpenRows(Failure& failure);
    // 1: printed; 0: stop with failure; the journal has the outcome.
    bool PrintRow(const Row& row, Failure& failure);

    void Progress(const Row& row, const JournalEvent& event);
    Json ReportRows() const;
    bool WriteReport(const Json& rows, const Json& summary, std::string& error) const;
    int Finish(const Failure* failure);

    Context& m_context;
    Reporter& m_report;
    Settings m_s;
    std::optional<compose::Template> m_template;
    std::string m_templateBytes;
    BatchData m_data;
    std::vector<Row> m_rows;
    std::vector<compose::Placeholder> m_tagPlaceholders;
    int m_tapeMm = 0;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<compose::CounterFile> m_counters;
    Journal m_journal;
    int m_consecutiveVoids = 0;
    int m_printedNow = 0;
    int m_toPrint = 0;
    std::chrono::steady_clock::time_point m_started;
    bool m_bar = false;
};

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
    if (!ReadBatchInput(m_s.dataPath, bytes, error) ||
        !ParseBatchData(bytes, m_s.format, m_s.delimiter, m_data, error)) {
        failure = BadInput(m_s.dataPath == "-" ? error : m_s.dataPath + ": " + error);
        return false;
    }
    if (m_s.keyColumn.empty()) m_s.keyColumn = m_data.columns.empty() ? std::string() : m_data.columns.front();
    // A column that the template or the tag data needs and the data lacks
    // fails every row alike: said once.
    std::vector<std::string> needed = ColumnsOf(m_template->Placeholders());
    for (const std::string& column : ColumnsOf(m_tagPlaceholders)) needed.push_back(column);
    if (m_data.format == BatchData::Format::Csv) {
        for (const std::string& column : needed) {
            if (m_s.sets.count(column) == 0 &&
                std::find(m_data.columns.begin(), m_data.columns.end(), column) == m_data.columns.end()) {
                failure = BadInput(m_s.dataPath + ": the data has no column \"" + column + "\" that {" + column +
                                       "} needs",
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
    tagArgs.Add(m_s.tagHex ? "hex" : "text", text);
    tagArgs.Add("block", std::to_string(m_s.block));
    Failure failure;
    if (TagData::FromArguments(tagArgs, true, data, failure)) return true;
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
    const std::string tagWhere = RowName(source) + (tagColumns.empty() ? std::string() : ", column " + tagColumns.front());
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
            row.error = RowName(source) + ": the label is " + std::to_string(bitmap.width) + " dots long, shorter than " +
                        "it is high (" + std::to_string(bitmap.height) + " dots): the library prints no such label";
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
    failure = BadInput(bad.front() + (bad.size() > 1 ? " (and " + std::to_string(bad.size() - 1) + " more bad rows)" : ""),
                       "nothing was printed; fix the data, or give --skip-bad-rows to print the other rows");
    return false;
}

bool Batch::OpenJournal(Failure& failure) {
    const Json identity = {{"data_fingerprint", Fingerprint(m_data.bytes)},
                           {"template_fingerprint", Fingerprint(m_templateBytes)},
                           {"tag", m_s.tagTemplate},
                           {"tag_kind", m_s.tagHex ? "hex" : "text"},
                           {"block", m_s.block},
                           {"lock", m_s.lock}};
    std::string error;
    const bool ok = m_s.resume ? m_journal.Resume(m_s.journalPath, identity, error)
                               : m_journal.Create(m_s.journalPath, identity,
                                                  {{"data", m_s.dataPath}, {"template", m_s.templatePath}}, error);
    if (!ok) failure = BadInput(error);
    return ok;
}

bool Batch::Record(JournalEvent event, Failure& failure) {
    std::string error;
    if (m_journal.Append(event, error)) return true;
    failure = Failure();
    failure.status = ExitStatus::Failed;
    failure.message = error + "; the batch stops, as it cannot record what it prints";
    return false;
}

bool Batch::ReadUid(std::string& uid) {
    const wchar_t* text = m_session->Device().ReadUidList();
    if (text == nullptr) return false;
    uid = WideToUtf8(text);
    return uid.size() == 16;
}

// Whether the blocks of the loaded label's tag hold the row's data.
bool Batch::DataOnTag(const Row& row) {
    if (row.data.kind() == TagData::Kind::None) return false;
    Bytes expected = row.data.Data();
    expected.resize(static_cast<size_t>(row.data.BlockCount()) * kBlockBytes, 0);
    Bytes found(expected.size());
    const int n = m_session->Device().ReadData(row.data.Block(), static_cast<int>(expected.size()), found.data(),
                                               static_cast<int>(found.size()), kNoUid);
    return n == static_cast<int>(expected.size()) && found == expected;
}

// --check-tag: the loaded tag's blocks that the row writes are not locked.
// The lock state is what reader mode can ask of a tag by its UID.
bool Batch::LockedBlocksFree(const std::string& uid, const Row& row, bool& free, Failure& failure) {
    free = true;
    if (row.data.kind() == TagData::Kind::None) return true;
    if (!m_session->SwitchTo(CZiZireDevice::ModeReader, failure)) return false;
    const std::wstring wide(uid.begin(), uid.end());
    const std::vector<int>* locked = m_session->Device().GetLockedBlocks(wide.c_str());
    if (locked == nullptr) {
        failure = m_session->LastError("cannot read which blocks of the tag " + uid + " are locked");
        m_session->SwitchTo(CZiZireDevice::ModePrinter, failure);
        return false;
    }
    for (int block : *locked) {
        if (block >= row.data.Block() && block < row.data.Block() + row.data.BlockCount()) free = false;
    }
    return m_session->SwitchTo(CZiZireDevice::ModePrinter, failure);
}

bool Batch::PrintBitmap(const compose::Bitmap& bitmap) {
    const std::vector<std::uint8_t> bmp = compose::EncodeBmp(bitmap);
    SheetLayout layout{nullptr, 0, SheetWidthForTape(m_tapeMm), 0, 0};
    return m_session->Device().Print(0, &layout, bmp.data(), 0);
}

// A label with nothing staged and a VOID mark, to feed out a label whose tag
// could not be written.
bool Batch::PrintVoid(Failure& failure) {
    const double length = m_template->LengthDots() / kDotsPerMm;
    const double height = m_tapeMm * 0.6;
    char json[1024];
    std::snprintf(json, sizeof json,
                  "{\"zizire_template\":1,\"name\":\"void\",\"unit\":\"mm\",\"tape\":%d,\"length\":%.2f,"
                  "\"elements\":[{\"type\":\"box\",\"name\":\"void-frame\",\"x\":1,\"y\":0.5,\"width\":%.2f,"
                  "\"height\":%.2f,\"thickness\":0.6},"
                  "{\"type\":\"line\",\"name\":\"void-cross\",\"x\":1,\"y\":0.5,\"x2\":%.2f,\"y2\":%.2f,\"thickness\":0.4},"
                  "{\"type\":\"text\",\"name\":\"void-text\",\"text\":\"VOID\",\"x\":2,\"y\":1,\"width\":%.2f,"
                  "\"height\":%.2f,\"size\":40,\"bold\":true,\"shrink\":true,\"align\":\"center\",\"valign\":\"middle\"}]}",
                  m_tapeMm, length, length - 2, height, length - 1, height + 0.5, length - 4, height - 1);
    try {
        const compose::Template tmpl = compose::Template::Parse(json);
        compose::RenderOptions options;
        options.tapeMm = m_tapeMm;
        if (PrintBitmap(compose::Render(tmpl, {}, options))) return true;
    } catch (const compose::Error& e) {
        failure = Failure();
        failure.message = std::string("cannot draw the VOID label: ") + e.what();
        return false;
    }
    failure = m_session->LastError("printing the VOID label failed");
    return false;
}

bool Batch::Stage(const Row& row, bool dataThere) {
    CZiZireDevice& device = m_session->Device();
    if (row.data.kind() != TagData::Kind::None && !dataThere && !row.data.Send(device, kNoUid)) return false;
    if (m_s.lock == "written" && row.data.kind() != TagData::Kind::None) {
        return device.LockBlocks(row.data.Block(), row.data.BlockCount(), kNoUid);
    }
    if (m_s.lockCount != 0) return device.LockBlocks(m_s.lockFirst, m_s.lockCount, kNoUid);
    return true;
}

// A row whose last event is "sending" (the process ended during its Print)
// or "unknown": the label at the print position settles it when it still
// carries the tag that was about to be printed, as that label did not move.
// A row left at "sending" that it does not settle is unknown.
bool Batch::SettleOpenRows(Failure& failure) {
    for (const auto& entry : m_journal.Rows()) {
        const JournalEvent* last = entry.second.Last();
        if (last == nullptr || (last->event != "sending" && last->event != "unknown")) continue;
        const Row* row = nullptr;
        for (const Row& each : m_rows) {
            if (each.source->number == entry.first) row = &each;
        }
        JournalEvent event = *last;
        event.attempt = 0;
        std::string uid;
        if (!last->uid.empty() && ReadUid(uid) && uid == last->uid) {
            event.event = "failed";
            event.code = 0;
            event.message = "not printed: the label with the tag " + uid + " is still at the print position";
            Row sent;
            std::string error;
            event.dataOnTag = row != nullptr && !m_s.tagTemplate.empty() && TagDataOf(last->tag, sent.data, error) &&
                              DataOnTag(sent);
        } else if (last->event == "sending") {
            event.event = "unknown";
            event.code = 0;
            event.message = "the batch ended while this label was being printed" +
                            (uid.empty() ? std::string(" and the tag at the print position cannot be read")
                                         : "; the tag at the print position is now " + uid +
                                               ", so the label may have been printed");
        } else {
            continue;
        }
        if (!Record(event, failure)) return false;
        if (row != nullptr) Progress(*row, event);
    }
    return true;
}

bool Batch::PrintRow(const Row& row, Failure& failure) {
    CZiZireDevice& device = m_session->Device();
    const RowHistory* history = nullptr;
    const auto found = m_journal.Rows().find(row.source->number);
    if (found != m_journal.Rows().end()) history = &found->second;
    int attempt = 0;
    if (history) {
        for (const JournalEvent& e : history->events) attempt += e.event == "sending" ? 1 : 0;
    }
    for (;;) {
        ++attempt;
        // The row as this label gets it: the tag data filled again with the
        // tag's UID and the counters' numbers taken for it.
        Row current = row;
        compose::Values values = row.values;
        JournalEvent event;
        event.row = row.source->number;
        event.key = row.key;
        event.tag = row.tagText;
        event.attempt = attempt;
        std::string uid;
        bool bad = false;
        int code = 0;
        std::string message;
        if (!ReadUid(uid)) {
            code = device.GetLastErrorCode();
            if (!IsBadTagCode(code)) {
                failure = m_session->LastError("cannot read the tag of the label at the print position");
                return false;
            }
            bad = true;
            message = "the label's tag cannot be read: " + WideToUtf8(device.GetLastErrorMessage());
            uid.clear();
        }
        // The data already on this very tag (a Print that failed after
        // writing it) is not written again, as its blocks may be locked; the
        // label shows the numbers that the tag data was made with.
        const auto events = m_journal.Rows().find(row.source->number);
        const JournalEvent* last = events == m_journal.Rows().end() ? nullptr : events->second.Last();
        const bool sameTag = !bad && last && last->dataOnTag && last->uid == uid;
        if (!bad) {
            values["uid"] = uid;
            std::string error;
            try {
                bool reused = sameTag && !m_template->Counters().empty();
                for (const compose::CounterSpec& spec : m_template->Counters()) {
                    reused = reused && last->counters.count(spec.name) != 0;
                }
                if (reused) {
                    for (const auto& number : last->counters) values[number.first] = number.second;
                } else if (m_counters) {
                    compose::TakeCounters(*m_template, *m_counters, values);
                }
                if (!m_s.tagTemplate.empty()) current.tagText = compose::Fill(m_s.tagTemplate, values);
            } catch (const compose::Error& e) {
                error = e.what();
            }
            for (const compose::CounterSpec& spec : m_template->Counters()) event.counters[spec.name] = values[spec.name];
            if (error.empty() && !m_s.tagTemplate.empty()) TagDataOf(current.tagText, current.data, error);
            if (!error.empty()) {
                failure = BadInput(RowName(*row.source) + ": " + error, "nothing was sent for this row");
                return false;
            }
            event.tag = current.tagText;
        }
        if (!bad && m_s.checkTag) {
            bool free = true;
            if (!LockedBlocksFree(uid, current, free, failure)) return false;
            if (!free) {
                bad = true;
                code = ZIZIRE_ERR_TAG_WRITE;
                message = "blocks " + BlockRangeText(current.data.Block(), current.data.BlockCount()) + " of the tag " +
                          uid + " are locked";
            }
        }
        if (!bad) {
            compose::Bitmap bitmap;
            try {
                compose::RenderOptions options;
                options.tapeMm = m_tapeMm;
                bitmap = compose::Render(*m_template, values, options);
            } catch (const compose::Error& e) {
                failure = BadInput(RowName(*row.source) + ": " + e.what());
                return false;
            }
            // Tag data made otherwise (a journal without the numbers, another
            // date) is written, and a tag that refuses it goes out as VOID.
            const bool dataThere = sameTag && last->tag == current.tagText;
            event.event = "sending";
            event.uid = uid;
            if (!Record(event, failure)) return false;
            if (!Stage(current, dataThere)) {
                failure = m_session->LastError("cannot stage the tag data");
                event.event = "failed";
                event.code = device.GetLastErrorCode();
                event.message = failure.message;
                Record(event, failure);
                return false;
            }
            if (PrintBitmap(bitmap)) {
                event.event = "printed";
                if (!Record(event, failure)) return false;
                m_consecutiveVoids = 0;
                ++m_printedNow;
                Progress(row, event);
                return true;
            }
            const Failure printFailure = m_session->LastError(RowName(*row.source) + " (" + row.key + "): printing failed");
            code = printFailure.libraryCode;
            message = printFailure.libraryMessage;
            if (!IsBadTagCode(code)) {
                // Known to come before the tag write: the tape check, a tape
                // without tags. Anything else: the label at the print position
                // tells whether it moved.
                std::string now;
                if (code == 0 || code == ZIZIRE_ERR_TAPE_WIDTH) {
                    event.event = "failed";
                } else if (ReadUid(now) && now == uid) {
                    event.event = "failed";
                    event.dataOnTag = DataOnTag(current);
                    message += " (not printed: the label is still at the print position" +
                               std::string(event.dataOnTag ? ", its tag holds the data)" : ")");
                } else {
                    event.event = "unknown";
                    message += now.empty() ? " (the tag at the print position cannot be read: the label may have "
                                             "been printed)"
                                           : " (the tag at the print position is now " + now +
                                                 ": the label may have been printed)";
                }
                event.code = code;
                event.message = message;
                if (!Record(event, failure)) return false;
                Progress(row, event);
                failure = printFailure;
                if (code == 0) {
                    failure.status = ExitStatus::PrinterCondition;
                    failure.message = RowName(*row.source) + ": the printer refused the job: the loaded tape has no RFID tags";
                }
                failure.message += event.event == "unknown" ? "; whether it printed is unknown" : "; it did not print";
                return false;
            }
            bad = true;
        }
        // A tag that cannot be written: the label goes out marked VOID and
        // the row moves to the next label.
        event.event = "void";
        event.uid = uid;
        event.code = code;
        event.dataOnTag = !uid.empty() && DataOnTag(current);
        event.message = message + (event.dataOnTag ? " (the data is on the tag: its lock failed)" : "");
        if (!Record(event, failure)) return false;
        Progress(row, event);
        if (!PrintVoid(failure)) return false;
        if (++m_consecutiveVoids >= m_s.retries) {
            failure = Failure();
            failure.status = ExitStatus::Rfid;
            failure.libraryCode = code;
            failure.libraryMessage = message;
            failure.message = std::to_string(m_consecutiveVoids) + " labels in a row had tags that could not be written";
            failure.hint = "check the labels loaded; --resume goes on with " + RowName(*row.source);
            return false;
        }
        if (g_interrupted) return true;
    }
}

std::string Clock(double seconds) {
    const long s = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

void Batch::Progress(const Row& row, const JournalEvent& event) {
    if (m_report.IsJson()) {
        Json line = event.ToJson();
        line["progress"] = {{"printed", m_printedNow}, {"to_print", m_toPrint}};
        m_report.Out() << line.dump() << "\n" << std::flush;
        return;
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
    if (m_bar) {
        constexpr int kWidth = 30;
        const int filled = m_toPrint == 0 ? kWidth : std::min(kWidth, m_printedNow * kWidth / m_toPrint);
        const double rate = elapsed > 0 ? m_printedNow / elapsed : 0;
        std::string bar = "\r[" + std::string(static_cast<size_t>(filled), '#') +
                          std::string(static_cast<size_t>(kWidth - filled), '.') + "] " + std::to_string(m_printedNow) +
                          "/" + std::to_string(m_toPrint);
        char tail[96];
        std::snprintf(tail, sizeof tail, "  %.1f labels/min  %s left ", rate * 60,
                      rate > 0 ? Clock((m_toPrint - m_printedNow) / rate).c_str() : "?");
        m_report.Out() << bar << tail;
        if (event.event != "printed") {
            m_report.Out() << "\n" << RowName(*row.source) << " (" << row.key << "): " << event.event
                           << (event.message.empty() ? "" : ": " + event.message) << "\n";
        }
        m_report.Out() << std::flush;
        return;
    }
    m_report.Out() << RowName(*row.source) << " (" << row.key << "): " << event.event
                   << (event.uid.empty() ? "" : ", tag " + event.uid)
                   << (event.message.empty() ? "" : ": " + event.message) << "\n" << std::flush;
}

Json Batch::ReportRows() const {
    Json rows = Json::array();
    for (const Row& row : m_rows) {
        auto entry = [&](const std::string& result, const JournalEvent* e) {
            Json json = {{"row", row.source->number}, {"key", row.key}, {"uid", e ? e->uid : ""},
                         {"tag", e ? e->tag : row.tagText}, {"result", result}, {"code", e ? e->code : 0},
                         {"message", e ? e->message : row.error}};
            rows.push_back(json);
        };
        const auto found = m_journal.Rows().find(row.source->number);
        const JournalEvent* last = nullptr;
        if (found != m_journal.Rows().end()) {
            for (const JournalEvent& e : found->second.events) {
                if (e.event == "void") entry("void", &e);
            }
            last = found->second.Last();
        }
        // A row reprinted after an unknown outcome: the earlier labels may
        // hold its data too, and the user needs their tags to find them.
        std::string mayHold;
        if (last != nullptr && last->event == "printed") {
            for (const JournalEvent& e : found->second.events) {
                if (e.event == "unknown" && !e.uid.empty() && e.uid != last->uid &&
                    mayHold.find(e.uid) == std::string::npos) {
                    mayHold += (mayHold.empty() ? "" : ", ") + e.uid;
                }
            }
        }
        if (!mayHold.empty()) {
            JournalEvent printed = *last;
            printed.message = "printed again; the label with the tag " + mayHold +
                              ", whose outcome was unknown, may hold this row's data too";
            entry("printed", &printed);
        } else if (last != nullptr && last->event != "void" && last->event != "sending") {
            entry(last->event, last);
        } else if (last != nullptr && last->event == "sending") {
            entry("unknown", last);
        } else if (!row.error.empty()) {
            entry("bad", nullptr);
        } else {
            entry("pending", nullptr);
        }
    }
    return rows;
}

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

bool Batch::WriteReport(const Json& rows, const Json& summary, std::string& error) const {
    if (m_s.reportPath.empty()) return true;
    const bool json = m_s.reportPath.size() > 5 && m_s.reportPath.compare(m_s.reportPath.size() - 5, 5, ".json") == 0;
    std::string text;
    if (json) {
        text = Json({{"rows", rows}, {"summary", summary}}).dump(1) + "\n";
    } else {
        text = "row,key,uid,tag,result,code,message\n";
        for (const Json& r : rows) {
            text += std::to_string(r["row"].get<int>()) + "," + CsvField(r["key"].get<std::string>()) + "," +
                    r["uid"].get<std::string>() + "," + CsvField(r["tag"].get<std::string>()) + "," +
                    r["result"].get<std::string>() + "," + std::to_string(r["code"].get<int>()) + "," +
                    CsvField(r["message"].get<std::string>()) + "\n";
        }
    }
    const Bytes bytes(text.begin(), text.end());
    return WriteFileBytes(m_s.reportPath, bytes, error);
}

int Batch::Finish(const Failure* failure) {
    if (m_bar) m_report.Out() << "\n";
    const Json rows = ReportRows();
    std::map<std::string, int> counts;
    Json voids = Json::array();
    for (const Json& r : rows) {
        ++counts[r["result"].get<std::string>()];
        if (r["result"] == "void") voids.push_back(r["uid"]);
    }
    Json summary = Json::object();
    for (const char* result : {"printed", "void", "failed", "unknown", "bad", "pending"}) summary[result] = counts[result];
    std::string error;
    if (!WriteReport(rows, summary, error)) m_report.Warn(error);
    m_report.Document()["journal"] = m_journal.Path();
    m_report.Document()["report"] = m_s.reportPath.empty() ? Json(nullptr) : Json(m_s.reportPath);
    m_report.Document()["summary"] = summary;
    m_report.Document()["void_uids"] = voids;
    m_report.Document()["interrupted"] = g_interrupted != 0;
    std::string line = "summary: " + std::to_string(counts["printed"]) + " printed";
    for (const char* result : {"void", "failed", "unknown", "bad", "pending"}) {
        if (counts[result] != 0) line += ", " + std::to_string(counts[result]) + " " + result;
    }
    m_report.Line(line + " (" + std::to_string(rows.size()) + " rows)");
    if (!voids.empty()) {
        std::string list;
        for (const Json& uid : voids) list += (list.empty() ? "" : ", ") + (uid.get<std::string>().empty() ? "?" : uid.get<std::string>());
        m_report.Line("void labels: " + list);
    }
    if (counts["unknown"] != 0) {
        m_report.Line("rows whose label may or may not have printed are unknown: --resume leaves them out; "
                      "--resume --reprint-unknown prints them again");
    }
    if (!m_s.reportPath.empty()) m_report.Line("report: " + m_s.reportPath);
    Failure stopped;
    if (failure == nullptr && g_interrupted) {
        stopped.message = "stopped by an interrupt after the current label; --resume goes on";
        failure = &stopped;
    }
    return Close(m_report, failure);
}

// A file that the batch writes at its end can be written: found out before
// the first label rather than after the last. A file that was not there is
// not left behind.
bool CheckWritable(const std::string& path, const char* what, Failure& failure) {
    if (path.empty()) return true;
    std::error_code code;
    const bool existed = std::filesystem::exists(path, code);
    const bool writable = static_cast<bool>(std::ofstream(path, std::ios::binary | std::ios::app));
    if (!existed) std::filesystem::remove(path, code);
    if (!writable || std::filesystem::is_directory(path, code)) {
        failure = BadInput(std::string("cannot write the ") + what + " " + path,
                           "check that its folder exists and is writable");
        return false;
    }
    return true;
}

int Batch::RunPrint() {
    Failure failure;
    if (!CheckWritable(m_s.reportPath, "report", failure)) return Fail(m_report, failure);
    try {
        m_counters = std::make_unique<compose::CounterFile>(m_s.countersPath);
    } catch (const compose::Error& e) {
        return Fail(m_report, BadInput(e.what()));
    }
    if (m_tapeMm != 0 && !CheckRows(m_tapeMm, failure)) return Fail(m_report, failure);
    // A journal that a resume cannot take, or one in the way of a new
    // batch, is refused before the printer is asked anything. A new journal
    // is made once every row has passed its checks: a batch refused before
    // its first label leaves none behind to block the corrected one.
    std::string inTheWay;
    if (!m_s.resume && Journal::InTheWay(m_s.journalPath, inTheWay)) return Fail(m_report, BadInput(inTheWay));
    if ((m_s.resume || m_tapeMm != 0) && !OpenJournal(failure)) return Fail(m_report, failure);
    m_session = OpenPrinter(m_context, CZiZireDevice::ModePrinter, failure);
    if (!m_session) return Fail(m_report, failure);
    const int status = m_session->Device().GetStatus();
    if (status != 1) {
        return Fail(m_report, m_session->LastError(status == 0 ? "cannot read the printer's status"
                                                              : "the printer is not ready"));
    }
    if (m_tapeMm == 0) {
        LoadedTape tape;
        if (!DetectTape(*m_session, tape, failure)) return Fail(m_report, failure);
        if (tape.widthMm == 0 || !tape.rfid) {
            failure.status = ExitStatus::PrinterCondition;
            failure.message = "the loaded tape is not one of " + TapeWidthList() + " mm with RFID tags";
            return Fail(m_report, failure);
        }
        m_tapeMm = tape.widthMm;
        if (!CheckRows(m_tapeMm, failure)) return Fail(m_report, failure);
    }
    if (m_journal.Path().empty() && !OpenJournal(failure)) return Fail(m_report, failure);
    m_report.Step("batch: " + std::to_string(m_rows.size()) + " rows, " + std::to_string(m_tapeMm) +
                  " mm tape, journal " + m_journal.Path());
    std::signal(SIGINT, OnInterrupt);
    if (!SettleOpenRows(failure)) return Finish(&failure);
    m_started = std::chrono::steady_clock::now();
    for (const Row& row : m_rows) {
        const auto found = m_journal.Rows().find(row.source->number);
        const JournalEvent* last = found == m_journal.Rows().end() ? nullptr : found->second.Last();
        if (row.error.empty() && (last == nullptr || last->event == "failed" || last->event == "void" ||
                                  (last->event == "unknown" && m_s.reprintUnknown))) {
            ++m_toPrint;
        }
    }
    for (const Row& row : m_rows) {
        if (g_interrupted) break;
        if (!row.error.empty()) continue;
        const auto found = m_journal.Rows().find(row.source->number);
        const JournalEvent* last = found == m_journal.Rows().end() ? nullptr : found->second.Last();
        if (last != nullptr && (last->event == "printed" || (last->event == "unknown" && !m_s.reprintUnknown))) continue;
        if (!PrintRow(row, failure)) return Finish(&failure);
    }
    return Finish(nullptr);
}

// The first rows as a contact sheet: each label framed by cut marks, its
// tag data written under it, no printer involved.
int Batch::RunPreview() {
    Failure failure;
    if (!CheckWritable(m_s.preview, "preview", failure)) return Fail(m_report, failure);
    if (m_tapeMm == 0) m_tapeMm = 24;
    if (!CheckRows(m_tapeMm, failure)) return Fail(m_report, failure);
    const size_t count = m_s.previewRows == 0 ? m_rows.size() : std::min(m_rows.size(), static_cast<size_t>(m_s.previewRows));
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
            values[spec.name] = compose::FormatCounter(spec, spec.start + spec.step * static_cast<long long>(labels.size()));
        }
        compose::RenderOptions options;
        options.tapeMm = m_tapeMm;
        try {
            labels.push_back(compose::Render(*m_template, values, options));
        } catch (const compose::Error& e) {
            return Fail(m_report, BadInput(RowName(*row.source) + ": " + e.what()));
        }
        std::string tag = m_s.tagTemplate.empty() ? std::string("no tag data") : "tag: " + compose::Fill(m_s.tagTemplate, values);
        captions.push_back("row " + std::to_string(row.source->number) + "  " + tag +
                           (m_s.lock == "none" ? "" : "  lock " + m_s.lock));
    }
    if (labels.empty()) return Fail(m_report, BadInput("no row to preview"));
    // Captions drawn by the engine too, one strip of 12 mm tape per label.
    constexpr int kGap = 40;      // dots between labels, where the cut marks stand
    constexpr int kMark = 24;     // length of a cut mark
    constexpr int kColumns = 3;
    const int labelWidth = labels.front().width;
    int labelHeight = 0;
    for (const compose::Bitmap& b : labels) labelHeight = std::max(labelHeight, b.height);
    std::vector<compose::Bitmap> captionBitmaps;
    const double lengthMm = labelWidth / kDotsPerMm;
    for (const std::string& caption : captions) {
        Json element = {{"type", "text"}, {"name", "caption"}, {"text", caption}, {"x", 0}, {"y", 0.5},
                        {"width", lengthMm}, {"height", 3.5}, {"size", 8}, {"shrink", true}, {"min_size", 2}};
        Json tmpl = {{"zizire_template", 1}, {"name", "caption"}, {"unit", "mm"}, {"tape", 6},
                     {"length", lengthMm}, {"elements", Json::array({element})}};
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
    if (!WriteFileBytes(m_s.preview, Bytes(png.begin(), png.end()), error)) return Fail(m_report, BadInput(error));
    m_report.Field("previewed", "labels shown", static_cast<int>(labels.size()));
    m_report.Field("preview", "preview", m_s.preview);
    return Close(m_report, nullptr);
}

int Batch::Run() {
    Failure failure;
    if (!Prepare(failure)) return Fail(m_report, failure);
    m_bar = !m_report.IsJson() && ::isatty(1) == 1;
    if (!m_s.preview.empty()) return RunPreview();
    return RunPrint();
}

}  // namespace

int RunBatch(Context& context) {
    Settings settings;
    Failure failure;
    if (!ParseSettings(context.args, settings, failure)) return Fail(context.report, failure);
    g_interrupted = 0;
    Batch batch(context, std::move(settings));
    return batch.Run();
}

}  // namespace cli
