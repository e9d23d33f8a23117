#include "frame/session.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "lxfilo.h"
#include "labels/lxfilo_entries.h"
#include "labels/text_codec.h"
#include "labels_names.h"

namespace cli {

bool ResolvePrinterName(const std::string& option, std::string& name, Failure& failure) {
    if (!option.empty()) {
        name = option;
        return true;
    }
    const char* fromEnvironment = std::getenv(kPrinterVariable);
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
        name = fromEnvironment;
        return true;
    }
    failure = BadInput(std::string("no printer named: give --printer NAME or set ") + kPrinterVariable,
                       CannotOpenHint());
    return false;
}

std::string CannotOpenHint() {
    return "check:\n"
           "- the name: the printer's model (such as QD-620RF), /dev/usb/lp0 (its device node),\n"
           "  tcp:[HOST:]PORT or unix:PATH (a printer server), sim:[key=value,...] (the simulated printer)\n"
           "- that the device node exists and that you may open it: ls -l /dev/usb/lp*; the udev rule\n"
           "  that the package installs (60-zizire.rules) gives it to the group zizire, so add yourself\n"
           "  to that group (then log in again) and plug the printer in again\n"
           "- to try things out without a printer: --printer sim:";
}

namespace {

#if defined(_WIN32)
const char* const kNameForms =
    "printer names: the printer's model (such as QD-620RF), dev:\\\\?\\usb#... (its device interface, as\n"
    "zizire printers lists it), tcp:[HOST:]PORT (a printer server), sim:[key=value,...] (the simulated "
    "printer)";
#else
const char* const kNameForms =
    "printer names: the printer's model (such as QD-620RF), /dev/usb/lp0 (its device node), tcp:[HOST:]PORT\n"
    "or unix:PATH (a printer server), sim:[key=value,...] (the simulated printer)";
#endif
// How often a printer that another program holds is tried again under --wait.
constexpr std::chrono::milliseconds kBusyRetryPause(200);
const char* const kListHint = "zizire printers lists the printers that can be opened and how to name them";

// What the tool says for each kind of failure that lxfilo reports.
struct OpenFailureRow {
    int kind;
    ExitStatus status;
    const char* hint;  // null: PermissionHint()
};

const OpenFailureRow kOpenFailures[] = {
    {LXFILO_OPEN_BAD_NAME, ExitStatus::BadInput, kNameForms},
    {LXFILO_OPEN_NO_DEVICE, ExitStatus::BadInput, kListHint},
    {LXFILO_OPEN_PERMISSION, ExitStatus::BadInput, nullptr},
    {LXFILO_OPEN_NO_MODEL, ExitStatus::BadInput, kListHint},
    {LXFILO_OPEN_NOT_A_DEVICE, ExitStatus::BadInput, kListHint},
    {LXFILO_OPEN_BUSY, ExitStatus::Transport,
     "close the program that has the printer open, then try again, or give --wait[=SECONDS] to wait for it"},
    {LXFILO_OPEN_REFUSED, ExitStatus::Transport,
     "is the printer server running there? zizire-printer-sim --tcp PORT or --unix PATH serves a simulated "
     "printer"},
    {LXFILO_OPEN_TIMED_OUT, ExitStatus::Transport,
     "is the host on and reachable, and the port the printer's?"},
    {LXFILO_OPEN_BAD_OPTION, ExitStatus::BadInput,
     "zizire-printer-sim --help lists the simulated printer's options"},
    {LXFILO_OPEN_BAD_VALUE, ExitStatus::BadInput,
     "zizire-printer-sim --help lists the simulated printer's options and their values"},
    {LXFILO_OPEN_CANNOT_WRITE, ExitStatus::BadInput,
     "give the simulated printer a folder that you may write (sim:out=DIR), or sim:out=none for no pictures"},
    {LXFILO_OPEN_OTHER, ExitStatus::Transport, kListHint},
};

// The failure of an open that the library refused, with lxfilo's reason when it gives one.
Failure OpenFailed(const std::string& what) {
    int kind = LXFILO_OPEN_OK;
    std::string reason;
    switch (LastOpenFailure(kind, reason)) {
    case LxfiloAnswer::NotLoaded: {
        Failure failure = BadInput(what + ": lxfilo, the library that reaches the printer, cannot be loaded",
                                   "lxfilo belongs beside libzizire (liblxfilo.so, lxfilo.dll)");
        failure.status = ExitStatus::Transport;
        return failure;
    }
    case LxfiloAnswer::NoEntry:
        return BadInput(what, CannotOpenHint());  // an lxfilo that does not say why
    case LxfiloAnswer::Answered:
        break;
    }
    for (const OpenFailureRow& row : kOpenFailures) {
        if (row.kind != kind) continue;
        Failure failure = BadInput(what + ": " + reason, row.hint != nullptr ? row.hint : PermissionHint());
        failure.status = row.status;
        return failure;
    }
    return BadInput(what + (reason.empty() ? "" : ": " + reason), CannotOpenHint());
}

}  // namespace

