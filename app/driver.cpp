#include "driver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include "device_uri.h"
#include "labels/image.h"
#include "job_tags.h"
#include "label_job.h"
#include "library.h"
#include "printer_state.h"
#include "tag_request.h"
#include "labels/tape.h"
#include "labels/tape_probe.h"
#include "labels/text_codec.h"
#include "zizire_errors.h"
#include "zizire_tapes.h"

namespace app {

pappl_pr_driver_t kDrivers[] = {
    {kDriverName, "RFID label printer", "MFG:zizire;CMD:RASTER;", nullptr},
};

namespace {

// Hundredths of a millimetre in n dots.
int DotsToHmm(int dots) { return static_cast<int>(std::lround(dots * 100000.0 / ZIZIRE_DOTS_PER_METRE)); }
// Whole dots, as PAPPL sizes its raster pages.
int HmmToDots(int hmm) { return hmm * kDotsPerInch / 2540; }

// Label lengths offered as sizes of their own on every tape they fit.
const int kStandardLengthsMm[] = {30, 50, 100};
constexpr int kDefaultTapeMm = 24;
constexpr int kDefaultLengthMm = 50;

std::string FormatMm(double mm) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", mm);
    std::string s = text;
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.erase(s.size() - 2);
    return s;
}

std::string SizeName(int widthMm, int lengthMm) {
    const std::string size = std::to_string(widthMm) + "x" + std::to_string(lengthMm) + "mm";
    return "om_" + std::to_string(widthMm) + "mm-label-" + std::to_string(lengthMm) + "_" + size;
}

// The names live as long as the program: PAPPL keeps the pointers.
const std::vector<std::string>& MediaNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        double shortest = 1e9;
        for (const zizire_tape& t : zizire_tapes) {
            const labels::TapeGeometry* tape = labels::FindTape(t.width_mm);
            const double minMm = ShortestLabelDots(*tape) * 1000.0 / ZIZIRE_DOTS_PER_METRE;
            shortest = std::min(shortest, minMm);
            for (int length : kStandardLengthsMm) {
                if (length >= minMm) out.push_back(SizeName(t.width_mm, length));
            }
        }
        out.push_back("custom_min_" + std::to_string(zizire_tapes[0].width_mm) + "x" +
                      FormatMm(std::ceil(shortest * 10) / 10) + "mm");
        out.push_back("custom_max_" + std::to_string(zizire_tapes[ZIZIRE_TAPE_COUNT - 1].width_mm) + "x" +
                      std::to_string(kMaxLabelMm) + "mm");
        return out;
    }();
    return names;
}

void FillMedia(pappl_media_col_t& media, int widthMm, int lengthHmm) {
    std::memset(&media, 0, sizeof media);
    std::snprintf(media.size_name, sizeof media.size_name, "%s",
                  lengthHmm % 100 == 0 ? SizeName(widthMm, lengthHmm / 100).c_str()
                                       : ("custom_" + std::to_string(widthMm) + "x" + FormatMm(lengthHmm / 100.0) + "mm_" +
                                          std::to_string(widthMm) + "x" + FormatMm(lengthHmm / 100.0) + "mm")
                                             .c_str());
    media.size_width = widthMm * 100;
    media.size_length = lengthHmm;
    media.top_margin = media.bottom_margin = DotsToHmm(kLabelMargin);
    std::snprintf(media.source, sizeof media.source, "main-roll");
    std::snprintf(media.type, sizeof media.type, "labels");
    media.tracking = PAPPL_MEDIA_TRACKING_CONTINUOUS;
}

PrinterState* StateOf(pappl_printer_t* printer) {
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    return static_cast<PrinterState*>(data.extension);
}

void DeleteCallback(pappl_printer_t*, pappl_pr_driver_data_t* data) {
    delete static_cast<PrinterState*>(data->extension);
    data->extension = nullptr;
}

// ---- the printer's status ----

struct ReasonOf {
    int code;
    pappl_preason_t reason;
};
const ReasonOf kReasons[] = {
    {ZIZIRE_ERR_NO_MEDIA, PAPPL_PREASON_MEDIA_EMPTY},
    {ZIZIRE_ERR_REPLACE_MEDIA, PAPPL_PREASON_MEDIA_NEEDED},
    {ZIZIRE_ERR_END_OF_MEDIA, PAPPL_PREASON_MEDIA_EMPTY},
    {ZIZIRE_ERR_MEDIA_END_DETECTION, PAPPL_PREASON_MEDIA_EMPTY},
    {ZIZIRE_ERR_CUTTER_JAM, PAPPL_PREASON_MEDIA_JAM},
    {ZIZIRE_ERR_COVER_OPEN, PAPPL_PREASON_COVER_OPEN},
    {ZIZIRE_ERR_TURNED_OFF, PAPPL_PREASON_OFFLINE},
};
constexpr pappl_preason_t kStatusReasons =
    static_cast<pappl_preason_t>(PAPPL_PREASON_MEDIA_EMPTY | PAPPL_PREASON_MEDIA_NEEDED | PAPPL_PREASON_MEDIA_JAM |
                                 PAPPL_PREASON_COVER_OPEN | PAPPL_PREASON_OFFLINE | PAPPL_PREASON_OTHER);

