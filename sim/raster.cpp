// The raster lines of a label and their picture.
#include <algorithm>

#include "zizire_sim/printer.h"

namespace zizire_sim {

namespace {

// Columns rendered together: their lines stay in the cache while the rows
// of the picture are written, 64 pixels at a time.
constexpr int kTileColumns = 64;

}  // namespace

// Lines may differ in length, so m_ends keeps where each one ends in m_bytes: lines of 3, 0 and 2
// bytes give 3, 3, 5, and column 1 is empty.
void Raster::AddLine(const std::uint8_t* data, size_t length) {
    m_bytes.insert(m_bytes.end(), data, data + length);
    m_ends.push_back(m_bytes.size());
}

// Swapping with empty vectors gives the memory back; clear() would keep the capacity.
void Raster::Release() {
    Bytes().swap(m_bytes);
    std::vector<size_t>().swap(m_ends);
}

// Needs a column from 0 to Columns() - 1, which the callers see to. The pointer holds only until
// the next AddLine or Release.
const std::uint8_t* Raster::Line(int column, size_t& length) const {
    const size_t begin = column == 0 ? 0 : m_ends[static_cast<size_t>(column) - 1];
    length = m_ends[static_cast<size_t>(column)] - begin;
    return m_bytes.data() + begin;
}

// Dots beyond a line's end count as white. Dot 10 is byte 1, mask 0x20.
bool Raster::Dot(int column, int dot) const {
    if (column < 0 || column >= Columns() || dot < 0) return false;
    size_t length = 0;
    const std::uint8_t* line = Line(column, length);
    const size_t byte = static_cast<size_t>(dot) / 8;
    return byte < length && (line[byte] & (0x80 >> (dot % 8))) != 0;
}

// One byte per pixel, row by row, each row Columns() wide: 255 is white, 0 black. Needs firstDot
// and height of 0 or more.
std::vector<std::uint8_t> Raster::Render(int firstDot, int height) const {
    const int columns = Columns();
    std::vector<std::uint8_t> grey(static_cast<size_t>(columns) * static_cast<size_t>(height), 255);
    for (int first = 0; first < columns; first += kTileColumns) {
        const int end = std::min(columns, first + kTileColumns);
        for (int row = 0; row < height; ++row) {
            const int dot = firstDot + row;
            const size_t byte = static_cast<size_t>(dot) / 8;
            const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (dot % 8));
            std::uint8_t* out = grey.data() + static_cast<size_t>(row) * static_cast<size_t>(columns);
            for (int column = first; column < end; ++column) {
                size_t length = 0;
                const std::uint8_t* line = Line(column, length);
                if (byte < length && (line[byte] & bit) != 0) out[column] = 0;
            }
        }
    }
    return grey;
}

}  // namespace zizire_sim
