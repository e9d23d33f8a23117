#include "tape_probe.h"

#include "labels_names.h"

namespace cli {

bool DetectTape(Session& session, LoadedTape& tape, Failure& failure) {
    if (!session.SwitchTo(CZiZireDevice::ModePrinter, failure)) return false;
    CZiZireDevice& device = session.Device();
    // Long enough for every header field that the library might look at.
    const unsigned char notAnImage[64] = {};
    tape = LoadedTape();
    for (int width : TapeWidthsToTry()) {
        SheetLayout layout{nullptr, 0, SheetWidthForTape(width), 28, 0};
        const bool printed = device.Print(0, &layout, notAnImage, 0);
        switch (InterpretProbe(printed, device.GetLastErrorCode())) {
        case TapeAnswer::Differs:
            continue;
        case TapeAnswer::Matches:
            tape.widthMm = width;
            tape.rfid = true;
            return true;
        case TapeAnswer::MatchesWithoutRfid:
            tape.widthMm = width;
            return true;
        case TapeAnswer::Failed:
            failure = session.LastError("cannot find the width of the loaded tape");
            return false;
        }
    }
    return true;
}

}  // namespace cli
