#include "print_job.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "tape.h"
#include "tape_probe.h"

namespace cli {

namespace {

namespace fs = std::filesystem;

std::string Millimetres(int dots) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f mm", dots / kDotsPerMm);
    return text;
}

bool ParseLengthOption(const ParsedArguments& args, const char* name, int max, int& dots, Failure& failure) {
    if (!args.Has(name)) return true;
    if (!ParseLength(args.Get(name), dots) || dots > max) {
        failure = BadInput("--" + std::string(name) + " \"" + args.Get(name) + "\" is no length",
                           "a length is in dots (300) or millimetres (21.2mm); a dot is 1000/14173 mm");
        return false;
    }
    return true;
}

// The label, once or copies times, and the cut lines between the copies.
struct Strip {
    LabelBitmap bitmap;
    std::vector<int> cuts;
    int labels = 1;
};

}  // namespace

std::vector<int> CutLinesKept(const std::vector<int>& cuts) {
    const auto first = std::find_if(cuts.begin(), cuts.end(), [](int cut) { return cut >= kShortestCutLine; });
    return std::vector<int>(first, cuts.end());
}

bool PrintRequest::FromArguments(const ParsedArguments& args, PrintRequest& request, Failure& failure) {
    PrintRequest out;
    const std::vector<std::string>& operands = args.Operands();
    if (operands.size() != 1) {
        failure = BadInput(operands.empty() ? "which image? zizire print IMAGE" : "one image at a time");
        return false;
    }
    out.imagePath = operands[0];
    std::string error;
    if (!LoadImageFile(out.imagePath, out.image, error)) {
        failure = BadInput(error, "the tool prints PNG, PBM and BMP images (and PGM, PPM)");
        return false;
    }
    long number = 0;
    if (args.Has("tape")) {
        if (!ParseInteger(args.Get("tape"), 1, 255, number) || FindTape(static_cast<int>(number)) == nullptr) {
            failure = BadInput("no tape is " + args.Get("tape") + " mm wide", "tape widths: " + TapeWidthList() + " mm");
            return false;
        }
        out.tapeMm = static_cast<int>(number);
    }
    if (args.Has("copies") && args.Has("cut")) {
        failure = BadInput("give --copies or --cut, not both");
        return false;
    }
    if (args.Has("copies")) {
        if (!ParseInteger(args.Get("copies"), 1, 1000, number)) {
            failure = BadInput("--copies \"" + args.Get("copies") + "\" is not a number from 1 to 1000");
            return false;
        }
        out.copies = static_cast<int>(number);
    }
    for (const std::string& list : args.All("cut")) {
        for (const std::string& item : SplitList(list, ',')) {
            int dots = 0;
            if (!ParseLength(item, dots) || dots <= 0) {
                failure = BadInput("cut position \"" + item + "\" is no length",
                                   "cut positions are in dots (800) or millimetres (56.5mm) from the start of the image");
                return false;
            }
            if (!out.cuts.empty() && dots <= out.cuts.back()) {
                failure = BadInput("cut positions must increase: " + item + " comes after " +
                                   std::to_string(out.cuts.back()) + " dots");
                return false;
            }
            out.cuts.push_back(dots);
        }
    }
    out.jobPerLabel = args.Has("job-per-label");
    if (out.jobPerLabel && !out.cuts.empty()) {
        failure = BadInput("--job-per-label goes with --copies, not with --cut");
        return false;
    }
    if (!ParseLengthOption(args, "margin", 1000, out.settings.margin, failure) ||
        !ParseLengthOption(args, "length", 100000, out.settings.length, failure)) {
        return false;
    }
    out.settings.fill = args.Has("fill");
    out.settings.dither = args.Has("dither");
    if (args.Has("threshold")) {
        if (!ParseInteger(args.Get("threshold"), 1, 255, number)) {
            failure = BadInput("--threshold is a grey level from 1 to 255");
            return false;
        }
        out.settings.threshold = static_cast<int>(number);
    }
    if (args.Has("options")) {
        if (!ParseInteger(args.Get("options"), 0, 0x7FFFFFFF, number)) {
            failure = BadInput("--options takes the library's option bits as a number (bit 0 and bit 2 are used)");
            return false;
        }
        out.optionBits = static_cast<int>(number);
    }
    if (!TagData::FromArguments(args, false, out.data, failure)) return false;
    std::uint32_t lockMask = 0;
    for (const std::string& range : args.All("lock")) {
        int first = 0;
        int count = 0;
        if (!ParseBlockRange(range, first, count)) {
            failure = BadInput("blocks \"" + range + "\" are outside 0 to 27", "give one block (5) or a range (4-7)");
            return false;
        }
        const std::uint32_t mask = ((1u << count) - 1u) << first;
        if (mask & lockMask) {
            failure = BadInput("block ranges to lock overlap: " + range);
            return false;
        }
        lockMask |= mask;
        out.locks.emplace_back(first, count);
    }
    out.preview = args.Get("preview");
    request = std::move(out);
    return true;
}

