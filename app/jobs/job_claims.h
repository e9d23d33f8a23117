// Each job prints once, ever. PAPPL's check for new jobs starts a thread for
// a pending job and leaves the job pending until that thread's start makes
// it processing, so that a second check in that moment starts the same job
// on a second thread; a cancel in that moment ends the job while its thread
// is on its way. PAPPL does not tell those threads apart, so the first of
// our callbacks on every job's thread claims the job here:
//   - the first thread of a job prints it;
//   - a second thread while the first still prints ends there: were it
//     to return, PAPPL would end the job a second time (clear the printer's
//     job while the first prints, list the job as ended twice, and free it
//     twice when the ended jobs are cleaned);
//   - a thread that comes after the job has ended (canceled before its
//     thread started, or a second thread held up past the first one's end)
//     finds the job made processing again by PAPPL: it leaves at once with
//     the job's first ending, which only PAPPL's end of the job can restore;
//   - a job whose labels the tag history already holds (a server before this
//     one printed it and was killed) or that a server before this one left
//     processing ends aborted, saying what the history shows.
#ifndef ZIZIRE_APP_JOBS_JOB_CLAIMS_H
#define ZIZIRE_APP_JOBS_JOB_CLAIMS_H

#include <pappl/pappl.h>

#include <string>
#include <vector>

#include "jobs/tag_journal.h"

namespace app {

// At a job's first callback. True: this thread prints the job, once the
// printer's job before it has ended (and calls EndJobClaim when it is done).
// False: the callback returns result at once, the job's message set. A
// second thread of a job under way ends in here, freeing the print options
// that its callback was handed (options).
bool ClaimJob(pappl_job_t* job, bool& result, pappl_pr_options_t* options = nullptr);

// PWG raster is printed as it arrives, on its client's thread: a thread of
// PAPPL's check for new jobs that takes such a job (in the moment it is
// pending) has no document and must leave the job to the client's thread.
// What the filter returns, when the job has ended; otherwise it does not return.
bool LeaveStreamedJob(pappl_job_t* job);

// How the job that this thread printed ended, for a thread that comes after
// it; the printer's next job may start. Only the first call counts.
enum class JobEnd { Completed, Aborted, Canceled };
void EndJobClaim(pappl_job_t* job, JobEnd end);

// Ends the claim as aborted (or canceled) when the callback returns
// without having ended it.
class ClaimScope {
public:
    explicit ClaimScope(pappl_job_t* job) : m_job(job) {}
    ~ClaimScope();
    ClaimScope(const ClaimScope&) = delete;
    ClaimScope& operator=(const ClaimScope&) = delete;

private:
    pappl_job_t* m_job;
};

// Before PAPPL loads its state: a job that the file shows processing was cut
// short by the end of the server before this one. It goes back to pending,
// so that the queue goes on with it, and is remembered: it ends aborted when
// it starts. False with a message when the file cannot be rewritten.
bool TakeInterruptedJobs(const std::string& stateFile, std::string& error);
// The printers' pending jobs start once the server runs (PAPPL only looks
// for them when a job arrives or ends); a stopped printer is left stopped.
void StartPendingJobs(pappl_system_t* system);

// A printer that stopped cleaning out its ended jobs in an earlier run (a
// job started again after its end, which PAPPL then lists twice) cleans them
// again: its state lists each job once.
void ResumeCleaningEndedJobs(pappl_printer_t* printer);

// The message of a job that was cut short: which of its labels the tag
// history (records of that job only) shows as printed.
std::string InterruptedMessage(const std::vector<JournalRecord>& records);

}  // namespace app

#endif
