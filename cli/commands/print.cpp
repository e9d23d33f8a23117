// zizire print, and its preview through a simulated printer in process.
#include <filesystem>
#include <random>

#include "commands/commands.h"
#include "commands/print_job.h"
#include "labels/tape.h"
#include "labels_names.h"
#include "tape_probe.h"

namespace cli {

namespace {

namespace fs = std::filesystem;

// A folder of its own for a simulated printer's pictures; removed on leaving.
class ScratchFolder {
public:
    ScratchFolder() {
        std::random_device random;
        std::error_code error;
        const fs::path base = fs::temp_directory_path(error);
        m_path = base / ("zizire-preview-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(m_path, error);
    }
    ~ScratchFolder() {
        std::error_code error;
        fs::remove_all(m_path, error);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::string Path() const { return m_path.u8string(); }

private:
    fs::path m_path;
};

void ReportOutcome(Reporter& report, const PrintOutcome& outcome) {
    report.Document()["tape_width"] = outcome.tapeMm;
    report.Document()["tape_detected"] = outcome.tapeDetected;
    report.Document()["labels"] = outcome.labels;
    report.Document()["pieces"] = outcome.pieces;
    report.Document()["label_length"] = outcome.placement.labelLength;
    report.Document()["rotated"] = outcome.placement.rotated;
}

// The preview's file can be written: refused before anything is printed.
bool CheckPreviewPath(const std::string& path, Failure& failure) {
    switch (CheckOutputFile(path)) {
    case OutputFile::Writable:
        return true;
    case OutputFile::Folder:
        failure =
            BadInput("the preview path " + path + " is a folder", "give the name of the PNG file to write");
        return false;
    case OutputFile::NotWritable:
        break;
    }
    failure = BadInput("cannot write the preview " + path, "check that its folder exists and is writable");
    return false;
}

// The tape loaded in the printer that --printer names, for the preview.
bool LoadedTapeOf(Context& context, int& tapeMm, std::string& origin, Failure& failure) {
    auto printer = OpenPrinter(context, CZiZireDevice::ModePrinter, failure);
    if (!printer) return false;
    LoadedTape tape;
    if (!DetectTape(*printer, tape, failure)) return false;
    if (tape.widthMm == 0) {
        failure.status = ExitStatus::PrinterCondition;
        failure.message = "the tape loaded in " + printer->Name() +
                          " has none of the widths the tool knows (" + TapeWidthList() + " mm)";
        return false;
    }
    if (!tape.rfid) {
        context.report.Warn("the tape loaded in " + printer->Name() +
                            " has no RFID tags: the printer would refuse to print this job");
    }
    tapeMm = tape.widthMm;
    origin = "loaded in " + printer->Name();
    return true;
}

int RunPreview(Context& context, PrintRequest& request) {
    Reporter& report = context.report;
    Failure failure;
    if (!CheckPreviewPath(request.preview, failure)) return report.Fail(failure);
    if (request.preview == "-") {
        // The picture goes to standard output, the lines for people to
        // standard error.
        if (report.IsJson()) {
            return report.Fail(BadInput("--preview - goes to standard output, which --json has already",
                                        "give --preview FILE, or leave out --json"));
        }
        report.PeopleToErr();
    }
    if (request.tapeMm == 0 && context.args.Has("printer") &&
        !LoadedTapeOf(context, request.tapeMm, request.tapeOrigin, failure)) {
        return report.Fail(failure);
    }
    if (request.tapeMm == 0) {
        request.tapeMm = 24;
        request.tapeOrigin = "the preview's default";
    }
    ScratchFolder folder;
    const std::string name =
        "sim:tape=" + std::to_string(request.tapeMm) + ",out=" + folder.Path() + ",id=preview";
    auto session = Session::Open(name, CZiZireDevice::ModePrinter, failure);
    if (!session) return report.Fail(failure);
    report.Step("preview on the simulated printer (" + std::to_string(request.tapeMm) + " mm tape)");
    PrintOutcome outcome;
    if (!RunPrintJob(*session, report, request, outcome, failure)) return report.Fail(failure);
    GreyImage joined;
    Bytes png;
    std::string error;
    if (!JoinLabelPictures(folder.Path(), joined, error) || !EncodePng(joined, png) ||
        !WriteFileBytes(request.preview, png, error)) {
        Failure unwritten;
        unwritten.message =
            error.empty() ? "cannot encode the preview" : error + "; the preview is not written";
        return report.Fail(unwritten);
    }
    ReportOutcome(report, outcome);
    report.Field("preview", "preview", request.preview);
    return report.Succeed();
}

}  // namespace

int RunPrint(Context& context) {
    PrintRequest request;
    Failure failure;
    if (!PrintRequest::FromArguments(context.args, request, failure)) return context.report.Fail(failure);
    if (!request.preview.empty()) return RunPreview(context, request);
    auto session = OpenPrinter(context, CZiZireDevice::ModePrinter, failure);
    if (!session) return context.report.Fail(failure);
    context.report.Step("printer: " + session->Name());
    PrintOutcome outcome;
    if (!RunPrintJob(*session, context.report, request, outcome, failure)) {
        if (outcome.tag.sent) SettleFailure(session, context.report, outcome.tag, failure);
        return context.report.Fail(failure);
    }
    ReportOutcome(context.report, outcome);
    return context.report.Succeed();
}

}  // namespace cli
