#include "picture.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace compose {
namespace {

struct Grey {
    int width = 0;
    int height = 0;
    std::vector<float> v;  // 0 black .. 255 white
};

Grey ReadPng(const std::string& path, const std::string& element) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        throw Error(element + ": the picture " + path + " cannot be read as PNG: " + image.message);
    }
    if (image.width == 0 || image.height == 0 || image.width > 4096 || image.height > 4096) {
        png_image_free(&image);
        throw Error(element + ": the picture " + path + " is " + std::to_string(image.width) + " x " +
                    std::to_string(image.height) + " pixels; at most 4096 x 4096 are taken");
    }
    image.format = PNG_FORMAT_GRAY;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    png_color white{255, 255, 255};  // transparent parts are white paper
    if (png_image_finish_read(&image, &white, pixels.data(), 0, nullptr) == 0) {
        const std::string reason = image.message;
        png_image_free(&image);
        throw Error(element + ": the picture " + path + " cannot be read: " + reason);
    }
    Grey g;
    g.width = static_cast<int>(image.width);
    g.height = static_cast<int>(image.height);
    g.v.assign(pixels.begin(), pixels.end());
    return g;
}

// Area-averaged scaling (box filter): every target pixel is the mean of the
// source area it covers, so thin lines are kept as grey, not dropped.
Grey Scale(const Grey& src, int width, int height) {
    Grey out;
    out.width = width;
    out.height = height;
    out.v.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 255.0f);
    const double sx = static_cast<double>(src.width) / width;
    const double sy = static_cast<double>(src.height) / height;
    for (int y = 0; y < height; ++y) {
        const double y0 = y * sy, y1 = (y + 1) * sy;
        for (int x = 0; x < width; ++x) {
            const double x0 = x * sx, x1 = (x + 1) * sx;
            double sum = 0, area = 0;
            for (int j = static_cast<int>(y0); j < std::min(src.height, static_cast<int>(std::ceil(y1))); ++j) {
                const double wy = std::min<double>(y1, j + 1) - std::max<double>(y0, j);
                for (int i = static_cast<int>(x0); i < std::min(src.width, static_cast<int>(std::ceil(x1))); ++i) {
                    const double wx = std::min<double>(x1, i + 1) - std::max<double>(x0, i);
                    sum += wx * wy * src.v[static_cast<size_t>(j) * static_cast<size_t>(src.width) + static_cast<size_t>(i)];
                    area += wx * wy;
                }
            }
            out.v[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                static_cast<float>(area > 0 ? sum / area : 255.0);
        }
    }
    return out;
}

}  // namespace

Bitmap LoadPicture(const std::string& path, int width, int height, const PictureStyle& style,
                   const std::string& element) {
    const Grey source = ReadPng(path, element);
    int w = source.width, h = source.height;
    if (style.fit == Fit::Fill) {
        w = width;
        h = height;
    } else if (style.fit == Fit::Contain) {
        const double scale = std::min(static_cast<double>(width) / source.width, static_cast<double>(height) / source.height);
        w = std::max(1, std::min(width, static_cast<int>(std::lround(source.width * scale))));
        h = std::max(1, std::min(height, static_cast<int>(std::lround(source.height * scale))));
    } else if (w > width || h > height) {
        throw Error(element + ": the picture " + path + " is " + std::to_string(w) + " x " + std::to_string(h) +
                    " dots; its box is " + std::to_string(width) + " x " + std::to_string(height) +
                    " (fit \"contain\" scales it)");
    }
    Grey g = (w == source.width && h == source.height) ? source : Scale(source, w, h);
    int left = 0, top = 0;
    if (style.align == Align::Center) left = (width - w) / 2;
    if (style.align == Align::Right) left = width - w;
    if (style.valign == VAlign::Middle) top = (height - h) / 2;
    if (style.valign == VAlign::Bottom) top = height - h;
    Bitmap dots(width, height);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t at = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
            const float value = g.v[at];
            const bool dark = value < static_cast<float>(style.threshold);
            dots.Set(left + x, top + y, dark);
            if (!style.dither) continue;
            // Floyd-Steinberg: the error goes to the pixels not yet decided.
            const float error = value - (dark ? 0.0f : 255.0f);
            if (x + 1 < w) g.v[at + 1] += error * 7 / 16;
            if (y + 1 < h) {
                if (x > 0) g.v[at + static_cast<size_t>(w) - 1] += error * 3 / 16;
                g.v[at + static_cast<size_t>(w)] += error * 5 / 16;
                if (x + 1 < w) g.v[at + static_cast<size_t>(w) + 1] += error * 1 / 16;
            }
        }
    }
    return dots;
}

}  // namespace compose
