#include "driver/status.h"

#include <algorithm>
#include <ctime>
#include <mutex>

#include "driver/device_session.h"
#include "driver/media.h"
#include "driver/printer_state.h"
#include "jobs/label_job.h"
#include "labels/tape.h"
#include "labels/tape_probe.h"
#include "worker/worker_client.h"
#include "zizire_errors.h"

namespace app {

namespace {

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
constexpr pappl_preason_t kStatusReasons = static_cast<pappl_preason_t>(
    PAPPL_PREASON_MEDIA_EMPTY | PAPPL_PREASON_MEDIA_NEEDED | PAPPL_PREASON_MEDIA_JAM |
    PAPPL_PREASON_COVER_OPEN | PAPPL_PREASON_OFFLINE | PAPPL_PREASON_OTHER);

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
        FillMedia(ready, width,
                  data.media_ready[0].size_length > 0 ? data.media_ready[0].size_length
                                                      : data.media_default.size_length);
        papplPrinterSetReadyMedia(printer, 1, &ready);
        return;
    }
}

}  // namespace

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

bool StatusCallback(pappl_printer_t* printer) {
    PrinterState* state = PrinterStateOf(printer);
    if (state == nullptr) return true;
    // Not while the server loads its printers: its socket for the
    // subcommands is made only after that, and a subcommand that finds none
    // would start a server of its own.
    if (!papplSystemIsRunning(papplPrinterGetSystem(printer))) return true;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        const std::time_t now = std::time(nullptr);
        if (state->printing || now < state->nextStatus) return true;
        state->nextStatus = now + state->backoff;
    }
    // A device process lost by a job stays lost until the next job, so that
    // the printer shows offline until then.
    DeviceSession session(state->libraryName, DeviceSession::Lost::Keep);
    CZiZireDevice* device = session.Device();
    int code = session.LostReason().empty() ? 0 : worker::kDeviceProcessLost;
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
        state->backoff =
            ready || code != 0 ? int{kStatusInterval} : std::min(state->backoff * 2, int{kStatusMaxInterval});
        probe = ready && !state->tapeKnown;
        if (probe) state->tapeKnown = true;
        if (!ready) state->tapeKnown = false;  // a tape may be changed while it is stopped
    }
    ShowReasons(printer, ready ? pappl_preason_t{PAPPL_PREASON_NONE} : ReasonForCode(code));
    if (probe && device != nullptr) UpdateReadyMedia(printer, *device);
    return true;
}

}  // namespace app
