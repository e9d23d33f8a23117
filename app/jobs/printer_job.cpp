#include "jobs/printer_job.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "driver/media.h"
#include "driver/status.h"
#include "jobs/job_claims.h"
#include "jobs/job_tags.h"
#include "jobs/tag_request.h"
#include "labels/tape.h"
#include "zizire_errors.h"

namespace app {

void FailJob(pappl_job_t* job, const std::string& message) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
    papplJobSetMessage(job, "%s", message.c_str());
}

JobData* StartJob(pappl_job_t* job, pappl_pr_options_t* options, bool countLabels) {
    if (options == nullptr) {
        FailJob(job, "the job's print options cannot be made: nothing was printed");
        return nullptr;
    }
    std::string error;
    TagRequest tags;
    if (!TagRequest::Parse(JobTagAttributes(job), tags, error)) {
        FailJob(job, error);
        return nullptr;
    }
    const int widthMm = static_cast<int>(std::lround(options->media.size_width / 100.0));
    const labels::TapeGeometry* tape = labels::FindTape(widthMm);
    if (tape == nullptr || std::abs(options->media.size_width - widthMm * 100) > 50) {
        FailJob(job, "the media is " + FormatMm(options->media.size_width / 100.0) +
                         " mm wide, which is no tape the printer takes (" + labels::TapeWidthList() + " mm)");
        return nullptr;
    }
    PrinterState* state = PrinterStateOf(papplJobGetPrinter(job));
    if (state == nullptr) {
        FailJob(job, "the printer has no device");
        return nullptr;
    }
    auto data = std::make_unique<JobData>();
    data->state = state;
    data->labels = std::make_unique<LabelJob>(state->libraryName, *tape, std::move(tags),
                                              options->print_content_optimize == PAPPL_CONTENT_PHOTO);
    // A cancel or SIGTERM ends the job after the label under way.
    data->labels->StopWhen([job] {
        return papplJobIsCanceled(job) ||
               papplSystemIsShutdown(papplPrinterGetSystem(papplJobGetPrinter(job)));
    });
    if (countLabels) data->labels->OnLabelPrinted([job] { papplJobSetImpressionsCompleted(job, 1); });
    data->countLabels = countLabels;
    if (!PrepareJobTags(job, *data->labels, error)) {
        FailJob(job, error);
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
            FailJob(job, error + "; " + summary);
        }
        if (!ok && !data->labels->Results().empty()) {
            const LabelResult& last = data->labels->Results().back();
            ShowReasons(papplJobGetPrinter(job), data->labels->UsedTag()
                                                     ? static_cast<pappl_preason_t>(PAPPL_PREASON_OTHER)
                                                     : ReasonForCode(last.code));
            // Another tape than the media says: find the loaded one again.
            if (last.code == ZIZIRE_ERR_TAPE_WIDTH) {
                std::lock_guard<std::mutex> lock(data->state->mutex);
                data->state->tapeKnown = false;
            }
        }
        // Labels whose tags kept refusing their data: the printer stops until
        // someone looks at the roll; what remains is resubmitted as a new job.
        if (!ok && data->labels->Stopped()) papplPrinterPause(papplJobGetPrinter(job));
        std::lock_guard<std::mutex> lock(data->state->mutex);
        data->state->stopMessage = !ok && data->labels->UsedTag() ? error : std::string();
    }
    {
        std::lock_guard<std::mutex> lock(data->state->mutex);
        data->state->printing = false;
        data->state->nextStatus = 0;
    }
    EndJobClaim(job, papplJobIsCanceled(job) ? JobEnd::Canceled : ok ? JobEnd::Completed : JobEnd::Aborted);
    delete data;
    return ok;
}

}  // namespace app
