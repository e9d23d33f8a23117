// JPEG through libjpeg, a row at a time, decoded straight to 1/2, 1/4 or 1/8
// of its size when the picture is larger than the limits keep. Any warning of
// libjpeg (damaged data, a file that ends early) refuses the picture, since
// the decoder would go on with made-up pixels.
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>

#include "labels/picture.h"

namespace labels {
namespace picture {

namespace {

// Progressive pictures keep every coefficient while their scans come in.
constexpr int kMostScans = 500;

struct JpegState;

struct ErrorManager {
    jpeg_error_mgr manager;  // first, so that libjpeg's pointer is ours
    JpegState* state;
};

// Everything that lives across the long jump back to the setjmp point: it
// belongs to DecodeJpeg's frame, outside the jump.
struct JpegState {
    jpeg_decompress_struct info;
    ErrorManager errors;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {0};
    bool endedEarly = false;
    bool tooManyScans = false;
    bool outOfMemory = false;
    std::string error;  // a refusal of our own, without a jump
    std::vector<std::uint8_t> row;
    std::vector<std::uint8_t> grey;
};

[[noreturn]] void Fail(j_common_ptr common) {
    JpegState& state = *reinterpret_cast<ErrorManager*>(common->err)->state;
    const int code = common->err->msg_code;
    state.endedEarly = state.endedEarly || code == JWRN_JPEG_EOF;
    state.outOfMemory = code == JERR_NO_BACKING_STORE || code == JERR_OUT_OF_MEMORY;
    (*common->err->format_message)(common, state.message);
    std::longjmp(state.jump, 1);
}

void OnMessage(j_common_ptr common, int level) {
    if (level < 0) Fail(common);  // a warning: the data is damaged
}

void OnProgress(j_common_ptr common) {
    auto* info = reinterpret_cast<j_decompress_ptr>(common);
    if (info->input_scan_number > kMostScans) {
        reinterpret_cast<ErrorManager*>(common->err)->state->tooManyScans = true;
        std::longjmp(reinterpret_cast<ErrorManager*>(common->err)->state->jump, 1);
    }
}

// The steps between libjpeg's calls; holds no object that a jump would skip.
bool Steps(JpegState& s, const Bytes& data, Canvas& canvas) {
    jpeg_mem_src(&s.info, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&s.info, TRUE);
    const int factor = canvas.ReductionFor(s.info.image_width, s.info.image_height, s.error);
    if (factor == 0) return false;
    s.info.scale_num = 1;
    s.info.scale_denom = factor >= 8 ? 8 : factor >= 4 ? 4 : factor >= 2 ? 2 : 1;
    const bool cmyk = s.info.jpeg_color_space == JCS_CMYK || s.info.jpeg_color_space == JCS_YCCK;
    s.info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&s.info);
    const int width = static_cast<int>(s.info.output_width);
    if (!canvas.Start(s.info.output_width, s.info.output_height, s.error)) return false;
    const int components = s.info.output_components;
    s.row.resize(static_cast<size_t>(width) * static_cast<size_t>(components));
    s.grey.resize(static_cast<size_t>(width));
    while (s.info.output_scanline < s.info.output_height) {
        const int y = static_cast<int>(s.info.output_scanline);
        JSAMPROW rows[1] = {s.row.data()};
        if (jpeg_read_scanlines(&s.info, rows, 1) != 1) {
            s.endedEarly = true;
            return false;
        }
        const std::uint8_t* p = s.row.data();
        for (int x = 0; x < width; ++x, p += components) {
            // Inverted CMYK, as Adobe's files store it: 255 is no ink.
            s.grey[static_cast<size_t>(x)] =
                cmyk ? GreyOf(p[0] * p[3] / 255u, p[1] * p[3] / 255u, p[2] * p[3] / 255u)
                     : GreyOf(p[0], p[1], p[2]);
        }
        canvas.PutRow(y, s.grey.data());
    }
    jpeg_finish_decompress(&s.info);  // reads on to the end marker
    return true;
}

bool Run(JpegState& s, const Bytes& data, Canvas& canvas) {
    if (setjmp(s.jump)) return false;
    return Steps(s, data, canvas);
}

}  // namespace

bool DecodeJpeg(const Bytes& data, Canvas& canvas, std::string& error) {
    JpegState s;
    s.info.err = jpeg_std_error(&s.errors.manager);
    s.errors.manager.error_exit = Fail;
    s.errors.manager.emit_message = OnMessage;
    s.errors.state = &s;
    if (setjmp(s.jump)) {
        error = "not enough memory to read the JPEG";
        return false;
    }
    jpeg_create_decompress(&s.info);
    s.progress.progress_monitor = OnProgress;
    s.info.progress = &s.progress;
    // Progressive pictures are held whole as coefficients; past this libjpeg
    // would need a backing store, which it has not, and stops.
    s.info.mem->max_memory_to_use = static_cast<long>(canvas.Limits().maxWholePixels * 8);
    const bool done = Run(s, data, canvas);
    jpeg_destroy_decompress(&s.info);
    if (done) return true;
    if (s.endedEarly) error = kEndsEarly;
    else if (!s.error.empty()) error = s.error;
    else if (s.tooManyScans)
        error = "a JPEG of more than " + std::to_string(kMostScans) + " scans, which the tool does not read";
    else if (s.outOfMemory)
        error = "a progressive JPEG needing more than the " + PixelCount(canvas.Limits().maxWholePixels * 8) +
                " bytes the tool gives it (save it as a baseline JPEG)";
    else error = std::string("the JPEG is damaged: ") + s.message;
    return false;
}

}  // namespace picture
}  // namespace labels
