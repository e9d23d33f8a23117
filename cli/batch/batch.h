// One run of zizire batch: its rows, the printer session, the journal and
// the counters, shared by the files of cli/batch that each take one part of
// it: the rows and their checks (rows.cpp), the print run (run.cpp), the
// labels that do not come out as planned (recovery.cpp), what is shown as it
// goes (progress.cpp) and at its end (report.cpp), the preview sheet
// (preview.cpp).
#ifndef ZIZIRE_CLI_BATCH_BATCH_H
#define ZIZIRE_CLI_BATCH_BATCH_H

#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "batch/data.h"
#include "batch/journal.h"
#include "batch/settings.h"
#include "frame/context.h"
#include "labels/print_settle.h"
#include "tag_data.h"
#include "zizire_compose.h"

namespace cli::batch {

// Set by an interrupt: the batch stops after the current label.
extern volatile std::sig_atomic_t g_interrupted;

// The UID that the loaded label's tag is addressed by in printer mode.
extern const wchar_t* const kNoUid;

struct Row {
    const BatchRow* source = nullptr;
    std::string key;
    compose::Values values;  // the row's columns and --set, without counters and {uid}
    std::string tagText;     // the tag data as filled in
    TagData data;
    std::string error;  // a bad row: why, naming row and column
};

std::string RowName(const BatchRow& row);
// The names of the column placeholders in a text.
std::vector<std::string> ColumnsOf(const std::vector<compose::Placeholder>& placeholders);

// The end of the command. With --json every line of the output is one JSON
// object, the closing document too.
int Close(Reporter& report, const Failure* failure);
int Fail(Reporter& report, const Failure& failure);

// The module errors that mean the tag of this label could not be written
// (or is not there to be written).
bool IsBadTagCode(int code);

class Batch {
public:
    Batch(Context& context, Settings settings)
        : m_context(context), m_report(context.report), m_s(std::move(settings)) {}
    int Run();

private:
    bool Prepare(Failure& failure);
    bool PrepareRow(const BatchRow& source, Row& row, int tapeMm);
    bool TagDataOf(const std::string& text, TagData& data, std::string& error) const;
    bool CheckRows(int tapeMm, Failure& failure);
    int RunPreview();
    int RunPrint();

    bool OpenJournal(Failure& failure);
    bool Record(JournalEvent event, Failure& failure);
    bool ReadUid(std::string& uid);
    bool DataOnTag(const Row& row);
    bool LockedBlocksFree(const std::string& uid, const Row& row, bool& free, Failure& failure);
    bool PrintVoid(Failure& failure);
    bool VoidLabel(const Row& row, const Row& current, const std::string& uid, int code,
                   const std::string& message, JournalEvent& event, Failure& failure);
    bool PrintBitmap(const compose::Bitmap& bitmap);
    labels::TagAfterFailure SettleFailedRow(const Row& row, bool dataThere, const std::string& uid,
                                            std::string& now);
    bool Stage(const Row& row, bool dataThere);
    bool SettleOpenRows(Failure& failure);
    bool CheckLoadedTag(Failure& failure);
    // 1: printed; 0: stop with failure; the journal has the outcome.
    bool PrintRow(const Row& row, Failure& failure);

    void Progress(const Row& row, const JournalEvent& event);
    Json ReportRows() const;
    bool WriteReport(const Json& rows, const Json& summary, std::string& error) const;
    int Finish(const Failure* failure);

    Context& m_context;
    Reporter& m_report;
    Settings m_s;
    std::optional<compose::Template> m_template;
    std::string m_templateBytes;
    BatchData m_data;
    std::vector<Row> m_rows;
    std::vector<compose::Placeholder> m_tagPlaceholders;
    int m_tapeMm = 0;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<compose::CounterFile> m_counters;
    Journal m_journal;
    int m_consecutiveVoids = 0;
    int m_printedNow = 0;
    int m_toPrint = 0;
    std::chrono::steady_clock::time_point m_started;
    bool m_bar = false;
};

}  // namespace cli::batch

#endif
