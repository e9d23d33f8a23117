// The tapes the printer takes: how many dots of image a raster line carries
// across each width, and how lengths along the feed turn into dots and into the
// library's half dots.
#ifndef ZIZIRE_LABELS_TAPE_H
#define ZIZIRE_LABELS_TAPE_H

#include <string>
#include <vector>

#include "zizire_tapes.h"

namespace labels {

struct TapeGeometry {
    int widthMm;
    int printWidth;  // dots of image across the tape
    int edgeRows;    // image rows dropped above and below the printed ones
    int ImageHeight() const { return printWidth + 2 * edgeRows; }
};

// Null when the printer has no geometry for that width.
const TapeGeometry* FindTape(int widthMm);
// Every width, in the order in which a probe tries them on a printer.
const std::vector<int>& TapeWidthsToTry();
std::string TapeWidthList();  // "6, 9, 12, ..." for messages

// A dot is 1000/14173 mm along the feed and across.
constexpr double kDotsPerMm = ZIZIRE_DOTS_PER_METRE / 1000.0;
// The library divides SheetLayout.sheetWidth by 28.346 half dots per
// millimetre and rounds; this is the value that gives back widthMm.
unsigned SheetWidthForTape(int widthMm);

// A length along the feed: "12mm", "12.5mm", "300" or "300dots". False on
// anything else or a negative value.
bool ParseLength(const std::string& text, int& dots);

// The library merges labels shorter than this into the next one: cut lines
// below it, up to the first one at or above it, are dropped.
constexpr int kShortestCutLine = ZIZIRE_SHORTEST_CUT_LABEL;

}  // namespace labels

#endif
