#include "image.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "stb_image.h"
#include "stb_image_write.h"

namespace cli {

namespace {

namespace fs = std::filesystem;

// Reads the numbers of a PBM header: whitespace and '#' comments between them.
class PbmHeader {
public:
    explicit PbmHeader(const Bytes& data) : m_data(data) {}

    bool Number(long& value) {
        SkipSpaceAndComments();
        if (m_at >= m_data.size() || !std::isdigit(m_data[m_at])) return false;
        value = 0;
        while (m_at < m_data.size() && std::isdigit(m_data[m_at])) {
            value = value * 10 + (m_data[m_at++] - '0');
            if (value > 1000000) return false;
        }
        return true;
    }
    // Plain PBM: the next 0 or 1, whitespace allowed between them.
    bool Bit(int& bit) {
        SkipSpaceAndComments();
        if (m_at >= m_data.size() || (m_data[m_at] != '0' && m_data[m_at] != '1')) return false;
        bit = m_data[m_at++] - '0';
        return true;
    }
    // Raw PBM: exactly one whitespace byte ends the header.
    bool EndOfHeader() {
        if (m_at >= m_data.size() || !std::isspace(m_data[m_at])) return false;
        ++m_at;
        return true;
    }
    size_t Position() const { return m_at; }

private:
    void SkipSpaceAndComments() {
        while (m_at < m_data.size()) {
            if (std::isspace(m_data[m_at])) {
                ++m_at;
            } else if (m_data[m_at] == '#') {
                while (m_at < m_data.size() && m_data[m_at] != '\n') ++m_at;
            } else {
                break;
            }
        }
    }

    const Bytes& m_data;
    size_t m_at = 2;  // after the magic number
};

bool IsPbm(const Bytes& data) { return data.size() >= 2 && data[0] == 'P' && (data[1] == '1' || data[1] == '4'); }

}  // namespace

bool ReadFileBytes(const std::string& path, Bytes& data, std::string& error) {
    const fs::path file = fs::u8path(path);
    std::error_code code;
    if (!fs::exists(file, code)) {
        error = "no such file: " + path;
        return false;
    }
    if (fs::is_directory(file, code)) {
        error = path + " is a folder, not a file";
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot read " + path + " (check its permissions)";
        return false;
    }
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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

bool DecodePbm(const Bytes& data, GreyImage& image, std::string& error) {
    if (!IsPbm(data)) {
        error = "not a PBM image";
        return false;
    }
    PbmHeader header(data);
    long width = 0;
    long height = 0;
    if (!header.Number(width) || !header.Number(height) || width <= 0 || height <= 0) {
        error = "PBM image with a bad header";
        return false;
    }
    if (static_cast<long long>(width) * height > kMaxImagePixels) {
        error = "image too large (" + std::to_string(width) + " x " + std::to_string(height) + ")";
        return false;
    }
    GreyImage out(static_cast<int>(width), static_cast<int>(height));
    if (data[1] == '1') {
        for (int y = 0; y < out.height; ++y) {
            for (int x = 0; x < out.width; ++x) {
                int bit = 0;
                if (!header.Bit(bit)) {
                    error = "PBM image cut short";
                    return false;
                }
                out.At(x, y) = bit ? 0 : 255;  // 1 is black
            }
        }
    } else {
        if (!header.EndOfHeader()) {
            error = "PBM image with a bad header";
            return false;
        }
        const size_t stride = (static_cast<size_t>(width) + 7) / 8;
        const size_t start = header.Position();
        if (data.size() < start || data.size() - start < stride * static_cast<size_t>(height)) {
            error = "PBM image cut short";
            return false;
        }
        for (int y = 0; y < out.height; ++y) {
            const std::uint8_t* row = data.data() + start + stride * static_cast<size_t>(y);
            for (int x = 0; x < out.width; ++x) out.At(x, y) = (row[x / 8] & (0x80 >> (x % 8))) ? 0 : 255;
        }
    }
    image = std::move(out);
    return true;
}

bool DecodeImage(const Bytes& data, GreyImage& image, std::string& error) {
    if (IsPbm(data)) return DecodePbm(data, image, error);
    if (data.empty() || data.size() > 0x7FFFFFFF) {
        error = data.empty() ? "the file is empty, not an image" : "the file is too large";
        return false;
    }
    const int size = static_cast<int>(data.size());
    int width = 0;
    int height = 0;
    int channels = 0;
    if (!stbi_info_from_memory(data.data(), size, &width, &height, &channels)) {
        error = "not an image that the tool reads (PNG, PBM, BMP, PGM or PPM)";
        return false;
    }
    if (static_cast<long long>(width) * height > kMaxImagePixels) {
        error = "image too large (" + std::to_string(width) + " x " + std::to_string(height) + ")";
        return false;
    }
    // Grey and alpha; stb converts colour, palettes and 16-bit samples.
    stbi_uc* pixels = stbi_load_from_memory(data.data(), size, &width, &height, &channels, 2);
    if (pixels == nullptr) {
        error = std::string("cannot decode the image: ") + stbi_failure_reason();
        return false;
    }
    GreyImage out(width, height);
    for (size_t i = 0; i < out.pixels.size(); ++i) {
        const unsigned grey = pixels[2 * i];
        const unsigned alpha = pixels[2 * i + 1];
        out.pixels[i] = static_cast<std::uint8_t>((grey * alpha + 255 * (255 - alpha) + 127) / 255);
    }
    stbi_image_free(pixels);
    image = std::move(out);
    return true;
}

bool LoadImageFile(const std::string& path, GreyImage& image, std::string& error) {
    Bytes data;
    if (!ReadFileBytes(path, data, error)) return false;
    if (!DecodeImage(data, image, error)) {
        error = path + ": " + error;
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
