// VOID-label recovery: labels whose tag cannot be written. The library ends
// a Print whose staged tag data cannot be written before any line is
// printed: the bad label is still at the print position and the staged data
// is gone. When the module's error says that this tag could not be written,
// the label is printed as VOID, with nothing staged, to feed it out, and the
// data goes on the next label, up to a limit of labels in a row; any other
// error stops the job.
#ifndef ZIZIRE_APP_JOBS_VOID_LABELS_H
#define ZIZIRE_APP_JOBS_VOID_LABELS_H

#include "labels/label_image.h"
#include "labels/tape.h"
#include "labels/void_label.h"

namespace app {

// Labels in a row whose tags refuse the same data before the job stops.
constexpr int kTagRetryLimit = 3;

// The module errors that mean the tag of this label could not be written
// (another label's tag may well take the data): tag access (201), tag write
// (202), tag not found (203) and no tag (221). Command, address, frame and
// module errors, and several tags in the field, are not the label's fault.
bool IsBadTagCode(int code);

// The VOID label of the labels library, which the tool prints too.
using labels::VoidLabel;

// The width (along the feed) of a BMP file image; 0 when it is none.
int BmpWidth(const labels::Bytes& bmp);

}  // namespace app

#endif
