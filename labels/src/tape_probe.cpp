/*
 * Reads the result of a print tried without an image as an answer about the tape:
 * ZIZIRE_ERR_LIBRARY means a match, unlisted codes a failure.
 */
#include "labels/tape_probe.h"

#include "zizire_errors.h"

namespace labels {

TapeAnswer InterpretProbe(bool printed, int libraryCode) {
    if (printed) return TapeAnswer::Failed;  // cannot happen without an image
    switch (libraryCode) {
    case ZIZIRE_ERR_NONE:
        return TapeAnswer::MatchesWithoutRfid;
    case ZIZIRE_ERR_LIBRARY:
        return TapeAnswer::Matches;
    case ZIZIRE_ERR_TAPE_WIDTH:
        return TapeAnswer::Differs;
    default:
        return TapeAnswer::Failed;
    }
}

}  // namespace labels
