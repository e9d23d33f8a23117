#include "commands/print_job.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "labels/tape.h"
#include "labels/text_codec.h"
#include "labels_names.h"
#include "tape_probe.h"
#include "zizire_errors.h"

namespace cli {

volatile std::sig_atomic_t g_printInterrupted = 0;

namespace {

namespace fs = std::filesystem;

// The label, once or copies times, and the cut lines between the copies
// that the library keeps.
struct Strip {
    LabelBitmap bitmap;
    std::vector<int> cuts;
    std::vector<int> labelsOnPiece;  // one entry per piece cut off, in order
    int joinedAtStart = 1;           // copies that stay together on the first piece
    int copyLength = 0;
    int Labels() const {
        int labels = 0;
        for (int count : labelsOnPiece) labels += count;
        return labels;
    }
};

bool CheckReady(Session& session, Reporter& report, Failure& failure) {
    const int status = session.Device().GetStatus();
    if (status == 1) {
        report.Step("status: ready");
        return true;
    }
    failure =
        session.LastError(status == 0 ? "cannot read the printer's status" : "the printer is not ready");
    return false;
}

bool DetectLoadedTape(Session& session, Reporter& report, PrintOutcome& outcome, Failure& failure) {
    LoadedTape tape;
    if (!DetectTape(session, tape, failure)) return false;
    if (tape.widthMm == 0) {
        failure.status = ExitStatus::PrinterCondition;
        failure.message =
            "the loaded tape has none of the widths the tool knows (" + TapeWidthList() + " mm)";
        return false;
    }
    if (!tape.rfid) {
        failure.status = ExitStatus::PrinterCondition;
        failure.message = "the loaded " + std::to_string(tape.widthMm) +
                          " mm tape has no RFID tags: the library prints only on RFID tape";
        return false;
    }
    outcome.tapeMm = tape.widthMm;
    outcome.tapeDetected = true;
    report.Step("tape: " + std::to_string(tape.widthMm) + " mm (detected)");
    return true;
}

std::string CopyRange(int count) {
    return count == 2 ? "copies 1 and 2" : "copies 1 to " + std::to_string(count);
}

// The label for the tape, repeated for the copies of one job, with the cut
// lines the library keeps and the labels that come out on each piece.
bool PlanStrip(const PrintRequest& request, int tapeMm, Strip& strip, Placement& placement,
               Failure& failure) {
    LabelSettings settings = request.settings;
    settings.tape = FindTape(tapeMm);
    LabelBitmap label;
    std::string error;
    if (!ComposeLabel(request.image, settings, label, placement, error)) {
        failure = BadInput(error);
        return false;
    }
    const int copies = request.jobPerLabel ? 1 : request.copies;
    strip = Strip();
    strip.copyLength = label.width;
    strip.bitmap = copies > 1 ? RepeatLabel(label, copies) : label;
    if (!request.cuts.empty()) {
        strip.cuts = request.cuts;
        strip.labelsOnPiece.assign(strip.cuts.size() + 1, 1);
    } else {
        std::vector<int> between;
        for (int c = 1; c < copies; ++c) between.push_back(c * label.width);
        // The copies before the first cut that the library keeps stay on one piece.
        strip.cuts = CutLinesKept(between);
        strip.joinedAtStart = strip.cuts.empty() ? copies : strip.cuts.front() / label.width;
        strip.labelsOnPiece.assign(strip.cuts.size() + 1, 1);
        strip.labelsOnPiece.front() = strip.joinedAtStart;
    }
    if (!CheckLayout(strip.cuts, strip.bitmap.width, request.settings.margin, error)) {
        failure = BadInput(error, CutHint());
        return false;
    }
    if (strip.copyLength > kLongLabelDots && !request.longLabel) {
        failure = BadInput("the label would be " + std::to_string(strip.copyLength) + " dots (" +
                               Millimetres(strip.copyLength) + ") long, longer than " + Dots(kLongLabelDots),
                           "give --yes to print it");
        return false;
    }
    return true;
}

void ReportStrip(Reporter& report, const Strip& strip, const GreyImage& image, const Placement& placement) {
    std::string picture =
        "picture " + std::to_string(placement.sourceWidth) + " x " + std::to_string(placement.sourceHeight);
    if (image.fileWidth != 0) {
        picture = "picture " + std::to_string(image.fileWidth) + " x " + std::to_string(image.fileHeight) +
                  ", shrunk to " + std::to_string(placement.sourceWidth) + " x " +
                  std::to_string(placement.sourceHeight) + " while it was read";
    }
    if (placement.rotated) picture += ", turned a quarter clockwise";
    if (placement.contentHeight != (placement.rotated ? placement.sourceWidth : placement.sourceHeight)) {
        picture += ", scaled to " + std::to_string(placement.contentWidth) + " x " +
                   std::to_string(placement.contentHeight);
    }
    report.Step("label: " + std::to_string(strip.copyLength) + " dots long (" +
                Millimetres(strip.copyLength) + "), " + picture);
    if (strip.joinedAtStart > 1) {
        const int copies = strip.Labels();
        report.Warn(
            "labels shorter than " + Dots(kShortestCutLine) + " are not cut off at the start of a job: " +
            (strip.joinedAtStart == copies
                 ? (copies == 2 ? std::string("both copies") : "all " + std::to_string(copies) + " copies") +
                       " stay joined on one piece"
                 : CopyRange(strip.joinedAtStart) + " stay joined on the first piece") +
            ", each copy being " + std::to_string(strip.copyLength) + " dots long; give --job-per-label to " +
            "cut every copy off, or --length " + std::to_string(kShortestCutLine) + " or more");
    }
}

bool StageTag(Session& session, Reporter& report, const PrintRequest& request, Failure& failure) {
    CZiZireDevice& device = session.Device();
    const wchar_t* none = L"0000000000000000";
    if (request.data.kind() != TagData::Kind::None) {
        if (!request.data.Send(device, none)) {
            failure = session.LastError("cannot stage the tag data");
            return false;
        }
        report.Step("tag data staged: " + request.data.Describe());
    }
    for (const auto& lock : request.locks) {
        if (!device.LockBlocks(lock.first, lock.second, none)) {
            failure = session.LastError("cannot stage the blocks to lock");
            return false;
        }
        report.Step("blocks to lock staged: " + BlockRangeText(lock.first, lock.second));
    }
    return true;
}

std::string TagSummary(const PrintRequest& request) {
    std::string text;
    if (request.data.kind() != TagData::Kind::None) text = "tag written (" + request.data.Describe() + ")";
    for (const auto& lock : request.locks) {
        text += (text.empty() ? "tag blocks locked: " : ", blocks locked: ") +
                BlockRangeText(lock.first, lock.second);
    }
    return text;
}

bool PrintStrip(Session& session, const PrintRequest& request, int tapeMm, const Strip& strip,
                Failure& failure, bool& sent) {
    const Bytes bmp = EncodeBmp(strip.bitmap);
    SheetLayout layout{strip.cuts.empty() ? nullptr : strip.cuts.data(),
                       static_cast<unsigned>(strip.cuts.size()), SheetWidthForTape(tapeMm),
                       static_cast<unsigned>(2 * request.settings.margin), 0};
    if (session.Device().Print(request.optionBits, &layout, bmp.data(), 0)) return true;
    failure = session.LastError("printing failed");
    // The tape checks come before the tag write; anything else may come after it.
    sent = failure.libraryCode != ZIZIRE_ERR_NONE && failure.libraryCode != ZIZIRE_ERR_TAPE_WIDTH;
    if (failure.libraryCode == ZIZIRE_ERR_NONE) {
        failure.status = ExitStatus::PrinterCondition;
        failure.message = "the printer refused the job: the loaded tape has no RFID tags";
    } else if (failure.libraryCode == ZIZIRE_ERR_TAPE_WIDTH) {
        failure.hint =
            "the loaded tape is not " + std::to_string(tapeMm) + " mm wide; leave out --tape to detect it";
    }
    return false;
}

// The staged data as messages name it: its text when it is printable, else
// its bytes in hexadecimal; long data cut short.
std::string ItemOf(const TagData& data) {
    Bytes bytes = data.Data();
    while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
    const bool printable = !bytes.empty() && std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) {
        return b >= 0x20 && b < 0x7F;
    });
    std::string item;
    for (std::uint8_t b : bytes) {
        if (item.size() >= 24) return (printable ? "\"" + item : item) + "…" + (printable ? "\"" : "");
        if (printable) {
            item += static_cast<char>(b);
        } else {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", b);
            item += hex;
        }
    }
    return printable ? "\"" + item + "\"" : item;
}

