// A print job as the tool runs it: the printer's status, the loaded tape,
// the label bitmap for that tape, the tag data staged for each job, and the
// library's Print, with each step reported as it happens.
#ifndef ZIZIRE_CLI_PRINT_JOB_H
#define ZIZIRE_CLI_PRINT_JOB_H

#include <string>
#include <utility>
#include <vector>

#include "arguments.h"
#include "image.h"
#include "label_image.h"
#include "report.h"
#include "session.h"
#include "tag_data.h"

namespace cli {

struct PrintRequest {
    std::string imagePath;
    GreyImage image;
    int tapeMm = 0;               // 0: detect the loaded tape
    int copies = 1;
    std::vector<int> cuts;        // cut positions in dots along the feed
    bool jobPerLabel = false;     // one job per copy, so that every label's tag is written
    LabelSettings settings;       // settings.tape is set once the tape is known
    int optionBits = 0;
    TagData data;
    std::vector<std::pair<int, int>> locks;  // first block, count
    std::string preview;          // PNG to write instead of printing

    // From the print subcommand's arguments; nothing is sent.
    static bool FromArguments(const ParsedArguments& args, PrintRequest& request, Failure& failure);
};

struct PrintOutcome {
    int tapeMm = 0;
    bool tapeDetected = false;
    int labels = 0;
    Placement placement;
};

bool RunPrintJob(Session& session, Reporter& report, const PrintRequest& request, PrintOutcome& outcome,
                 Failure& failure);

// Which cut lines the library keeps: those from the first one of at least
// kShortestCutLine on.
std::vector<int> CutLinesKept(const std::vector<int>& cuts);

// The pictures of the labels that a simulated printer left in folder, in the
// order printed, side by side.
bool JoinLabelPictures(const std::string& folder, GreyImage& joined, std::string& error);

}  // namespace cli

#endif
