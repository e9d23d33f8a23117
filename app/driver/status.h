// The printer's state reasons from its status: read every few seconds
// between jobs (less often while the printer does not answer), and the
// loaded tape found again once the printer is ready after a stop.
#ifndef ZIZIRE_APP_DRIVER_STATUS_H
#define ZIZIRE_APP_DRIVER_STATUS_H

#include <pappl/pappl.h>

namespace app {

// The state reason of a library error code (0: the printer does not answer).
pappl_preason_t ReasonForCode(int code);

// Sets the reasons given and clears the other reasons that a status shows.
void ShowReasons(pappl_printer_t* printer, pappl_preason_t reasons);

// PAPPL's status callback of the printer.
bool StatusCallback(pappl_printer_t* printer);

}  // namespace app

#endif