TagAtPrintPosition TagOf(const PrintRequest& request) {
    TagAtPrintPosition tag;
    tag.reads.dataStaged = request.data.kind() != TagData::Kind::None;
    tag.reads.locksStaged = !request.locks.empty();
    if (tag.reads.dataStaged) {
        tag.reads.block = request.data.Block();
        tag.reads.data = request.data.Data();
        tag.reads.data.resize(static_cast<size_t>(request.data.BlockCount()) * kBlockBytes, 0);
        tag.item = ItemOf(request.data);
    } else {
        tag.item = "blocks locked";
    }
    return tag;
}

}  // namespace

void ReadPrintPosition(CZiZireDevice& device, std::optional<std::string>& uid,
                       std::optional<std::vector<std::uint8_t>>& memory) {
    const wchar_t* none = L"0000000000000000";
    const wchar_t* text = device.ReadUidList();
    const std::string read = text == nullptr ? std::string() : WideToUtf8(text);
    if (read.size() != 16) return;
    uid = read;
    std::vector<std::uint8_t> bytes(kTagBytes);
    if (device.ReadData(0, kTagBytes, bytes.data(), kTagBytes, none) == kTagBytes) memory = std::move(bytes);
}

bool CheckLoadedTag(Session& session, Reporter& report, const PrintRequest& request, TagAtPrintPosition& tag,
                    Failure& failure) {
    labels::PrintPositionReads& reads = tag.reads;
    if (request.usedTagPrint && !reads.dataStaged && !reads.locksStaged) return true;
    ReadPrintPosition(session.Device(), reads.uidBefore, reads.memoryBefore);
    if (request.usedTagPrint || !reads.memoryBefore) return true;
    if (labels::IsBlankTag(*reads.memoryBefore)) {
        report.Step("tag at the print position: " + *reads.uidBefore + ", blank");
        return true;
    }
    failure = Failure();
    failure.status = ExitStatus::PrinterCondition;
    failure.message = labels::UsedTagMessage(*reads.uidBefore, *reads.memoryBefore) + ": nothing was printed";
    failure.hint = labels::kUsedTagHint;
    return false;
}

