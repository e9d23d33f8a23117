// The RFID page of each printer, PRINTER/rfid: the tags in the field and the
// actions on them (web/rfid_actions.h), the RFID preset's form, and the
// newest labels of the tag history; and PRINTER/rfid-history.csv, the whole
// tag history as CSV.
#ifndef ZIZIRE_APP_WEB_RFID_PAGE_H
#define ZIZIRE_APP_WEB_RFID_PAGE_H

#include <pappl/pappl.h>

namespace app {

// The pages' resource callbacks; data is the printer's PageData.
bool RfidPage(pappl_client_t* client, void* data);
bool HistoryCsv(pappl_client_t* client, void* data);

}  // namespace app

#endif