namespace {

bool CheckReady(Session& session, Reporter& report, Failure& failure) {
    const int status = session.Device().GetStatus();
    if (status == 1) {
        report.Step("status: ready");
        return true;
    }
    failure = session.LastError(status == 0 ? "cannot read the printer's status" : "the printer is not ready");
    return false;
}

bool DetermineTape(Session& session, Reporter& report, const PrintRequest& request, PrintOutcome& outcome, Failure& failure) {
    if (request.tapeMm != 0) {
        outcome.tapeMm = request.tapeMm;
        report.Step("tape: " + std::to_string(request.tapeMm) + " mm (as given)");
        return true;
    }
    LoadedTape tape;
    if (!DetectTape(session, tape, failure)) return false;
    if (tape.widthMm == 0) {
        failure.status = ExitStatus::PrinterCondition;
        failure.message = "the loaded tape has none of the widths the tool knows (" + TapeWidthList() + " mm)";
        return false;
    }
    if (!tape.rfid) {
        failure.status = ExitStatus::PrinterCondition;
        failure.message = "the loaded " + std::to_string(tape.widthMm) + " mm tape has no RFID tags: the library prints only on RFID tape";
        return false;
    }
    outcome.tapeMm = tape.widthMm;
    outcome.tapeDetected = true;
    report.Step("tape: " + std::to_string(tape.widthMm) + " mm (detected)");
    return true;
}

bool BuildStrip(Reporter& report, const PrintRequest& request, int tapeMm, Strip& strip, Placement& placement,
                Failure& failure) {
    LabelSettings settings = request.settings;
    settings.tape = FindTape(tapeMm);
    LabelBitmap label;
    std::string error;
    if (!ComposeLabel(request.image, settings, label, placement, error)) {
        failure = BadInput(error);
        return false;
    }
    std::string picture = "picture " + std::to_string(placement.sourceWidth) + " x " +
                          std::to_string(placement.sourceHeight);
    if (placement.rotated) picture += ", turned a quarter clockwise";
    if (placement.contentHeight != (placement.rotated ? placement.sourceWidth : placement.sourceHeight)) {
        picture += ", scaled to " + std::to_string(placement.contentWidth) + " x " + std::to_string(placement.contentHeight);
    }
    report.Step("label: " + std::to_string(label.width) + " dots long (" + Millimetres(label.width) + "), " + picture);

    const bool onePerJob = request.jobPerLabel;
    const int copies = onePerJob ? 1 : request.copies;
    strip.bitmap = copies > 1 ? RepeatLabel(label, copies) : label;
    if (!request.cuts.empty()) {
        for (int cut : request.cuts) {
            if (cut >= strip.bitmap.width) {
                failure = BadInput("cut position " + std::to_string(cut) + " is beyond the end of the label (" +
                                   std::to_string(strip.bitmap.width) + " dots)");
                return false;
            }
        }
        strip.cuts = request.cuts;
    } else {
        for (int c = 1; c < copies; ++c) strip.cuts.push_back(c * label.width);
    }
    const std::vector<int> kept = CutLinesKept(strip.cuts);
    if (kept.size() != strip.cuts.size()) {
        report.Warn("labels shorter than " + std::to_string(kShortestCutLine) + " dots (" + Millimetres(kShortestCutLine) +
                    ") are not cut off: the cut" + (strip.cuts.size() - kept.size() > 1 ? "s" : "") + " before " +
                    (kept.empty() ? "the end" : std::to_string(kept.front()) + " dots") +
                    " are dropped and those labels print as one; give --length " +
                    std::to_string(kShortestCutLine) + " or more");
    }
    strip.cuts = kept;
    strip.labels = static_cast<int>(strip.cuts.size()) + 1;
    return true;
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
        text += (text.empty() ? "tag blocks locked: " : ", blocks locked: ") + BlockRangeText(lock.first, lock.second);
    }
    return text;
}

