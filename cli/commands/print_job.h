// A print job as the tool runs it: the printer's status, the loaded tape,
// the label bitmap for that tape, the tag data staged for each job, and the
// library's Print, with each step reported as it happens.
#ifndef ZIZIRE_CLI_COMMANDS_PRINT_JOB_H
#define ZIZIRE_CLI_COMMANDS_PRINT_JOB_H

#include <csignal>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frame/arguments.h"
#include "labels/image.h"
#include "labels/label_image.h"
#include "labels/print_settle.h"
#include "labels_names.h"
#include "frame/report.h"
#include "frame/session.h"
#include "tag_data.h"

namespace cli {

// A label longer than this (1 m) is printed only when asked for with --yes:
// a picture of that length is more often a mistake than a banner.
constexpr int kLongLabelDots = 14173;

struct PrintRequest {
    std::string imagePath;
    GreyImage image;
    int tapeMm = 0;                       // 0: detect the loaded tape
    std::string tapeOrigin = "as given";  // where tapeMm comes from, for the report
    int copies = 1;
    std::vector<int> cuts;     // cut positions in dots along the feed
    bool jobPerLabel = false;  // one job per copy, so that every label's tag is written
    LabelSettings settings;    // settings.tape is set once the tape is known
    int optionBits = 0;
    TagData data;
    std::vector<std::pair<int, int>> locks;  // first block, count
    std::string preview;                     // PNG to write instead of printing
    bool longLabel = false;                  // --yes: a label longer than kLongLabelDots goes out
    bool usedTagPrint = false;               // --used-tag=print: no check of the loaded label's tag

    // From the print subcommand's arguments; nothing is sent.
    static bool FromArguments(const ParsedArguments& args, PrintRequest& request, Failure& failure);
};

// What the tool knows of the tag at the print position around a Print:
// read before it, so that a failure can be settled (SettleFailedPrint).
struct TagAtPrintPosition {
    labels::PrintPositionReads reads;
    bool sent = false;  // a Print failed past the checks that come before the tag write
    std::string item;   // the staged data as the messages name it: "DROP"
};

struct PrintOutcome {
    int tapeMm = 0;
    bool tapeDetected = false;
    int labels = 0;  // labels printed, copies counted one by one
    int pieces = 0;  // pieces cut off the tape; fewer than labels when copies stay joined
    Placement placement;
    TagAtPrintPosition tag;  // of the job that failed
};

// Set by SIGINT or SIGTERM during zizire print: the library call under way
// finishes, no further job starts, and the outcome is reported.
extern volatile std::sig_atomic_t g_printInterrupted;

// A length in dots as millimetres ("53.4 mm") and as both ("756 dots (53.3
// mm)"), and the hint that says how cut positions are given; shared by the
// request's checks and the job's.
std::string Millimetres(int dots);
std::string Dots(int dots);
std::string CutHint();

// With a known tape (request.tapeMm, or the one given) the label is composed
// and its layout checked before anything is sent; otherwise right after the
// loaded tape is found, before anything is staged or printed.
bool RunPrintJob(Session& session, Reporter& report, const PrintRequest& request, PrintOutcome& outcome,
                 Failure& failure);

// The loaded label's tag before a job: its UID and memory read, and a tag
// that is not blank (IsBlankTag) refused, unless the request says
// --used-tag=print.
bool CheckLoadedTag(Session& session, Reporter& report, const PrintRequest& request, TagAtPrintPosition& tag,
                    Failure& failure);

// The UID at the print position, and the whole tag's memory, into reads;
// what cannot be read stays unset.
void ReadPrintPosition(CZiZireDevice& device, std::optional<std::string>& uid,
                       std::optional<std::vector<std::uint8_t>>& memory);

// After a failed Print that was sent: the reads after it (on session, or on
// the printer opened again by name when its connection is gone), the
// outcome reported (tag_written) and failure made its status and words. The
// library's code and message stay those of the Print.
void SettleFailure(std::unique_ptr<Session>& session, Reporter& report, TagAtPrintPosition& tag,
                   Failure& failure);

// Which cut lines the library keeps: those from the first one of at least
// kShortestCutLine on.
std::vector<int> CutLinesKept(const std::vector<int>& cuts);

// Whether the library prints the layout as given: cut positions that ascend
// and lie inside the image (one at or past its end would make an empty last
// label), a first cut of at least kShortestCutLine (the library drops those
// before it, so that label would stay joined to the next), and every label
// longer than the margin that the library trims at both of its ends.
// imageWidth 0 leaves out the checks that need the image's width. False with
// a message that names the value.
bool CheckLayout(const std::vector<int>& cuts, int imageWidth, int margin, std::string& error);

// The grey of the column that marks each cut between two pieces in a preview
// (the printed dots are black, the rest white).
constexpr std::uint8_t kCutMarkGrey = 128;

// The pictures of the pieces that a simulated printer left in folder, in the
// order printed, side by side, with a column of kCutMarkGrey where the
// printer cut between two of them.
bool JoinLabelPictures(const std::string& folder, GreyImage& joined, std::string& error);

}  // namespace cli

#endif
