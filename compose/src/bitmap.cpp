// The label's file forms: the 1-bit BMP that the library prints and a grey
// PNG for previews.
#include <png.h>

#include <algorithm>
#include <cstring>

#include "zizire_compose.h"

namespace compose {
namespace {

void Put16(std::vector<std::uint8_t>& out, size_t at, unsigned v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::vector<std::uint8_t>& out, size_t at, unsigned v) {
    Put16(out, at, v & 0xFFFF);
    Put16(out, at + 2, v >> 16);
}

void AppendPng(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

}  // namespace

std::vector<std::uint8_t> EncodeBmp(const Bitmap& bitmap) {
    const unsigned rowBytes = ((static_cast<unsigned>(bitmap.width) + 31) / 32) * 4;
    const unsigned pixelOffset = 14 + 40 + 8;
    const unsigned size = pixelOffset + rowBytes * static_cast<unsigned>(bitmap.height);
    std::vector<std::uint8_t> out(size, 0);
    out[0] = 'B';
    out[1] = 'M';
    Put32(out, 2, size);
    Put32(out, 10, pixelOffset);
    Put32(out, 14, 40);
    Put32(out, 18, static_cast<unsigned>(bitmap.width));
    Put32(out, 22, static_cast<unsigned>(bitmap.height));
    Put16(out, 26, 1);
    Put16(out, 28, 1);
    Put32(out, 34, rowBytes * static_cast<unsigned>(bitmap.height));
    Put32(out, 38, 2835);
    Put32(out, 42, 2835);
    Put32(out, 46, 2);
    // Palette: entry 0 black, entry 1 white.
    out[58] = out[59] = out[60] = 0xFF;
    for (int y = 0; y < bitmap.height; ++y) {
        std::uint8_t* row = out.data() + pixelOffset + static_cast<size_t>(bitmap.height - 1 - y) * rowBytes;
        std::memset(row, 0xFF, rowBytes);
        const std::uint8_t* dots = bitmap.dots.data() + static_cast<size_t>(y) * static_cast<size_t>(bitmap.width);
        for (int x = 0; x < bitmap.width; x += 8) {
            // A set bit is white: eight dots make one byte, a printed dot a 0.
            unsigned byte = 0;
            const int n = std::min(8, bitmap.width - x);
            for (int b = 0; b < n; ++b) byte |= (dots[x + b] != 0 ? 0u : 1u) << (7 - b);
            if (n < 8) byte |= 0xFFu >> n;
            row[x >> 3] = static_cast<std::uint8_t>(byte);
        }
    }
    return out;
}

std::vector<std::uint8_t> EncodePng(const Bitmap& bitmap) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) throw Error("out of memory for a PNG");
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> row(static_cast<size_t>(bitmap.width));
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw Error("the label's PNG cannot be made");
    }
    png_set_write_fn(png, &out, AppendPng, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(bitmap.width), static_cast<png_uint_32>(bitmap.height), 8,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < bitmap.height; ++y) {
        for (int x = 0; x < bitmap.width; ++x) row[static_cast<size_t>(x)] = bitmap.Dot(x, y) ? 0 : 255;
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace compose
