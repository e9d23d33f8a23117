#include "driver/printer_state.h"

namespace app {

PrinterState* PrinterStateOf(pappl_printer_t* printer) {
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    return static_cast<PrinterState*>(data.extension);
}

}  // namespace app
