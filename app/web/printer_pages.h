// The app's own web pages of each printer, beside PAPPL's (status, media,
// defaults, jobs):
//
//   PRINTER/rfid              the RFID page: the tags in the field, read a
//                             tag as text or hex, write, lock blocks, flag,
//                             AFI, DSFID (each action takes the printer into
//                             reader mode between jobs and gives it back);
//                             the RFID preset; the tag history
//                             (web/rfid_page.h, web/rfid_actions.h)
//   PRINTER/rfid-history.csv  the tag history as CSV
//   PRINTER/label             upload a picture, set its tag data, preview the
//                             label, print it (web/label_page.h)
//   PRINTER/designer          a label template's form, preview and print
//                             (web/designer_page.h)
//
// Every form that changes something carries PAPPL's form token and is
// refused without it; with an authentication service, only a signed-in user
// may post. A body longer than its form takes is refused by its declared
// length and dropped, never kept.
#ifndef ZIZIRE_APP_WEB_PRINTER_PAGES_H
#define ZIZIRE_APP_WEB_PRINTER_PAGES_H

#include <pappl/pappl.h>

namespace app {

// Registers the pages of a printer (once a printer, however often called).
void AddPrinterPages(pappl_printer_t* printer);

}  // namespace app

#endif
