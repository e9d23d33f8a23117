// A PAPPL job's labels from its start to its end, whatever its document: its
// tag values and its tape checked before any page is taken, every page
// added as a label, and the labels printed once the document is read, with
// the job's message, its impressions and the printer's state reasons after.
#ifndef ZIZIRE_APP_JOBS_PRINTER_JOB_H
#define ZIZIRE_APP_JOBS_PRINTER_JOB_H

#include <pappl/pappl.h>

#include <memory>
#include <string>

#include "driver/printer_state.h"
#include "image.h"
#include "jobs/label_job.h"

namespace app {

struct JobData {
    std::unique_ptr<LabelJob> labels;
    PrinterState* state = nullptr;
    cli::GreyImage page;  // a raster page as it comes
    unsigned bits = 8;
    cups_cspace_t space = CUPS_CSPACE_SW;
    bool failed = false;
    bool countLabels = true;  // job-impressions are ours to count
};

// Logs the message and makes it the job's.
void FailJob(pappl_job_t* job, const std::string& message);

// Starts a job's labels: its tag values and its tape checked first; null
// after FailJob. PAPPL counts the pages of a raster document itself; the
// other documents' labels count as they come out (countLabels).
JobData* StartJob(pappl_job_t* job, pappl_pr_options_t* options, bool countLabels);

// Prints the labels added (unless a page failed) and ends the job's
// labels; data is deleted. False when the job failed.
bool FinishJob(pappl_job_t* job, JobData* data, int documentPages, int repeats);

}  // namespace app

#endif
