// The end of a batch: each row's result from the journal, the report file
// (CSV or JSON), the summary, and the closing document.
#include "batch/batch.h"

#include <map>
#include <sstream>

#include "labels/image.h"
#include "labels_names.h"

namespace cli::batch {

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

namespace {

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

}  // namespace

Json Batch::ReportRows() const {
    Json rows = Json::array();
    for (const Row& row : m_rows) {
        auto entry = [&](const std::string& result, const JournalEvent* e) {
            Json json = {{"row", row.source->number},
                         {"key", row.key},
                         {"uid", e ? e->uid : ""},
                         {"tag", e ? e->tag : row.tagText},
                         {"result", result},
                         {"code", e ? e->code : 0},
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
        if (last != nullptr && !mayHold.empty()) {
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

bool Batch::WriteReport(const Json& rows, const Json& summary, std::string& error) const {
    if (m_s.reportPath.empty()) return true;
    const bool json =
        m_s.reportPath.size() > 5 && m_s.reportPath.compare(m_s.reportPath.size() - 5, 5, ".json") == 0;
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
    for (const char* result : {"printed", "void", "failed", "unknown", "bad", "pending"})
        summary[result] = counts[result];
    std::string error;
    const bool reported = WriteReport(rows, summary, error);
    Failure unwritten;
    if (!reported) {
        // The rows' results are in the journal still: the report can be
        // made again by --resume once the disk has room.
        unwritten.message = error + "; the report is not written (the journal " + m_journal.Path() +
                            " holds every row's result)";
        if (failure == nullptr) {
            failure = &unwritten;
        } else {
            m_report.Warn(unwritten.message);
        }
    }
    m_report.Document()["journal"] = m_journal.Path();
    m_report.Document()["report"] =
        m_s.reportPath.empty() || !reported ? Json(nullptr) : Json(m_s.reportPath);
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
        for (const Json& uid : voids)
            list +=
                (list.empty() ? "" : ", ") + (uid.get<std::string>().empty() ? "?" : uid.get<std::string>());
        m_report.Line("void labels: " + list);
    }
    if (counts["unknown"] != 0) {
        m_report.Line(
            "rows whose label may or may not have printed are unknown: --resume leaves them out; "
            "--resume --reprint-unknown prints them again");
    }
    if (!m_s.reportPath.empty() && reported && m_s.reportPath != "-")
        m_report.Line("report: " + m_s.reportPath);
    Failure stopped;
    if (failure == nullptr && g_interrupted) {
        stopped.message = "stopped by an interrupt after the current label; --resume goes on";
        failure = &stopped;
    }
    return Close(m_report, failure);
}

}  // namespace cli::batch
