// A print request from the arguments of zizire print: the picture, the tape,
// the cuts and copies, the tag data and its locks, checked before anything
// is sent.
#include "commands/print_job.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "labels/tape.h"
#include "labels/text_codec.h"
#include "labels_names.h"
#include "tape_probe.h"
#include "zizire_errors.h"

namespace cli {

std::string Millimetres(int dots) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f mm", dots / kDotsPerMm);
    return text;
}

std::string Dots(int dots) { return std::to_string(dots) + " dots (" + Millimetres(dots) + ")"; }

std::string CutHint() {
    return "cut positions are in dots or millimetres from the start of the label, increasing, the first at " +
           std::to_string(kShortestCutLine) + " dots (" + Millimetres(kShortestCutLine) +
           ") or more, each label longer than its two margins; zizire print --help";
}

namespace {

// The option bits of Print that the library reads: bit 0 and bit 2.
constexpr long kPrintOptionBits = 0x05;

bool ParseLengthOption(const ParsedArguments& args, const char* name, int max, int& dots, Failure& failure) {
    if (!args.Has(name)) return true;
    if (!ParseLength(args.Get(name), dots)) {
        failure = BadInput("--" + std::string(name) + " \"" + args.Get(name) + "\" is no length",
                           "a length is in dots (300) or millimetres (21.2mm); a dot is 1000/14173 mm");
        return false;
    }
    if (dots > max) {
        failure =
            BadInput("--" + std::string(name) + " \"" + args.Get(name) + "\" is " + std::to_string(dots) +
                     " dots, more than " + std::to_string(max) + " dots (" + Millimetres(max) + ")");
        return false;
    }
    return true;
}

}  // namespace

std::vector<int> CutLinesKept(const std::vector<int>& cuts) {
    const auto first =
        std::find_if(cuts.begin(), cuts.end(), [](int cut) { return cut >= kShortestCutLine; });
    return std::vector<int>(first, cuts.end());
}

bool CheckLayout(const std::vector<int>& cuts, int imageWidth, int margin, std::string& error) {
    const bool widthKnown = imageWidth > 0;
    for (size_t i = 0; i < cuts.size(); ++i) {
        const int cut = cuts[i];
        if (cut <= 0) {
            error = "cut position " + std::to_string(cut) + " is not inside the label";
            return false;
        }
        if (i > 0 && cut <= cuts[i - 1]) {
            error = "cut positions must increase: " + std::to_string(cut) + " comes after " +
                    std::to_string(cuts[i - 1]) + " dots";
            return false;
        }
        if (widthKnown && cut >= imageWidth) {
            error = "cut position " + std::to_string(cut) + " is at or past the end of the label (" +
                    std::to_string(imageWidth) + " dots long): the last label would be empty";
            return false;
        }
    }
    if (!cuts.empty() && cuts.front() < kShortestCutLine) {
        error = "the first cut position, " + Dots(cuts.front()) + ", is below " + Dots(kShortestCutLine) +
                ": the printer cuts off no shorter first label, so it would stay joined to the next";
        return false;
    }
    int start = 0;
    for (size_t i = 0; i <= cuts.size(); ++i) {
        const bool last = i == cuts.size();
        if (last && !widthKnown) break;
        const int end = last ? imageWidth : cuts[i];
        if (end - start <= 2 * margin) {
            error = "label " + std::to_string(i + 1) + " (dots " + std::to_string(start) + " to " +
                    std::to_string(end) + ") is " + std::to_string(end - start) +
                    " dots long, no longer than its margins of " + std::to_string(margin) +
                    " dots at both ends: nothing of it would print";
            return false;
        }
        start = end;
    }
    return true;
}

