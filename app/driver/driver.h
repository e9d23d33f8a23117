// The printer driver: what the printer tells IPP clients it takes (tapes as
// media, driver/media.h; its resolution; the tag attributes), with the
// callbacks of its status (driver/status.h) and of its jobs' raster pages
// (filters/raster.h).
#ifndef ZIZIRE_APP_DRIVER_DRIVER_H
#define ZIZIRE_APP_DRIVER_DRIVER_H

#include <pappl/pappl.h>

namespace app {

constexpr const char* kDriverName = "zizire_rfid";
// The printers that one server serves, each with a device process of its own.
constexpr int kMaxPrinters = 32;

// The drivers that the system offers (one).
extern pappl_pr_driver_t kDrivers[];
constexpr int kDriverCount = 1;

bool DriverCallback(pappl_system_t* system, const char* driverName, const char* deviceUri,
                    const char* deviceId, pappl_pr_driver_data_t* data, ipp_t** attributes, void* context);
const char* AutoAddCallback(const char* deviceInfo, const char* deviceUri, const char* deviceId,
                            void* context);

}  // namespace app

#endif
