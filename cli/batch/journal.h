// The journal of a batch: one JSON object a line, keyed by the data row.
// The first line says which data, template and tag settings it belongs to;
// every later line is one event of a row: "sending" before a label's Print,
// then its outcome: "printed" (with the tag's UID), "void" (the tag could not
// be written: the label went out marked VOID), "failed" (with code and
// message: known not to have printed, safe to retry) or "unknown". Each line
// is written through and synced before the batch goes on, so that the file
// tells the truth after a killed process or a power cut; a last line that a
// cut left unfinished is dropped when the journal is opened again.
#ifndef ZIZIRE_CLI_BATCH_JOURNAL_H
#define ZIZIRE_CLI_BATCH_JOURNAL_H

#include <map>
#include <string>
#include <vector>

#include "frame/report.h"

namespace cli {

struct JournalEvent {
    int row = 0;
    std::string event;  // sending, printed, void, failed, unknown
    std::string key;
    std::string uid;
    std::string tag;  // the tag data as text or hexadecimal digits
    int code = 0;
    std::string message;
    bool dataOnTag = false;  // void, failed: the tag's blocks hold the row's data
    int attempt = 0;
    // The counters' numbers that this label shows, by counter name: a retry
    // on the same tag, whose blocks already hold the data, shows them again.
    std::map<std::string, std::string> counters;

    Json ToJson() const;
    static bool FromJson(const Json& json, JournalEvent& event);
};

// What the journal says about one row: its events in order.
struct RowHistory {
    std::vector<JournalEvent> events;
    // The last event, or null when there is none.
    const JournalEvent* Last() const { return events.empty() ? nullptr : &events.back(); }
};

class Journal {
public:
    ~Journal();
    Journal() = default;
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // A new journal at path with this identity, and notes for people (the
    // data's and the template's names) that a resume does not compare.
    // Refused when a file is there, unless it holds no whole line (a batch
    // that stopped before its first line reached the disk): that one is
    // taken over (TakenOver says so). A journal whose first line cannot be
    // written is removed again.
    bool Create(const std::string& path, const Json& identity, const Json& notes, std::string& error);
    // Whether a file at path would make Create refuse: true with the reason.
    static bool InTheWay(const std::string& path, std::string& error);
    // The journal at path; refused when there is none, or when its identity
    // differs from this one (other data, another template or other tag
    // settings), naming what. A journal without one whole line is taken over
    // as Create does.
    bool Resume(const std::string& path, const Json& identity, const Json& notes, std::string& error);
    // Create and Resume lock the journal for as long as this object holds
    // it: a second batch on it is refused, naming the process.

    // Empty, or what Create or Resume took over, for the user.
    const std::string& TakenOver() const { return m_takenOver; }

    // Appends the event and syncs the file before it returns.
    bool Append(const JournalEvent& event, std::string& error);

    const std::map<int, RowHistory>& Rows() const { return m_rows; }
    const std::string& Path() const { return m_path; }

private:
    // Appends the line with its newline and syncs; a line that fails part
    // way is cut off again.
    bool WriteLine(const std::string& line, std::string& error);
    bool Lock(const std::string& path, std::string& error);
    bool ReadAll(const std::string& path, std::string& text, std::string& error) const;
    bool Start(const std::string& path, const Json& identity, const Json& notes, bool made,
               std::string& error);
    static std::string TakeOver(const std::string& path, size_t bytes);
    void Drop();

    std::string m_path;
    int m_fd = -1;
    std::map<int, RowHistory> m_rows;
    std::string m_takenOver;
};

}  // namespace cli

#endif
