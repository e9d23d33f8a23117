#include "web/printer_pages.h"

#include <mutex>
#include <set>
#include <string>

#include "web/designer_page.h"
#include "web/label_page.h"
#include "web/rfid_page.h"
#include "web/web_helpers.h"

namespace app {

namespace {

std::mutex g_pagesMutex;
std::set<int> g_printersWithPages;  // guarded by g_pagesMutex

}  // namespace

void AddPrinterPages(pappl_printer_t* printer) {
    {
        std::lock_guard<std::mutex> lock(g_pagesMutex);
        if (!g_printersWithPages.insert(papplPrinterGetID(printer)).second) return;
    }
    pappl_system_t* system = papplPrinterGetSystem(printer);
    void* data = PageData(printer);
    const auto links = static_cast<pappl_loptions_t>(PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_STATUS);
    papplSystemAddResourceCallback(system, PrinterPath(printer, "rfid").c_str(), "text/html", RfidPage, data);
    papplSystemAddResourceCallback(system, PrinterPath(printer, "rfid-history.csv").c_str(), "text/csv",
                                   HistoryCsv, data);
    papplSystemAddResourceCallback(system, PrinterPath(printer, "label").c_str(), "text/html", LabelPage,
                                   data);
    papplPrinterAddLink(printer, "RFID", PrinterPath(printer, "rfid").c_str(), links);
    papplPrinterAddLink(printer, "Label", PrinterPath(printer, "label").c_str(), links);
    papplSystemAddResourceCallback(system, PrinterPath(printer, "designer").c_str(), "text/html",
                                   DesignerWebPage, data);
    papplPrinterAddLink(printer, "Designer", PrinterPath(printer, "designer").c_str(), links);
}

}  // namespace app
