// A tiny builder of 1-bit Windows BMP files in memory, for the tests and
// benchmarks that print.
// Pixels are addressed with y = 0 as the top row; the file stores rows
// bottom-up, as BMP does. A pixel bit of 1 is white (no dot), 0 black (dot).
#ifndef ZIZIRE_TESTS_SUPPORT_BMP_BUILDER_H
#define ZIZIRE_TESTS_SUPPORT_BMP_BUILDER_H

#include <cstdint>
#include <cstring>
#include <vector>

// The bytes of one stored row of a 1-bit image width pixels wide: whole
// 32-bit words.
inline std::int64_t BmpStride(std::int64_t width) { return ((width + 7) / 8 + 3) / 4 * 4; }

// Little-endian fields of the headers.
inline void PutLe16(unsigned char* at, std::uint16_t v) {
    at[0] = static_cast<unsigned char>(v);
    at[1] = static_cast<unsigned char>(v >> 8);
}
inline void PutLe32(unsigned char* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

class TestBmp {
public:
    // The file is held in a vector of exactly the size the header gives, so
    // a read past the pixel array is a heap overflow under ASan.
    TestBmp(int width, int height, std::uint32_t dataOffset = 62)
        : m_width(width), m_height(height), m_dataOffset(dataOffset) {
        m_stride = BmpStride(width);
        m_file.assign(static_cast<std::size_t>(dataOffset + m_stride * height), 0xFF);
        std::memset(m_file.data(), 0, dataOffset);
        m_file[0] = 'B';
        m_file[1] = 'M';
        Put32(2, static_cast<std::uint32_t>(m_file.size()));
        Put32(10, dataOffset);
        Put32(14, 40);
        Put32(18, static_cast<std::uint32_t>(width));
        Put32(22, static_cast<std::uint32_t>(height));
        Put16(26, 1);
        Put16(28, 1);
        Put32(30, 0);
        // Palette: 0 black, 1 white (not read by the library).
        if (dataOffset >= 62) {
            m_file[58] = m_file[59] = m_file[60] = 0xFF;
        }
    }

    void SetDot(int x, int y, bool dot = true) {
        unsigned char& b = m_file[ByteIndex(x, y)];
        const unsigned char mask = static_cast<unsigned char>(0x80 >> (x % 8));
        if (dot) b = static_cast<unsigned char>(b & ~mask);
        else b = static_cast<unsigned char>(b | mask);
    }
    // Dots in every pixel of columns [x0, x1) and rows [y0, y1).
    void FillDots(int x0, int x1, int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) SetDot(x, y);
    }
    bool Dot(int x, int y) const { return (m_file[ByteIndex(x, y)] & (0x80 >> (x % 8))) == 0; }
    // The stored bytes of row y (y = 0 the top row): stride() bytes.
    unsigned char* Row(int y) { return m_file.data() + ByteIndex(0, y); }
    // Fills the whole pixel array (padding included) with one byte value.
    void FillPixels(unsigned char value) {
        std::memset(m_file.data() + m_dataOffset, value, m_file.size() - m_dataOffset);
    }

    void Put16(std::size_t at, std::uint16_t v) { PutLe16(&m_file[at], v); }
    void Put32(std::size_t at, std::uint32_t v) { PutLe32(&m_file[at], v); }

    const unsigned char* data() const { return m_file.data(); }
    unsigned char* data() { return m_file.data(); }
    std::size_t size() const { return m_file.size(); }
    const std::vector<unsigned char>& bytes() const { return m_file; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    std::int64_t stride() const { return m_stride; }
    const unsigned char* pixels() const { return m_file.data() + m_dataOffset; }

private:
    std::size_t ByteIndex(int x, int y) const {
        return static_cast<std::size_t>(m_dataOffset + (m_height - 1 - y) * m_stride + x / 8);
    }
    int m_width;
    int m_height;
    std::uint32_t m_dataOffset;
    std::int64_t m_stride;
    std::vector<unsigned char> m_file;
};

#endif