std::string PermissionHint() {
    const std::string user = UserName();
    return "the package's udev rule 60-zizire.rules gives USB printer nodes to the group zizire (read and "
           "write);\n"
           "join that group and have udev apply the rule, then log out and in again:\n"
           "  sudo usermod -a -G zizire " +
           (user.empty() ? std::string("$USER") : user) +
           "\n"
           "  sudo udevadm control --reload-rules\n"
           "  sudo udevadm trigger --subsystem-match=usbmisc --action=change\n"
           "without the package, install the rule and make the group first (in the source tree):\n"
           "  sudo cp packaging/udev/60-zizire.rules /etc/udev/rules.d/\n"
           "  sudo addgroup --system zizire\n"
           "ls -l /dev/usb/lp* shows each node's group";
}

namespace {

// Whether lxfilo's last open failed because another program holds the printer.
bool LastOpenWasBusy() {
    int kind = LXFILO_OPEN_OK;
    std::string reason;
    return LastOpenFailure(kind, reason) == LxfiloAnswer::Answered && kind == LXFILO_OPEN_BUSY;
}

}  // namespace

std::unique_ptr<Session> Session::Open(const std::string& name, Mode mode, Failure& failure,
                                       long waitSeconds) {
    using Clock = std::chrono::steady_clock;
    const std::wstring wide = Utf8ToWide(name);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(waitSeconds < 0 ? 0 : waitSeconds);
    for (;;) {
        CZiZireDevice* device = CZiZireDevice::Open(wide.c_str(), nullptr, mode);
        if (device != nullptr) return std::unique_ptr<Session>(new Session(device, name));
        const bool tryAgain = LastOpenWasBusy() && (waitSeconds < 0 || Clock::now() < deadline);
        if (!tryAgain) break;
        std::this_thread::sleep_for(kBusyRetryPause);
    }
    failure = OpenFailed("cannot open the printer \"" + name + "\"");
    if (waitSeconds > 0 && failure.status == ExitStatus::Transport && LastOpenWasBusy()) {
        failure.message += " (still, after waiting " + std::to_string(waitSeconds) + " s)";
    }
    return nullptr;
}

Session::~Session() { m_device->Release(); }

bool Session::SwitchTo(Mode mode, Failure& failure) {
    if (m_device->GetMode() == mode) return true;
    if (m_device->ChangeMode(mode)) return true;
    failure = LastError(std::string("cannot switch the printer to ") +
                        (mode == CZiZireDevice::ModeReader ? "reader" : "printer") + " mode");
    if (failure.libraryCode == 0) {
        const Failure reopen = OpenFailed(failure.message);
        failure.message = reopen.message;
        failure.hint = reopen.hint;
        failure.status = ExitStatus::Transport;
    }
    return false;
}

Failure Session::LastError(const std::string& what) {
    Failure failure;
    failure.libraryCode = m_device->GetLastErrorCode();
    failure.libraryMessage = WideToUtf8(m_device->GetLastErrorMessage());
    failure.status = ClassifyLibraryCode(failure.libraryCode);
    failure.message = what;
    if (!failure.libraryMessage.empty()) failure.message += ": " + failure.libraryMessage;
    return failure;
}

}  // namespace cli
