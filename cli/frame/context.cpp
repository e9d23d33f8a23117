#include "frame/context.h"

#include <string>

namespace cli {

std::unique_ptr<Session> OpenPrinter(Context& context, Session::Mode mode, Failure& failure) {
    std::string name;
    if (!ResolvePrinterName(context.args.Get("printer"), name, failure)) return nullptr;
    auto session = Session::Open(name, mode, failure);
    if (session) context.report.NotePrinterOpened();
    return session;
}

}  // namespace cli
