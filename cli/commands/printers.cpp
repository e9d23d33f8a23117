// zizire printers: what the tool can open, and how to name it: the USB
// printers that lxfilo finds (node, model, whether this user may open it),
// the simulated printer and the printer servers.
#include <map>
#include <vector>

#include "commands/commands.h"
#include "labels/lxfilo_entries.h"
#include "labels_names.h"

namespace cli {

namespace {

struct OtherPrinter {
    const char* name;
    const char* what;
    bool windows;  // offered on Windows too
};

const OtherPrinter kOthers[] = {
    {"sim:",
     "the simulated printer, inside the tool's own process: a fresh printer at every run; "
     "sim:key=value,... sets it up (state=FILE keeps its tags between runs; "
     "zizire-printer-sim --help lists every option)",
     true},
    {"tcp:[HOST:]PORT",
     "a printer's raw network port, or a printer server (zizire-printer-sim --tcp PORT); "
     "HOST defaults to 127.0.0.1",
     true},
    {"unix:PATH", "a printer server's unix socket (zizire-printer-sim --unix PATH)", false},
};

#if defined(_WIN32)
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

}  // namespace

int RunPrinters(Context& context) {
    Reporter& report = context.report;
    std::string list;
    const LxfiloAnswer answer = UsbPrinterList(list);
    const std::vector<UsbPrinter> printers = ParseUsbPrinterList(list);
    std::map<std::string, int> models;
    for (const UsbPrinter& printer : printers) ++models[printer.model];

    Json usb = Json::array();
    bool denied = false;
    report.Line("USB printers:");
    for (const UsbPrinter& printer : printers) {
        const bool mayOpen = printer.access == "yes";
        denied = denied || printer.access.find("permission denied") != std::string::npos;
        // A model names the printer only while no other printer has it.
        std::vector<std::string> names;
        if (!printer.model.empty() && models[printer.model] == 1) names.push_back(printer.model);
        // On Windows the node is a device interface's path, which has no ':'
        // of its own and is named with dev: in front.
        names.push_back(kWindows ? "dev:" + printer.node : printer.node);
        std::string shown;
        for (const std::string& name : names)
            shown += (shown.empty() ? "--printer " : " or --printer ") + name;
        usb.push_back({{"node", printer.node},
                       {"model", printer.model.empty() ? Json(nullptr) : Json(printer.model)},
                       {"may_open", mayOpen},
                       {"access", mayOpen ? Json(nullptr) : Json(printer.access)},
                       {"names", names}});
        report.Line("  " + printer.node + "  model " + (printer.model.empty() ? "unknown" : printer.model) +
                    "  " +
                    (mayOpen ? "you may open it: " + shown : "you may not open it: " + printer.access));
    }
    if (printers.empty()) {
        switch (answer) {
        case LxfiloAnswer::NotLoaded:
            report.Line("  unknown: lxfilo, the library that reaches the printers, cannot be loaded");
            break;
        case LxfiloAnswer::NoEntry:
            report.Line("  unknown: this lxfilo does not list them");
            break;
        case LxfiloAnswer::Answered:
            report.Line(kWindows
                            ? "  none found (a USB printer appears while it is plugged in, switched on "
                              "and its driver, the USB printing class, is installed)"
                            : "  none found (a USB printer appears as /dev/usb/lpN while it is plugged in)");
            break;
        }
    }
    report.Document()["usb_printers"] = usb;
    report.Document()["usb_printers_listed"] = answer == LxfiloAnswer::Answered;

    Json others = Json::array();
    report.Line("other printers:");
    for (const OtherPrinter& other : kOthers) {
        if (kWindows && !other.windows) continue;
        others.push_back({{"name", other.name}, {"what", other.what}});
        report.Line(std::string("  ") + other.name + "  " + other.what);
    }
    report.Document()["other_printers"] = others;
    if (denied) report.Line("\nto open a printer that you may not open:\n" + PermissionHint());
    return report.Succeed();
}

}  // namespace cli
