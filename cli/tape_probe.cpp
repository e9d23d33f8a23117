#include "tape_probe.h"

#include "labels_names.h"
#include "labels/tape.h"

namespace cli {

bool TapeOption(const ParsedArguments& args, int& tapeMm, Failure& failure) {
    if (!args.Has("tape")) return true;
    const std::string given = args.Get("tape");
    std::string digits = given;
    if (digits.size() > 2 && digits.compare(digits.size() - 2, 2, "mm") == 0) {
        digits.erase(digits.size() - 2);
        if (!digits.empty() && digits.back() == ' ') digits.pop_back();
    }
    long number = 0;
    if (!ParseInteger(digits, 1, 255, number) || FindTape(static_cast<int>(number)) == nullptr) {
        const bool isNumber = ParseInteger(digits, 0, 1000000, number);
        failure = BadInput(isNumber ? "no tape is " + std::to_string(number) + " mm wide"
                                    : "--tape \"" + given + "\" is no tape width",
                           "tape widths: " + TapeWidthList() + " mm");
        return false;
    }
    tapeMm = static_cast<int>(number);
    return true;
}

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
