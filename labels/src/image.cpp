/*
 * Turns the bytes of a picture file into a grey image, and a grey image into PNG. LoadImageFile
 * reads the file and passes it to DecodeImage, which picks a decoder by the first bytes, never by
 * the file's name. The decoder fills a Canvas that holds the limits, and the Canvas delivers the
 * finished image.
 */
#include "labels/image.h"

#include <algorithm>
#include <cstring>

#include "labels/picture.h"
#include "labels/tape.h"
#include "stb_image_write.h"

namespace labels {

namespace {

std::string MiB(size_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " MiB"; }

// The length is compared first, so that memcmp never reads past the end of short data.
bool StartsWith(const Bytes& data, const char* magic) {
    const size_t length = std::strlen(magic);
    return data.size() >= length && std::memcmp(data.data(), magic, length) == 0;
}

}  // namespace

const PictureLimits& DefaultPictureLimits() {
    // Built once, on the first call. The shorter side to keep is raised to the largest printWidth
    // of the tapes tried; FindTape must know each of those widths, as its result is used without a
    // null check.
    static const PictureLimits kLimits = [] {
        PictureLimits limits;
        for (int width : TapeWidthsToTry())
            limits.keepShorterSide = std::max(limits.keepShorterSide, FindTape(width)->printWidth);
        return limits;
    }();
    return kLimits;
}

std::string PictureFormatsText() {
    const PictureLimits& limits = DefaultPictureLimits();
    return "PNG, JPEG, GIF, BMP (uncompressed or RLE) and the netpbm formats PBM, PGM and PPM (plain or raw, "
           "8 or "
           "16 bits); files (or standard input, -) of up to " +
           MiB(kMaxInputBytes) + ", not devices or pipes; pictures of up to " +
           picture::PixelCount(limits.maxSourcePixels) + " pixels, shrunk while read to at most " +
           picture::PixelCount(limits.maxPixels) + picture::SystemDecoderLimits(limits);
}

bool DecodeImage(const Bytes& data, const PictureLimits& limits, GreyImage& image, std::string& error) {
    if (data.empty()) {
        error = "the file is empty, not an image";
        return false;
    }
    using Decoder = bool (*)(const Bytes&, picture::Canvas&, std::string&);
    struct Kind {
        const char* magic;
        picture::Format format;
        Decoder decoder;
    };
    // No signature here is the start of another, so at most one entry matches and the order does
    // not matter. A new format needs its entry here and its name in the messages.
    static const Kind kKinds[] = {
        {"\x89PNG\r\n\x1a\n", picture::Format::Png, picture::DecodePng},
        {"\xFF\xD8\xFF", picture::Format::Jpeg, picture::DecodeJpeg},
        {"GIF87a", picture::Format::Gif, picture::DecodeGif},
        {"GIF89a", picture::Format::Gif, picture::DecodeGif},
        {"BM", picture::Format::Bmp, picture::DecodeBmp},
        {"P1", picture::Format::Netpbm, picture::DecodeNetpbm},
        {"P2", picture::Format::Netpbm, picture::DecodeNetpbm},
        {"P3", picture::Format::Netpbm, picture::DecodeNetpbm},
        {"P4", picture::Format::Netpbm, picture::DecodeNetpbm},
        {"P5", picture::Format::Netpbm, picture::DecodeNetpbm},
        {"P6", picture::Format::Netpbm, picture::DecodeNetpbm},
    };
    const Kind* kind = nullptr;
    bool cutSignature = false;  // two or more bytes of a signature, and then the end
    for (const Kind& candidate : kKinds) {
        if (StartsWith(data, candidate.magic)) kind = &candidate;
        const size_t length = std::strlen(candidate.magic);
        // Data that is just "GIF8" counts as a picture cut short, while a single "G" is too little
        // to tell and counts as no image.
        cutSignature |= data.size() >= 2 && data.size() < length &&
                        std::memcmp(data.data(), candidate.magic, data.size()) == 0;
    }
    if (kind == nullptr && cutSignature) {
        error = picture::kEndsEarly;
        return false;
    }
    if (kind == nullptr) {
        error = "not an image that the tool reads (PNG, JPEG, GIF, BMP, PBM, PGM or PPM)";
        return false;
    }
    if (picture::EndsEarly(data, kind->format)) {
        error = picture::kEndsEarly;
        return false;
    }
    picture::Canvas canvas(limits);
    // Finish runs only after the decoder has succeeded; otherwise the decoder's own error stands.
    return kind->decoder(data, canvas, error) && canvas.Finish(image, error);
}

bool DecodeImage(const Bytes& data, GreyImage& image, std::string& error) {
    return DecodeImage(data, DefaultPictureLimits(), image, error);
}

bool LoadImageFile(const std::string& path, GreyImage& image, std::string& error) {
    Bytes data;
    if (!ReadFileBytes(path, data, error)) return false;
    if (!DecodeImage(data, image, error)) {
        // Decoding errors do not name their source, so it is put in front here. Errors from
        // ReadFileBytes are passed on as they are.
        error = (path == "-" ? std::string("standard input") : path) + ": " + error;
        return false;
    }
    return true;
}

bool EncodePng(const GreyImage& image, Bytes& png) {
    png.clear();
    auto append = [](void* context, void* bytes, int size) {
        auto* out = static_cast<Bytes*>(context);
        const auto* begin = static_cast<const std::uint8_t*>(bytes);
        out->insert(out->end(), begin, begin + size);
    };
    // One channel per pixel, and a row stride equal to the width because the rows have no padding.
    // The encoder hands its output to append, which reaches png through the context pointer.
    return stbi_write_png_to_func(append, &png, image.width, image.height, 1, image.pixels.data(),
                                  image.width) != 0;
}

}  // namespace labels
