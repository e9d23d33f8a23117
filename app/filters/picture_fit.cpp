#include "filters/picture_fit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "labels/label_image.h"

namespace app {

namespace {

// The middle width x height of the picture (each at most the picture's own).
labels::GreyImage CropMiddle(const labels::GreyImage& picture, int width, int height) {
    width = std::min(width, picture.width);
    height = std::min(height, picture.height);
    if (width == picture.width && height == picture.height) return picture;
    const int x0 = (picture.width - width) / 2;
    const int y0 = (picture.height - height) / 2;
    labels::GreyImage out(width, height, 255);
    for (int y = 0; y < height; ++y) {
        const auto from = picture.pixels.begin() +
                          static_cast<std::ptrdiff_t>(static_cast<size_t>(y0 + y) * picture.width + x0);
        std::copy(from, from + width, &out.At(0, y));
    }
    return out;
}

int Scaled(int dots, double scale) { return std::max(1, static_cast<int>(std::lround(dots * scale))); }

}  // namespace

Scaling ScalingOf(pappl_scaling_t scaling) {
    if (scaling & PAPPL_SCALING_FIT) return Scaling::Fit;
    if (scaling & PAPPL_SCALING_FILL) return Scaling::Fill;
    if (scaling & PAPPL_SCALING_NONE) return Scaling::None;
    return Scaling::Auto;
}

labels::GreyImage FitPicture(const labels::GreyImage& picture, const labels::TapeGeometry& tape,
                             int labelLength, int margin, Scaling scaling) {
    const int along = labelLength - 2 * margin;
    const int across = tape.printWidth;
    if (picture.width <= 0 || picture.height <= 0 || along <= 0) return picture;
    // The tool's turn, found without drawing anything.
    labels::LabelSettings settings;
    settings.tape = &tape;
    settings.margin = margin;
    labels::Placement placement;
    std::string unused;
    labels::PlaceLabel(picture, settings, placement, unused);
    const labels::GreyImage turned = placement.rotated ? labels::RotateClockwise(picture) : picture;
    const int w = turned.width;
    const int h = turned.height;
    const bool larger = w > along || h > across;
    if (scaling == Scaling::None || (scaling == Scaling::Auto && !larger))
        return CropMiddle(turned, along, across);
    if (scaling == Scaling::Fill) {
        const double scale = std::max(static_cast<double>(along) / w, static_cast<double>(across) / h);
        return CropMiddle(labels::Scale(turned, Scaled(w, scale), Scaled(h, scale)), along, across);
    }
    const double scale = std::min(static_cast<double>(along) / w, static_cast<double>(across) / h);
    const int width = std::min(along, Scaled(w, scale));
    const int height = std::min(across, Scaled(h, scale));
    if (width == w && height == h) return turned;
    return labels::Scale(turned, width, height);
}

}  // namespace app
