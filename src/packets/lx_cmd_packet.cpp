// Printer command blocks and the 32-byte status reply.
#include "packets/lx_cmd_packet.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "zizire_tapes.h"

namespace {

// Raster geometry by tape width, from the tapes the printer takes.
constexpr std::array<RasterGeometry, ZIZIRE_TAPE_COUNT> GeometryOfTapes() {
    std::array<RasterGeometry, ZIZIRE_TAPE_COUNT> rows{};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const zizire_tape& t = zizire_tapes[i];
        rows[i] = RasterGeometry{t.width_mm, t.left_offset, t.print_width, t.edge_rows};
    }
    return rows;
}
constexpr std::array<RasterGeometry, ZIZIRE_TAPE_COUNT> kGeometry = GeometryOfTapes();

// Status index by the exact value of an error byte.
struct StatusRow {
    unsigned char value;
    unsigned char index;
};
const StatusRow kErrorInfo1Index[] = {
    {0x01, 1}, {0x02, 2}, {0x04, 3}, {0x40, 3}, {0x08, 4}, {0x10, 5}, {0x20, 6},
};
const StatusRow kErrorInfo2Index[] = {
    {0x01, 8}, {0x02, 9}, {0x04, 10}, {0x08, 11}, {0x10, 12}, {0x20, 13}, {0x40, 14}, {0x80, 15},
};

// Print phase by phase type and phase number.
struct PhaseRow {
    unsigned char type;
    unsigned char number;
    int phase;
};
const PhaseRow kPrintPhase[] = {
    {0, 0, 1},
    {0, 1, 2},
    {1, 0, 3},
    {1, 20, 4},
};

const unsigned char kStatusType = 2;  // status byte 18 of an error
const unsigned char kStatusByte7NoError = 0x10;
const unsigned char kMediaTypeNoMargin = 8;

std::uint32_t ReadLe32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::int32_t ReadLeS32(const unsigned char* p) {
    const std::uint32_t u = ReadLe32(p);
    std::int32_t s;
    std::memcpy(&s, &u, sizeof s);
    return s;
}

unsigned ReadLe16(const unsigned char* p) {
    return static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8;
}

}  // namespace

// ---------------------------------------------------------------------------

CLxCmdPacket::CLxCmdPacket() = default;
CLxCmdPacket::~CLxCmdPacket() = default;

const RasterGeometry* CLxCmdPacket::FindGeometry(int tapeWidth) {
    for (const RasterGeometry& row : kGeometry)
        if (row.tapeWidth == tapeWidth) return &row;
    return nullptr;
}

ByteString CLxCmdPacket::BuildInitialize() {
    m_buffer.assign({0x1B, 0x40});
    return m_buffer;
}

ByteString CLxCmdPacket::BuildStatusRequest() {
    m_buffer.assign({0x1B, 0x69, 0x53});
    return m_buffer;
}

ByteString CLxCmdPacket::BuildPrintSettings() {
    unsigned char mode = 0;
    if (m_modeBit6 == 1) mode |= 0x40;
    if (m_modeBit7 == 1) mode |= 0x80;
    unsigned char ext = 0;
    if (m_extBit5 == 1) ext |= 0x20;
    if (m_extBit3 == 1) ext |= 0x08;
    if (m_extBit2 == 1) ext |= 0x04;
    unsigned char marginLow = 0;
    unsigned char marginHigh = 0;
    if (m_mediaType != kMediaTypeNoMargin) {
        // m_margin mod 256 and m_margin / 256, kept to a byte each.
        marginLow = static_cast<unsigned char>(m_margin % 256);
        marginHigh = static_cast<unsigned char>(m_margin / 256);
    }
    m_buffer.assign({
        0x1B,       0x69, 0x63, 0x04, m_mediaType, m_tapeWidth, m_statusByte17, 0x00, 0x1B, 0x69,
        0x4D,       mode, 0x1B, 0x69, 0x4B,        ext,         0x1B,           0x69, 0x64, marginLow,
        marginHigh, 0x4D, 0x00, 0x1B, 0x69,        0x61,        0x01,
    });
    return m_buffer;
}

bool CLxCmdPacket::StartRasterLines(const unsigned char* image, int firstColumn, int endColumn, int& result) {
    // m_buffer keeps its bytes when the start succeeds: the first piece then
    // regrows it by the difference only, without zero-filling a whole block.
    if (StartRasterCursor(image, firstColumn, endColumn, result)) return true;
    m_buffer.clear();
    return false;
}

