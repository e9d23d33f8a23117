// The label page of each printer, PRINTER/label: upload a picture, set its
// tag data, preview the label as it prints on the printer's default media,
// and print it as a job of its own, as from any IPP client.
#ifndef ZIZIRE_APP_WEB_LABEL_PAGE_H
#define ZIZIRE_APP_WEB_LABEL_PAGE_H

#include <pappl/pappl.h>

#include <cstddef>

namespace app {

// The largest request body that the label page reads (a picture and its form).
constexpr size_t kMaxUploadBytes = size_t{8} * 1024 * 1024;

// The page's resource callback; data is the printer's PageData.
bool LabelPage(pappl_client_t* client, void* data);

}  // namespace app

#endif
