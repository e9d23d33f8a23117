#include "jobs/job_claims.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdlib>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>

#include "labels/files.h"
#include "state/state_files.h"

namespace app {

namespace {

// How many ended jobs PAPPL keeps a printer by default.
constexpr int kEndedJobsKept = 100;

// A job: its printer, its id and when it was made (a printer deleted and
// added again counts its jobs from 1 again).
using JobKey = std::tuple<std::string, int, std::time_t>;

struct Claim {
    JobEnd end = JobEnd::Aborted;
    bool open = true;       // its thread has not ended it yet
    std::time_t ended = 0;  // when it was ended
};

// A second thread of a job starts before the job's first one does, and gets
// through PAPPL's start within moments: a claim ended this long ago is let go.
constexpr std::time_t kClaimKept = 600;

// The jobs of a printer print one at a time: when PAPPL has ended a job twice,
// it may start the next one while another prints. Those waiting go in the
// order of their ids.
struct Turn {
    bool busy = false;
    JobKey owner;
    std::set<int> waiting;
};

std::mutex g_mutex;  // guards what follows
std::condition_variable g_turnFreed;
std::map<JobKey, Claim> g_claims;
std::map<std::string, Turn> g_turns;
std::set<std::pair<std::string, int>> g_interrupted;  // printer, job id
// For each printer whose history has been read: the jobs in it and the time
// of each one's first record.
std::map<std::string, std::map<int, std::time_t>> g_historyJobs;

std::vector<JournalRecord> ReadHistory(const std::string& printer) {
    std::vector<JournalRecord> records;
    std::string error;
    if (!StateDir().empty()) TagJournal(JournalPath(StateDir(), printer)).Read(records, error);
    return records;
}

const std::map<int, std::time_t>& HistoryJobs(const std::string& printer) {
    auto found = g_historyJobs.find(printer);
    if (found != g_historyJobs.end()) return found->second;
    std::map<int, std::time_t> jobs;
    for (const JournalRecord& r : ReadHistory(printer)) {
        auto [at, added] = jobs.emplace(r.job, r.time);
        if (!added && r.time < at->second) at->second = r.time;
    }
    return g_historyJobs.emplace(printer, std::move(jobs)).first->second;
}

// A second thread of a job under way: it must not go back into PAPPL, which
// would end the job a second time. It ends here instead, rather than wait
// unused for the life of the server (one thread for every second start).
// That holds: PAPPL detaches its job threads, holds no lock when it calls a
// filter or the print-file callback, and allocates nothing between the
// thread's start and the callback but the print options that a callback is
// handed (freed here); the exit unwinds our frames, destructors run, and
// passes PAPPL's frames, which have unwind tables and nothing to clean up.
[[noreturn]] void EndThread(pappl_pr_options_t* options) {
    papplJobDeletePrintOptions(options);
    pthread_exit(nullptr);
}

// A thread that came after its job had ended: PAPPL has made the job
// processing again and will end it once more when the callback returns,
// with the state that the result gives.
//
// PAPPL frees a job when it cleans it out of its ended jobs, and meets the
// second entry afterwards: a use after free. So the printer stops cleaning
// its ended jobs until the server restarts (which lists every job once
// again). PAPPL 1.3 cleans only ended jobs that are all over a minute old,
// so this keeps little that it would have cleaned.
bool LeaveEnded(pappl_job_t* job, JobEnd end) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR,
                "Job %d was started again after it had ended: nothing more is printed (PAPPL now lists it "
                "twice among the ended jobs).",
                papplJobGetID(job));
    pappl_printer_t* printer = papplJobGetPrinter(job);
    if (printer != nullptr && papplPrinterGetMaxCompletedJobs(printer) != 0) {
        papplPrinterSetMaxCompletedJobs(printer, 0);
        papplLogPrinter(printer, PAPPL_LOGLEVEL_WARN,
                        "Ended jobs are kept until the server restarts, so that PAPPL does not free job %d "
                        "twice when it cleans them out.",
                        papplJobGetID(job));
    }
    if (end == JobEnd::Canceled) papplJobCancel(job);
    return end == JobEnd::Completed;
}

