// BMP: the file header (14 bytes) and a core (12), info (40), extended (52,
// 56) or version 4/5 (108, 124) header; 1, 2, 4 and 8 bits with a palette,
// 16, 24 and 32 bits with or without channel masks; uncompressed, or RLE8 and
// RLE4. Rows are stored bottom-up unless the height is negative.
#include <algorithm>
#include <array>

#include "labels/picture.h"

namespace labels {
namespace picture {

namespace {

enum Compression : std::uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6 };

std::uint32_t Le(const Bytes& data, size_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | data[at + static_cast<size_t>(i)];
    return value;
}

// One channel of a masked pixel as 0..255; a zero mask gives `absent`.
class Channel {
public:
    Channel() = default;
    explicit Channel(std::uint32_t mask) : m_mask(mask) {
        if (mask == 0) return;
        while (!(mask & 1)) {
            mask >>= 1;
            ++m_shift;
        }
        m_max = mask;  // the mask's bits from its lowest set one on
    }
    bool Present() const { return m_mask != 0; }
    unsigned Of(std::uint32_t pixel, unsigned absent) const {
        if (m_mask == 0) return absent;
        const std::uint64_t value = (pixel & m_mask) >> m_shift;
        return static_cast<unsigned>((value * 255 + m_max / 2) / m_max);
    }

private:
    std::uint32_t m_mask = 0;
    int m_shift = 0;
    std::uint64_t m_max = 1;
};

struct Header {
    std::uint32_t pixelOffset = 0;
    std::uint32_t headerSize = 0;
    long long width = 0;
    long long height = 0;  // negative: top-down
    unsigned bits = 0;
    std::uint32_t compression = kRgb;
    std::uint32_t colours = 0;  // palette entries declared, 0: as many as the bits allow
    std::uint32_t masks[4] = {0, 0, 0, 0};
    size_t paletteAt = 0;
    unsigned paletteEntrySize = 4;
};

std::string CompressionName(std::uint32_t compression) {
    switch (compression) {
    case kRgb:
        return "no compression";
    case kRle8:
        return "RLE8";
    case kRle4:
        return "RLE4";
    case kBitfields:
    case kAlphaBitfields:
        return "channel masks";
    case 4:
        return "JPEG";
    case 5:
        return "PNG";
    case 11:
    case 12:
    case 13:
        return "CMYK";
    default:
        return "method " + std::to_string(compression);
    }
}

bool ReadHeader(const Bytes& data, Header& header, std::string& error) {
    if (data.size() < 18) {
        error = kEndsEarly;
        return false;
    }
    header.pixelOffset = Le(data, 10, 4);
    header.headerSize = Le(data, 14, 4);
    const std::uint32_t size = header.headerSize;
    if (size != 12 && size != 40 && size != 52 && size != 56 && size != 108 && size != 124) {
        error = "a BMP with a header of " + std::to_string(size) + " bytes, which the tool does not read";
        return false;
    }
    if (data.size() < 14 + static_cast<size_t>(size)) {
        error = kEndsEarly;
        return false;
    }
    if (size == 12) {
        header.width = Le(data, 18, 2);
        header.height = Le(data, 20, 2);
        header.bits = Le(data, 24, 2);
        header.paletteEntrySize = 3;
    } else {
        header.width = static_cast<std::int32_t>(Le(data, 18, 4));
        header.height = static_cast<std::int32_t>(Le(data, 22, 4));
        header.bits = Le(data, 28, 2);
        header.compression = Le(data, 30, 4);
        header.colours = Le(data, 46, 4);
    }
    header.paletteAt = 14 + size;
    if (header.compression == kBitfields || header.compression == kAlphaBitfields) {
        const int count = header.compression == kAlphaBitfields ? 4 : 3;
        size_t at = 54;
        if (size == 40) {
            // The masks follow the 40-byte header, before the palette.
            header.paletteAt += 4 * static_cast<size_t>(count);
            if (data.size() < header.paletteAt) {
                error = kEndsEarly;
                return false;
            }
        }
        for (int i = 0; i < count && at + 4 <= header.paletteAt; ++i, at += 4)
            header.masks[i] = Le(data, at, 4);
        if (size >= 56 && count == 3) header.masks[3] = Le(data, 66, 4);
    }
    return true;
}

bool CheckFormat(const Header& header, std::string& error) {
    const std::uint32_t c = header.compression;
    const unsigned bits = header.bits;
    if (c != kRgb && c != kRle8 && c != kRle4 && c != kBitfields && c != kAlphaBitfields) {
        error = "a BMP compressed with " + CompressionName(c) +
                ", which the tool does not take (it reads uncompressed and RLE-compressed BMP)";
        return false;
    }
    const bool bitsFit = (c == kRgb && (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 ||
                                        bits == 24 || bits == 32)) ||
                         (c == kRle8 && bits == 8) || (c == kRle4 && bits == 4) ||
                         ((c == kBitfields || c == kAlphaBitfields) && (bits == 16 || bits == 32));
    if (!bitsFit) {
        error = "a BMP of " + std::to_string(bits) + " bits per pixel with " + CompressionName(c) +
                ", which is no valid combination";
        return false;
    }
    if ((c == kRle8 || c == kRle4) && header.height < 0) {
        error = "a top-down BMP with RLE compression, which is no valid combination";
        return false;
    }
    return true;
}

// Draws palette and masked pixels as grey, a row at a time.
class Pixels {
public:
    bool Setup(const Bytes& data, const Header& header, std::string& error) {
        m_bits = header.bits;
        if (m_bits <= 8) {
            const size_t most = size_t{1} << m_bits;
            size_t count = header.colours == 0 ? most : std::min<size_t>(header.colours, most);
            // The palette lies between the headers and the pixels.
            const size_t end =
                std::min<size_t>(data.size(), std::max<size_t>(header.pixelOffset, header.paletteAt));
            const size_t room =
                end > header.paletteAt ? (end - header.paletteAt) / header.paletteEntrySize : 0;
            count = std::min(count, room);
            if (count == 0) {
                error = "a BMP of " + std::to_string(m_bits) + " bits per pixel without a palette";
                return false;
            }
            for (size_t i = 0; i < count; ++i) {
                const size_t at = header.paletteAt + i * header.paletteEntrySize;
                m_palette.push_back(GreyOf(data[at + 2], data[at + 1], data[at]));
            }
            return true;
        }
        if (header.compression == kRgb) {
            if (m_bits == 16) {
                m_channels = {Channel(0x7C00), Channel(0x03E0), Channel(0x001F), Channel()};
            } else {
                m_channels = {Channel(0xFF0000), Channel(0x00FF00), Channel(0x0000FF), Channel()};
            }
        } else {
            for (int i = 0; i < 4; ++i) m_channels[static_cast<size_t>(i)] = Channel(header.masks[i]);
        }
        return true;
    }

