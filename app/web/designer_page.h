// The label designer page of each printer, PRINTER/designer: pick a template
// of the server's templates folder (STATE/templates/*.json) or upload one,
// fill its placeholders in a form made from them, preview the label as the
// composition engine renders it at the printer's tape, and print it with its
// tag data ({uid} is the UID of the loaded label's tag, read before the
// label is composed; the preview shows a stand-in).
#ifndef ZIZIRE_APP_WEB_DESIGNER_PAGE_H
#define ZIZIRE_APP_WEB_DESIGNER_PAGE_H

#include <pappl/pappl.h>

namespace app {

// The page's resource callback; data is the printer's PageData.
bool DesignerWebPage(pappl_client_t* client, void* data);

}  // namespace app

#endif
