#include "driver/driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/device_session.h"
#include "driver/device_uri.h"
#include "driver/media.h"
#include "driver/printer_state.h"
#include "driver/status.h"
#include "filters/document_filters.h"
#include "filters/raster.h"
#include "jobs/label_job.h"
#include "jobs/tag_request.h"

namespace app {

pappl_pr_driver_t kDrivers[] = {
    {kDriverName, "RFID label printer", "MFG:zizire;CMD:RASTER;", nullptr},
};

namespace {

void DeleteCallback(pappl_printer_t*, pappl_pr_driver_data_t* data) {
    if (const auto* state = static_cast<PrinterState*>(data->extension)) EndDeviceProcess(state->libraryName);
    delete static_cast<PrinterState*>(data->extension);
    data->extension = nullptr;
}

void IdentifyCallback(pappl_printer_t* printer, pappl_identify_actions_t, const char* message) {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify-Printer: %s", message != nullptr ? message : "");
}

}  // namespace

const char* AutoAddCallback(const char*, const char*, const char* deviceId, void*) {
    return deviceId != nullptr && std::strstr(deviceId, "MFG:zizire;") != nullptr ? kDriverName : nullptr;
}

bool DriverCallback(pappl_system_t* system, const char* driverName, const char* deviceUri, const char*,
                    pappl_pr_driver_data_t* data, ipp_t** attributes, void*) {
    if (driverName == nullptr || std::strcmp(driverName, kDriverName) != 0) return false;
    // Each printer has a device process of its own: a server serves so many.
    int printers = 0;
    papplSystemIteratePrinters(
        system, [](pappl_printer_t*, void* count) { ++*static_cast<int*>(count); }, &printers);
    if (printers >= kMaxPrinters) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "A server serves at most %d printers: no printer is added.",
                 kMaxPrinters);
        return false;
    }
    std::string libraryName;
    std::string error;
    if (deviceUri == nullptr) return false;
    if (!LibraryNameForUri(deviceUri, libraryName, error)) {
        if (system != nullptr) papplLog(system, PAPPL_LOGLEVEL_ERROR, "Printer not added: %s", error.c_str());
        return false;
    }

    auto* state = new PrinterState;
    state->libraryName = libraryName;
    data->extension = state;
    data->delete_cb = DeleteCallback;
    data->status_cb = StatusCallback;
    SetRasterCallbacks(*data);
    std::snprintf(data->make_and_model, sizeof data->make_and_model, "zizire RFID label printer");
    data->format = kLabelFormat;
    data->printfile_cb = RawFileCallback;
    data->ppm = 10;
    data->kind = PAPPL_KIND_LABEL;
    data->color_supported = static_cast<pappl_color_mode_t>(
        PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_MONOCHROME | PAPPL_COLOR_MODE_BI_LEVEL);
    data->color_default = PAPPL_COLOR_MODE_MONOCHROME;
    data->content_default = PAPPL_CONTENT_AUTO;
    data->quality_default = IPP_QUALITY_NORMAL;
    data->scaling_default = PAPPL_SCALING_AUTO;
    data->raster_types =
        static_cast<pappl_raster_type_t>(PAPPL_PWG_RASTER_TYPE_BLACK_1 | PAPPL_PWG_RASTER_TYPE_SGRAY_8);
    data->force_raster_type = PAPPL_PWG_RASTER_TYPE_SGRAY_8;
    data->orient_default = IPP_ORIENT_PORTRAIT;
    data->num_resolution = 1;
    data->x_resolution[0] = data->y_resolution[0] = kDotsPerInch;
    data->x_default = data->y_default = kDotsPerInch;
    data->left_right = 0;
    data->bottom_top = DotsToHmm(kLabelMargin);
    const std::vector<std::string>& media = MediaNames();
    data->num_media = static_cast<int>(std::min<size_t>(media.size(), PAPPL_MAX_MEDIA));
    for (int i = 0; i < data->num_media; ++i) data->media[i] = media[static_cast<size_t>(i)].c_str();
    data->num_source = 1;
    data->source[0] = "main-roll";
    data->num_type = 1;
    data->type[0] = "labels";
    FillMedia(data->media_default, kDefaultTapeMm, kDefaultLengthMm * 100);
    data->media_ready[0] = data->media_default;
    data->tracking_supported = PAPPL_MEDIA_TRACKING_CONTINUOUS;
    // The printer has no display, light or sound: "display" puts the
    // message in the printer's log.
    data->identify_cb = IdentifyCallback;
    data->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    data->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    data->num_vendor = 0;
    for (const char* name : kTagAttributes) data->vendor[data->num_vendor++] = name;

    // Text defaults with no -supported attribute: the values travel as text
    // through every route, and the app's submit carries them as text.
    *attributes = ippNew();
    ippAddString(*attributes, IPP_TAG_PRINTER, IPP_TAG_TEXT, "rfid-tag-lock-default", nullptr, "none");
    ippAddString(*attributes, IPP_TAG_PRINTER, IPP_TAG_TEXT, "rfid-tag-first-block-default", nullptr, "0");
    ippAddString(*attributes, IPP_TAG_PRINTER, IPP_TAG_TEXT, "rfid-tag-check-default", nullptr, "false");
    // The print service's generated queues forward a vendor job attribute only
    // when the printer names it here (state/cups_queue.h says how a queue gets them).
    ippAddStrings(*attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "printer-mandatory-job-attributes",
                  static_cast<int>(sizeof kTagAttributes / sizeof kTagAttributes[0]), nullptr,
                  kTagAttributes);
    // What PAPPL leaves out for a printer like this one: no colour
    // management, one side, the tape as the one supply (its level unknown).
    ippAddBoolean(*attributes, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
    ippAddString(*attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default", nullptr,
                 "auto");
    ippAddString(*attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported", nullptr,
                 "auto");
    ippAddString(*attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "pwg-raster-document-sheet-back", nullptr,
                 "normal");
    const char supply[] =
        "index=1;class=supplyThatIsConsumed;type=other;unit=percent;maxcapacity=100;level=-2;";
    ippAddOctetString(*attributes, IPP_TAG_PRINTER, "printer-supply", supply,
                      static_cast<int>(sizeof supply - 1));
    ippAddString(*attributes, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-supply-description", nullptr,
                 "Label tape");
    return true;
}

}  // namespace app
