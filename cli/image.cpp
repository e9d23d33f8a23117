#include "image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "picture/picture.h"
#include "stb_image_write.h"
#include "tape.h"

namespace cli {

namespace {

namespace fs = std::filesystem;

std::string MiB(size_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " MiB"; }

bool StartsWith(const Bytes& data, const char* magic) {
    const size_t length = std::strlen(magic);
    return data.size() >= length && std::memcmp(data.data(), magic, length) == 0;
}

// Reads through `read` (bytes wanted -> bytes got, fewer at the end) up to
// one byte past the limit, so that a larger input is refused and an endless
// one stops. The bytes go straight into `data`: a file of the expected size
// takes one read of its size (and one byte more, which finds its end).
template <typename Read>
bool ReadBounded(Read read, const std::string& name, size_t expected, Bytes& data, std::string& error) {
    constexpr size_t kStep = 256 * 1024;
    data.clear();
    size_t want = expected > 0 ? std::min(expected, kMaxInputBytes) + 1 : kStep;
    for (;;) {
        want = std::min(want, kMaxInputBytes + 1 - data.size());
        const size_t before = data.size();
        data.resize(before + want);
        const size_t got = read(data.data() + before, want);
        data.resize(before + got);
        if (data.size() > kMaxInputBytes) {
            data.clear();
            data.shrink_to_fit();
            error = name + " holds more than " + MiB(kMaxInputBytes) + ", the most the tool reads";
            return false;
        }
        if (got < want) return true;
        want = kStep;
    }
}

}  // namespace

const PictureLimits& DefaultPictureLimits() {
    static const PictureLimits kLimits = [] {
        PictureLimits limits;
        for (int width : TapeWidthsToTry()) limits.keepShorterSide = std::max(limits.keepShorterSide, FindTape(width)->printWidth);
        return limits;
    }();
    return kLimits;
}

std::string PictureFormatsText() {
    const PictureLimits& limits = DefaultPictureLimits();
    return "PNG, JPEG, GIF, BMP (uncompressed or RLE) and the netpbm formats PBM, PGM and PPM (plain or raw, 8 or "
           "16 bits); files (or standard input, -) of up to " + MiB(kMaxInputBytes) +
           ", not devices or pipes; pictures of up to " + picture::PixelCount(limits.maxSourcePixels) +
           " pixels, shrunk while read to at most " + picture::PixelCount(limits.maxPixels) +
           picture::SystemDecoderLimits(limits);
}

bool ReadFileBytes(const std::string& path, Bytes& data, std::string& error) {
    if (path == "-") {
#if defined(_WIN32)
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        auto read = [](std::uint8_t* buffer, size_t size) { return std::fread(buffer, 1, size, stdin); };
        if (!ReadBounded(read, "standard input", 0, data, error)) return false;
        if (std::ferror(stdin)) {
            error = "cannot read standard input";
            return false;
        }
        return true;
    }
    const fs::path file = fs::u8path(path);
    std::error_code code;
    const fs::file_status status = fs::status(file, code);
    if (status.type() == fs::file_type::not_found) {
        error = "no such file: " + path;
        return false;
    }
    if (fs::is_directory(status)) {
        error = path + " is a folder, not a file";
        return false;
    }
    if (code) {
        error = "cannot read " + path + " (" + code.message() + ")";
        return false;
    }
    if (!fs::is_regular_file(status)) {
        error = path + " is a device or a pipe, not a file (give - to read standard input)";
        return false;
    }
    const std::uintmax_t size = fs::file_size(file, code);
    if (!code && size > kMaxInputBytes) {
        error = path + " is larger than " + MiB(kMaxInputBytes) + ", the most the tool reads";
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot read " + path + " (check its permissions)";
        return false;
    }
    auto read = [&in](std::uint8_t* buffer, size_t wanted) {
        in.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(wanted));
        return static_cast<size_t>(in.gcount());
    };
    if (!ReadBounded(read, path, code ? 0 : static_cast<size_t>(size), data, error)) return false;
    if (in.bad()) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

bool WriteFileBytes(const std::string& path, const Bytes& data, std::string& error) {
    std::ofstream out(fs::u8path(path), std::ios::binary | std::ios::trunc);
    if (out) out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out) {
        error = "cannot write " + path + " (check that its folder exists and is writable)";
        return false;
    }
    return true;
}

OutputFile CheckOutputFile(const std::string& path) {
    const fs::path target = fs::u8path(path);
    std::error_code code;
    if (fs::is_directory(target, code)) return OutputFile::Folder;
    const bool existed = fs::exists(target, code);
    bool writable = false;
    {
        std::ofstream probe(target, std::ios::binary | std::ios::app);
        writable = static_cast<bool>(probe);
    }
    if (!writable) return OutputFile::NotWritable;
    if (!existed) fs::remove(target, code);
    return OutputFile::Writable;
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
        cutSignature |=
            data.size() >= 2 && data.size() < length && std::memcmp(data.data(), candidate.magic, data.size()) == 0;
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
    return kind->decoder(data, canvas, error) && canvas.Finish(image, error);
}

bool DecodeImage(const Bytes& data, GreyImage& image, std::string& error) {
    return DecodeImage(data, DefaultPictureLimits(), image, error);
}

bool LoadImageFile(const std::string& path, GreyImage& image, std::string& error) {
    Bytes data;
    if (!ReadFileBytes(path, data, error)) return false;
    if (!DecodeImage(data, image, error)) {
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
    return stbi_write_png_to_func(append, &png, image.width, image.height, 1, image.pixels.data(), image.width) != 0;
}

}  // namespace cli
