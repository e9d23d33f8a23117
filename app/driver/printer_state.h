// What the app keeps for each printer beside PAPPL's own: the printer's
// library name and when its status is read next.
#ifndef ZIZIRE_APP_DRIVER_PRINTER_STATE_H
#define ZIZIRE_APP_DRIVER_PRINTER_STATE_H

#include <pappl/pappl.h>

#include <ctime>
#include <mutex>
#include <string>

namespace app {

// Seconds between status reads while the printer answers, and the longest
// wait while it does not.
constexpr int kStatusInterval = 2;
constexpr int kStatusMaxInterval = 60;

struct PrinterState {
    std::string libraryName;
    std::mutex mutex;       // guards what follows
    bool printing = false;  // a job's labels are under way: no status reads
    std::time_t nextStatus = 0;
    int backoff = kStatusInterval;
    bool tapeKnown = false;  // the loaded tape was found since the printer was last ready
    // Why the last job paused the printer and what to do, shown on the RFID
    // page while the printer stays paused.
    std::string stopMessage;
};

// The state that the driver keeps in the printer's driver data; null for a
// printer without one.
PrinterState* PrinterStateOf(pappl_printer_t* printer);

}  // namespace app

#endif
