// The documents that PAPPL does not hand over as raster pages: PDF rendered
// at the printer's resolution, one label a page, and PNG and JPEG decoded by
// the tool's decoders and fitted as the tool fits pictures.
#ifndef ZIZIRE_APP_FILTERS_DOCUMENT_FILTERS_H
#define ZIZIRE_APP_FILTERS_DOCUMENT_FILTERS_H

#include <pappl/pappl.h>

namespace app {

// PAPPL's own filters for PNG and JPEG go from those types to PWG raster, and
// it looks first for a filter to the printer's own format: the printer's
// format is this one, so that the filters below are the ones found. Nothing
// prints a document of this type itself.
constexpr const char* kLabelFormat = "application/vnd.zizire-label";

// The driver's print-file callback for kLabelFormat: fails the job.
bool RawFileCallback(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);

// Renders application/pdf jobs, and decodes and fits image/png and image/jpeg ones.
void AddFilters(pappl_system_t* system);

}  // namespace app

#endif
