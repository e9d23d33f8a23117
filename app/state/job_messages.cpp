#include "state/job_messages.h"

#include <pappl/pappl.h>

#include <cstdio>
#include <cstring>

#include "state/state_files.h"

namespace app {

namespace {

// The printer that `jobs` names with -d; empty for any other subcommand.
std::string JobsPrinter(const std::vector<char*>& args) {
    if (args.size() < 2 || args[1] == nullptr || std::strcmp(args[1], "jobs") != 0) return std::string();
    std::string printer;
    for (size_t i = 2; i < args.size() && args[i] != nullptr; ++i) {
        const std::string arg = args[i];
        if (arg == "-d" && i + 1 < args.size() && args[i + 1] != nullptr) printer = args[++i];
        else if (arg.size() > 2 && arg.compare(0, 2, "-d") == 0) printer = arg.substr(2);
    }
    return printer;
}

}  // namespace

void ShowJobMessagesAfterJobs(const std::vector<char*>& args) {
    const std::string printer = JobsPrinter(args);
    if (printer.empty()) return;
    const std::string socket = StateDir() + "/zizire-printer-app.sock";
    http_t* http =
        httpConnect2(socket.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
    if (http == nullptr) return;
    const std::string resource = "/ipp/print/" + printer;
    const std::string uri = "ipp://localhost" + resource;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
    static const char* const kWanted[] = {"job-id", "job-state", "job-state-message"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, kWanted);
    ipp_t* response = cupsDoRequest(http, request, resource.c_str());
    int id = 0;
    int state = 0;
    std::string message;
    bool printed = false;
    // Each job's attributes end with a separator (or the response's end).
    auto show = [&] {
        if (id > 0 && (state == IPP_JSTATE_ABORTED || state == IPP_JSTATE_CANCELED) && !message.empty()) {
            if (!printed) std::printf("\n");
            printed = true;
            std::printf("job %d %s: %s\n", id, ippEnumString("job-state", state), message.c_str());
        }
        id = state = 0;
        message.clear();
    };
    for (ipp_attribute_t* attr = ippFirstAttribute(response); attr != nullptr;
         attr = ippNextAttribute(response)) {
        const char* name = ippGetName(attr);
        if (name == nullptr) {
            show();
            continue;
        }
        if (ippGetGroupTag(attr) != IPP_TAG_JOB) continue;
        if (std::strcmp(name, "job-id") == 0) id = ippGetInteger(attr, 0);
        else if (std::strcmp(name, "job-state") == 0) state = ippGetInteger(attr, 0);
        else if (std::strcmp(name, "job-state-message") == 0) {
            const char* text = ippGetString(attr, 0, nullptr);
            message = text != nullptr ? text : "";
        }
    }
    show();
    ippDelete(response);
    httpClose(http);
}

}  // namespace app
