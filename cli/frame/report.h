// What the tool tells: lines for people by default, one JSON object for
// scripts with --json; the exit status of each class of failure.
#ifndef ZIZIRE_CLI_FRAME_REPORT_H
#define ZIZIRE_CLI_FRAME_REPORT_H

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace cli {

using Json = nlohmann::ordered_json;

enum class ExitStatus : int {
    Ok = 0,
    Failed = 1,            // a failure that the library gave no code for
    BadInput = 2,          // arguments, files, data, an unknown printer: nothing was sent
    PrinterCondition = 3,  // the printer reports a condition, or the loaded tape does not fit
    Rfid = 4,              // the RFID module or the tag reports an error
    Transport = 5,         // the connection or the library failed
    TagWritten = 6,        // a print failed, and the label at the print position holds its tag data
    MayHavePrinted = 7,    // a print failed, and its label may have come out with the tag data
    Unknown = 8,           // a batch left rows whose label may or may not have printed
    Interrupted = 130,     // SIGINT or SIGTERM stopped a print once the library call under way finished
};

struct ExitStatusInfo {
    ExitStatus status;
    const char* name;     // for --json
    const char* meaning;  // for --help
};
const std::vector<ExitStatusInfo>& ExitStatusTable();
const ExitStatusInfo& InfoOf(ExitStatus status);

// The class of a library error code.
ExitStatus ClassifyLibraryCode(int code);

struct Failure {
    ExitStatus status = ExitStatus::Failed;
    std::string message;         // what went wrong, in the tool's words
    int libraryCode = 0;         // 0: the library recorded none
    std::string libraryMessage;  // the library's text of that code
    std::string hint;            // what to check; may hold several lines
};

// "1 byte", "9 bytes": a count and its noun, in the singular for one.
std::string Counted(long long count, const std::string& noun);
// "block 3", "blocks 0-2".
std::string BlocksText(int first, int count);

Failure BadInput(const std::string& message, const std::string& hint = std::string());

class Reporter {
public:
    Reporter(bool json, std::ostream& out, std::ostream& err);

    bool IsJson() const { return m_json; }
    // A printer of the user's was opened: from then on a refusal can no
    // longer say that nothing reached the printer, only that nothing printed.
    void NotePrinterOpened() { m_printerOpened = true; }
    // Decided again once the arguments are parsed.
    void SetJson(bool json) { m_json = json; }
    // Where text for people goes: results on Out, failures and warnings on Err.
    std::ostream& Out() { return *m_out; }
    // Standard output carries a file's bytes (an output file named "-"):
    // the lines for people go to Err from now on.
    void PeopleToErr() { m_out = &m_err; }
    std::ostream& Err() { return m_err; }
    // A step of a longer operation: shown at once, or listed under "steps".
    void Step(const std::string& text);
    void Warn(const std::string& text);
    // A result: "label: shown" for people (shown defaults to the value's
    // text), key and value for scripts.
    void Field(const std::string& key, const std::string& label, const Json& value,
               const std::string& shown = std::string());
    // A line for people only.
    void Line(const std::string& text);
    Json& Document() { return m_document; }

    int Succeed();
    int Fail(const Failure& failure);

private:
    bool m_json;
    std::ostream* m_out;
    std::ostream& m_err;
    Json m_document = Json::object();
    bool m_printerOpened = false;
};

}  // namespace cli

#endif
