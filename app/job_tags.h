// What a job's labels get beside their pages: their records in the printer's
// tag history, and the printer's RFID preset when the job brings no tag
// attributes of its own.
#ifndef ZIZIRE_APP_JOB_TAGS_H
#define ZIZIRE_APP_JOB_TAGS_H

#include <pappl/pappl.h>

#include <string>

#include "label_job.h"

namespace app {

// False with a message when the printer's preset cannot be read.
bool PrepareJobTags(pappl_job_t* job, LabelJob& labels, std::string& error);

}  // namespace app

#endif
