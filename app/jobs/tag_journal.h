// The tag history: every tag that a printer's jobs write, appended to a
// journal of that printer, so that the history survives a crash or a power
// loss. The journal is CSV with a header line; each label gets a record
// "printing" before its Print and one with its result after it, so that a
// label whose Print a crash cut short still shows, as "cut short".
//
// The record before the Print is synced to the disk before the tag can be
// written. The result that follows is written at once (a crash of the
// server keeps it) and synced with the next label's record, or, after a
// job's last label, by a flusher thread a moment later: the job does not
// wait for the disk twice a label. A power cut in that moment leaves the
// label as "cut short", with its tag and data.
#ifndef ZIZIRE_APP_JOBS_TAG_JOURNAL_H
#define ZIZIRE_APP_JOBS_TAG_JOURNAL_H

#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace app {

// What became of a label's tag.
namespace tag_result {
constexpr const char* kPrinting = "printing";       // under way (or cut short, when nothing follows)
constexpr const char* kWritten = "written";         // written (and locked as asked)
constexpr const char* kVoid = "void";               // refused the data; the label came out VOID
constexpr const char* kLockFailed = "lock failed";  // written but not locked; the label came out VOID
constexpr const char* kLocked = "locked";           // blocks locked, nothing written (the RFID page)
constexpr const char* kFailed = "failed";           // the Print failed for another reason
constexpr const char* kCutShort = "cut short";      // shown for a "printing" record that no result followed
}  // namespace tag_result

struct JournalRecord {
    std::time_t time = 0;
    std::string printer;
    int job = 0;
    int label = 0;  // from 1, in the job's order of printing
    int page = 0;   // the document's page, from 1
    std::string uid;
    std::string data;    // the text, or the bytes as hexadecimal digits
    std::string locked;  // the blocks locked, "0-3", or empty
    std::string result;  // one of tag_result
    std::string message;
};

class TagJournal {
public:
    explicit TagJournal(std::string path) : m_path(std::move(path)) {}
    const std::string& Path() const { return m_path; }

    enum class Sync {
        Now,   // synced before Append returns
        Soon,  // written now, synced by the flusher thread (or by the next Now)
    };
    // Appends one record and syncs it (and, for a new journal, its folder).
    // False with a message naming the file when that fails.
    bool Append(const JournalRecord& record, std::string& error, Sync sync = Sync::Now) const;

    // Every record in the file, in order; a last line cut off by a crash is
    // left out. An absent journal has none.
    bool Read(std::vector<JournalRecord>& records, std::string& error) const;

private:
    std::string m_path;
};

// One record a label, the last one written for it: a label whose last
// record is "printing" shows as "cut short" unless its job is still under
// way (runningJob; job 0, the RFID page's writes, never is). Newest first.
std::vector<JournalRecord> History(const std::vector<JournalRecord>& records, int runningJob = 0);

// The records as CSV (RFC 4180, CRLF line ends) with a header line, for a
// spreadsheet: a cell that would start a formula (= + - @, a tab or a CR
// first) begins with an apostrophe.
std::string ToCsv(const std::vector<JournalRecord>& records);

// Waits until every record appended with Sync::Soon is on the disk, as
// the server does before it ends.
void FlushTagJournals();
// Where the flusher reports a sync that failed (to standard error unless set).
void OnTagJournalFlushError(std::function<void(const std::string&)> report);

// The time as the journal writes it: 2026-12-24T18:04:00Z.
std::string JournalTime(std::time_t time);

}  // namespace app

#endif