pappl_preason_t ReasonForCode(int code) {
    for (const ReasonOf& r : kReasons) {
        if (r.code == code) return r.reason;
    }
    // No status at all: the printer does not answer.
    if (code == 0 || code >= ZIZIRE_ERR_LIBRARY_BASE) return PAPPL_PREASON_OFFLINE;
    return PAPPL_PREASON_OTHER;  // RFID module errors and the other conditions
}

void ShowReasons(pappl_printer_t* printer, pappl_preason_t reasons) {
    papplPrinterSetReasons(printer, reasons, static_cast<pappl_preason_t>(kStatusReasons & ~reasons));
}

// The loaded tape, between jobs only: each try is a Print that prints
// nothing but drops what is staged.
void UpdateReadyMedia(pappl_printer_t* printer, CZiZireDevice& device) {
    const unsigned char notAnImage[64] = {};
    for (int width : labels::TapeWidthsToTry()) {
        SheetLayout layout{nullptr, 0, labels::SheetWidthForTape(width), 2 * kLabelMargin, 0};
        const bool printed = device.Print(0, &layout, notAnImage, 0);
        const labels::TapeAnswer answer = labels::InterpretProbe(printed, device.GetLastErrorCode());
        if (answer == labels::TapeAnswer::Differs) continue;
        if (answer == labels::TapeAnswer::Failed) return;
        pappl_pr_driver_data_t data;
        papplPrinterGetDriverData(printer, &data);
        // Only the width follows the tape: the label length stays what the
        // user chose for the loaded media.
        if (data.media_ready[0].size_width == width * 100) return;
        pappl_media_col_t ready;
        FillMedia(ready, width, data.media_ready[0].size_length > 0 ? data.media_ready[0].size_length
                                                                    : data.media_default.size_length);
        papplPrinterSetReadyMedia(printer, 1, &ready);
        return;
    }
}

bool StatusCallback(pappl_printer_t* printer) {
    PrinterState* state = StateOf(printer);
    if (state == nullptr) return true;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        const std::time_t now = std::time(nullptr);
        if (state->printing || now < state->nextStatus) return true;
        state->nextStatus = now + state->backoff;
    }
    Session session(state->libraryName);
    CZiZireDevice* device = session.Device();
    int code = 0;
    if (device != nullptr) {
        const int status = device->GetStatus();
        code = status == 1 ? 1 : (status != 0 ? status : device->GetLastErrorCode());
        if (status == 0) session.Drop();
    }
    const bool ready = code == 1;
    bool probe = false;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        // Back off while the printer does not answer; read again soon once it does.
        state->backoff = ready || code != 0 ? int{kStatusInterval} : std::min(state->backoff * 2, int{kStatusMaxInterval});
        probe = ready && !state->tapeKnown;
        if (probe) state->tapeKnown = true;
        if (!ready) state->tapeKnown = false;  // a tape may be changed while it is stopped
    }
    ShowReasons(printer, ready ? pappl_preason_t{PAPPL_PREASON_NONE} : ReasonForCode(code));
    if (probe && device != nullptr) UpdateReadyMedia(printer, *device);
    return true;
}

// ---- a job's pages ----

std::string ValueText(ipp_attribute_t* attr, int i) {
    switch (ippGetValueTag(attr)) {
    case IPP_TAG_INTEGER:
    case IPP_TAG_ENUM:
        return std::to_string(ippGetInteger(attr, i));
    case IPP_TAG_BOOLEAN:
        return ippGetBoolean(attr, i) ? "true" : "false";
    case IPP_TAG_RANGE: {
        int upper = 0;
        const int lower = ippGetRange(attr, i, &upper);
        return std::to_string(lower) + "-" + std::to_string(upper);
    }
    default: {
        const char* s = ippGetString(attr, i, nullptr);
        return s != nullptr ? s : "";
    }
    }
}

