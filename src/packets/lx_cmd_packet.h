// Builders of the printer's own command blocks and the decoder of its 32-byte
// status reply. Pure: no I/O, no device. Every builder empties m_buffer and
// appends one block; the small ones return a copy, BuildRasterLines m_buffer.
#ifndef ZIZIRE_LX_CMD_PACKET_H
#define ZIZIRE_LX_CMD_PACKET_H

#include <cstddef>
#include <cstdint>

#include "packets/byte_string.h"

// Raster geometry of one tape width, in dots.
struct RasterGeometry {
    int tapeWidth;    // millimetres
    int leftOffset;   // blank dots before the image in every raster line
    int printWidth;   // image dots per raster line
    int edgeRows;     // image rows dropped at the top and at the bottom
    int ImageHeight() const { return printWidth + 2 * edgeRows; }
    int LineLength() const { return (printWidth + leftOffset - 1) / 8 + 1; }
};

class CLxCmdPacket {
public:
    // Result codes of BuildRasterLines.
    enum RasterResult { RasterOk = 0, RasterImageMismatch = 2, RasterNoGeometry = 3 };

    CLxCmdPacket();
    virtual ~CLxCmdPacket();
    CLxCmdPacket(const CLxCmdPacket&) = delete;
    CLxCmdPacket& operator=(const CLxCmdPacket&) = delete;

    // Null for a tape width without geometry.
    static const RasterGeometry* FindGeometry(int tapeWidth);

    ByteString BuildInitialize();
    ByteString BuildStatusRequest();
    ByteString BuildPrintSettings();
    // image: a whole BMP file in memory. endColumn 0 = the image width.
    // The block is megabytes for a long label: it is returned as m_buffer
    // itself, valid until the next builder runs, rather than as a copy.
    const ByteString& BuildRasterLines(const unsigned char* image, int firstColumn,
                                       int endColumn, int& result);
    // The same raster lines in pieces, so that a long label can be sent while
    // the rest of it is still to be converted. StartRasterLines checks the
    // image and the columns as BuildRasterLines does and is false, with
    // m_buffer empty and the same result code, where that gives an empty
    // block (m_buffer is left as it was when it is true). Each
    // NextRasterLines then puts the lines of the next columns in
    // m_buffer and returns it: whole lines, at most maxBytes of them (at
    // least one line), empty once every column is out. The pieces in order
    // are BuildRasterLines's block. The image must stay in place meanwhile.
    bool StartRasterLines(const unsigned char* image, int firstColumn, int endColumn, int& result);
    const ByteString& NextRasterLines(std::size_t maxBytes);
    ByteString BuildPrintCommand(int kind);
    ByteString BuildDeviceInfoRequest();

    bool DecodeStatus(const ByteString& reply);
    int GetStatusIndex();
    int GetPrintPhase() const;

    ByteString m_buffer;
    // Print settings, assigned by the printer-mode device before a job.
    unsigned char m_tapeWidth = 24;
    unsigned char m_modeBit6 = 0;
    unsigned char m_modeBit7 = 0;
    unsigned char m_extBit2 = 1;
    unsigned char m_extBit3 = 1;
    unsigned char m_extBit5 = 0;
    int m_margin = 14;
    // Status members, written only by DecodeStatus and GetStatusIndex.
    unsigned char m_statusIndex = 0;
    unsigned char m_mediaWidth = 0;      // status byte 10
    unsigned char m_mediaType = 0;       // status byte 11
    unsigned char m_statusByte7 = 0;     // status byte 7
    unsigned char m_errorInfo1 = 0;      // status byte 8
    unsigned char m_errorInfo2 = 0;      // status byte 9
    unsigned char m_statusType = 0;      // status byte 18
    unsigned char m_phaseType = 0;       // status byte 19
    unsigned char m_phaseNumber = 0;     // status byte 21
    unsigned char m_statusByte17 = 0;    // status byte 17
    unsigned char m_rfidErrorNumber = 0; // status byte 23

private:
    bool StartRasterCursor(const unsigned char* image, int firstColumn, int endColumn, int& result);

    // Where the conversion of StartRasterLines's columns stands.
    struct RasterCursor {
        const RasterGeometry* geometry = nullptr;
        const unsigned char* pixels = nullptr;  // the first stored row
        std::int64_t stride = 0;
        int height = 0;
        std::int64_t next = 0;  // the next column to convert
        std::int64_t end = 0;   // one past the last
    };
    RasterCursor m_raster;
};

// The column conversion behind BuildRasterLines, exposed for the tests and the
// benchmark. Not part of the library's interface.
namespace zizire_raster {

enum class Kernel {
    Best,      // Avx2 if the CPU has it, else Sse2, else Portable
    Avx2,      // 32 rows x 16 byte columns per step (falls back like Best)
    Sse2,      // 16 rows x 16 byte columns per step (Portable without SSE2)
    Portable   // plain C++: 8x8 bit-block transposes in 64-bit words
};

// Whether the kernel runs as itself on this machine (not as a fallback).
bool KernelAvailable(Kernel kernel);

// Converts the image columns [x0, x1) into raster lines (one 'G' line or a
// single 'Z' per column) written to out, and returns the number of bytes
// written. pixels points at the first stored (bottom) row; stride is the
// distance between stored rows; height is g.ImageHeight(). The caller has
// checked 0 <= x0 < x1 <= image width; only bytes x0 / 8 to (x1 - 1) / 8 of
// the rows edgeRows to height - edgeRows - 1 are read. out must hold
// (x1 - x0) * (3 + g.LineLength()) + kSlack bytes: the bytes past the
// returned length are scratch.
constexpr std::size_t kSlack = 64;
// Pieces of NextRasterLines hold whole tiles of the conversion (128 columns)
// where they have room for them, less the columns that put the next piece's
// first column at the start of an image byte.
constexpr std::uint64_t kPieceAlignment = 128;
std::size_t ConvertColumns(const RasterGeometry& g, const unsigned char* pixels,
                           std::int64_t stride, int height, std::int64_t x0,
                           std::int64_t x1, unsigned char* out,
                           Kernel kernel = Kernel::Best);

}  // namespace zizire_raster

#endif
