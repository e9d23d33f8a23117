#include "filters/raster.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "driver/media.h"
#include "labels/image.h"
#include "jobs/job_claims.h"
#include "jobs/label_job.h"
#include "jobs/printer_job.h"

namespace app {

namespace {

bool RasterStartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*) {
    if (bool result = false; !ClaimJob(job, result)) return result;
    JobData* data = StartJob(job, options, false);
    if (data == nullptr) {
        EndJobClaim(job, JobEnd::Aborted);
        return false;
    }
    papplJobSetData(job, data);
    return true;
}

bool RasterStartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned) {
    JobData* data = static_cast<JobData*>(papplJobGetData(job));
    if (data == nullptr || data->failed || options == nullptr) return false;
    const cups_page_header2_t& h = options->header;
    if (h.cupsWidth == 0 || h.cupsHeight == 0 || h.cupsWidth > 4096 ||
        h.cupsHeight > static_cast<unsigned>(HmmToDots(kMaxLabelMm * 100) + 64)) {
        data->failed = true;
        FailJob(job, "a page of " + std::to_string(h.cupsWidth) + " x " + std::to_string(h.cupsHeight) +
                         " dots is larger than any label");
        return false;
    }
    data->bits = h.cupsBitsPerPixel;
    data->space = h.cupsColorSpace;
    data->page = labels::GreyImage(static_cast<int>(h.cupsWidth), static_cast<int>(h.cupsHeight), 255);
    return true;
}

bool RasterWriteLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned y,
                     const unsigned char* line) {
    JobData* data = static_cast<JobData*>(papplJobGetData(job));
    if (data == nullptr || data->failed || options == nullptr || line == nullptr) return false;
    if (y >= static_cast<unsigned>(data->page.height)) return true;
    const int width = data->page.width;
    const unsigned bytes = options->header.cupsBytesPerLine;
    std::uint8_t* row = &data->page.At(0, static_cast<int>(y));
    // Black-based spaces (K and device black) count up from white.
    const bool blackIsHigh = data->space == CUPS_CSPACE_K;
    switch (data->bits) {
    case 1:
        for (int x = 0; x < width && static_cast<unsigned>(x / 8) < bytes; ++x) {
            const bool bit = (line[x / 8] >> (7 - x % 8)) & 1;
            row[x] = (bit == blackIsHigh) ? 0 : 255;
        }
        break;
    case 8:
        for (int x = 0; x < width && static_cast<unsigned>(x) < bytes; ++x)
            row[x] = blackIsHigh ? 255 - line[x] : line[x];
        break;
    case 24:
        for (int x = 0; x < width && static_cast<unsigned>(3 * x + 2) < bytes; ++x) {
            row[x] = static_cast<std::uint8_t>(
                (line[3 * x] * 30 + line[3 * x + 1] * 59 + line[3 * x + 2] * 11) / 100);
        }
        break;
    default:
        data->failed = true;
        FailJob(job, "raster pages of " + std::to_string(data->bits) + " bits a dot cannot be printed");
        return false;
    }
    return true;
}

bool RasterEndPage(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned) {
    JobData* data = static_cast<JobData*>(papplJobGetData(job));
    if (data == nullptr || data->failed) return false;
    std::string error;
    if (!data->labels->AddPage(data->page, error)) {
        data->failed = true;
        FailJob(job, error + ": nothing was printed");
        return false;
    }
    return true;
}

bool RasterEndJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*) {
    JobData* data = static_cast<JobData*>(papplJobGetData(job));
    if (data == nullptr) return false;
    papplJobSetData(job, nullptr);
    // PAPPL sends every copy's pages: the document's pages are a copy's share.
    const int copies = options != nullptr ? std::max(1, options->copies) : 1;
    const int labels = data->labels->PageCount();
    const int pages = labels % copies == 0 ? labels / copies : labels;
    return FinishJob(job, data, pages, 1);
}

}  // namespace

void SetRasterCallbacks(pappl_pr_driver_data_t& data) {
    data.rstartjob_cb = RasterStartJob;
    data.rstartpage_cb = RasterStartPage;
    data.rwriteline_cb = RasterWriteLine;
    data.rendpage_cb = RasterEndPage;
    data.rendjob_cb = RasterEndJob;
}

}  // namespace app
