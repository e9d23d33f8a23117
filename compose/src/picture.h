// Pictures on a label: read by the labels library's decoders, scaled into
// its box and made black and white by a threshold or by error diffusion.
#ifndef ZIZIRE_COMPOSE_PICTURE_H
#define ZIZIRE_COMPOSE_PICTURE_H

#include <string>

#include "model.h"

namespace compose {

// The picture's dots for a box of width x height. Throws Error naming the
// element when the file cannot be read or (fit none) is larger than the box.
Bitmap LoadPicture(const std::string& path, int width, int height, const PictureStyle& style,
                   const std::string& element);

}  // namespace compose

#endif