void SettleFailure(std::unique_ptr<Session>& session, Reporter& report, TagAtPrintPosition& tag,
                   Failure& failure) {
    labels::PrintPositionReads& reads = tag.reads;
    if (!reads.dataStaged && !reads.locksStaged) return;
    if (session) ReadPrintPosition(session->Device(), reads.uidAfter, reads.memoryAfter);
    if (!reads.uidAfter && session) {
        // The connection may be gone with the failure: the printer opened again.
        const std::string name = session->Name();
        session.reset();
        Failure ignored;
        session = Session::Open(name, CZiZireDevice::ModePrinter, ignored);
        if (session) ReadPrintPosition(session->Device(), reads.uidAfter, reads.memoryAfter);
    }
    const labels::TagAfterFailure outcome = labels::SettleFailedPrint(reads);
    switch (outcome) {
    case labels::TagAfterFailure::NotWritten:
        report.Document()["tag_written"] = false;
        report.Step("tag at the print position: " + *reads.uidAfter + ", not written");
        failure.message += "; the label did not move and its tag was not written: printing again is safe";
        break;
    case labels::TagAfterFailure::Written:
        report.Document()["tag_written"] = true;
        report.Step("tag at the print position: " + *reads.uidAfter + ", written");
        failure.status = ExitStatus::TagWritten;
        failure.message += "; the label did not move and its tag " + *reads.uidAfter + " holds " + tag.item +
                           (reads.locksStaged ? " (its blocks may be locked)" : "");
        failure.hint = "zizire void feeds it out as a VOID label; --used-tag=print prints on it anyway";
        break;
    case labels::TagAfterFailure::Unknown:
        report.Document()["tag_written"] = nullptr;
        report.Step(reads.uidAfter ? "tag at the print position: " + *reads.uidAfter + ", another label"
                                   : std::string("tag at the print position: cannot be read"));
        failure.status = ExitStatus::MayHavePrinted;
        failure.message += "; the label may have printed with the tag " + tag.item +
                           "; look at the printer before printing again";
        failure.hint = "printing again may make a second label with the same tag data";
        break;
    }
}