void ReadValues(ipp_attribute_t* attr, AttributeValues& out) {
    out.present = attr != nullptr;
    out.values.clear();
    if (attr == nullptr) return;
    for (int i = 0; i < ippGetCount(attr); ++i) out.values.push_back(ValueText(attr, i));
}

// The job's tag attributes, the printer's defaults for those it lacks.
TagAttributes JobTagAttributes(pappl_job_t* job) {
    TagAttributes attributes;
    ipp_t* defaults = papplPrinterGetDriverAttributes(papplJobGetPrinter(job));
    for (const char* name : kTagAttributes) {
        ipp_attribute_t* attr = papplJobGetAttribute(job, name);
        // A print service queue sends its empty default for an option not given.
        if (attr != nullptr && ippGetCount(attr) == 1 && ValueText(attr, 0).empty()) attr = nullptr;
        if (attr == nullptr && defaults != nullptr) {
            attr = ippFindAttribute(defaults, (std::string(name) + "-default").c_str(), IPP_TAG_ZERO);
        }
        ReadValues(attr, attributes.Named(name));
    }
    ippDelete(defaults);
    return attributes;
}

struct JobData {
    std::unique_ptr<LabelJob> labels;
    PrinterState* state = nullptr;
    labels::GreyImage page;
    unsigned bits = 8;
    cups_cspace_t space = CUPS_CSPACE_SW;
    bool failed = false;
    bool countLabels = true;  // job-impressions are ours to count
};

void Fail(pappl_job_t* job, const std::string& message) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
    papplJobSetMessage(job, "%s", message.c_str());
}

// Starts a job's labels: its tag values and its tape checked first. PAPPL
// counts the pages of a raster document itself; the other documents' labels
// count as they come out (countLabels).
JobData* StartJob(pappl_job_t* job, pappl_pr_options_t* options, bool countLabels) {
    std::string error;
    TagRequest tags;
    if (!TagRequest::Parse(JobTagAttributes(job), tags, error)) {
        Fail(job, error);
        return nullptr;
    }
    const int widthMm = static_cast<int>(std::lround(options->media.size_width / 100.0));
    const labels::TapeGeometry* tape = labels::FindTape(widthMm);
    if (tape == nullptr || std::abs(options->media.size_width - widthMm * 100) > 50) {
        Fail(job, "the media is " + FormatMm(options->media.size_width / 100.0) + " mm wide, which is no tape the printer takes (" +
                      labels::TapeWidthList() + " mm)");
        return nullptr;
    }
    PrinterState* state = StateOf(papplJobGetPrinter(job));
    if (state == nullptr) {
        Fail(job, "the printer has no device");
        return nullptr;
    }
    auto data = std::make_unique<JobData>();
    data->state = state;
    data->labels = std::make_unique<LabelJob>(state->libraryName, *tape, std::move(tags),
                                              options->print_content_optimize == PAPPL_CONTENT_PHOTO);
    // A cancel or SIGTERM ends the job after the label under way.
    data->labels->StopWhen([job] {
        return papplJobIsCanceled(job) || papplSystemIsShutdown(papplPrinterGetSystem(papplJobGetPrinter(job)));
    });
    if (countLabels) data->labels->OnLabelPrinted([job] { papplJobSetImpressionsCompleted(job, 1); });
    data->countLabels = countLabels;
    if (!PrepareJobTags(job, *data->labels, error)) {
        Fail(job, error);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->printing = true;
    }
    return data.release();
}

bool FinishJob(pappl_job_t* job, JobData* data, int documentPages, int repeats) {
    bool ok = !data->failed;
    if (ok) {
        std::string error;
        if (data->countLabels) papplJobSetImpressions(job, data->labels->PageCount() * std::max(1, repeats));
        ok = data->labels->Run(documentPages, repeats, error);
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "The printer %s took %.3f ms in the library for %d labels.",
                    papplPrinterGetName(papplJobGetPrinter(job)), data->labels->PrintSeconds() * 1000.0,
                    static_cast<int>(data->labels->Results().size()));
        const std::string summary = data->labels->Summary();
        if (ok) {
            papplJobSetMessage(job, "%s", summary.c_str());
        } else {
            Fail(job, error + "; " + summary);
        }
        if (!ok && !data->labels->Results().empty()) {
            const LabelResult& last = data->labels->Results().back();
            ShowReasons(papplJobGetPrinter(job), ReasonForCode(last.code));
            // Another tape than the media says: find the loaded one again.
            if (last.code == ZIZIRE_ERR_TAPE_WIDTH) {
                std::lock_guard<std::mutex> lock(data->state->mutex);
                data->state->tapeKnown = false;
            }
        }
        // Labels whose tags kept refusing their data: the printer stops until
        // someone looks at the roll; what remains is resubmitted as a new job.
        if (!ok && data->labels->Stopped()) papplPrinterPause(papplJobGetPrinter(job));
    }
    {
        std::lock_guard<std::mutex> lock(data->state->mutex);
        data->state->printing = false;
        data->state->nextStatus = 0;
    }
    delete data;
    return ok;
}

