// Printing a job of labels: the tape check, the print settings, the tag write
// and lock of the staged data, then every label's raster lines and print
// command, and the status replies until the printer is through.
#include "printer/qd620_printer.h"

#include <algorithm>
#include <vector>

#include "zizire.h"
#include "zizire_tapes.h"

namespace {

// A job prints only on media of type 0x10 (status byte 11).
constexpr unsigned char kMediaTypeRfid = 0x10;

constexpr int kWriteBlocksFrameType = 1;
constexpr int kLockBlocksFrameType = 10;

// Print command kinds: 2 after every label but the last; the last takes 1,
// or 0 when bit 0 of the options is set.
constexpr int kPrintCommandNext = 2;
constexpr int kPrintCommandLast = 1;
constexpr int kPrintCommandLastOption = 0;

// Raster lines go to the channel in pieces of about this many bytes: small
// enough to stay in the processor's cache between the conversion and the
// write, large enough that the writes cost little.
constexpr std::size_t kRasterPieceBytes = 256 * 1024;

constexpr int kOptionBit0 = 0x01;
constexpr int kOptionBit2 = 0x04;

// Status during a running job: byte 18 is 1 once the job is finished; byte 7
// 0x10 says the same and makes the phase irrelevant.
constexpr unsigned char kStatusTypeFinished = 1;
constexpr unsigned char kStatusByte7Finished = 0x10;
constexpr int kPhaseIdle = 1;
constexpr int kPhasePrinting = 2;
constexpr int kPhaseFeeding = 3;

// An empty block of raster lines, by the conversion's result code.
struct RasterFailure {
    int result;
    int code;
};
constexpr RasterFailure kRasterFailures[] = {
    {CLxCmdPacket::RasterOk, ZIZIRE_ERR_LIBRARY},  // no column between the margins, or not a BMP
    {CLxCmdPacket::RasterImageMismatch, ZIZIRE_ERR_UNSUPPORTED_BMP},
    {CLxCmdPacket::RasterNoGeometry, ZIZIRE_ERR_INVALID_TAPE_WIDTH},
};

int CodeForEmptyRaster(int result) {
    for (const RasterFailure& f : kRasterFailures)
        if (f.result == result) return f.code;
    return ZIZIRE_ERR_LIBRARY;
}

// sheetWidth is in half dots of 1000/14173 mm: the tape width is that in
// millimetres, rounded half up.
unsigned char TapeWidthOf(unsigned sheetWidth) {
    const double millimetres = sheetWidth * 1000.0 / ZIZIRE_DOTS_PER_METRE * 0.5 + 0.5;
    return static_cast<unsigned char>(static_cast<long long>(millimetres));
}

// Cut lines count from the first one at the shortest label's length or
// later; those before it are dropped.
std::vector<int> CutLinesFromFirstLabel(const std::vector<int>& cutLines) {
    const auto first = std::find_if(cutLines.begin(), cutLines.end(),
                                    [](int column) { return column >= ZIZIRE_SHORTEST_CUT_LABEL; });
    return std::vector<int>(first, cutLines.end());
}

}  // namespace

bool CQd620Printer::Print(int options, const SheetLayout* layout, const unsigned char* image, int) {
    m_errorCode = ZIZIRE_ERR_NONE;
    // A layout that cannot describe a job is turned away before anything
    // else, keeping the staged data for the next call.
    if (layout == nullptr || layout->sheetWidth == 0 ||
        (layout->cutLines == nullptr && layout->cutLineCount != 0))
        return false;
    if (image == nullptr) return Refuse(ZIZIRE_ERR_UNSUPPORTED_BMP);
    const std::vector<int> cutLines(layout->cutLines, layout->cutLines + layout->cutLineCount);
    const CLxSheetInfo sheet(cutLines, layout->sheetWidth, layout->marginLeft, layout->marginRight);

    const JobEnd end = RunJob(options, sheet, image);
    // Whatever the outcome, the staged data belonged to this job.
    m_writeMask = 0;
    m_lockMask = 0;
    if (end == JobEnd::kWrongMedia) return false;
    return RefreshErrorMessage();
}

CQd620Printer::JobEnd CQd620Printer::RunJob(int options, const CLxSheetInfo& sheet,
                                            const unsigned char* image) {
    Drain();
    SetJobSettings(options, sheet);
    if (!StartJob()) return JobEnd::kRefresh;
    if (m_mediaType != kMediaTypeRfid) return JobEnd::kWrongMedia;
    const std::vector<int> cutLines = CutLinesFromFirstLabel(sheet.GetCutLines());
    if (WriteStagedBlocks() && LockStagedBlocks()) PrintLabels(options, cutLines, image);
    return JobEnd::kRefresh;
}

