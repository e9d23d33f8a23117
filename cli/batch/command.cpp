// zizire batch: one distinct RFID label per data row, each its own Print,
// exactly once across faults, with a journal, a report and a preview sheet.
#include <unistd.h>

#include "batch/batch.h"
#include "commands/commands.h"

namespace cli {

namespace batch {

int Batch::Run() {
    Failure failure;
    if (!Prepare(failure)) return Fail(m_report, failure);
    // A report or a preview on standard output: the lines for people go
    // to standard error, and no progress bar.
    if (m_s.reportPath == "-" || m_s.preview == "-") m_report.PeopleToErr();
    m_bar = !m_report.IsJson() && ::isatty(1) == 1 && m_s.reportPath != "-" && m_s.preview != "-";
    if (!m_s.preview.empty()) return RunPreview();
    return RunPrint();
}

}  // namespace batch

int RunBatch(Context& context) {
    batch::Settings settings;
    Failure failure;
    if (!batch::ParseSettings(context.args, settings, failure)) return batch::Fail(context.report, failure);
    batch::g_interrupted = 0;
    batch::Batch run(context, std::move(settings));
    return run.Run();
}

}  // namespace cli
