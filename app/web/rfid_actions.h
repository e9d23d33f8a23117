// The RFID page's actions on the tags in the printer's field: find them,
// read blocks as text or hex, write, lock blocks, set the flag, AFI or
// DSFID. Each takes the printer into reader mode between jobs and gives it
// back to printing; the values are checked as a job's tag attributes are.
#ifndef ZIZIRE_APP_WEB_RFID_ACTIONS_H
#define ZIZIRE_APP_WEB_RFID_ACTIONS_H

#include <pappl/pappl.h>

#include <string>
#include <vector>

#include "driver/printer_state.h"

namespace app {

// A tag that the inventory found.
struct TagRow {
    std::string uid;
    std::string locked;
    int afi = 0;
    int dsfid = 0;
    bool flag = false;
};

// The action that the form names (its field "action") on the tag of its
// field "uid"; message says what it did or why it did not, naming the tag.
// The inventory fills tags. Writes and locks (of blocks, the flag, AFI or
// DSFID) are recorded in the printer's tag history.
bool RfidAction(PrinterState* state, const std::string& printerName, int count, cups_option_t* form,
                std::vector<TagRow>& tags, std::string& message);

}  // namespace app

#endif