// Under g_mutex, now and then.
void ForgetOldClaims() {
    static unsigned calls = 0;
    if (++calls % 256 != 0) return;
    const std::time_t before = std::time(nullptr) - kClaimKept;
    for (auto at = g_claims.begin(); at != g_claims.end();) {
        at = !at->second.open && at->second.ended < before ? g_claims.erase(at) : std::next(at);
    }
}

bool TakeInterrupted(const std::string& printer, int id) {
    return g_interrupted.erase(std::make_pair(printer, id)) > 0;
}

// The value of NAME="..." in a line of PAPPL's state file, and where it is.
bool FindValue(const std::string& line, const std::string& name, size_t& start, size_t& end) {
    const std::string key = " " + name + "=\"";
    const size_t at = line.find(key);
    if (at == std::string::npos) return false;
    start = at + key.size();
    for (end = start; end < line.size() && line[end] != '"'; ++end) {
        if (line[end] == '\\') ++end;
    }
    return end < line.size();
}

std::string Unescaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

}  // namespace

bool ClaimJob(pappl_job_t* job, bool& result, pappl_pr_options_t* options) {
    result = false;
    pappl_printer_t* printer = papplJobGetPrinter(job);
    const char* printerName = printer != nullptr ? papplPrinterGetName(printer) : nullptr;
    if (printerName == nullptr) {
        papplJobSetMessage(job, "the job has no printer: nothing was printed");
        return false;
    }
    const int id = papplJobGetID(job);
    const std::time_t created = papplJobGetTimeCreated(job);
    const JobKey key(printerName, id, created);
    std::unique_lock<std::mutex> lock(g_mutex);
    const auto claimed = g_claims.find(key);
    // Set by PAPPL's end of the job (or by a cancel before its start), before
    // this thread's start made it processing again.
    const bool ended = papplJobGetTimeCompleted(job) != 0;
    if (claimed != g_claims.end()) {
        const JobEnd end = claimed->second.end;
        lock.unlock();
        if (ended) {
            result = LeaveEnded(job, end);
            return false;
        }
        papplLogJob(job, PAPPL_LOGLEVEL_WARN, "Job %d started a second time: the second start ends unused.",
                    id);
        EndThread(options);
    }
    if (ended) {
        // Canceled before its thread started: its document is gone.
        g_claims.emplace(key, Claim{JobEnd::Canceled, false, std::time(nullptr)});
        lock.unlock();
        result = LeaveEnded(job, JobEnd::Canceled);
        return false;
    }
    const auto& history = HistoryJobs(printerName);
    const auto inHistory = history.find(id);
    const bool interrupted =
        TakeInterrupted(printerName, id) || (inHistory != history.end() && inHistory->second >= created);
    if (!interrupted) {
        ForgetOldClaims();
        g_claims.emplace(key, Claim{});
        Turn& turn = g_turns[printerName];
        const bool waits = turn.busy;
        turn.waiting.insert(id);
        g_turnFreed.wait(lock, [&turn, id] { return !turn.busy && *turn.waiting.begin() == id; });
        turn.waiting.erase(id);
        turn.busy = true;
        turn.owner = key;
        lock.unlock();
        // Canceled, or the server ending, while it waited: no label of it.
        if (waits && (papplJobIsCanceled(job) || papplSystemIsShutdown(papplPrinterGetSystem(printer)))) {
            papplJobSetMessage(job, "the job ended before its turn at the printer: nothing was printed");
            EndJobClaim(job, papplJobIsCanceled(job) ? JobEnd::Canceled : JobEnd::Aborted);
            return false;
        }
        return true;
    }
    g_claims.emplace(key, Claim{JobEnd::Aborted, false, std::time(nullptr)});
    lock.unlock();
    std::vector<JournalRecord> records;
    for (JournalRecord& r : ReadHistory(printerName)) {
        if (r.job == id && r.time >= created) records.push_back(std::move(r));
    }
    const std::string message = InterruptedMessage(records);
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
    papplJobSetMessage(job, "%s", message.c_str());
    return false;
}

