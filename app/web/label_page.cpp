#include "web/label_page.h"

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "driver/media.h"
#include "driver/printer_state.h"
#include "filters/picture_fit.h"
#include "labels/image.h"
#include "jobs/label_job.h"
#include "jobs/tag_request.h"
#include "labels/label_image.h"
#include "state/state_files.h"
#include "labels/tape.h"
#include "web/label_submit.h"
#include "web/multipart.h"
#include "web/preview_store.h"
#include "web/web_helpers.h"

namespace app {

namespace {

// Prints the file through the server's own IPP socket, as any IPP client
// does, so that the job's tag data travels as job attributes; the job's id,
// or 0 with a message.
int SubmitLabel(pappl_printer_t* printer, const std::string& file, const std::string& user,
                const std::vector<std::pair<const char*, std::string>>& attributes, std::string& message) {
    LabelSubmission job;
    job.user = user;
    job.jobName = "label page";
    job.attributes = attributes;
    return SubmitPng(printer, file, job, message);
}

struct LabelForm {
    labels::GreyImage picture;
    labels::Bytes bytes;   // the picture's file, as uploaded or as kept by its preview
    std::string fileName;  // its name
    std::string token;     // the preview store's token of the picture, when it came from there
    std::string text, hex, lock, action;
};

// Reads and checks the upload: the picture chosen, else the one that an
// earlier preview kept (its token in the field "picture-token"); false
// after answering the client.
bool ReadLabelForm(pappl_client_t* client, pappl_printer_t* printer, LabelForm& out, std::string& message) {
    std::map<std::string, FormPart> parts;
    if (!ReadMultipartForm(
            client, kMaxUploadBytes,
            "The upload is larger than " + std::to_string(kMaxUploadBytes / (1024 * 1024)) + " MiB.",
            parts)) {
        return false;
    }
    out.text = parts["rfid-tag-text"].value;
    out.hex = parts["rfid-tag-hex"].value;
    out.lock = parts["rfid-tag-lock"].value;
    out.action = parts["action"].value;
    const FormPart& picture = parts["picture"];
    const std::string& token = parts["picture-token"].value;
    if (!picture.value.empty()) {
        out.bytes.assign(picture.value.begin(), picture.value.end());
        out.fileName = picture.fileName;
    } else if (token.empty()) {
        message = "Choose a picture to upload.";
        return true;
    } else if (PreviewStore::LabelPage().Get(token, papplPrinterGetName(printer), out.fileName, out.bytes)) {
        out.token = token;
    } else {
        message =
            "The previewed picture is no longer kept (a preview is kept for 15 minutes): choose it again.";
        return true;
    }
    std::string error;
    if (!labels::DecodeImage(out.bytes, labels::DefaultPictureLimits(), out.picture, error)) {
        message = "The picture \"" + out.fileName + "\" cannot be read: " + error;
        out.picture = labels::GreyImage();
        out.token.clear();
    }
    return true;
}

// The picture's label as the printer's default media prints it: the filter
// takes a picture of the page's size as the page, and fits any other with
// print-scaling auto.
bool PreviewLabel(const labels::GreyImage& picture, const labels::TapeGeometry& tape, int pageWidth,
                  int labelLength, labels::LabelBitmap& bitmap, labels::Placement& placement,
                  std::string& error) {
    const bool page = picture.width == pageWidth && picture.height == labelLength;
    labels::LabelSettings settings;
    settings.tape = &tape;
    settings.margin = kLabelMargin;
    settings.length = labelLength;
    return labels::ComposeLabel(
        FitPicture(picture, tape, labelLength, kLabelMargin, page ? Scaling::None : Scaling::Auto), settings,
        bitmap, placement, error);
}

}  // namespace

bool LabelPage(pappl_client_t* client, void* data) {
    pappl_printer_t* printer = PrinterOf(client, data);
    if (printer == nullptr || PrinterStateOf(printer) == nullptr) return false;
    const std::string path = PrinterPath(printer, "label");
    std::string message;
    bool ok = false;
    labels::Bytes preview;
    LabelForm form;
    if (papplClientGetMethod(client) == HTTP_STATE_POST) {
        if (!papplClientHTMLAuthorize(client)) return true;
        if (!ReadLabelForm(client, printer, form, message)) return true;
        // Kept for the next post of the page, so that a picture is chosen once.
        if (form.picture.width > 0 && form.token.empty())
            form.token =
                PreviewStore::LabelPage().Put(papplPrinterGetName(printer), form.fileName, form.bytes);
        pappl_pr_driver_data_t driver;
        papplPrinterGetDriverData(printer, &driver);
        const labels::TapeGeometry* tape =
            labels::FindTape(static_cast<int>((driver.media_default.size_width + 50) / 100));
        TagAttributes attributes;
        if (!form.text.empty()) attributes.text = {true, {form.text}};
        if (!form.hex.empty()) attributes.hex = {true, {form.hex}};
        if (!form.lock.empty()) attributes.lock = {true, {form.lock}};
        TagRequest request;
        std::string error;
        if (form.picture.width == 0) {
            // message says why
        } else if (tape == nullptr) {
            message = "The printer's default media is no tape it takes.";
        } else if (!TagRequest::Parse(attributes, request, error)) {
            message = error;
        } else {
            labels::LabelBitmap bitmap;
            labels::Placement placement;
            const int labelLength = HmmToDots(driver.media_default.size_length);
            if (!PreviewLabel(form.picture, *tape, HmmToDots(driver.media_default.size_width), labelLength,
                              bitmap, placement, error)) {
                message = "The picture does not fit a label: " + error;
            } else if (form.action == "print") {
                // The picture goes to the printer as a job of its own, as from
                // any IPP client, with its tag data as job attributes.
                std::string file = StateDir() + "/spool/label-page-XXXXXX.png";
                const int fd = mkstemps(&file[0], 4);
                labels::Bytes encoded;
                if (fd < 0 || !labels::EncodePng(form.picture, encoded) ||
                    ::write(fd, encoded.data(), encoded.size()) != static_cast<ssize_t>(encoded.size())) {
                    message = "The picture cannot be spooled.";
                    if (fd >= 0) ::close(fd);
                } else {
                    ::close(fd);
                    std::vector<std::pair<const char*, std::string>> tagAttributes;
                    if (!form.text.empty()) tagAttributes.emplace_back(kAttrText, form.text);
                    if (!form.hex.empty()) tagAttributes.emplace_back(kAttrHex, form.hex);
                    if (!form.lock.empty()) tagAttributes.emplace_back(kAttrLock, form.lock);
                    const char* user = papplClientGetUsername(client);
                    const int id = SubmitLabel(printer, file, user != nullptr && *user ? user : "web",
                                               tagAttributes, message);
                    ::unlink(file.c_str());
                    if (id > 0) {
                        ok = true;
                        message = "Job " + std::to_string(id) + " is printing the label.";
                    }
                }
            } else if (labels::EncodePng(labels::ToGrey(bitmap), preview)) {
                ok = true;
                message = "The label as it prints on " + std::to_string(tape->widthMm) + " mm tape, " +
                          std::to_string(placement.labelLength) + " dots long.";
            }
        }
    }
    // The header sends the response's status line and fields too.
    papplClientHTMLPrinterHeader(client, printer, "Label", 0, nullptr, nullptr);
    Puts(client, "<div class=\"row\"><div class=\"col-12\">");
    if (!message.empty()) ShowResult(client, ok, message);
    if (!preview.empty()) ShowPreview(client, preview);
    StartForm(client, path, true);
    Puts(client, "<p><label>Picture <input type=\"file\" name=\"picture\" accept=\"image/*\"></label>");
    if (!form.token.empty() && form.picture.width > 0) {
        // Print (or another preview) takes this picture unless another is chosen.
        Puts(client, "<input type=\"hidden\" name=\"picture-token\" value=\"" + HtmlEscape(form.token) +
                         "\"> <span id=\"kept-picture\">or the picture previewed, " +
                         HtmlEscape(form.fileName) + "</span>");
    }
    Puts(client, "</p>");
    Field(client, "Tag text", kAttrText, form.text, "size=\"40\"");
    Field(client, "or hex", kAttrHex, form.hex, "size=\"30\"");
    Puts(client,
         std::string("<label>Lock <select name=\"") + kAttrLock +
             "\"><option value=\"none\">none</option><option value=\"written\">the blocks written</option>"
             "</select></label><p><button type=\"submit\" name=\"action\" value=\"preview\" "
             "id=\"preview-label\">"
             "Preview</button> <button type=\"submit\" name=\"action\" value=\"print\" "
             "id=\"print-label\">Print"
             "</button></p></form></div></div>");
    papplClientHTMLPrinterFooter(client);
    return true;
}

}  // namespace app
