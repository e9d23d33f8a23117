#include "web/label_submit.h"

#include "state/state_files.h"

namespace app {

int SubmitPng(pappl_printer_t* printer, const std::string& file, const LabelSubmission& job,
              std::string& message) {
    const std::string socket = StateDir() + "/zizire-printer-app.sock";
    http_t* http =
        httpConnect2(socket.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
    if (http == nullptr) {
        message = "The server's socket " + socket + " does not answer.";
        return 0;
    }
    char path[1024];
    papplPrinterGetPath(printer, nullptr, path, sizeof path);
    const std::string resource = std::string("/ipp/print") + path;
    const std::string uri = "ipp://localhost" + resource;
    ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, job.user.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "image/png");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, job.jobName.c_str());
    if (job.widthMm > 0 && job.lengthHmm > 0) {
        ipp_t* size = ippNew();
        ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "x-dimension", job.widthMm * 100);
        ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "y-dimension", job.lengthHmm);
        ipp_t* media = ippNew();
        ippAddCollection(media, IPP_TAG_ZERO, "media-size", size);
        ippDelete(size);
        ippAddCollection(request, IPP_TAG_JOB, "media-col", media);
        ippDelete(media);
        ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "print-scaling", nullptr, "none");
    }
    for (const auto& [name, value] : job.attributes) {
        ippAddString(request, IPP_TAG_JOB, IPP_TAG_TEXT, name, nullptr, value.c_str());
    }
    ipp_t* response = cupsDoFileRequest(http, request, resource.c_str(), file.c_str());
    int id = 0;
    if (cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
        message = std::string("The printer does not take the job: ") + cupsLastErrorString();
    } else if (ipp_attribute_t* attr = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER)) {
        id = ippGetInteger(attr, 0);
    }
    ippDelete(response);
    httpClose(http);
    return id;
}

}  // namespace app