bool RunPrintJob(Session& session, Reporter& report, const PrintRequest& request, PrintOutcome& outcome,
                 Failure& failure) {
    if (!session.SwitchTo(CZiZireDevice::ModePrinter, failure)) return false;
    Strip strip;
    // A given tape: the label is composed and checked before the printer is asked anything.
    if (request.tapeMm != 0) {
        outcome.tapeMm = request.tapeMm;
        if (!PlanStrip(request, request.tapeMm, strip, outcome.placement, failure)) return false;
    }
    if (!CheckReady(session, report, failure)) return false;
    if (request.tapeMm != 0) {
        report.Step("tape: " + std::to_string(request.tapeMm) + " mm (" + request.tapeOrigin + ")");
    } else if (!DetectLoadedTape(session, report, outcome, failure) ||
               !PlanStrip(request, outcome.tapeMm, strip, outcome.placement, failure)) {
        return false;
    }
    ReportStrip(report, strip, request.image, outcome.placement);
    if (!request.data.ReplacementNote().empty()) report.Warn(request.data.ReplacementNote());

    const int jobs = request.jobPerLabel ? request.copies : 1;
    const int pieces = jobs * static_cast<int>(strip.labelsOnPiece.size());
    const int labels = jobs * strip.Labels();
    int piece = 0;
    int label = 0;
    for (int job = 0; job < jobs; ++job) {
        if (g_printInterrupted) {
            failure = Failure();
            failure.status = ExitStatus::Interrupted;
            failure.message =
                "interrupted: " + (label == 0
                                       ? std::string("nothing was printed")
                                       : std::to_string(label) + " of " + std::to_string(labels) +
                                             (labels == 1 ? " label" : " labels") + " printed, no more sent");
            outcome.labels = label;
            outcome.pieces = piece;
            return false;
        }
        outcome.tag = TagOf(request);
        if (!CheckLoadedTag(session, report, request, outcome.tag, failure)) {
            outcome.labels = label;
            outcome.pieces = piece;
            outcome.tag.sent = false;
            return false;
        }
        if (!StageTag(session, report, request, failure)) return false;
        if (!PrintStrip(session, request, outcome.tapeMm, strip, failure, outcome.tag.sent)) return false;
        const std::string tag = TagSummary(request);
        if (!tag.empty()) report.Step(tag);
        // The library sends a job's labels in one call: they are all sent now.
        for (int count : strip.labelsOnPiece) {
            ++piece;
            if (pieces == labels) {
                report.Step("label " + std::to_string(++label) + " of " + std::to_string(labels) + " sent");
                continue;
            }
            const int first = label + 1;
            label += count;
            report.Step("piece " + std::to_string(piece) + " of " + std::to_string(pieces) + " sent (" +
                        (count == 1 ? "label " + std::to_string(first)
                                    : "labels " + std::to_string(first) + " to " + std::to_string(label)) +
                        ")");
        }
    }
    outcome.labels = labels;
    outcome.pieces = pieces;
    std::string done =
        "job done: " + std::to_string(labels) + (labels == 1 ? " label" : " labels") + " printed";
    if (pieces != labels) done += " on " + std::to_string(pieces) + (pieces == 1 ? " piece" : " pieces");
    report.Step(done);
    return true;
}

bool JoinLabelPictures(const std::string& folder, GreyImage& joined, std::string& error) {
    std::vector<GreyImage> labels;
    for (int number = 1;; ++number) {
        char name[32];
        std::snprintf(name, sizeof name, "label-%04d.png", number);
        const fs::path path = fs::u8path(folder) / name;
        std::error_code code;
        if (!fs::exists(path, code)) break;
        GreyImage label;
        if (!LoadImageFile(path.u8string(), label, error)) return false;
        labels.push_back(std::move(label));
    }
    if (labels.empty()) {
        error = "the simulated printer printed no label";
        return false;
    }
    int width = static_cast<int>(labels.size()) - 1;  // the cut marks
    int height = 0;
    for (const GreyImage& label : labels) {
        width += label.width;
        height = std::max(height, label.height);
    }
    GreyImage out(width, height);
    int x0 = 0;
    for (const GreyImage& label : labels) {
        if (x0 > 0) {
            for (int y = 0; y < height; ++y) out.At(x0, y) = kCutMarkGrey;
            ++x0;
        }
        for (int y = 0; y < label.height; ++y) {
            for (int x = 0; x < label.width; ++x) out.At(x0 + x, y) = label.At(x, y);
        }
        x0 += label.width;
    }
    joined = std::move(out);
    return true;
}

}  // namespace cli