void CQd620Printer::SetJobSettings(int options, const CLxSheetInfo& sheet) {
    PrintSettings& job = m_printSettings;
    job.m_tapeWidth = TapeWidthOf(sheet.GetSheetWidth());
    job.m_modeBit6 = (options & kOptionBit0) != 0 ? 1 : 0;
    job.m_modeBit7 = (options & kOptionBit2) != 0 ? 1 : 0;
    job.m_extBit2 = 1;
    job.m_extBit3 = 1;
    job.m_extBit5 = 0;
    job.m_margin = static_cast<int>(sheet.GetMarginLeft() / 2);
    // The packet carries them in the print-settings block; its tape width
    // also selects the raster geometry.
    m_cmdPacket.m_tapeWidth = job.m_tapeWidth;
    m_cmdPacket.m_modeBit6 = job.m_modeBit6;
    m_cmdPacket.m_modeBit7 = job.m_modeBit7;
    m_cmdPacket.m_extBit2 = job.m_extBit2;
    m_cmdPacket.m_extBit3 = job.m_extBit3;
    m_cmdPacket.m_extBit5 = job.m_extBit5;
    m_cmdPacket.m_margin = job.m_margin;
}

bool CQd620Printer::StartJob() {
    if (!SendBlock(m_cmdPacket.BuildInitialize(), kTimeoutPrinterCommand, ShortWrite::kEndsJob)) return false;
    if (!QueryStatus(ShortWrite::kEndsJob)) return false;
    if (m_mediaWidth != m_printSettings.m_tapeWidth) {
        m_errorCode = ZIZIRE_ERR_TAPE_WIDTH;
        return false;
    }
    return SendBlock(m_cmdPacket.BuildPrintSettings(), kTimeoutPrinterCommand, ShortWrite::kEndsJob);
}

bool CQd620Printer::WriteStagedBlocks() {
    if (m_writeMask == 0) return true;
    // The staged blocks travel in ascending order without gaps; the mask
    // tells the module where each belongs.
    ByteString data;
    for (int block = 0; block < kBlockCount; ++block) {
        if ((m_writeMask >> block & 1u) == 0) continue;
        const auto from = m_tagImage.begin() + block * kBlockSize;
        data.insert(data.end(), from, from + kBlockSize);
    }
    m_rfidPacket.BuildWriteBlocks(m_writeMask, data, m_tagUid);
    m_rfidPacket.BuildCommandPrefix(kWriteBlocksFrameType);
    return SendRfidCommand(ShortWrite::kEndsJob);
}

bool CQd620Printer::LockStagedBlocks() {
    for (int page = 0; page < kLockPages; ++page) {
        const std::uint16_t pageMask = LockPageMask(m_lockMask, page);
        if (pageMask == 0) continue;
        m_rfidPacket.BuildLockBlocks(page, pageMask, m_tagUid);
        m_rfidPacket.BuildCommandPrefix(kLockBlocksFrameType);
        if (!SendRfidCommand(ShortWrite::kEndsJob)) return false;
    }
    return true;
}

void CQd620Printer::PrintLabels(int options, const std::vector<int>& cutLines, const unsigned char* image) {
    // Label i runs from cut line i - 1 (0 for the first) to cut line i; the
    // last one to the end of the image (end column 0).
    const std::size_t labels = cutLines.size() + 1;
    for (std::size_t i = 0; i < labels; ++i) {
        const bool last = i + 1 == labels;
        const int first = i == 0 ? 0 : cutLines[i - 1];
        const int end = last ? 0 : cutLines[i];
        if (!SendLabel(image, first, end)) return;

        // Jobs run on RFID media only (RunJob turns any other away before the
        // tag part), where every label but the last ends with the command
        // that feeds on to the next one.
        int kind = kPrintCommandNext;
        if (last) kind = (options & kOptionBit0) != 0 ? kPrintCommandLastOption : kPrintCommandLast;
        if (!SendBlock(m_cmdPacket.BuildPrintCommand(kind), kTimeoutPrinterCommand, ShortWrite::kEndsJob))
            return;
        if (kind != kPrintCommandNext && !MonitorJob()) return;
    }
}

bool CQd620Printer::SendLabel(const unsigned char* image, int firstColumn, int endColumn) {
    int result = CLxCmdPacket::RasterOk;
    if (!m_cmdPacket.StartRasterLines(image, firstColumn, endColumn, result)) {
        m_errorCode = CodeForEmptyRaster(result);
        return false;
    }
    // A long label goes in pieces of about kRasterPieceBytes: the printer
    // (or the process at the other end of the channel) takes in one piece
    // while the next is converted, and a 3 m label needs no 2 MB block. The
    // bytes on the wire are the same as those of one block; each piece has
    // the time-out of the raster lines.
    for (;;) {
        const ByteString& piece = m_cmdPacket.NextRasterLines(kRasterPieceBytes);
        if (piece.empty()) return true;
        if (!SendBlock(piece, kTimeoutPrinterCommand, ShortWrite::kEndsJob)) return false;
    }
}

bool CQd620Printer::MonitorJob() {
    // Both flags hold across the status replies: the job has run through
    // once one reply said finished and one said idle.
    bool finished = false;
    bool idle = false;
    for (;;) {
        if (!ReadStatus(kTimeoutJobStatus)) return false;
        if (m_cmdPacket.m_statusType == kStatusTypeFinished) finished = true;
        if (m_cmdPacket.m_statusByte7 == kStatusByte7Finished) {
            finished = true;
        } else {
            const int phase = m_cmdPacket.GetPrintPhase();
            if (phase == kPhaseIdle) {
                idle = true;
            } else if (phase != kPhasePrinting && phase != kPhaseFeeding) {
                // Phase 4, or one the printer does not name: it is through
                // with the job, which ends with success.
                return false;
            }
        }
        if (finished && idle) return true;
    }
}
