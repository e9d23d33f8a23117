// The printer driver: what the printer tells IPP clients it takes (tapes as
// media, its resolution, the tag attributes), its jobs' raster pages turned
// into labels, PDF documents rendered at its resolution, and its state
// reasons from the printer's status.
#ifndef ZIZIRE_APP_DRIVER_H
#define ZIZIRE_APP_DRIVER_H

#include <pappl/pappl.h>

namespace app {

constexpr const char* kDriverName = "zizire_rfid";
constexpr int kDotsPerInch = 360;  // 14173 dots a metre

// The drivers that the system offers (one).
extern pappl_pr_driver_t kDrivers[];
constexpr int kDriverCount = 1;

bool DriverCallback(pappl_system_t* system, const char* driverName, const char* deviceUri, const char* deviceId,
                    pappl_pr_driver_data_t* data, ipp_t** attributes, void* context);
const char* AutoAddCallback(const char* deviceInfo, const char* deviceUri, const char* deviceId, void* context);

// Renders application/pdf jobs, and decodes and fits image/png and image/jpeg ones.
void AddFilters(pappl_system_t* system);

}  // namespace app

#endif
