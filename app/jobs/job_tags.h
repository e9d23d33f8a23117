// What a job's labels get beside their pages: its tag attributes, their
// records in the printer's tag history, and the printer's RFID preset when
// the job brings no tag attributes of its own.
#ifndef ZIZIRE_APP_JOBS_JOB_TAGS_H
#define ZIZIRE_APP_JOBS_JOB_TAGS_H

#include <pappl/pappl.h>

#include <string>

#include "jobs/label_job.h"
#include "jobs/tag_request.h"

namespace app {

// The job's tag attributes, the printer's defaults for those it lacks, each
// value as text.
TagAttributes JobTagAttributes(pappl_job_t* job);

// False with a message when the printer's preset cannot be read.
bool PrepareJobTags(pappl_job_t* job, LabelJob& labels, std::string& error);

}  // namespace app

#endif
