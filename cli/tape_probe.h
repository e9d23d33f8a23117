// Finding the width of the loaded tape through the library alone. The
// library checks the loaded tape against the layout's width before it sends
// any label: a Print with an image that is no BMP ends with
// ZIZIRE_ERR_TAPE_WIDTH when the widths differ, and with ZIZIRE_ERR_LIBRARY
// (no image) when they match. A matching width on tape without RFID tags
// ends without a code instead. No label is printed and no tag is written on
// the way.
#ifndef ZIZIRE_CLI_TAPE_PROBE_H
#define ZIZIRE_CLI_TAPE_PROBE_H

#include "frame/report.h"
#include "frame/session.h"

namespace cli {

struct LoadedTape {
    int widthMm = 0;    // 0: none of the known widths
    bool rfid = false;  // the tape carries RFID tags
};

// Printer mode; anything staged for the next print is dropped by the tries.
bool DetectTape(Session& session, LoadedTape& tape, Failure& failure);

// What a Print result of width widthMm says about the loaded tape.
enum class TapeAnswer { Matches, MatchesWithoutRfid, Differs, Failed };
TapeAnswer InterpretProbe(bool printed, int libraryCode);

}  // namespace cli

#endif
