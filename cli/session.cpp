#include "session.h"

#include <cstdlib>

#include "text_codec.h"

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

std::unique_ptr<Session> Session::Open(const std::string& name, Mode mode, Failure& failure) {
    const std::wstring wide = Utf8ToWide(name);
    CZiZireDevice* device = CZiZireDevice::Open(wide.c_str(), nullptr, mode);
    if (device == nullptr) {
        failure = BadInput("cannot open the printer \"" + name + "\"", CannotOpenHint());
        return nullptr;
    }
    return std::unique_ptr<Session>(new Session(device, name));
}

Session::~Session() { m_device->Release(); }

bool Session::SwitchTo(Mode mode, Failure& failure) {
    if (m_device->GetMode() == mode) return true;
    if (m_device->ChangeMode(mode)) return true;
    failure = LastError(std::string("cannot switch the printer to ") + (mode == CZiZireDevice::ModeReader ? "reader" : "printer") +
                        " mode");
    if (failure.libraryCode == 0) {
        failure.status = ExitStatus::Transport;
        failure.hint = CannotOpenHint();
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
