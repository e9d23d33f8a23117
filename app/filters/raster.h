// A job's PWG raster pages as PAPPL hands them over line by line: each page
// a label, its lines turned into grey (1-bit, 8-bit grey and 24-bit colour
// pages; black-based spaces count up from white).
#ifndef ZIZIRE_APP_FILTERS_RASTER_H
#define ZIZIRE_APP_FILTERS_RASTER_H

#include <pappl/pappl.h>

namespace app {

// Sets the raster callbacks of the driver.
void SetRasterCallbacks(pappl_pr_driver_data_t& data);

}  // namespace app

#endif
