// A queue of the system's print service (CUPS) that carries tag data:
//
//   zizire-printer-app cups-queue -d PRINTER [-o queue=NAME] [--print-steps]
//
// A queue made with "lpadmin -m everywhere" drops vendor job options: its
// generated PPD has none, and the ipp backend forwards only what the PPD
// maps, or what the printer lists in printer-mandatory-job-attributes, which
// CUPS 2.4 writes as *cupsMandatory with commas where the backend splits at
// blanks (the PPD does not even load then, and the first job goes out as
// PostScript). The command makes the queue, puts the line right (lpadmin
// -P), and gives the queue an empty default for each tag attribute, which
// the backend then forwards with the value of the job's -o, or empty. With
// --print-steps, or when lpadmin is not allowed to, it prints the steps.
#ifndef ZIZIRE_APP_STATE_CUPS_QUEUE_H
#define ZIZIRE_APP_STATE_CUPS_QUEUE_H

#include <string>
#include <vector>

namespace app {

bool IsCupsQueueCommand(const std::vector<char*>& args);
// The exit status.
int CupsQueueCommand(const std::vector<char*>& args);

// The generated PPD with its *cupsMandatory line as the backend reads it:
// the tag attributes separated by blanks. False when the PPD has no such line.
bool FixMandatoryLine(const std::string& ppd, std::string& fixed);

}  // namespace app

#endif