bool CLxCmdPacket::StartRasterCursor(const unsigned char* image, int firstColumn, int endColumn,
                                     int& result) {
    result = RasterOk;
    m_raster = RasterCursor{};
    const RasterGeometry* g = FindGeometry(m_tapeWidth);
    if (g == nullptr) {
        result = RasterNoGeometry;
        return false;
    }
    if (image == nullptr || image[0] != 0x42 || image[1] != 0x4D) return false;

    const std::uint32_t dataOffset = ReadLe32(image + 10);
    const std::uint32_t headerSize = ReadLe32(image + 14);
    const std::int32_t width = ReadLeS32(image + 18);
    const std::int32_t height = ReadLeS32(image + 22);
    const unsigned bitsPerPixel = ReadLe16(image + 28);
    const std::uint32_t compression = ReadLe32(image + 30);
    if (bitsPerPixel != 1 || headerSize != 40 || height < 0 || compression != 0 || width < height ||
        height != g->ImageHeight()) {
        result = RasterImageMismatch;
        return false;
    }
    // All offsets in 64 bits: width may be near 2^31. The pixel array must fit
    // the address space after image (the buffer itself is trusted to be as
    // large as the header says).
    const std::int64_t stride = ((static_cast<std::int64_t>(width) + 7) / 8 + 3) / 4 * 4;
    const std::uint64_t pixelEnd = static_cast<std::uint64_t>(dataOffset) +
                                   static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(height);
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(image);
    if (pixelEnd > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) ||
        pixelEnd > static_cast<std::uint64_t>(std::numeric_limits<std::uintptr_t>::max() - base)) {
        result = RasterImageMismatch;
        return false;
    }

    // Columns from firstColumn + margin up to (endColumn or the width) -
    // margin, clipped to the image's columns 0 to width - 1.
    const std::int64_t end = endColumn == 0 ? width : endColumn;
    std::int64_t x0 = static_cast<std::int64_t>(firstColumn) + m_margin;
    std::int64_t x1 = end - m_margin;
    x0 = std::max<std::int64_t>(x0, 0);
    x1 = std::min<std::int64_t>(x1, width);
    if (x1 <= x0) return false;

    m_raster.geometry = g;
    m_raster.pixels = image + dataOffset;
    m_raster.stride = stride;
    m_raster.height = height;
    m_raster.next = x0;
    m_raster.end = x1;
    return true;
}

const ByteString& CLxCmdPacket::NextRasterLines(std::size_t maxBytes) {
    const RasterGeometry* g = m_raster.geometry;
    if (g == nullptr || m_raster.next >= m_raster.end) {
        m_buffer.clear();
        return m_buffer;
    }
    // Whole tiles of columns where the piece has room for them, ending where
    // a byte of the image ends, so that the next piece is whole tiles from its
    // first column on; else as many lines as fit, and at least one.
    const std::int64_t x0 = m_raster.next;
    const std::uint64_t lineBytes = 3 + static_cast<std::uint64_t>(g->LineLength());
    std::uint64_t columns = std::max<std::uint64_t>(1, maxBytes / lineBytes);
    if (columns >= zizire_raster::kPieceAlignment) {
        columns -= columns % zizire_raster::kPieceAlignment;
        columns -= static_cast<std::uint64_t>(x0 % 8);
    }
    columns = std::min<std::uint64_t>(columns, static_cast<std::uint64_t>(m_raster.end - m_raster.next));
    const std::int64_t x1 = x0 + static_cast<std::int64_t>(columns);
    // Room for the longest piece at once (the first piece is shorter by the
    // columns up to a byte of the image), so that a later piece does not
    // regrow the buffer, holding the old one and a new one of twice its size.
    const std::uint64_t mostColumns = std::min<std::uint64_t>(
        std::max<std::uint64_t>(1, maxBytes / lineBytes), static_cast<std::uint64_t>(m_raster.end - x0));
    m_buffer.reserve(static_cast<std::size_t>(mostColumns * lineBytes) + zizire_raster::kSlack);
    // The previous piece left m_buffer nearly as long: growing it zero-fills
    // only the difference.
    m_buffer.resize(static_cast<std::size_t>(columns * lineBytes) + zizire_raster::kSlack);
    const std::size_t used = zizire_raster::ConvertColumns(*g, m_raster.pixels, m_raster.stride,
                                                           m_raster.height, x0, x1, m_buffer.data());
    m_buffer.resize(used);
    m_raster.next = x1;
    return m_buffer;
}

const ByteString& CLxCmdPacket::BuildRasterLines(const unsigned char* image, int firstColumn, int endColumn,
                                                 int& result) {
    if (!StartRasterLines(image, firstColumn, endColumn, result)) return m_buffer;
    return NextRasterLines(std::numeric_limits<std::size_t>::max());
}

ByteString CLxCmdPacket::BuildPrintCommand(int kind) {
    unsigned char byte = 0x1A;
    if (kind == 1) byte = 0x0C;
    else if (kind == 2) byte = 0x0B;
    m_buffer.assign({byte});
    return m_buffer;
}

ByteString CLxCmdPacket::BuildDeviceInfoRequest() {
    m_buffer.assign({0x55, 0x08, 0x31, 0x00, 0x09, 0x00});
    return m_buffer;
}

bool CLxCmdPacket::DecodeStatus(const ByteString& reply) {
    if (reply.size() < 32) return false;
    m_statusByte7 = reply[7];
    m_errorInfo1 = reply[8];
    m_errorInfo2 = reply[9];
    m_mediaWidth = reply[10];
    m_mediaType = reply[11];
    m_statusByte17 = reply[17];
    m_statusType = reply[18];
    m_phaseType = reply[19];
    m_phaseNumber = reply[21];
    m_rfidErrorNumber = reply[23];
    GetStatusIndex();
    return true;
}

int CLxCmdPacket::GetStatusIndex() {
    unsigned char index = 0;
    if (m_statusType == kStatusType) {
        index = m_statusByte7 == kStatusByte7NoError ? 0 : 99;
        bool found = false;
        for (const StatusRow& row : kErrorInfo1Index) {
            if (row.value == m_errorInfo1) {
                index = row.index;
                found = true;
                break;
            }
        }
        if (!found) {
            for (const StatusRow& row : kErrorInfo2Index) {
                if (row.value == m_errorInfo2) {
                    index = row.index;
                    break;
                }
            }
        }
    }
    m_statusIndex = index;
    return index;
}

int CLxCmdPacket::GetPrintPhase() const {
    for (const PhaseRow& row : kPrintPhase)
        if (row.type == m_phaseType && row.number == m_phaseNumber) return row.phase;
    return -1;
}
