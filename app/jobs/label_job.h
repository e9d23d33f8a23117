// A job's labels on their way to the printer: each page becomes one label,
// printed by one library Print with that label's tag data staged just
// before it (the library writes the staged data once per Print, into the
// tag of the label it prints). Every label is composed before the first one
// is sent, so that a page that cannot be printed stops the job with nothing
// printed.
#ifndef ZIZIRE_APP_JOBS_LABEL_JOB_H
#define ZIZIRE_APP_JOBS_LABEL_JOB_H

#include <functional>
#include <string>
#include <vector>

#include "labels/image.h"
#include "jobs/tag_request.h"
#include "state/rfid_preset.h"
#include "labels/tape.h"
#include "zizire.h"

namespace app {

// The dots that the library trims from both ends of every label.
constexpr int kLabelMargin = 14;
// Labels are at most this long along the feed.
constexpr int kMaxLabelMm = 1000;
// Pages that one job may hold.
constexpr int kMaxLabels = 1000;

// The shortest label on a tape, in dots: the bitmap at least as long as it
// is high, plus the margins at both ends.
int ShortestLabelDots(const labels::TapeGeometry& tape);

// What became of one label.
struct LabelResult {
    int page = 0;     // from 1
    std::string uid;  // the tag of the label, when it got data
    bool printed = false;
    int code = 0;  // the library's error code when not printed
    std::string message;
    std::string tag;  // what became of its tag data (tag_journal.h's tag_result), empty without data
};

class LabelJob {
public:
    // The printer's library name and the width of the job's media.
    LabelJob(std::string printerName, const labels::TapeGeometry& tape, TagRequest tags, bool dither);

    // A page as the document has it: columns across the tape, rows along the
    // feed, grey (0 black), the label's full length. False with a message
    // when it cannot become a label.
    bool AddPage(const labels::GreyImage& page, std::string& error);
    // A picture for a label of labelLength dots on media pageWidth dots
    // across: one of the page's size in dots is taken as a page (AddPage),
    // dot for dot; any other is fitted as the tool fits a picture onto a
    // label of that length, so that one of the printable area's size (the
    // tape's printed dots across, the length less its margins along) also
    // prints dot for dot.
    bool AddPicture(const labels::GreyImage& picture, int pageWidth, int labelLength, std::string& error);
    int PageCount() const { return static_cast<int>(m_bitmaps.size()); }

    // Prints every page added, repeats times; the document has
    // documentPages pages (the pages added may hold its copies already), and
    // the label of the nth page added gets the tag values of page
    // n % documentPages. Stops at the first label that fails.
    bool Run(int documentPages, int repeats, std::string& error);

    // Asked before each label but the first: true ends the job there, the
    // Print under way having finished (the library cannot interrupt one).
    void StopWhen(std::function<bool()> stop) { m_stopRequested = std::move(stop); }
    // Called after each of the job's labels has printed (a VOID label is none of them).
    void OnLabelPrinted(std::function<void()> printed) { m_labelPrinted = std::move(printed); }

    const std::vector<LabelResult>& Results() const { return m_results; }
    // Every tag gets a record in the printer's tag history, under this job.
    void SetHistory(std::string journalPath, std::string printerName, int jobId);
    // The job brings no tag data of its own: its labels get the preset's,
    // filled in when its pages are known.
    void UsePreset(const Preset& preset, const PresetJob& job, std::string serialPath);
    // A loaded label whose tag is not blank (labels::IsBlankTag) stops the
    // job before anything of its label is staged or printed (the default),
    // or is printed on (pre-encoded media: rfid-used-tag=print).
    void RefuseUsedTags(bool refuse) { m_refuseUsedTags = refuse; }
    // The job stopped at labels whose tags kept refusing their data (or at a
    // VOID label that could not be printed): the printer should stop too.
    bool Stopped() const { return m_stopped; }
    // The job stopped at a loaded label whose tag holds data.
    bool UsedTag() const { return m_usedTag; }
    // The time that the library's calls on the printer (the tags' UIDs and
    // the Print of each label) took, in seconds: what is left of a job's time
    // is the app's own cost.
    double PrintSeconds() const { return m_printSeconds; }
    // "2 labels printed; tags E004...: written, ..." for the job's message.
    std::string Summary() const;

private:
    // The label of length dots that the picture becomes (columns along the feed).
    bool AddLabel(const labels::GreyImage& picture, int length, std::string& error);
    // Whether one more label of this length may be added; false with a message.
    bool CheckLabel(int length, std::string& error) const;
    bool PrintOne(int label, int added, int page, std::string& error);
    // A Print whose staged tag data could not be written: the label stays at
    // the print position and the staged data is gone. True when the label
    // was fed out as VOID and the data may go on the next one.
    bool OnTagWriteFailed(CZiZireDevice& device, const LabelTag& tag, int added, int attempt,
                          std::string& error);
    // The printer's device process was lost with the label's tag staged or printing.
    static void CutShort(LabelResult& result, std::string& error);
    bool TimedPrint(CZiZireDevice& device, const SheetLayout& layout, const labels::Bytes& bmp);
    // Appends the label's record to the history; false (m_historyError) when it cannot.
    bool Record(const LabelResult& result, const LabelTag& tag, const std::string& outcome);
    bool CheckLoadedTag(CZiZireDevice& device, const LabelTag& tag, std::string& error);

    std::string m_printerName;
    const labels::TapeGeometry& m_tape;
    TagRequest m_tags;
    bool m_dither;
    std::vector<labels::Bytes> m_bitmaps;  // one BMP a page
    std::vector<LabelResult> m_results;
    std::function<bool()> m_stopRequested;
    std::function<void()> m_labelPrinted;
    std::string m_journalPath;  // empty: no history
    std::string m_historyPrinter;
    int m_jobId = 0;
    std::string m_historyError;
    bool m_usePreset = false;
    Preset m_preset;
    PresetJob m_presetJob;
    std::string m_serialPath;
    bool m_stopped = false;
    bool m_refuseUsedTags = true;
    bool m_usedTag = false;
    double m_printSeconds = 0;
};

}  // namespace app

#endif