namespace {

// The layout against the label's length on the given tape, or on every tape
// the loaded one may be: refused at once when it fails on each of them, so
// that nothing is sent; otherwise once the tape is known.
bool CheckLayoutForTapes(const PrintRequest& request, Failure& failure) {
    const std::vector<int> given = {request.tapeMm};
    const std::vector<int>& tapes = request.tapeMm != 0 ? given : TapeWidthsToTry();
    std::string first;
    bool same = true;
    bool layout = false;  // the layout failed, not the label's length
    for (int width : tapes) {
        LabelSettings settings = request.settings;
        settings.tape = FindTape(width);
        Placement placement;
        std::string error;
        const bool placed = PlaceLabel(request.image, settings, placement, error);
        const int copies = request.jobPerLabel ? 1 : request.copies;
        if (placed &&
            CheckLayout(request.cuts, placement.labelLength * copies, request.settings.margin, error)) {
            return true;
        }
        if (first.empty()) {
            first = error;
            layout = placed;
        }
        same = same && error == first;
    }
    // The label's length, and so the message, may differ from tape to tape.
    failure = BadInput(same ? first : "on " + std::to_string(tapes.front()) + " mm tape, " + first,
                       layout ? CutHint() : std::string());
    if (!same)
        failure.hint = "it fails on every tape width that the tool knows" + (layout ? "; " + CutHint() : "");
    return false;
}

// Blocks to lock that no tag data of the job fills would stay blank for
// good: locked only with --lock-blank.
bool CheckLocksFilled(const PrintRequest& request, bool lockBlank, Failure& failure) {
    if (lockBlank) return true;
    const bool data = request.data.kind() != TagData::Kind::None;
    const int dataFirst = data ? request.data.Block() : 0;
    const int dataEnd = data ? dataFirst + request.data.BlockCount() : 0;
    for (const auto& lock : request.locks) {
        std::string blank;
        for (int block = lock.first; block < lock.first + lock.second; ++block) {
            if (block >= dataFirst && block < dataEnd) continue;
            int end = block;
            while (end + 1 < lock.first + lock.second && (end + 1 < dataFirst || end + 1 >= dataEnd)) ++end;
            blank = BlockRangeText(block, end - block + 1);
            break;
        }
        if (blank.empty()) continue;
        failure = BadInput("--lock " + BlockRangeText(lock.first, lock.second) + " would lock block" +
                               (blank.find('-') == std::string::npos ? " " : "s ") + blank +
                               (data ? ", which the tag data (" + request.data.Describe() + ") does not fill"
                                     : " with no tag data to write") +
                               ": locked blank blocks stay blank for good",
                           "give --lock-blank to lock them anyway");
        return false;
    }
    return true;
}

}  // namespace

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
        failure = BadInput(error, "the tool reads " + PictureFormatsText());
        return false;
    }
    long number = 0;
    if (!TapeOption(args, out.tapeMm, failure)) return false;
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
            if (!ParseLength(item, dots)) {
                failure = BadInput(
                    "cut position \"" + item + "\" is no length",
                    "cut positions are in dots (800) or millimetres (56.5mm) from the start of the image");
                return false;
            }
            out.cuts.push_back(dots);
        }
    }
    out.jobPerLabel = args.Has("job-per-label");
    out.longLabel = args.Has("yes");
    if (out.jobPerLabel && !out.cuts.empty()) {
        failure = BadInput("--job-per-label goes with --copies, not with --cut");
        return false;
    }
    if (!ParseLengthOption(args, "margin", 1000, out.settings.margin, failure) ||
        !ParseLengthOption(args, "length", 100000, out.settings.length, failure)) {
        return false;
    }
    // What does not need the label's length is checked here, the rest once
    // the label is composed for its tape.
    if (!CheckLayout(out.cuts, 0, out.settings.margin, error)) {
        failure = BadInput(error, CutHint());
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
        if (!ParseInteger(args.Get("options"), 0, 0x7FFFFFFF, number) || (number & ~kPrintOptionBits) != 0) {
            failure = BadInput(
                "--options \"" + args.Get("options") + "\" is not 0, 1, 4 or 5",
                "the library's print options are bit 0 (1) and bit 2 (4); it ignores every other bit");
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
            failure = BadInput(BlockRangeMistake(range), "give one block (5) or a range (4-7)");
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
    if (!CheckLocksFilled(out, args.Has("lock-blank"), failure)) return false;
    out.data.SetLockedBlocks(lockMask);
    if (!UsedTagOption(args, out.usedTagPrint, failure)) return false;
    out.preview = args.Get("preview");
    if (args.Has("preview") && !IsPngName(out.preview)) {
        failure = BadInput("--preview " + out.preview + ": the preview is written as a PNG picture",
                           "give a name that ends in .png (--preview FILE.png)");
        return false;
    }
    if (!CheckLayoutForTapes(out, failure)) return false;
    request = std::move(out);
    return true;
}

}  // namespace cli