bool PrintStrip(Session& session, const PrintRequest& request, int tapeMm, const Strip& strip, Failure& failure) {
    const Bytes bmp = EncodeBmp(strip.bitmap);
    SheetLayout layout{strip.cuts.empty() ? nullptr : strip.cuts.data(), static_cast<unsigned>(strip.cuts.size()),
                       SheetWidthForTape(tapeMm), static_cast<unsigned>(2 * request.settings.margin), 0};
    if (session.Device().Print(request.optionBits, &layout, bmp.data(), 0)) return true;
    failure = session.LastError("printing failed");
    if (failure.libraryCode == 0) {
        failure.status = ExitStatus::PrinterCondition;
        failure.message = "the printer refused the job: the loaded tape has no RFID tags";
    } else if (failure.libraryCode == 301) {
        failure.hint = "the loaded tape is not " + std::to_string(tapeMm) + " mm wide; leave out --tape to detect it";
    }
    return false;
}

}  // namespace

bool RunPrintJob(Session& session, Reporter& report, const PrintRequest& request, PrintOutcome& outcome,
                 Failure& failure) {
    if (!session.SwitchTo(CZiZireDevice::ModePrinter, failure) || !CheckReady(session, report, failure) ||
        !DetermineTape(session, report, request, outcome, failure)) {
        return false;
    }
    Strip strip;
    if (!BuildStrip(report, request, outcome.tapeMm, strip, outcome.placement, failure)) return false;
    const int jobs = request.jobPerLabel ? request.copies : 1;
    const int total = jobs * strip.labels;
    int sent = 0;
    for (int job = 0; job < jobs; ++job) {
        if (!StageTag(session, report, request, failure)) return false;
        if (!PrintStrip(session, request, outcome.tapeMm, strip, failure)) return false;
        const std::string tag = TagSummary(request);
        if (!tag.empty()) report.Step(tag);
        // The library sends a job's labels in one call: they are all sent now.
        for (int label = 0; label < strip.labels; ++label) {
            report.Step("label " + std::to_string(++sent) + " of " + std::to_string(total) + " sent");
        }
    }
    outcome.labels = total;
    report.Step("job done: " + std::to_string(total) + (total == 1 ? " label" : " labels") + " printed");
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
    int width = 0;
    int height = 0;
    for (const GreyImage& label : labels) {
        width += label.width;
        height = std::max(height, label.height);
    }
    GreyImage out(width, height);
    int x0 = 0;
    for (const GreyImage& label : labels) {
        for (int y = 0; y < label.height; ++y) {
            for (int x = 0; x < label.width; ++x) out.At(x0 + x, y) = label.At(x, y);
        }
        x0 += label.width;
    }
    joined = std::move(out);
    return true;
}

}  // namespace cli
