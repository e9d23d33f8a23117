#include "driver/media.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "jobs/label_job.h"
#include "labels/tape.h"
#include "zizire_tapes.h"

namespace app {

namespace {

// Label lengths offered as sizes of their own on every tape they fit.
const int kStandardLengthsMm[] = {30, 50, 100};

std::string SizeName(int widthMm, int lengthMm) {
    const std::string size = std::to_string(widthMm) + "x" + std::to_string(lengthMm) + "mm";
    return "om_" + std::to_string(widthMm) + "mm-label-" + std::to_string(lengthMm) + "_" + size;
}

}  // namespace

int DotsToHmm(int dots) { return static_cast<int>(std::lround(dots * 100000.0 / ZIZIRE_DOTS_PER_METRE)); }

int HmmToDots(int hmm) { return hmm * kDotsPerInch / 2540; }

std::string FormatMm(double mm) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", mm);
    std::string s = text;
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.erase(s.size() - 2);
    return s;
}

const std::vector<std::string>& MediaNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        double shortest = 1e9;
        for (const zizire_tape& t : zizire_tapes) {
            const labels::TapeGeometry* tape = labels::FindTape(t.width_mm);
            const double minMm = ShortestLabelDots(*tape) * 1000.0 / ZIZIRE_DOTS_PER_METRE;
            shortest = std::min(shortest, minMm);
            for (int length : kStandardLengthsMm) {
                if (length >= minMm) out.push_back(SizeName(t.width_mm, length));
            }
        }
        out.push_back("custom_min_" + std::to_string(zizire_tapes[0].width_mm) + "x" +
                      FormatMm(std::ceil(shortest * 10) / 10) + "mm");
        out.push_back("custom_max_" + std::to_string(zizire_tapes[ZIZIRE_TAPE_COUNT - 1].width_mm) + "x" +
                      std::to_string(kMaxLabelMm) + "mm");
        return out;
    }();
    return names;
}

void FillMedia(pappl_media_col_t& media, int widthMm, int lengthHmm) {
    std::memset(&media, 0, sizeof media);
    std::snprintf(media.size_name, sizeof media.size_name, "%s",
                  lengthHmm % 100 == 0
                      ? SizeName(widthMm, lengthHmm / 100).c_str()
                      : ("custom_" + std::to_string(widthMm) + "x" + FormatMm(lengthHmm / 100.0) + "mm_" +
                         std::to_string(widthMm) + "x" + FormatMm(lengthHmm / 100.0) + "mm")
                            .c_str());
    media.size_width = widthMm * 100;
    media.size_length = lengthHmm;
    media.top_margin = media.bottom_margin = DotsToHmm(kLabelMargin);
    std::snprintf(media.source, sizeof media.source, "main-roll");
    std::snprintf(media.type, sizeof media.type, "labels");
    media.tracking = PAPPL_MEDIA_TRACKING_CONTINUOUS;
}

}  // namespace app