    // A palette entry's grey; false when the index lies beyond the palette.
    bool Indexed(unsigned index, std::uint8_t& grey, std::string& error) const {
        if (index >= m_palette.size()) {
            error = "a BMP pixel refers to colour " + std::to_string(index) + ", beyond its palette of " +
                    std::to_string(m_palette.size());
            return false;
        }
        grey = m_palette[index];
        return true;
    }

    // One stored row of an uncompressed picture.
    bool Row(const std::uint8_t* row, int width, std::uint8_t* grey, std::string& error) const {
        for (int x = 0; x < width; ++x) {
            if (m_bits <= 8) {
                const size_t bit = static_cast<size_t>(x) * m_bits;
                const unsigned index = (row[bit / 8] >> (8 - m_bits - bit % 8)) & ((1u << m_bits) - 1);
                if (!Indexed(index, grey[x], error)) return false;
                continue;
            }
            const size_t bytes = m_bits / 8;
            std::uint32_t pixel = 0;
            for (size_t i = 0; i < bytes; ++i)
                pixel |= static_cast<std::uint32_t>(row[x * bytes + i]) << (8 * i);
            const unsigned value =
                GreyOf(m_channels[0].Of(pixel, 0), m_channels[1].Of(pixel, 0), m_channels[2].Of(pixel, 0));
            grey[x] = OnPaper(value, m_channels[3].Of(pixel, 255));
        }
        return true;
    }

private:
    unsigned m_bits = 0;
    std::vector<std::uint8_t> m_palette;
    std::array<Channel, 4> m_channels;
};

bool Uncompressed(const Bytes& data, const Header& header, const Pixels& pixels, Canvas& canvas,
                  std::string& error) {
    const int width = canvas.Width();
    const int height = canvas.Height();
    const size_t stride = (static_cast<size_t>(width) * header.bits + 31) / 32 * 4;
    if (header.pixelOffset > data.size() ||
        (data.size() - header.pixelOffset) / stride < static_cast<size_t>(height)) {
        error = kEndsEarly;
        return false;
    }
    std::vector<std::uint8_t> grey(static_cast<size_t>(width));
    const bool bottomUp = header.height > 0;
    for (int y = 0; y < height; ++y) {
        const size_t stored = static_cast<size_t>(bottomUp ? height - 1 - y : y);
        if (!pixels.Row(data.data() + header.pixelOffset + stored * stride, width, grey.data(), error))
            return false;
        canvas.PutRow(y, grey.data());
    }
    return true;
}

// RLE8 and RLE4, bottom row first: runs of one index (RLE4: two alternating
// ones), and after a zero count an escape: 0 end of line, 1 end of the
// picture, 2 a move right and up, 3 or more that many literal indexes padded
// to an even number of bytes. Pixels that no run reaches stay white. The
// data ends with the end of the picture: a file that stops before it,
// even right after the last row, has been cut.
bool RunLength(const Bytes& data, const Header& header, const Pixels& pixels, Canvas& canvas,
               std::string& error) {
    const int width = canvas.Width();
    const int height = canvas.Height();
    const bool four = header.compression == kRle4;
    std::vector<std::uint8_t> grey(static_cast<size_t>(width), 255);
    int row = 0;  // counted from the bottom
    int x = 0;
    bool ended = false;  // the end of the picture was read
    size_t at = header.pixelOffset;
    auto endRow = [&]() {
        canvas.PutRow(height - 1 - row, grey.data());
        std::fill(grey.begin(), grey.end(), 255);
        ++row;
        x = 0;
    };
    auto put = [&](unsigned index) { return pixels.Indexed(index, grey[static_cast<size_t>(x++)], error); };
    // Runs past the row's end are cut off.
    auto room = [&](unsigned count) { return std::min(count, static_cast<unsigned>(width - x)); };
    // The i-th index of a run or of literal bytes: RLE4 holds two in a byte, the high nibble first.
    auto indexOf = [four](unsigned byte, unsigned i) {
        return four ? (i % 2 ? byte & 0x0F : byte >> 4) : byte;
    };
    // The next two bytes of the file, or false at its end.
    auto takePair = [&](unsigned& first, unsigned& second) {
        if (at + 2 > data.size()) {
            error = kEndsEarly;
            return false;
        }
        first = data[at];
        second = data[at + 1];
        at += 2;
        return true;
    };
    while (row < height) {
        unsigned count = 0;
        unsigned value = 0;
        if (!takePair(count, value)) return false;
        if (count > 0) {
            for (unsigned i = 0, n = room(count); i < n; ++i) {
                if (!put(indexOf(value, i))) return false;
            }
        } else if (value == 0) {
            endRow();
        } else if (value == 1) {
            ended = true;
            while (row < height) endRow();
        } else if (value == 2) {
            unsigned right = 0;
            unsigned up = 0;
            if (!takePair(right, up)) return false;
            for (unsigned i = 0; i < up && row < height; ++i) {
                const int keep = x;
                endRow();
                x = keep;
            }
            x = std::min(width, x + static_cast<int>(right));
        } else {
            const size_t bytes = four ? (value + 1) / 2 : value;
            if (data.size() - at < bytes) {
                error = kEndsEarly;
                return false;
            }
            for (unsigned i = 0, n = room(value); i < n; ++i) {
                if (!put(indexOf(data[at + (four ? i / 2 : i)], i))) return false;
            }
            at += bytes + (bytes % 2);
        }
    }
    // The last row's end of line may stand before the end of the picture.
    if (!ended && at + 2 > data.size()) {
        error = kEndsEarly;
        return false;
    }
    return true;
}

}  // namespace

bool DecodeBmp(const Bytes& data, Canvas& canvas, std::string& error) {
    Header header;
    if (!ReadHeader(data, header, error) || !CheckFormat(header, error)) return false;
    if (!canvas.Start(header.width, header.height < 0 ? -header.height : header.height, error)) return false;
    Pixels pixels;
    if (!pixels.Setup(data, header, error)) return false;
    if (header.compression == kRle8 || header.compression == kRle4)
        return RunLength(data, header, pixels, canvas, error);
    return Uncompressed(data, header, pixels, canvas, error);
}

}  // namespace picture
}  // namespace labels
