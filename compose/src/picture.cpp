#include "picture.h"

#include <algorithm>
#include <cmath>

#include "labels/image.h"
#include "labels/label_image.h"

namespace compose {
namespace {

// The picture as grey, any format the labels library reads, shrunk while it
// is read when it is larger than the printer could use.
labels::GreyImage ReadPicture(const std::string& path, const std::string& element) {
    labels::GreyImage image;
    std::string error;
    if (!labels::LoadImageFile(path, image, error)) {
        throw Error(element + ": the picture " + path + " cannot be read: " + error);
    }
    return image;
}

}  // namespace

Bitmap LoadPicture(const std::string& path, int width, int height, const PictureStyle& style,
                   const std::string& element) {
    const labels::GreyImage source = ReadPicture(path, element);
    int w = source.width, h = source.height;
    if (style.fit == Fit::Fill) {
        w = width;
        h = height;
    } else if (style.fit == Fit::Contain) {
        const double scale =
            std::min(static_cast<double>(width) / source.width, static_cast<double>(height) / source.height);
        w = std::max(1, std::min(width, static_cast<int>(std::lround(source.width * scale))));
        h = std::max(1, std::min(height, static_cast<int>(std::lround(source.height * scale))));
    } else if (w > width || h > height) {
        throw Error(element + ": the picture " + path + " is " + std::to_string(w) + " x " +
                    std::to_string(h) + " dots; its box is " + std::to_string(width) + " x " +
                    std::to_string(height) + " (fit \"contain\" scales it)");
    }
    labels::GreyImage scaled;
    if (w != source.width || h != source.height) scaled = labels::Scale(source, w, h);
    const labels::GreyImage& g = scaled.pixels.empty() ? source : scaled;
    int left = 0, top = 0;
    if (style.align == Align::Center) left = (width - w) / 2;
    if (style.align == Align::Right) left = width - w;
    if (style.valign == VAlign::Middle) top = (height - h) / 2;
    if (style.valign == VAlign::Bottom) top = height - h;
    Bitmap dots(width, height);
    if (style.dither) labels::Dither(g, style.threshold, dots, left, top);
    else labels::Threshold(g, style.threshold, dots, left, top);
    return dots;
}

}  // namespace compose
