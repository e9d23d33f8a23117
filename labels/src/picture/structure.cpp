// Whether a PNG, JPEG or GIF file ends before its picture does, found by
// walking its blocks without decoding them: the same answer, "the file ends
// early", whichever library decodes it afterwards.
#include "labels/picture.h"

namespace labels {
namespace picture {

namespace {

std::uint32_t Be32(const Bytes& data, size_t at) {
    return static_cast<std::uint32_t>(data[at]) << 24 | static_cast<std::uint32_t>(data[at + 1]) << 16 |
           static_cast<std::uint32_t>(data[at + 2]) << 8 | data[at + 3];
}

// Chunks of length, type, data and CRC after the 8-byte signature, to IEND.
bool PngEndsEarly(const Bytes& data) {
    size_t at = 8;
    for (;;) {
        if (data.size() - at < 12) return true;
        const std::uint32_t length = Be32(data, at);
        if (length > 0x7FFFFFFF) return false;  // no valid PNG: its decoder says so
        if ((data.size() - at - 12) < length) return true;
        if (Be32(data, at + 4) == 0x49454E44) return false;  // IEND
        at += 12 + length;
    }
}

// Marker segments from SOI on, the entropy-coded data after each SOS up to
// the next marker, to EOI.
bool JpegEndsEarly(const Bytes& data) {
    size_t at = 2;
    for (;;) {
        while (at < data.size() && data[at] == 0xFF) ++at;  // a marker and its fill bytes
        if (at >= data.size()) return true;
        if (at < 3 || data[at - 1] != 0xFF) return false;  // no marker where one belongs
        const std::uint8_t marker = data[at++];
        if (marker == 0xD9) return false;                                    // EOI
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
        if (data.size() - at < 2) return true;
        const size_t length = static_cast<size_t>(data[at]) << 8 | data[at + 1];
        if (length < 2) return false;
        if (data.size() - at < length) return true;
        at += length;
        if (marker != 0xDA) continue;
        // Scan data: a 0xFF is followed by 0 (a stuffed byte) or a restart
        // marker inside it; anything else ends it.
        for (;;) {
            if (data.size() - at < 2) return true;
            if (data[at] == 0xFF && data[at + 1] != 0 && !(data[at + 1] >= 0xD0 && data[at + 1] <= 0xD7))
                break;
            at += data[at] == 0xFF ? 2 : 1;
        }
    }
}

// Sub-blocks (a size byte, then that many bytes) up to an empty one.
bool SubBlocksEndEarly(const Bytes& data, size_t& at) {
    for (;;) {
        if (at >= data.size()) return true;
        const size_t size = data[at++];
        if (size == 0) return false;
        if (data.size() - at < size) return true;
        at += size;
    }
}

// Header, screen and its colour table, then extensions and pictures up to
// the trailer: a file cut after its first picture has ended early too, even
// though that picture is whole.
bool GifEndsEarly(const Bytes& data) {
    auto table = [](std::uint8_t flags) { return flags & 0x80 ? size_t{3} << ((flags & 7) + 1) : 0; };
    if (data.size() < 13) return true;
    size_t at = 13 + table(data[10]);
    for (;;) {
        if (at >= data.size()) return true;
        const std::uint8_t block = data[at++];
        if (block == 0x21) {
            if (at >= data.size()) return true;
            ++at;  // the extension's label
            if (SubBlocksEndEarly(data, at)) return true;
        } else if (block == 0x2C) {
            if (data.size() - at < 10) return true;
            at += 9 + table(data[at + 8]);
            if (at >= data.size()) return true;
            ++at;  // the smallest code size
            if (SubBlocksEndEarly(data, at)) return true;
        } else {
            return false;  // the trailer, or bytes that are no GIF block: the decoder tells
        }
    }
}

}  // namespace

bool EndsEarly(const Bytes& data, Format format) {
    switch (format) {
    case Format::Png:
        return PngEndsEarly(data);
    case Format::Jpeg:
        return JpegEndsEarly(data);
    case Format::Gif:
        return GifEndsEarly(data);
    case Format::Bmp:
    case Format::Netpbm:
        return false;
    }
    return false;
}

}  // namespace picture
}  // namespace labels