bool RasterStartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*) {
    JobData* data = StartJob(job, options, false);
    if (data == nullptr) return false;
    papplJobSetData(job, data);
    return true;
}

bool RasterStartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned) {
    JobData* data = static_cast<JobData*>(papplJobGetData(job));
    if (data == nullptr || data->failed) return false;
    const cups_page_header2_t& h = options->header;
    if (h.cupsWidth == 0 || h.cupsHeight == 0 || h.cupsWidth > 4096 || h.cupsHeight > static_cast<unsigned>(HmmToDots(kMaxLabelMm * 100) + 64)) {
        data->failed = true;
        Fail(job, "a page of " + std::to_string(h.cupsWidth) + " x " + std::to_string(h.cupsHeight) +
                      " dots is larger than any label");
        return false;
    }
    data->bits = h.cupsBitsPerPixel;
    data->space = h.cupsColorSpace;
    data->page = labels::GreyImage(static_cast<int>(h.cupsWidth), static_cast<int>(h.cupsHeight), 255);
    return true;
}

bool RasterWriteLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned y, const unsigned char* line) {
    JobData* data = static_cast<JobData*>(papplJobGetData(job));
    if (data == nullptr || data->failed || y >= static_cast<unsigned>(data->page.height)) return data != nullptr && !data->failed;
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
        for (int x = 0; x < width && static_cast<unsigned>(x) < bytes; ++x) row[x] = blackIsHigh ? 255 - line[x] : line[x];
        break;
    case 24:
        for (int x = 0; x < width && static_cast<unsigned>(3 * x + 2) < bytes; ++x) {
            row[x] = static_cast<std::uint8_t>((line[3 * x] * 30 + line[3 * x + 1] * 59 + line[3 * x + 2] * 11) / 100);
        }
        break;
    default:
        data->failed = true;
        Fail(job, "raster pages of " + std::to_string(data->bits) + " bits a dot cannot be printed");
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
        Fail(job, error + ": nothing was printed");
        return false;
    }
    return true;
}

bool RasterEndJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*) {
    JobData* data = static_cast<JobData*>(papplJobGetData(job));
    if (data == nullptr) return false;
    papplJobSetData(job, nullptr);
    // PAPPL sends every copy's pages: the document's pages are a copy's share.
    const int copies = std::max(1, options->copies);
    const int labels = data->labels->PageCount();
    const int pages = labels % copies == 0 ? labels / copies : labels;
    return FinishJob(job, data, pages, 1);
}

// ---- PDF ----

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
    KeepPopplerReady();
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(papplJobGetFilename(job)));
    if (!document || document->is_locked()) {
        Fail(job, "the document is no PDF that can be read");
        papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
        return false;
    }
    const int pages = document->pages();
    if (pages > kMaxLabels) {
        Fail(job, "the document has " + std::to_string(pages) + " pages, more than the " + std::to_string(kMaxLabels) +
                      " labels one job may print: nothing was printed");
        return false;
    }
    pappl_pr_options_t* options = papplJobCreatePrintOptions(job, static_cast<unsigned>(std::max(0, pages)), false);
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
            Fail(job, "page " + std::to_string(i + 1) + " of the PDF cannot be read");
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
            Fail(job, error + ": nothing was printed");
        }
    }
    const int copies = std::max(1, options->copies);
    papplJobDeletePrintOptions(options);
    return FinishJob(job, data, pages, copies);
}

// ---- PNG and JPEG ----

// PAPPL's own filters for PNG and JPEG go from those types to PWG raster, and
// it looks first for a filter to the printer's own format: the printer's
// format is this one, so that the filters below are the ones found. Nothing
// prints a document of this type itself.
constexpr const char* kLabelFormat = "application/vnd.zizire-label";

bool RawFileCallback(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
    Fail(job, std::string("documents of type ") + kLabelFormat + " cannot be printed: send PNG, JPEG, PDF or PWG raster");
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
    return false;
}

