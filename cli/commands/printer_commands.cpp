// The printer's own subcommands: status, device information, the RFID
// module's option.
#include "commands/commands.h"
#include "tape_probe.h"
#include "labels/tape.h"
#include "labels/text_codec.h"
#include "labels_names.h"
#include "zizire_errors.h"

namespace cli {

int RunStatus(Context& context) {
    Failure failure;
    auto session = OpenPrinter(context, CZiZireDevice::ModePrinter, failure);
    if (!session) return context.report.Fail(failure);
    CZiZireDevice& device = session->Device();
    Reporter& report = context.report;
    report.Field("printer", "printer", session->Name());
    // 1: ready; otherwise the code of the printer's condition.
    const int status = device.GetStatus();
    const bool condition = status >= ZIZIRE_ERR_PRINTER_BASE && status < ZIZIRE_ERR_MODULE_BASE;
    if (status != 1 && !condition) {
        return report.Fail(session->LastError("cannot read the printer's status"));
    }
    const bool ready = status == 1;
    const std::string message = ready ? "ready" : WideToUtf8(device.GetLastErrorMessage());
    report.Field("ready", "ready", ready);
    report.Field("condition", "condition", message,
                 ready ? message : message + " (code " + std::to_string(status) + ")");
    report.Document()["library_code"] = ready ? 0 : status;
    if (!ready) {
        failure = session->LastError("the printer is not ready");
        failure.hint = "see to the printer (media, cover, power) and ask again";
        return report.Fail(failure);
    }
    if (context.args.Has("no-tape")) return report.Succeed();
    LoadedTape tape;
    if (!DetectTape(*session, tape, failure)) return report.Fail(failure);
    if (tape.widthMm != 0) {
        report.Field("tape_width", "tape width", tape.widthMm, std::to_string(tape.widthMm) + " mm");
        report.Field("media", "media", tape.rfid ? "rfid" : "plain",
                     tape.rfid ? "tape with RFID tags"
                               : "tape without RFID tags (the library prints only on RFID tape)");
    } else {
        report.Field("tape_width", "tape width", nullptr,
                     "none of the widths the tool knows (" + TapeWidthList() + " mm)");
        report.Field("media", "media", nullptr, "unknown");
    }
    // The print phase is decoded inside the library and not handed out.
    report.Field("phase", "phase", nullptr, "not reported by the library");
    return report.Succeed();
}

int RunInfo(Context& context) {
    Failure failure;
    auto session = OpenPrinter(context, CZiZireDevice::ModeReader, failure);
    if (!session) return context.report.Fail(failure);
    CZiZireDevice& device = session->Device();
    const std::string info = WideToUtf8(device.GetDeviceInfo());
    if (info.empty()) {
        failure = session->LastError("the printer gave no device information");
        return context.report.Fail(failure);
    }
    context.report.Field("printer", "printer", session->Name());
    context.report.Field("device", "device", info);
    context.report.Field("block_size", "block size", device.GetBlockSize(),
                         Counted(device.GetBlockSize(), "byte"));
    context.report.Field("block_count", "blocks per tag", device.GetBlockCount());
    return context.report.Succeed();
}

int RunRfidOption(Context& context) {
    const std::vector<std::string>& operands = context.args.Operands();
    long option = 0;
    if (operands.size() != 1 || !ParseInteger(operands[0], 0, 2, option)) {
        return context.report.Fail(BadInput("the RFID option is 0, 1 or 2"));
    }
    Failure failure;
    auto session = OpenPrinter(context, CZiZireDevice::ModePrinter, failure);
    if (!session) return context.report.Fail(failure);
    if (!session->Device().SetRfidOption(static_cast<int>(option))) {
        return context.report.Fail(session->LastError("cannot set the RFID option"));
    }
    context.report.Field("rfid_option", "RFID option", static_cast<int>(option));
    return context.report.Succeed();
}

}  // namespace cli
