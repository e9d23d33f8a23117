// A picture fitted onto a label as IPP's print-scaling asks: the printed
// area is the dots the tape prints across and the label's length less its
// margins along; the picture is turned first as the tool turns pictures
// (columns along the feed).
#ifndef ZIZIRE_APP_FILTERS_PICTURE_FIT_H
#define ZIZIRE_APP_FILTERS_PICTURE_FIT_H

#include <pappl/pappl.h>

#include "labels/image.h"
#include "labels/tape.h"

namespace app {

enum class Scaling {
    Auto,  // fit when larger than the printed area, else dot for dot (auto, auto-fit)
    Fit,   // scaled up or down to fit inside the printed area, proportions kept
    Fill,  // scaled to cover the printed area, proportions kept, the overflow cropped
    None,  // dot for dot, centred, what is outside the printed area cropped
};

// The scaling of PAPPL's print-scaling value (auto when it names none).
Scaling ScalingOf(pappl_scaling_t scaling);

// The picture as it goes onto a label of labelLength dots (margin dots at
// each end) on tape: columns along the feed, at most the printed area's
// size, so that the label's composition draws it dot for dot.
labels::GreyImage FitPicture(const labels::GreyImage& picture, const labels::TapeGeometry& tape,
                             int labelLength, int margin, Scaling scaling);

}  // namespace app

#endif