bool LeaveStreamedJob(pappl_job_t* job) {
    if (papplJobGetTimeCompleted(job) == 0) {
        papplLogJob(job, PAPPL_LOGLEVEL_WARN,
                    "Job %d started a second time while it arrives: the second start ends unused.",
                    papplJobGetID(job));
        EndThread(nullptr);
    }
    pappl_printer_t* printer = papplJobGetPrinter(job);
    const char* printerName = printer != nullptr ? papplPrinterGetName(printer) : nullptr;
    JobEnd end = JobEnd::Aborted;
    if (printerName != nullptr) {
        std::lock_guard<std::mutex> lock(g_mutex);
        const auto claimed =
            g_claims.find(JobKey(printerName, papplJobGetID(job), papplJobGetTimeCreated(job)));
        if (claimed != g_claims.end()) end = claimed->second.end;
    }
    return LeaveEnded(job, end);
}

void EndJobClaim(pappl_job_t* job, JobEnd end) {
    pappl_printer_t* printer = papplJobGetPrinter(job);
    const char* printerName = printer != nullptr ? papplPrinterGetName(printer) : nullptr;
    if (printerName == nullptr) return;
    const JobKey key(printerName, papplJobGetID(job), papplJobGetTimeCreated(job));
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto claimed = g_claims.find(key);
    if (claimed == g_claims.end() || !claimed->second.open) return;
    claimed->second = Claim{end, false, std::time(nullptr)};
    Turn& turn = g_turns[printerName];
    if (turn.busy && turn.owner == key) {
        turn.busy = false;
        g_turnFreed.notify_all();
    }
}

ClaimScope::~ClaimScope() {
    EndJobClaim(m_job, papplJobIsCanceled(m_job) ? JobEnd::Canceled : JobEnd::Aborted);
}

std::string InterruptedMessage(const std::vector<JournalRecord>& records) {
    std::string message = "the job was cut short when the server ended; ";
    const std::vector<JournalRecord> labels = History(records);
    if (labels.empty()) return message + "the tag history shows none of its labels printed";
    message += "the tag history shows";
    // History() lists the newest label first.
    for (auto r = labels.rbegin(); r != labels.rend(); ++r) {
        message +=
            (r == labels.rbegin() ? " label " : ", label ") + std::to_string(r->label) + " " + r->result;
        if (!r->uid.empty()) message += " (tag " + r->uid + ")";
    }
    return message;
}

bool TakeInterruptedJobs(const std::string& stateFile, std::string& error) {
    labels::Bytes bytes;
    if (!labels::ReadFileBytes(stateFile, bytes, error)) return true;  // no state yet
    const std::string text(bytes.begin(), bytes.end());
    std::string out;
    std::string printer;
    std::set<std::pair<std::string, int>> interrupted;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t next = text.find('\n', pos);
        next = next == std::string::npos ? text.size() : next + 1;
        std::string line = text.substr(pos, next - pos);
        pos = next;
        size_t start = 0;
        size_t end = 0;
        if (line.rfind("<Printer ", 0) == 0 && FindValue(line, "name", start, end)) {
            printer = Unescaped(line.substr(start, end - start));
        } else if (line.rfind("Job ", 0) == 0 && FindValue(line, "state", start, end)) {
            const std::string state = line.substr(start, end - start);
            size_t idStart = 0;
            size_t idEnd = 0;
            // Processing (5) or processing-stopped (6): back to pending (3).
            if ((state == "5" || state == "6") && FindValue(line, "id", idStart, idEnd)) {
                interrupted.emplace(printer, std::atoi(line.substr(idStart, idEnd - idStart).c_str()));
                line.replace(start, end - start, "3");
            }
        }
        out += line;
    }
    if (interrupted.empty()) return true;
    if (!labels::AtomicReplace(stateFile, out, 0600, error)) return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_interrupted.insert(interrupted.begin(), interrupted.end());
    return true;
}

void ResumeCleaningEndedJobs(pappl_printer_t* printer) {
    if (papplPrinterGetMaxCompletedJobs(printer) == 0)
        papplPrinterSetMaxCompletedJobs(printer, kEndedJobsKept);
}

void StartPendingJobs(pappl_system_t* system) {
    papplSystemIteratePrinters(
        system,
        [](pappl_printer_t* printer, void*) {
            if (papplPrinterGetState(printer) == IPP_PSTATE_IDLE &&
                papplPrinterGetNumberOfActiveJobs(printer) > 0)
                papplPrinterResume(printer);
        },
        nullptr);
}

}  // namespace app
