// PNG through libpng, a row at a time: every colour type and depth turned
// by libpng into 8-bit grey, grey and alpha, RGB or RGBA (as the file has
// it), then grey on white. An interlaced picture comes in seven passes over
// the whole picture, so it is decoded whole, within its own limit.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "labels/picture.h"

namespace labels {
namespace picture {

namespace {

// Everything that lives across libpng's long jump back to the setjmp point:
// it belongs to DecodePng's frame, outside the jump.
struct PngState {
    const Bytes* data = nullptr;
    size_t at = 0;
    bool endedEarly = false;
    std::string libraryMessage;
    std::string error;  // a refusal of our own, without a jump
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<std::uint8_t> samples;  // one row, or the whole interlaced picture
    std::vector<std::uint8_t> grey;
};

void ReadBytes(png_structp png, png_bytep out, size_t count) {
    auto* state = static_cast<PngState*>(png_get_io_ptr(png));
    if (state->data->size() - state->at < count) {
        state->endedEarly = true;
        png_error(png, "the file ends early");
    }
    std::memcpy(out, state->data->data() + state->at, count);
    state->at += count;
}

void OnError(png_structp png, png_const_charp text) {
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    // No allocation on the way out: the buffer was reserved beforehand.
    state->libraryMessage.assign(text, std::min<size_t>(std::strlen(text), state->libraryMessage.capacity()));
    png_longjmp(png, 1);
}

// Ancillary troubles (a profile that libpng finds odd, a damaged text chunk)
// do not touch the pixels.
void OnWarning(png_structp, png_const_charp) {}

// A row of 1 to 4 samples a pixel (grey; grey and alpha; RGB; RGBA) as grey
// on white. Grey rows are grey already: they are used as they come.
const std::uint8_t* ToGrey(const std::uint8_t* in, int width, int channels, std::uint8_t* grey) {
    switch (channels) {
    case 1:
        return in;
    case 2:
        for (int x = 0; x < width; ++x, in += 2) grey[x] = in[1] == 255 ? in[0] : OnPaper(in[0], in[1]);
        break;
    case 3:
        for (int x = 0; x < width; ++x, in += 3) grey[x] = GreyOf(in[0], in[1], in[2]);
        break;
    default:
        for (int x = 0; x < width; ++x, in += 4) {
            const std::uint8_t value = GreyOf(in[0], in[1], in[2]);
            grey[x] = in[3] == 255 ? value : OnPaper(value, in[3]);
        }
        break;
    }
    return grey;
}

// The steps between libpng's calls; holds no object that a jump would skip.
bool Steps(PngState& s, Canvas& canvas) {
    png_set_read_fn(s.png, &s, ReadBytes);
    png_set_user_limits(s.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);  // the canvas sets the limits
#ifdef PNG_IGNORE_ADLER32
    // Each chunk's CRC already covers the compressed pixels: zlib's second
    // sum over them took a quarter of the decoding.
    png_set_option(s.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    png_read_info(s.png, s.info);
    const png_uint_32 width = png_get_image_width(s.png, s.info);
    const png_uint_32 height = png_get_image_height(s.png, s.info);
    // Palettes become RGB, fewer than 8 bits 8, a transparent colour an
    // alpha channel, 16 bits 8 (rounded).
    png_set_expand(s.png);
    png_set_scale_16(s.png);
    const int passes = png_set_interlace_handling(s.png);
    png_read_update_info(s.png, s.info);
    const int channels = png_get_channels(s.png, s.info);
    if (png_get_bit_depth(s.png, s.info) != 8 || channels < 1 || channels > 4 ||
        png_get_rowbytes(s.png, s.info) != static_cast<size_t>(width) * static_cast<size_t>(channels)) {
        s.error = "a PNG that libpng does not turn into 8-bit samples";
        return false;
    }
    const long long pixels = static_cast<long long>(width) * height;
    if (passes > 1 && pixels > canvas.Limits().maxWholePixels) {
        s.error = "an interlaced PNG of " + std::to_string(width) + " x " + std::to_string(height) +
                  " pixels: the tool reads interlaced pictures of up to " +
                  PixelCount(canvas.Limits().maxWholePixels) + " pixels (save it without interlacing)";
        return false;
    }
    if (!canvas.Start(width, height, s.error)) return false;
    const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(channels);
    s.grey.resize(width);
    if (passes > 1) {
        s.samples.resize(stride * height);
        for (int pass = 0; pass < passes; ++pass) {
            for (png_uint_32 y = 0; y < height; ++y) png_read_row(s.png, &s.samples[stride * y], nullptr);
        }
        for (png_uint_32 y = 0; y < height; ++y) {
            canvas.PutRow(static_cast<int>(y),
                          ToGrey(&s.samples[stride * y], static_cast<int>(width), channels, s.grey.data()));
        }
    } else {
        s.samples.resize(stride);
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(s.png, s.samples.data(), nullptr);
            canvas.PutRow(static_cast<int>(y),
                          ToGrey(s.samples.data(), static_cast<int>(width), channels, s.grey.data()));
        }
    }
    // The chunks after the pixels, up to IEND: a file cut there is cut.
    png_read_end(s.png, nullptr);
    return true;
}

bool Run(PngState& s, Canvas& canvas) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    return Steps(s, canvas);
}

}  // namespace

// libpng, libjpeg and giflib deliver rows as they decode: they shrink like our own readers.
std::string SystemDecoderLimits(const PictureLimits&) { return std::string(); }

bool DecodePng(const Bytes& data, Canvas& canvas, std::string& error) {
    PngState s;
    s.data = &data;
    s.libraryMessage.reserve(200);
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, OnError, OnWarning);
    if (s.png != nullptr) s.info = png_create_info_struct(s.png);
    if (s.info == nullptr) {
        png_destroy_read_struct(&s.png, nullptr, nullptr);
        error = "not enough memory to read the PNG";
        return false;
    }
    const bool done = Run(s, canvas);
    png_destroy_read_struct(&s.png, &s.info, nullptr);
    if (done) return true;
    if (s.endedEarly) error = kEndsEarly;
    else if (!s.error.empty()) error = s.error;
    else error = "the PNG is damaged: " + s.libraryMessage;
    return false;
}

}  // namespace picture
}  // namespace labels
