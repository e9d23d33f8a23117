// The label's file forms: the 1-bit BMP that the library prints and a grey
// PNG for previews, both the labels library's.
#include "labels/label_image.h"
#include "zizire_compose.h"

namespace compose {

std::vector<std::uint8_t> EncodeBmp(const Bitmap& bitmap) { return labels::EncodeBmp(bitmap); }

std::vector<std::uint8_t> EncodePng(const Bitmap& bitmap) {
    std::vector<std::uint8_t> png;
    if (!labels::EncodePng(bitmap, png)) throw Error("the label's PNG cannot be made");
    return png;
}

}  // namespace compose
