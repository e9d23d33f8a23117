// Builders of the printer's own command blocks and the decoder of its 32-byte
// status reply. Pure: no I/O, no device. Every builder empties m_buffer and
// appends one block; the small ones return a copy, BuildRasterLines m_buffer.
#ifndef ZIZIRE_LX_CMD_PACKET_H
#define ZIZIRE_LX_CMD_PACKET_H

#include <cstddef>
#include <cstdint>

#include "packets/byte_string.h"
#include "packets/raster.h"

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
    const ByteString& BuildRasterLines(const unsigned char* image, int firstColumn, int endColumn,
                                       int& result);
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
    unsigned char m_mediaWidth = 0;       // status byte 10
    unsigned char m_mediaType = 0;        // status byte 11
    unsigned char m_statusByte7 = 0;      // status byte 7
    unsigned char m_errorInfo1 = 0;       // status byte 8
    unsigned char m_errorInfo2 = 0;       // status byte 9
    unsigned char m_statusType = 0;       // status byte 18
    unsigned char m_phaseType = 0;        // status byte 19
    unsigned char m_phaseNumber = 0;      // status byte 21
    unsigned char m_statusByte17 = 0;     // status byte 17
    unsigned char m_rfidErrorNumber = 0;  // status byte 23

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

#endif
