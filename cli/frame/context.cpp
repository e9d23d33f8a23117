#include "frame/context.h"

#include <string>

namespace cli {

namespace {

// The longest --wait=SECONDS: a day.
constexpr long kLongestWaitSeconds = 86400;

}  // namespace

std::unique_ptr<Session> OpenPrinter(Context& context, Session::Mode mode, Failure& failure) {
    std::string name;
    if (!ResolvePrinterName(context.args.Get("printer"), name, failure)) return nullptr;
    long waitSeconds = 0;
    if (context.args.Has("wait")) {
        const std::string wait = context.args.Get("wait");
        if (wait.empty()) {
            waitSeconds = Session::kWaitWithoutEnd;
        } else if (!ParseInteger(wait, 0, kLongestWaitSeconds, waitSeconds)) {
            failure = BadInput("--wait=" + wait + " is no number of seconds from 0 to " +
                                   std::to_string(kLongestWaitSeconds),
                               "--wait alone waits as long as it takes");
            return nullptr;
        }
    }
    auto session = Session::Open(name, mode, failure, waitSeconds);
    if (session) context.report.NotePrinterOpened();
    return session;
}

}  // namespace cli
