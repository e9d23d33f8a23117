// After PAPPL's `jobs` subcommand has listed a printer's jobs, the reason
// of each job that did not complete (its job-state-message), asked of the
// server through its socket.
#ifndef ZIZIRE_APP_STATE_JOB_MESSAGES_H
#define ZIZIRE_APP_STATE_JOB_MESSAGES_H

#include <string>
#include <vector>

namespace app {

// Prints "job 3 aborted: the picture ..." for every aborted or canceled job
// of the printer that `jobs -d PRINTER` names; nothing for other arguments.
void ShowJobMessagesAfterJobs(const std::vector<char*>& args);

}  // namespace app

#endif
