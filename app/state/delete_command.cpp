#include "state/delete_command.h"

#include <cstdio>
#include <cstring>

namespace app {

namespace {

constexpr const char* kSystemUri = "ipp://localhost/ipp/system";

ipp_t* SystemRequest(ipp_op_t op) {
    ipp_t* request = ippNewRequest(op);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "system-uri", nullptr, kSystemUri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

// The printer-uri of the printer of that name among the system's printers;
// empty when there is none.
std::string PrinterUri(http_t* http, const std::string& printer) {
    ipp_t* request = SystemRequest(IPP_OP_GET_PRINTERS);
    static const char* const kWanted[] = {"printer-name", "printer-uri-supported"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, kWanted);
    ipp_t* response = cupsDoRequest(http, request, "/ipp/system");
    std::string found;
    std::string uri;
    std::string name;
    // Each printer is a group of its own: a nameless separator ends it.
    for (ipp_attribute_t* a = ippFirstAttribute(response);; a = ippNextAttribute(response)) {
        const char* attrName = a != nullptr ? ippGetName(a) : nullptr;
        if (a == nullptr || attrName == nullptr || ippGetGroupTag(a) != IPP_TAG_PRINTER) {
            if (!uri.empty() && name == printer) found = uri;
            uri.clear();
            name.clear();
            if (a == nullptr) break;
            continue;
        }
        if (std::strcmp(attrName, "printer-uri-supported") == 0 && uri.empty())
            uri = ippGetString(a, 0, nullptr);
        if (std::strcmp(attrName, "printer-name") == 0) name = ippGetString(a, 0, nullptr);
    }
    ippDelete(response);
    return found;
}

}  // namespace

bool IsDeleteCommand(const std::vector<char*>& args) {
    return args.size() > 1 && args[1] != nullptr && std::strcmp(args[1], "delete") == 0;
}

bool ServeDeletePrinter(pappl_client_t* client, void*) {
    pappl_printer_t* printer = papplClientGetPrinter(client);
    if (papplClientGetOperation(client) != IPP_OP_DELETE_PRINTER || printer == nullptr) return false;
    const http_status_t allowed = papplClientIsAuthorized(client);
    if (allowed != HTTP_STATUS_CONTINUE) {
        papplClientRespond(client, allowed, nullptr, nullptr, 0, 0);
        return true;
    }
    if (papplPrinterGetNumberOfActiveJobs(printer) > 0) {
        papplClientRespondIPP(client, IPP_STATUS_ERROR_NOT_POSSIBLE,
                              "The printer has jobs to finish: cancel them or wait, then delete it.");
        return true;
    }
    papplLogClient(client, PAPPL_LOGLEVEL_INFO, "Deleting the printer %s.", papplPrinterGetName(printer));
    papplPrinterDelete(printer);
    papplClientRespondIPP(client, IPP_STATUS_OK, nullptr);
    return true;
}

int DeleteCommand(const std::vector<char*>& args, const std::string& socket) {
    std::string printer;
    for (size_t i = 2; i < args.size() && args[i] != nullptr; ++i) {
        if (std::strcmp(args[i], "-d") == 0 && i + 1 < args.size() && args[i + 1] != nullptr) {
            printer = args[++i];
        } else if (std::strncmp(args[i], "-d", 2) == 0 && args[i][2] != '\0') {
            printer = args[i] + 2;
        } else {
            std::fprintf(stderr,
                         "zizire-printer-app delete: %s is not an option of delete (delete -d PRINTER)\n",
                         args[i]);
            return 1;
        }
    }
    if (printer.empty()) {
        std::fprintf(stderr, "zizire-printer-app delete: give the printer: -d PRINTER\n");
        return 1;
    }
    http_t* http =
        httpConnect2(socket.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
    if (http == nullptr) {
        std::fprintf(stderr, "zizire-printer-app delete: no server answers on %s\n", socket.c_str());
        return 1;
    }
    const std::string uri = PrinterUri(http, printer);
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    if (uri.empty() ||
        httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user, sizeof user, host,
                        sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK) {
        std::fprintf(stderr, "zizire-printer-app delete: the server has no printer %s\n", printer.c_str());
        httpClose(http);
        return 1;
    }
    ipp_t* request = ippNewRequest(IPP_OP_DELETE_PRINTER);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippDelete(cupsDoRequest(http, request, resource));
    httpClose(http);
    if (cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
        std::fprintf(stderr, "zizire-printer-app delete: %s is not deleted: %s\n", printer.c_str(),
                     cupsLastErrorString());
        return 1;
    }
    std::printf("%s is deleted\n", printer.c_str());
    return 0;
}

}  // namespace app
