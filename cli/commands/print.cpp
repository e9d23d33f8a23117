// zizire print, and its preview through a simulated printer in process.
#include <csignal>
#include <filesystem>
#include <random>

#include "commands/commands.h"
#include "commands/print_job.h"
#include "labels/tape.h"
#include "labels/void_label.h"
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

extern "C" void OnPrintInterrupt(int) { g_printInterrupted = 1; }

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

// A VOID label with nothing staged: the label at the print position goes
// out with its tag as it is.
int RunVoid(Context& context) {
    Failure failure;
    if (!context.args.Operands().empty())
        return context.report.Fail(BadInput("zizire void takes no operand"));
    int tapeMm = 0;
    if (context.args.Has("tape")) {
        long number = 0;
        if (!ParseInteger(context.args.Get("tape"), 1, 255, number) ||
            FindTape(static_cast<int>(number)) == nullptr)
            return context.report.Fail(BadInput("no tape is " + context.args.Get("tape") + " mm wide",
                                                "tape widths: " + TapeWidthList() + " mm"));
        tapeMm = static_cast<int>(number);
    }
    auto session = OpenPrinter(context, CZiZireDevice::ModePrinter, failure);
    if (!session) return context.report.Fail(failure);
    context.report.Step("printer: " + session->Name());
    if (tapeMm == 0) {
        LoadedTape tape;
        if (!DetectTape(*session, tape, failure)) return context.report.Fail(failure);
        if (tape.widthMm == 0 || !tape.rfid) {
            failure.status = ExitStatus::PrinterCondition;
            failure.message = "the loaded tape is not one of " + TapeWidthList() + " mm with RFID tags";
            return context.report.Fail(failure);
        }
        tapeMm = tape.widthMm;
    }
    std::optional<std::string> uid;
    std::optional<std::vector<std::uint8_t>> memory;
    ReadPrintPosition(session->Device(), uid, memory);
    constexpr int kMargin = 14;
    const Bytes bmp = EncodeBmp(labels::VoidLabel(*FindTape(tapeMm), kShortestCutLine, kMargin));
    SheetLayout layout{nullptr, 0, SheetWidthForTape(tapeMm), 2 * kMargin, 0};
    if (!session->Device().Print(0, &layout, bmp.data(), 0))
        return context.report.Fail(session->LastError("printing the VOID label failed"));
    context.report.Step("VOID label printed" + (uid ? " (tag " + *uid + ")" : std::string()));
    context.report.Document()["uid"] = uid ? Json(*uid) : Json(nullptr);
    context.report.Document()["labels"] = 1;
    return context.report.Succeed();
}

int RunPrint(Context& context) {
    PrintRequest request;
    Failure failure;
    if (!PrintRequest::FromArguments(context.args, request, failure)) return context.report.Fail(failure);
    if (!request.preview.empty()) return RunPreview(context, request);
    auto session = OpenPrinter(context, CZiZireDevice::ModePrinter, failure);
    if (!session) return context.report.Fail(failure);
    context.report.Step("printer: " + session->Name());
    // An interrupt lets the library call under way finish; the outcome is
    // reported with exit status 130.
    g_printInterrupted = 0;
    std::signal(SIGINT, OnPrintInterrupt);
    std::signal(SIGTERM, OnPrintInterrupt);
    PrintOutcome outcome;
    if (!RunPrintJob(*session, context.report, request, outcome, failure)) {
        if (outcome.tag.sent) SettleFailure(session, context.report, outcome.tag, failure);
        if (g_printInterrupted && failure.status != ExitStatus::Interrupted) {
            failure.message = "interrupted; " + failure.message;
            failure.status = ExitStatus::Interrupted;
        }
        if (outcome.labels > 0) ReportOutcome(context.report, outcome);
        return context.report.Fail(failure);
    }
    ReportOutcome(context.report, outcome);
    if (g_printInterrupted) {
        failure = Failure();
        failure.status = ExitStatus::Interrupted;
        failure.message = "interrupted after the job was sent: " + std::to_string(outcome.labels) +
                          (outcome.labels == 1 ? " label" : " labels") + " printed";
        const std::string tag = outcome.tag.reads.dataStaged ? " with the tag " + outcome.tag.item : "";
        if (!tag.empty()) failure.message += tag;
        return context.report.Fail(failure);
    }
    return context.report.Succeed();
}

}  // namespace cli
