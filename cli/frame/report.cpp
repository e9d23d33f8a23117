#include "frame/report.h"

#include "labels/tag_data.h"
#include "zizire_errors.h"

namespace cli {

namespace {

std::string Shown(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "yes" : "no";
    if (value.is_null()) return "-";
    return value.dump();
}

std::string Dump(const Json& document) {
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

const std::vector<ExitStatusInfo>& ExitStatusTable() {
    static const std::vector<ExitStatusInfo> kTable = {
        {ExitStatus::Ok, "ok", "success"},
        {ExitStatus::Failed, "failed", "the operation failed and the library gave no error code"},
        {ExitStatus::BadInput, "bad_input",
         "bad input: an unknown command or option, a missing or unreadable file, a file that is "
         "not an image, data longer than the tag, a block outside 0 to 27, a malformed UID, a "
         "printer name that reaches no printer; nothing was sent to the printer"},
        {ExitStatus::PrinterCondition, "printer_condition",
         "the printer reports a condition (library codes 100 to 199: no media, cover open, ...), "
         "or the loaded tape does not suit the job (code 301, or tape without RFID tags)"},
        {ExitStatus::Rfid, "rfid", "the RFID module or the tag reports an error (library codes 200 to 299)"},
        {ExitStatus::Transport, "transport",
         "the connection to the printer or the library failed (other library codes from 300 on, "
         "a connection refused or timed out)"},
        {ExitStatus::TagWritten, "tag_written",
         "a print failed after its tag was written: the label did not move and its tag holds the data "
         "(zizire void feeds it out)"},
        {ExitStatus::MayHavePrinted, "may_have_printed",
         "a print failed, and the label at the print position is another one or cannot be read: the "
         "label may have come out with the tag data"},
        {ExitStatus::Unknown, "unknown_rows",
         "zizire batch ended with rows whose label may or may not have printed (unknown in the "
         "summary), left out as --resume leaves them; --resume --reprint-unknown prints them again"},
        {ExitStatus::Interrupted, "interrupted",
         "print: an interrupt (Ctrl-C, SIGTERM) stopped it once the library call under way had finished; "
         "what was printed, and what a failed print left on the tag, is reported"},
    };
    return kTable;
}

const ExitStatusInfo& InfoOf(ExitStatus status) {
    for (const ExitStatusInfo& info : ExitStatusTable()) {
        if (info.status == status) return info;
    }
    return ExitStatusTable()[1];
}

ExitStatus ClassifyLibraryCode(int code) {
    // Codes of bad arguments that the tool checks first, and so sees only
    // when the library finds more than the tool does.
    static const int kBadInputCodes[] = {
        ZIZIRE_ERR_INVALID_HEX,   ZIZIRE_ERR_OVERLAP,      ZIZIRE_ERR_INVALID_UID,
        ZIZIRE_ERR_ADDRESS_RANGE, ZIZIRE_ERR_INVALID_FLAG, ZIZIRE_ERR_INVALID_WRITE_DATA,
    };
    if (code == ZIZIRE_ERR_NONE) return ExitStatus::Failed;
    // The loaded tape does not suit the job: the printer's side, not the connection's.
    if (code == ZIZIRE_ERR_TAPE_WIDTH) return ExitStatus::PrinterCondition;
    for (int badInput : kBadInputCodes) {
        if (code == badInput) return ExitStatus::BadInput;
    }
    if (code < ZIZIRE_ERR_PRINTER_BASE) return ExitStatus::Rfid;
    if (code < ZIZIRE_ERR_MODULE_BASE) return ExitStatus::PrinterCondition;
    if (code < ZIZIRE_ERR_LIBRARY_BASE) return ExitStatus::Rfid;
    return ExitStatus::Transport;
}

std::string Counted(long long count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string BlocksText(int first, int count) {
    return (count == 1 ? "block " : "blocks ") + labels::BlockRangeText(first, count);
}

Failure BadInput(const std::string& message, const std::string& hint) {
    Failure failure;
    failure.status = ExitStatus::BadInput;
    failure.message = message;
    failure.hint = hint;
    return failure;
}

Reporter::Reporter(bool json, std::ostream& out, std::ostream& err) : m_json(json), m_out(&out), m_err(err) {}

void Reporter::Step(const std::string& text) {
    if (m_json) {
        m_document["steps"].push_back(text);
    } else {
        *m_out << text << "\n" << std::flush;
    }
}

void Reporter::Warn(const std::string& text) {
    if (m_json) m_document["warnings"].push_back(text);
    m_err << "zizire: warning: " << text << "\n" << std::flush;
}

void Reporter::Field(const std::string& key, const std::string& label, const Json& value,
                     const std::string& shown) {
    if (m_json) {
        m_document[key] = value;
    } else {
        *m_out << label << ": " << (shown.empty() ? Shown(value) : shown) << "\n";
    }
}

void Reporter::Line(const std::string& text) {
    if (!m_json) *m_out << text << "\n";
}

int Reporter::Succeed() {
    if (m_json) {
        Json document = {{"ok", true}};
        document.update(m_document);
        *m_out << Dump(document) << "\n";
    }
    *m_out << std::flush;
    return 0;
}

int Reporter::Fail(const Failure& failure) {
    const ExitStatusInfo& info = InfoOf(failure.status);
    const std::string library =
        failure.libraryCode != 0
            ? "library code " + std::to_string(failure.libraryCode) + ": " + failure.libraryMessage
            : "library code 0 (none recorded)";
    m_err << "zizire: " << failure.message << "\n  " << library << "\n";
    if (failure.status == ExitStatus::BadInput && failure.libraryCode == 0) {
        m_err << (m_printerOpened ? "  nothing was printed\n" : "  nothing was sent to the printer\n");
    }
    if (!failure.hint.empty()) {
        size_t start = 0;
        while (start < failure.hint.size()) {
            size_t end = failure.hint.find('\n', start);
            if (end == std::string::npos) end = failure.hint.size();
            m_err << "  " << failure.hint.substr(start, end - start) << "\n";
            start = end + 1;
        }
    }
    m_err << std::flush;
    if (m_json) {
        Json document = {{"ok", false}};
        document.update(m_document);
        // The same keys in every failure; "hint" is null when there is none.
        document["error"] = {{"exit_status", static_cast<int>(failure.status)},
                             {"class", info.name},
                             {"message", failure.message},
                             {"library_code", failure.libraryCode},
                             {"library_message", failure.libraryMessage},
                             {"hint", failure.hint.empty() ? Json(nullptr) : Json(failure.hint)}};
        *m_out << Dump(document) << "\n" << std::flush;
    }
    return static_cast<int>(failure.status);
}

}  // namespace cli
