// A VOID label: printed with nothing staged to feed out a label whose tag
// holds data it should not carry, or could not be written.
#ifndef ZIZIRE_LABELS_VOID_LABEL_H
#define ZIZIRE_LABELS_VOID_LABEL_H

#include "labels/label_image.h"
#include "labels/tape.h"

namespace labels {

// The dots of a VOID label of lengthDots along the feed: a frame, both
// diagonals and the word VOID across its middle, within the printed rows.
LabelBitmap VoidLabel(const TapeGeometry& tape, int lengthDots, int margin);

}  // namespace labels

#endif
