#include "jobs/tag_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#include "state/state_files.h"

namespace app {

namespace {

const char* const kColumns[] = {"time", "printer", "job",    "label",  "page",
                                "uid",  "data",    "locked", "result", "message"};
constexpr size_t kColumnCount = sizeof kColumns / sizeof kColumns[0];

std::string Field(const std::string& value) {
    if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
    std::string out = "\"";
    for (char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// A spreadsheet takes a cell that begins with = + - @, a tab or a CR as a
// formula; the exported copy gets a leading apostrophe there, which shows
// the text as it is. The journal itself keeps the data unchanged.
std::string SpreadsheetSafe(const std::string& value) {
    if (value.empty() || std::string("=+-@\t\r").find(value[0]) == std::string::npos) return value;
    return "'" + value;
}

std::string Line(const std::vector<std::string>& fields, bool forSpreadsheet = false) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) line += ',';
        line += Field(forSpreadsheet ? SpreadsheetSafe(fields[i]) : fields[i]);
    }
    return line + "\r\n";
}

std::string HeaderLine() { return Line(std::vector<std::string>(kColumns, kColumns + kColumnCount)); }

std::vector<std::string> Fields(const JournalRecord& r) {
    return {JournalTime(r.time),
            r.printer,
            std::to_string(r.job),
            std::to_string(r.label),
            std::to_string(r.page),
            r.uid,
            r.data,
            r.locked,
            r.result,
            r.message};
}

std::time_t ParseTime(const std::string& text) {
    struct tm t {};
    if (strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &t) == nullptr) return 0;
    return timegm(&t);
}

int ParseInt(const std::string& text) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    return end != text.c_str() && *end == '\0' && value >= 0 && value < 1000000000 ? static_cast<int>(value)
                                                                                   : 0;
}

// Splits CSV into records; a last record without its line end is dropped
// (a write that a crash cut off).
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.push_back(std::move(field));
            field.clear();
        } else if (c == '\n') {
            row.push_back(std::move(field));
            field.clear();
            rows.push_back(std::move(row));
            row.clear();
        } else if (c != '\r') {
            field += c;
        }
    }
    return rows;
}

// Syncs the journals that records were appended to with Sync::Soon, on a
// thread of its own. Never destroyed: a job may hand it a file while the
// server ends.
class Flusher {
public:
    static Flusher& Instance() {
        static Flusher* flusher = new Flusher();
        return *flusher;
    }

    // Takes the descriptor, which it closes once the file is synced.
    void Add(int fd, std::string path) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_started) {
            std::thread([this] { Run(); }).detach();
            m_started = true;
        }
        m_files.emplace_back(fd, std::move(path));
        m_changed.notify_all();
    }

    // The file was synced by its writer: what waits for it here is on the
    // disk already.
    void Synced(const std::string& path) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_files.begin(); it != m_files.end();) {
            if (it->second != path) {
                ++it;
                continue;
            }
            ::close(it->first);
            it = m_files.erase(it);
        }
        m_changed.notify_all();
    }

    void Wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_files.empty() && m_syncing == 0; });
    }

    void SetReport(std::function<void(const std::string&)> report) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_report = std::move(report);
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return !m_files.empty(); });
            std::pair<int, std::string> file = std::move(m_files.front());
            m_files.pop_front();
            ++m_syncing;
            lock.unlock();
            const bool synced = ::fsync(file.first) == 0;
            const std::string why = synced ? std::string() : std::strerror(errno);
            ::close(file.first);
            lock.lock();
            if (!synced) {
                const std::string message =
                    "the tag history " + file.second + " cannot be synced to the disk: " + why;
                if (m_report) m_report(message);
                else std::fprintf(stderr, "%s\n", message.c_str());
            }
            --m_syncing;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::pair<int, std::string>> m_files;  // guarded by m_mutex
    int m_syncing = 0;
    bool m_started = false;
    std::function<void(const std::string&)> m_report;
};

}  // namespace

void FlushTagJournals() { Flusher::Instance().Wait(); }

void OnTagJournalFlushError(std::function<void(const std::string&)> report) {
    Flusher::Instance().SetReport(std::move(report));
}

std::string JournalTime(std::time_t time) {
    struct tm t {};
    gmtime_r(&time, &t);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &t);
    return text;
}

bool TagJournal::Append(const JournalRecord& record, std::string& error, Sync sync) const {
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (fd < 0) {
        error = "the tag history " + m_path + " cannot be opened: " + std::strerror(errno);
        return false;
    }
    std::string text;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size == 0) text = HeaderLine();
    text += Line(Fields(record));
    // One write, so that a record is never interleaved with another.
    const ssize_t written = ::write(fd, text.data(), text.size());
    // A new journal is synced at once, with its folder, so that its name
    // reaches the disk too.
    const bool now = sync == Sync::Now || size == 0;
    bool ok = written == static_cast<ssize_t>(text.size()) && (!now || ::fsync(fd) == 0);
    if (!ok) error = "the tag history " + m_path + " cannot be written: " + std::strerror(errno);
    if (ok && !now) {
        Flusher::Instance().Add(fd, m_path);
        return true;
    }
    ::close(fd);
    if (!ok) return false;
    // The sync took the records that waited for the flusher along.
    Flusher::Instance().Synced(m_path);
    if (size == 0) SyncFolderOf(m_path);
    return true;
}

bool TagJournal::Read(std::vector<JournalRecord>& records, std::string& error) const {
    records.clear();
    std::ifstream in(m_path, std::ios::binary);
    if (!in) {
        if (::access(m_path.c_str(), F_OK) != 0) return true;
        error = "the tag history " + m_path + " cannot be read";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const std::vector<std::vector<std::string>> rows = ParseCsv(text.str());
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::vector<std::string>& f = rows[i];
        if (i == 0 && !f.empty() && f[0] == kColumns[0]) continue;  // the header
        if (f.size() != kColumnCount) continue;
        JournalRecord r;
        r.time = ParseTime(f[0]);
        r.printer = f[1];
        r.job = ParseInt(f[2]);
        r.label = ParseInt(f[3]);
        r.page = ParseInt(f[4]);
        r.uid = f[5];
        r.data = f[6];
        r.locked = f[7];
        r.result = f[8];
        r.message = f[9];
        records.push_back(std::move(r));
    }
    return true;
}

std::vector<JournalRecord> History(const std::vector<JournalRecord>& records, int runningJob) {
    // The last record of each label, in the order of the labels' first records.
    std::map<std::pair<int, int>, size_t> index;
    std::vector<JournalRecord> labels;
    for (const JournalRecord& r : records) {
        const auto key = std::make_pair(r.job, r.label);
        const auto found = index.find(key);
        if (found == index.end()) {
            index.emplace(key, labels.size());
            labels.push_back(r);
        } else {
            labels[found->second] = r;
        }
    }
    for (JournalRecord& r : labels) {
        // Job 0 is the RFID page's writes, which no job runs.
        if (r.result == tag_result::kPrinting && (r.job == 0 || r.job != runningJob))
            r.result = tag_result::kCutShort;
    }
    return std::vector<JournalRecord>(labels.rbegin(), labels.rend());
}

std::string ToCsv(const std::vector<JournalRecord>& records) {
    std::string text = HeaderLine();
    for (const JournalRecord& r : records) text += Line(Fields(r), true);
    return text;
}

}  // namespace app
