/*
 * Collects rows of 8-bit grey into an image within the pixel limits, averaging square blocks of
 * source pixels into one when the picture is too large. Start settles the size and the reduction
 * factor, PutRow takes the rows, and Finish closes the last block and hands the image over. At
 * factor 1 rows are copied straight in; otherwise they add up in m_sums until a row of another
 * block arrives and Flush writes the averages.
 */
#include <algorithm>
#include <cstring>

#include "labels/picture.h"

namespace labels {
namespace picture {

const char* const kEndsEarly = "the file ends early";

// Shortens exact millions only: 40000000 gives "40 million", 2500000 stays "2500000".
std::string PixelCount(long long count) {
    return count % 1000000 == 0 ? std::to_string(count / 1000000) + " million" : std::to_string(count);
}

namespace {

std::string Size(long long width, long long height) {
    return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

long long CeilDiv(long long value, long long by) { return (value + by - 1) / by; }

}  // namespace

// Returns 1 to keep the size, a larger factor to shrink by, or 0 with the error set.
int Canvas::ReductionFor(long long width, long long height, std::string& error) const {
    if (width <= 0 || height <= 0) {
        error = "the picture has no pixels (" + Size(width, height) + ")";
        return 0;
    }
    // Compared by division: the product of two declared sizes may not fit.
    if (width > m_limits.maxSourcePixels / height) {
        error = "the picture is " + Size(width, height) + ", more than the " +
                PixelCount(m_limits.maxSourcePixels) + " pixels the tool reads";
        return 0;
    }
    if (width * height <= m_limits.maxPixels) return 1;
    // Rounded down, so the shorter side keeps at least keepShorterSide: 6000 x 4000 with 1000 to
    // keep gives 4000 / 1000 = 4, hence 1500 x 1000.
    const long long factor =
        std::max<long long>(1, std::min(width, height) / std::max(1, m_limits.keepShorterSide));
    if (CeilDiv(width, factor) * CeilDiv(height, factor) > m_limits.maxPixels) {
        error = "the picture is " + Size(width, height) + ": even shrunk to fit across the widest tape (" +
                std::to_string(m_limits.keepShorterSide) + " dots) it keeps more than the " +
                PixelCount(m_limits.maxPixels) + " pixels the tool holds";
        return 0;
    }
    return static_cast<int>(factor);
}

bool Canvas::Start(long long width, long long height, std::string& error) {
    const int factor = ReductionFor(width, height, error);
    if (factor == 0) return false;
    m_width = static_cast<int>(width);
    m_height = static_cast<int>(height);
    m_factor = factor;
    m_rows = 0;
    m_open = -1;
    m_image = GreyImage(static_cast<int>(CeilDiv(width, factor)), static_cast<int>(CeilDiv(height, factor)));
    if (factor > 1) {
        m_sums.assign(static_cast<size_t>(m_image.width), 0);
        m_image.fileWidth = width;
        m_image.fileHeight = height;
    }
    return true;
}

// Rows outside the picture are dropped uncounted. The rows of one block must come together, since
// returning to an earlier block would restart its sums and overwrite its averages.
void Canvas::PutRow(int y, const std::uint8_t* grey) {
    if (y < 0 || y >= m_height) return;
    ++m_rows;
    if (m_factor == 1) {
        std::memcpy(&m_image.pixels[static_cast<size_t>(y) * static_cast<size_t>(m_width)], grey,
                    static_cast<size_t>(m_width));
        return;
    }
    const int row = y / m_factor;
    if (row != m_open) {
        Flush();
        m_open = row;
        m_openRows = 0;
        std::fill(m_sums.begin(), m_sums.end(), 0);
    }
    ++m_openRows;
    for (int x0 = 0, column = 0; x0 < m_width; x0 += m_factor, ++column) {
        const int x1 = std::min(m_width, x0 + m_factor);
        std::uint32_t sum = 0;
        for (int x = x0; x < x1; ++x) sum += grey[x];
        m_sums[static_cast<size_t>(column)] += sum;
    }
}

void Canvas::Flush() {
    if (m_open < 0) return;
    std::uint8_t* out = &m_image.pixels[static_cast<size_t>(m_open) * static_cast<size_t>(m_image.width)];
    for (int column = 0; column < m_image.width; ++column) {
        // The last block may be narrower: width 10 at factor 4 gives blocks of 4, 4 and 2.
        const std::uint32_t columns =
            static_cast<std::uint32_t>(std::min(m_factor, m_width - column * m_factor));
        const std::uint32_t count = columns * static_cast<std::uint32_t>(m_openRows);
        // Adding half the count rounds to nearest: a sum of 10 over 4 pixels gives 12 / 4 = 3.
        out[column] = static_cast<std::uint8_t>((m_sums[static_cast<size_t>(column)] + count / 2) / count);
    }
    m_open = -1;
}

bool Canvas::Finish(GreyImage& image, std::string& error) {
    // No later row follows the last block to flush it.
    Flush();
    if (m_rows != m_height) {
        error = "the picture is incomplete";
        return false;
    }
    image = std::move(m_image);
    m_sums.clear();
    return true;
}

}  // namespace picture
}  // namespace labels
