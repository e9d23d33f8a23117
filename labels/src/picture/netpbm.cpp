// The netpbm formats: P1 and P4 (PBM, 1 is black), P2 and P5 (PGM), P3 and
// P6 (PPM); P1 to P3 as decimal text, P4 to P6 as bytes. The maxval of PGM
// and PPM runs from 1 to 65535: samples take one byte below 256 and two
// (most significant first) from 256 on. The first picture of a file is read.
#include <cctype>

#include "labels/picture.h"

namespace labels {
namespace picture {

namespace {

class Reader {
public:
    explicit Reader(const Bytes& data) : m_data(data) {}

    // A decimal number after whitespace and '#' comments; false with a
    // message when the file ends or something else stands there. A number
    // needs something after it: one that runs to the end of the file may
    // have lost digits to a cut ("65535" cut to "655").
    bool Number(unsigned long long most, unsigned long long& value, std::string& error) {
        SkipSpace();
        if (m_at >= m_data.size()) {
            error = kEndsEarly;
            return false;
        }
        if (!std::isdigit(m_data[m_at])) {
            error = std::string("a netpbm file with \"") + static_cast<char>(m_data[m_at]) +
                    "\" where a number belongs";
            return false;
        }
        value = 0;
        while (m_at < m_data.size() && std::isdigit(m_data[m_at])) {
            value = value * 10 + static_cast<unsigned>(m_data[m_at++] - '0');
            if (value > most) {
                error = "a netpbm file with a number above " + std::to_string(most);
                return false;
            }
        }
        if (m_at >= m_data.size()) {
            error = kEndsEarly;
            return false;
        }
        return true;
    }
    // Plain PBM: the next 0 or 1; they need no space between them.
    bool Bit(unsigned& bit, std::string& error) {
        SkipSpace();
        if (m_at >= m_data.size()) {
            error = kEndsEarly;
            return false;
        }
        if (m_data[m_at] != '0' && m_data[m_at] != '1') {
            error = std::string("a PBM file with \"") + static_cast<char>(m_data[m_at]) +
                    "\" among its 0s and 1s";
            return false;
        }
        bit = m_data[m_at++] - '0';
        return true;
    }
    // The single whitespace byte between the header and raw samples.
    bool EndOfHeader(std::string& error) {
        if (m_at >= m_data.size()) {
            error = kEndsEarly;
            return false;
        }
        if (!std::isspace(m_data[m_at])) {
            error = "a netpbm file whose header does not end in whitespace";
            return false;
        }
        ++m_at;
        return true;
    }
    size_t Position() const { return m_at; }

private:
    void SkipSpace() {
        while (m_at < m_data.size()) {
            if (std::isspace(m_data[m_at])) {
                ++m_at;
            } else if (m_data[m_at] == '#') {
                while (m_at < m_data.size() && m_data[m_at] != '\n' && m_data[m_at] != '\r') ++m_at;
            } else {
                break;
            }
        }
    }

    const Bytes& m_data;
    size_t m_at = 2;  // after the magic number
};

std::string AboveMaxval(unsigned long long value, unsigned maxval) {
    return "a sample of " + std::to_string(value) + " above the picture's maxval of " +
           std::to_string(maxval);
}

}  // namespace

bool DecodeNetpbm(const Bytes& data, Canvas& canvas, std::string& error) {
    const int kind = data[1] - '0';  // 1 to 6, checked by the caller
    const bool bitmap = kind == 1 || kind == 4;
    const bool colour = kind == 3 || kind == 6;
    const bool plain = kind <= 3;
    Reader reader(data);
    unsigned long long width = 0;
    unsigned long long height = 0;
    unsigned long long maxval = 1;
    constexpr unsigned long long kMostSize = 1ULL << 32;
    if (!reader.Number(kMostSize, width, error) || !reader.Number(kMostSize, height, error)) return false;
    if (!bitmap) {
        if (!reader.Number(65535, maxval, error)) return false;
        if (maxval == 0) {
            error = "a netpbm file with a maxval of 0 (it takes 1 to 65535)";
            return false;
        }
    }
    if (!plain && !reader.EndOfHeader(error)) return false;
    if (!canvas.Start(static_cast<long long>(width), static_cast<long long>(height), error)) return false;

    const int columns = canvas.Width();
    const int rows = canvas.Height();
    const unsigned top = static_cast<unsigned>(maxval);
    const size_t channels = colour ? 3 : 1;
    const size_t sampleBytes = maxval > 255 ? 2 : 1;
    const size_t rowBytes = bitmap ? (static_cast<size_t>(columns) + 7) / 8
                                   : static_cast<size_t>(columns) * channels * sampleBytes;
    size_t at = reader.Position();
    if (!plain && (data.size() - at) / rowBytes < static_cast<size_t>(rows)) {
        error = kEndsEarly;
        return false;
    }
    std::vector<std::uint8_t> grey(static_cast<size_t>(columns));
    // The next sample of the picture, plain or raw.
    auto sample = [&](unsigned& value) {
        if (plain) {
            unsigned long long number = 0;
            if (!reader.Number(65535, number, error)) return false;
            value = static_cast<unsigned>(number);
        } else {
            value = sampleBytes == 2 ? static_cast<unsigned>(data[at] << 8 | data[at + 1]) : data[at];
            at += sampleBytes;
        }
        if (value > top) {
            error = AboveMaxval(value, top);
            return false;
        }
        return true;
    };
    for (int y = 0; y < rows; ++y) {
        if (bitmap && !plain) {
            const std::uint8_t* row = data.data() + at + rowBytes * static_cast<size_t>(y);
            for (int x = 0; x < columns; ++x)
                grey[static_cast<size_t>(x)] = (row[x / 8] & (0x80 >> (x % 8))) ? 0 : 255;
        } else {
            for (int x = 0; x < columns; ++x) {
                unsigned value[3] = {0, 0, 0};
                if (bitmap) {
                    if (!reader.Bit(value[0], error)) return false;
                    grey[static_cast<size_t>(x)] = value[0] ? 0 : 255;
                    continue;
                }
                for (size_t c = 0; c < channels; ++c) {
                    if (!sample(value[c])) return false;
                }
                grey[static_cast<size_t>(x)] =
                    colour ? GreyOf(Scale8(value[0], top), Scale8(value[1], top), Scale8(value[2], top))
                           : Scale8(value[0], top);
            }
        }
        canvas.PutRow(y, grey.data());
    }
    return true;
}

}  // namespace picture
}  // namespace labels
