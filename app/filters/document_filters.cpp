#include "filters/document_filters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include "driver/media.h"
#include "filters/picture_fit.h"
#include "labels/image.h"
#include "jobs/job_claims.h"
#include "labels/tape.h"
#include "jobs/label_job.h"
#include "jobs/printer_job.h"

namespace app {

namespace {

// The job's document file; null, after failing the job, when it has none
// (a job canceled as it started has had its file removed).
const char* DocumentFile(pappl_job_t* job) {
    const char* file = papplJobGetFilename(job);
    if (file == nullptr) FailJob(job, "the job has no document: nothing was printed");
    return file;
}

// Poppler sets up its process-wide settings (the font configuration among
// them) when its first document opens and tears them down when its last one
// closes, about a millisecond each time. A one-page blank document of our own
// stays open for the life of the process, so that a job's document finds them
// set up. It is never freed: at exit it could go before a job's document.
void KeepPopplerReady() {
    static const char kEmptyPdf[] =
        "%PDF-1.4\n"
        "1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
        "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
        "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 1 1]>>endobj\n"
        "xref\n0 4\n0000000000 65535 f \n0000000009 00000 n \n0000000052 00000 n \n0000000101 00000 n \n"
        "trailer<</Size 4/Root 1 0 R>>\nstartxref\n160\n%%EOF\n";
    static poppler::document* const kept =
        poppler::document::load_from_raw_data(kEmptyPdf, static_cast<int>(sizeof kEmptyPdf - 1));
    (void)kept;
}

bool PdfFilter(pappl_job_t* job, pappl_device_t*, void*) {
    if (bool result = false; !ClaimJob(job, result)) return result;
    const ClaimScope claim(job);
    const char* file = DocumentFile(job);
    if (file == nullptr) return false;
    KeepPopplerReady();
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(file));
    if (!document || document->is_locked()) {
        FailJob(job, "the document is no PDF that can be read");
        papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
        return false;
    }
    const int pages = document->pages();
    if (pages > kMaxLabels) {
        FailJob(job, "the document has " + std::to_string(pages) + " pages, more than the " +
                         std::to_string(kMaxLabels) + " labels one job may print: nothing was printed");
        return false;
    }
    pappl_pr_options_t* options =
        papplJobCreatePrintOptions(job, static_cast<unsigned>(std::max(0, pages)), false);
    JobData* data = StartJob(job, options, true);
    if (data == nullptr) {
        papplJobDeletePrintOptions(options);
        return false;
    }
    // Each page rendered at the printer's resolution onto the label's size.
    const int across = HmmToDots(options->media.size_width);
    const int along = HmmToDots(options->media.size_length);
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_gray8);
    for (int i = 0; i < pages && !data->failed; ++i) {
        std::unique_ptr<poppler::page> page(document->create_page(i));
        if (!page) {
            data->failed = true;
            FailJob(job, "page " + std::to_string(i + 1) + " of the PDF cannot be read");
            break;
        }
        // Scaled to fit the label, keeping its proportions.
        const poppler::rectf box = page->page_rect(poppler::media_box);
        const double scale = std::min(across / (box.width() / 72.0), along / (box.height() / 72.0));
        const double dpi = std::max(1.0, std::min(scale, 4.0 * kDotsPerInch));
        poppler::image picture = renderer.render_page(page.get(), dpi, dpi);
        labels::GreyImage grey(across, along, 255);
        if (picture.is_valid()) {
            const int w = std::min(picture.width(), across);
            const int h = std::min(picture.height(), along);
            const int x0 = (across - w) / 2;
            const int y0 = (along - h) / 2;
            for (int y = 0; y < h; ++y) {
                const auto* src = reinterpret_cast<const std::uint8_t*>(picture.const_data()) +
                                  static_cast<size_t>(y) * static_cast<size_t>(picture.bytes_per_row());
                std::copy(src, src + w, &grey.At(x0, y0 + y));
            }
        }
        std::string error;
        if (!data->labels->AddPage(grey, error)) {
            data->failed = true;
            FailJob(job, error + ": nothing was printed");
        }
    }
    const int copies = std::max(1, options->copies);
    papplJobDeletePrintOptions(options);
    return FinishJob(job, data, pages, copies);
}

// The picture decoded by the tool's own decoders and fitted to the printed
// area as print-scaling asks (picture_fit.h): PAPPL's image filter would
// scale it into the page less its margins, so that a picture drawn dot for
// dot for the label came out squeezed along the feed and its one-dot lines
// one or two dots wide.
bool ImageFilter(pappl_job_t* job, pappl_device_t*, void*) {
    if (bool result = false; !ClaimJob(job, result)) return result;
    const ClaimScope claim(job);
    const char* file = DocumentFile(job);
    if (file == nullptr) return false;
    labels::Bytes bytes;
    labels::GreyImage picture;
    std::string error;
    if (!labels::ReadFileBytes(file, bytes, error) || !labels::DecodeImage(bytes, picture, error)) {
        FailJob(job, "the document is no picture that can be printed: " + error);
        papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
        return false;
    }
    pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 1, false);
    JobData* data = StartJob(job, options, true);
    if (data == nullptr) {
        papplJobDeletePrintOptions(options);
        return false;
    }
    // A picture of the page's size is the page, as a raster page would be,
    // unless print-scaling asks to fit or fill the printed area.
    const int pageWidth = HmmToDots(options->media.size_width);
    const int labelLength = HmmToDots(options->media.size_length);
    const Scaling scaling = ScalingOf(options->print_scaling);
    // The job's media is a tape the printer takes: StartJob has checked it.
    const labels::TapeGeometry& tape =
        *labels::FindTape(static_cast<int>(std::lround(options->media.size_width / 100.0)));
    const bool page = picture.width == pageWidth && picture.height == labelLength;
    const bool ok =
        page && (scaling == Scaling::Auto || scaling == Scaling::None)
            ? data->labels->AddPage(picture, error)
            : data->labels->AddPicture(FitPicture(picture, tape, labelLength, kLabelMargin, scaling),
                                       pageWidth, labelLength, error);
    if (!ok) {
        data->failed = true;
        FailJob(job, error + ": nothing was printed");
    }
    const int copies = std::max(1, options->copies);
    papplJobDeletePrintOptions(options);
    return FinishJob(job, data, 1, copies);
}

bool StreamedRasterFilter(pappl_job_t* job, pappl_device_t*, void*) { return LeaveStreamedJob(job); }

}  // namespace

bool RawFileCallback(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*) {
    if (bool result = false; !ClaimJob(job, result, options)) return result;
    const ClaimScope claim(job);
    FailJob(job, std::string("documents of type ") + kLabelFormat +
                     " cannot be printed: send PNG, JPEG, PDF or PWG raster");
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
    return false;
}

void AddFilters(pappl_system_t* system) {
    papplSystemAddMIMEFilter(system, "application/pdf", "image/pwg-raster", PdfFilter, nullptr);
    papplSystemAddMIMEFilter(system, "image/png", kLabelFormat, ImageFilter, nullptr);
    papplSystemAddMIMEFilter(system, "image/jpeg", kLabelFormat, ImageFilter, nullptr);
    // PWG raster never comes here but on a job's second thread (LeaveStreamedJob).
    papplSystemAddMIMEFilter(system, "image/pwg-raster", kLabelFormat, StreamedRasterFilter, nullptr);
}

}  // namespace app
