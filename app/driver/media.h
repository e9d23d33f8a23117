// The printer's media: each tape as a roll of labels, the label lengths
// offered as sizes of their own on every tape, and the dots of the printer's
// resolution in the hundredths of a millimetre that IPP sizes media in.
#ifndef ZIZIRE_APP_DRIVER_MEDIA_H
#define ZIZIRE_APP_DRIVER_MEDIA_H

#include <pappl/pappl.h>

#include <string>
#include <vector>

namespace app {

constexpr int kDotsPerInch = 360;  // 14173 dots a metre

// The media a new printer starts with.
constexpr int kDefaultTapeMm = 24;
constexpr int kDefaultLengthMm = 50;

// Hundredths of a millimetre in n dots.
int DotsToHmm(int dots);
// Whole dots, as PAPPL sizes its raster pages.
int HmmToDots(int hmm);

// Millimetres with one decimal, without a trailing ".0".
std::string FormatMm(double mm);

// The media sizes that the printer lists: the standard lengths on every tape
// they fit, and the custom range. The names live as long as the program:
// PAPPL keeps the pointers.
const std::vector<std::string>& MediaNames();

// A roll of widthMm tape cut into labels lengthHmm long.
void FillMedia(pappl_media_col_t& media, int widthMm, int lengthHmm);

}  // namespace app

#endif
