// A PNG label printed through the server's own IPP socket, as any IPP client
// prints, so that the job's tag data travels as job attributes (the label
// page and the designer).
#ifndef ZIZIRE_APP_WEB_LABEL_SUBMIT_H
#define ZIZIRE_APP_WEB_LABEL_SUBMIT_H

#include <pappl/pappl.h>

#include <string>
#include <utility>
#include <vector>

namespace app {

struct LabelSubmission {
    std::string user;
    std::string jobName;
    std::vector<std::pair<const char*, std::string>> attributes;  // job attributes, as text
    // The label's size when it is not the printer's default media: the tape
    // in mm and the length in hundredths of a mm; the page is then that size
    // at the printer's resolution and prints dot for dot (print-scaling none).
    int widthMm = 0;
    int lengthHmm = 0;
};

// The job's id, or 0 with a message.
int SubmitPng(pappl_printer_t* printer, const std::string& file, const LabelSubmission& job,
              std::string& message);

}  // namespace app

#endif