// The picture decoded by the tool's own decoders and fitted as the tool fits
// pictures: PAPPL's image filter would scale it into the page less its
// margins, so that a picture drawn dot for dot for the label came out
// squeezed along the feed and its one-dot lines one or two dots wide.
bool ImageFilter(pappl_job_t* job, pappl_device_t*, void*) {
    labels::Bytes bytes;
    labels::GreyImage picture;
    std::string error;
    if (!labels::ReadFileBytes(papplJobGetFilename(job), bytes, error) || !labels::DecodeImage(bytes, picture, error)) {
        Fail(job, "the document is no picture that can be printed: " + error);
        papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
        return false;
    }
    pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 1, false);
    JobData* data = StartJob(job, options, true);
    if (data == nullptr) {
        papplJobDeletePrintOptions(options);
        return false;
    }
    if (!data->labels->AddPicture(picture, HmmToDots(options->media.size_width), HmmToDots(options->media.size_length),
                                  error)) {
        data->failed = true;
        Fail(job, error + ": nothing was printed");
    }
    const int copies = std::max(1, options->copies);
    papplJobDeletePrintOptions(options);
    return FinishJob(job, data, 1, copies);
}

void IdentifyCallback(pappl_printer_t* printer, pappl_identify_actions_t, const char* message) {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify-Printer: %s", message != nullptr ? message : "");
}

}  // namespace

const char* AutoAddCallback(const char*, const char*, const char* deviceId, void*) {
    return deviceId != nullptr && std::strstr(deviceId, "MFG:zizire;") != nullptr ? kDriverName : nullptr;
}

bool DriverCallback(pappl_system_t*, const char* driverName, const char* deviceUri, const char*,
                    pappl_pr_driver_data_t* data, ipp_t** attributes, void*) {
    if (driverName == nullptr || std::strcmp(driverName, kDriverName) != 0) return false;
    std::string libraryName;
    std::string error;
    if (deviceUri == nullptr || !LibraryNameForUri(deviceUri, libraryName, error)) return false;

    auto* state = new PrinterState;
    state->libraryName = libraryName;
    data->extension = state;
    data->delete_cb = DeleteCallback;
    data->status_cb = StatusCallback;
    data->rstartjob_cb = RasterStartJob;
    data->rstartpage_cb = RasterStartPage;
    data->rwriteline_cb = RasterWriteLine;
    data->rendpage_cb = RasterEndPage;
    data->rendjob_cb = RasterEndJob;
    std::snprintf(data->make_and_model, sizeof data->make_and_model, "zizire RFID label printer");
    data->format = kLabelFormat;
    data->printfile_cb = RawFileCallback;
    data->ppm = 10;
    data->kind = PAPPL_KIND_LABEL;
    data->color_supported = static_cast<pappl_color_mode_t>(PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_MONOCHROME |
                                                            PAPPL_COLOR_MODE_BI_LEVEL);
    data->color_default = PAPPL_COLOR_MODE_MONOCHROME;
    data->content_default = PAPPL_CONTENT_AUTO;
    data->quality_default = IPP_QUALITY_NORMAL;
    data->scaling_default = PAPPL_SCALING_AUTO;
    data->raster_types = static_cast<pappl_raster_type_t>(PAPPL_PWG_RASTER_TYPE_BLACK_1 | PAPPL_PWG_RASTER_TYPE_SGRAY_8);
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
    // when the printer names it here (cups_queue.h says how a queue gets them).
    ippAddStrings(*attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "printer-mandatory-job-attributes",
                  static_cast<int>(sizeof kTagAttributes / sizeof kTagAttributes[0]), nullptr, kTagAttributes);
    // What PAPPL leaves out for a printer like this one: no colour
    // management, one side, the tape as the one supply (its level unknown).
    ippAddBoolean(*attributes, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
    ippAddString(*attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default", nullptr, "auto");
    ippAddString(*attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported", nullptr, "auto");
    ippAddString(*attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "pwg-raster-document-sheet-back", nullptr, "normal");
    const char supply[] = "index=1;class=supplyThatIsConsumed;type=other;unit=percent;maxcapacity=100;level=-2;";
    ippAddOctetString(*attributes, IPP_TAG_PRINTER, "printer-supply", supply, static_cast<int>(sizeof supply - 1));
    ippAddString(*attributes, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-supply-description", nullptr, "Label tape");
    return true;
}

void AddFilters(pappl_system_t* system) {
    papplSystemAddMIMEFilter(system, "application/pdf", "image/pwg-raster", PdfFilter, nullptr);
    papplSystemAddMIMEFilter(system, "image/png", kLabelFormat, ImageFilter, nullptr);
    papplSystemAddMIMEFilter(system, "image/jpeg", kLabelFormat, ImageFilter, nullptr);
}

}  // namespace app
