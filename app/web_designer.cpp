#include "web_designer.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "designer.h"
#include "library.h"
#include "label_job.h"
#include "label_submit.h"
#include "printer_state.h"
#include "state_files.h"
#include "tag_request.h"
#include "web_form.h"
#include "web_pages.h"
#include "labels/text_codec.h"

namespace app {

namespace {

// A template and its form: well under the upload bound of the label page.
constexpr size_t kMaxDesignerBody = size_t{1} * 1024 * 1024;
// The UID that a preview shows for {uid}.
constexpr const char* kStandInUid = "E000000000000000";

void Puts(pappl_client_t* client, const std::string& html) { papplClientHTMLPuts(client, html.c_str()); }

std::string PrinterPath(pappl_printer_t* printer, const char* sub) {
    char path[1024];
    papplPrinterGetPath(printer, sub, path, sizeof path);
    return path;
}

void Refuse(pappl_client_t* client, http_status_t status, const std::string& text) {
    const std::string page = "<!DOCTYPE html><html><body><p>" + HtmlEscape(text) + "</p></body></html>\n";
    if (papplClientRespond(client, status, nullptr, "text/html", 0, page.size())) {
        httpWrite2(papplClientGetHTTP(client), page.data(), page.size());
    }
}

std::string TemplatesFolder() { return StateDir() + "/templates"; }

// The templates of the server's folder, by file name; the client picks one
// of these names, which never becomes a path of its own.
std::vector<std::string> TemplateNames() {
    std::vector<std::string> names;
    if (DIR* dir = opendir(TemplatesFolder().c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0 && name[0] != '.') names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string Base64(const std::vector<std::uint8_t>& bytes) {
    std::string out(4 * (bytes.size() / 3 + 1) + 1, '\0');
    httpEncode64_2(&out[0], static_cast<int>(out.size()), reinterpret_cast<const char*>(bytes.data()),
                   static_cast<int>(bytes.size()));
    out.resize(std::strlen(out.c_str()));
    return out;
}

struct DesignerForm {
    std::string templateText;
    bool uploaded = false;
    std::string picked;  // a name of TemplateNames()
    std::string action;
    std::map<std::string, std::string> values;  // value-NAME fields
    std::string text, hex, lock;
};

// Reads the form; false after answering the client.
bool ReadDesignerForm(pappl_client_t* client, DesignerForm& out, std::string& message) {
    http_t* http = papplClientGetHTTP(client);
    const off_t length = httpGetLength2(http);
    if (length < 0 || static_cast<size_t>(length) > kMaxDesignerBody) {
        Refuse(client, HTTP_STATUS_REQUEST_TOO_LARGE, "The form is larger than the designer takes (1 MiB).");
        return false;
    }
    std::map<std::string, FormPart> parts;
    std::string error;
    if (!ReadMultipartBody(http, static_cast<size_t>(length), parts, error)) {
        Refuse(client, HTTP_STATUS_BAD_REQUEST, "The form was refused: " + error + ".");
        return false;
    }
    cups_option_t* token = nullptr;
    const int count = cupsAddOption("session", parts["session"].value.c_str(), 0, &token);
    const bool valid = papplClientIsValidForm(client, count, token);
    cupsFreeOptions(count, token);
    if (!valid) {
        Refuse(client, HTTP_STATUS_BAD_REQUEST,
               "The form was refused: its form token is missing or is not this session's. Reload the page.");
        return false;
    }
    out.action = parts["action"].value;
    out.text = parts["rfid-tag-text"].value;
    out.hex = parts["rfid-tag-hex"].value;
    out.lock = parts["rfid-tag-lock"].value;
    for (const auto& [name, part] : parts) {
        if (name.compare(0, 6, "value-") == 0) out.values[name.substr(6)] = part.value;
    }
    const FormPart& upload = parts["template"];
    // A template of the server's folder is read again by its name at each
    // step; a template the page carries is taken as an upload, so that a
    // client never gets a template with file paths of its own choosing past
    // the check.
    std::string picked = parts["picked"].value;
    if (out.action != "load" && parts["template-from"].value == "server") picked = parts["template-from-name"].value;
    if (!upload.value.empty()) {
        out.templateText = upload.value;
        out.uploaded = true;
    } else if (!picked.empty() && (out.action == "load" || parts["template-from"].value == "server")) {
        const std::vector<std::string> names = TemplateNames();
        if (std::find(names.begin(), names.end(), picked) == names.end()) {
            message = "There is no template \"" + picked + "\" in the server's templates folder.";
            return true;
        }
        std::ifstream in(TemplatesFolder() + "/" + picked, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        out.templateText = text.str();
        out.picked = picked;
    } else {
        out.templateText = parts["template-json"].value;
        out.uploaded = true;
    }
    return true;
}

std::string CountersPath(pappl_printer_t* printer) {
    // Beside the RFID preset's files, named as they are.
    const std::string preset = PresetPath(StateDir(), papplPrinterGetName(printer));
    return preset.substr(0, preset.size() - std::string(".rfid-preset").size()) + ".designer-counters";
}

bool DesignerWebPage(pappl_client_t* client, void* data) {
    const int id = static_cast<int>(reinterpret_cast<intptr_t>(data));
    pappl_printer_t* printer = papplSystemFindPrinter(papplClientGetSystem(client), nullptr, id, nullptr);
    if (printer == nullptr) return false;
    pappl_pr_driver_data_t driver;
    papplPrinterGetDriverData(printer, &driver);
    auto* state = static_cast<PrinterState*>(driver.extension);
    if (state == nullptr) return false;
    const int tapeMm = static_cast<int>((driver.media_default.size_width + 50) / 100);
    const labels::TapeGeometry* tape = labels::FindTape(tapeMm);

    std::string message;
    bool ok = false;
    std::string preview;
    DesignerForm form;
    std::optional<compose::Template> tmpl;
    if (papplClientGetMethod(client) == HTTP_STATE_POST) {
        if (!papplClientHTMLAuthorize(client)) return true;
        if (!ReadDesignerForm(client, form, message)) return true;
        std::string error;
        const std::string baseDir = form.uploaded ? StateDir() + "/no-such-folder" : TemplatesFolder();
        if (!message.empty() || form.templateText.empty()) {
            if (message.empty()) message = "Pick or upload a template.";
        } else if (!LoadDesignerTemplate(form.templateText, form.uploaded, baseDir, tmpl, error)) {
            message = "The template cannot be used: " + error;
        } else if (tape == nullptr) {
            message = "The printer's default media is no tape it takes.";
        } else if (tmpl->TapeMm() != 0 && tmpl->TapeMm() != tapeMm) {
            message = "The template is for " + std::to_string(tmpl->TapeMm()) + " mm tape; the printer's media is " +
                      std::to_string(tapeMm) + " mm.";
        } else if (tmpl->LengthDots() < ShortestLabelDots(*tape)) {
            message = "The template's label is shorter than the shortest label on " + std::to_string(tapeMm) +
                      " mm tape (" + std::to_string(ShortestLabelDots(*tape)) + " dots).";
        } else if (form.action == "preview" || form.action == "print") {
            try {
                compose::Values values;
                bool usesUid = false;
                for (const compose::Placeholder& p : tmpl->Placeholders()) {
                    if (p.kind == compose::PlaceholderKind::Column) values[p.name] = form.values[p.name];
                    usesUid = usesUid || p.kind == compose::PlaceholderKind::Uid;
                }
                compose::CounterFile counters(CountersPath(printer));
                const bool print = form.action == "print";
                std::string uid = kStandInUid;
                if (print && usesUid) {
                    // The tag of the loaded label, read before the label is
                    // composed; no other job may come between. The printer's
                    // state is let go before the library is taken, as the
                    // status reads take them in that order.
                    bool busy = papplPrinterGetNumberOfActiveJobs(printer) > 0;
                    {
                        std::lock_guard<std::mutex> lock(state->mutex);
                        busy = busy || state->printing;
                    }
                    if (busy) throw compose::Error("a label with {uid} prints only when no job is waiting: try again");
                    Session session(state->libraryName);
                    if (session.Device() == nullptr) throw compose::Error("the printer cannot be opened");
                    uid = labels::WideToUtf8(session.Device()->ReadUidList());
                    if (uid.empty()) throw compose::Error("the loaded label's tag does not answer, so {uid} has no value");
                    uid = uid.substr(0, uid.find_first_of(",; "));
                }
                values["uid"] = uid;
                for (const compose::CounterSpec& spec : tmpl->Counters()) {
                    values[spec.name] = print ? counters.Next(spec) : counters.Peek(spec);
                }
                compose::RenderOptions options;
                options.tapeMm = tapeMm;
                const compose::Bitmap label = compose::Render(*tmpl, values, options);
                // Tag data with the same placeholders as the label.
                std::vector<std::pair<const char*, std::string>> tags;
                if (!form.text.empty()) tags.emplace_back(kAttrText, compose::Fill(form.text, values));
                if (!form.hex.empty()) tags.emplace_back(kAttrHex, compose::Fill(form.hex, values));
                if (!form.lock.empty()) tags.emplace_back(kAttrLock, form.lock);
                TagAttributes attributes;
                for (const auto& [name, value] : tags) attributes.Named(name) = {true, {value}};
                TagRequest request;
                if (!TagRequest::Parse(attributes, request, error)) throw compose::Error(error);
                if (!print) {
                    ok = true;
                    preview = Base64(compose::EncodePng(label));
                    message = "The label as it prints on " + std::to_string(tapeMm) + " mm tape" +
                              (usesUid ? std::string(" ({uid} shows a stand-in; the print has the tag's UID)") : "") + ".";
                } else {
                    std::string file = StateDir() + "/spool/designer-XXXXXX.png";
                    const int fd = mkstemps(&file[0], 4);
                    labels::Bytes png;
                    if (fd < 0 || !labels::EncodePng(DesignerPage(label, *tape), png) ||
                        ::write(fd, png.data(), png.size()) != static_cast<ssize_t>(png.size())) {
                        if (fd >= 0) ::close(fd);
                        throw compose::Error("the label cannot be spooled");
                    }
                    ::close(fd);
                    const char* user = papplClientGetUsername(client);
                    LabelSubmission submission;
                    submission.user = user != nullptr && *user ? user : "web";
                    submission.jobName = tmpl->Name().empty() ? "designer label" : tmpl->Name();
                    submission.attributes = tags;
                    submission.widthMm = tapeMm;
                    submission.lengthHmm = LengthHmmOfDots(label.width);
                    const int job = SubmitPng(printer, file, submission, message);
                    ::unlink(file.c_str());
                    if (job > 0) {
                        ok = true;
                        message = "Job " + std::to_string(job) + " is printing the label" +
                                  (usesUid ? " for the tag " + uid : std::string()) + ".";
                    }
                }
            } catch (const compose::Error& e) {
                message = std::string("The label cannot be made: ") + e.what();
            }
        } else {
            ok = true;
            message = "Fill in the template's values, then preview or print the label.";
        }
    }

    papplClientHTMLPrinterHeader(client, printer, "Designer", 0, nullptr, nullptr);
    Puts(client, "<div class=\"row\"><div class=\"col-12\">");
    if (!message.empty()) {
        Puts(client, std::string("<p id=\"result\" class=\"") + (ok ? "ok" : "error") + "\">" + HtmlEscape(message) + "</p>");
    }
    if (!preview.empty()) Puts(client, "<p><img id=\"preview\" alt=\"the label\" src=\"data:image/png;base64," + preview + "\"></p>");
    char token[256];
    papplClientGetCSRFToken(client, token, sizeof token);
    const std::string start = "<form method=\"POST\" enctype=\"multipart/form-data\" action=\"" +
                              HtmlEscape(PrinterPath(printer, "designer")) + "\"><input type=\"hidden\" name=\"session\" value=\"" +
                              HtmlEscape(token) + "\">";
    Puts(client, "<h2>Template</h2>" + start + "<p><label>Server's template <select name=\"picked\"><option value=\"\"></option>");
    for (const std::string& name : TemplateNames()) {
        Puts(client, "<option value=\"" + HtmlEscape(name) + "\"" + (name == form.picked ? " selected" : "") + ">" +
                         HtmlEscape(name) + "</option>");
    }
    Puts(client, "</select></label> or <label>upload <input type=\"file\" name=\"template\" accept=\".json,application/json\">"
                 "</label> <button type=\"submit\" name=\"action\" value=\"load\" id=\"load-template\">Use it</button></p></form>");
    if (tmpl) {
        Puts(client, "<h2>" + HtmlEscape(tmpl->Name().empty() ? std::string("Values") : tmpl->Name()) + "</h2>" + start +
                         "<textarea name=\"template-json\" hidden>" + HtmlEscape(form.templateText) + "</textarea>"
                         "<input type=\"hidden\" name=\"template-from\" value=\"" + (form.uploaded ? "upload" : "server") +
                         "\"><input type=\"hidden\" name=\"template-from-name\" value=\"" + HtmlEscape(form.picked) + "\">");
        for (const compose::Placeholder& p : tmpl->Placeholders()) {
            if (p.kind != compose::PlaceholderKind::Column) continue;
            Puts(client, "<p><label>" + HtmlEscape(p.name) + " <input name=\"value-" + HtmlEscape(p.name) + "\" value=\"" +
                             HtmlEscape(form.values[p.name]) + "\" size=\"40\"></label></p>");
        }
        for (const compose::Placeholder& p : tmpl->Placeholders()) {
            if (p.kind == compose::PlaceholderKind::Counter) {
                Puts(client, "<p>{" + HtmlEscape(p.name) + "}: the counter's next number, taken when the label prints</p>");
            } else if (p.kind == compose::PlaceholderKind::Uid) {
                Puts(client, "<p>{uid}: the UID of the loaded label's tag, read when the label prints</p>");
            }
        }
        Puts(client, std::string("<p><label>Tag text <input name=\"") + kAttrText + "\" value=\"" + HtmlEscape(form.text) +
                         "\" size=\"40\"></label> <label>or hex <input name=\"" + kAttrHex + "\" value=\"" +
                         HtmlEscape(form.hex) + "\" size=\"30\"></label> (placeholders as in the template) <label>Lock <select name=\"" +
                         kAttrLock + "\"><option value=\"none\">none</option><option value=\"written\"" +
                         (form.lock == "written" ? " selected" : "") + ">the blocks written</option></select></label></p>"
                         "<p><button type=\"submit\" name=\"action\" value=\"preview\" id=\"preview-label\">Preview</button> "
                         "<button type=\"submit\" name=\"action\" value=\"print\" id=\"print-label\">Print</button></p></form>");
    }
    Puts(client, "</div></div>");
    papplClientHTMLPrinterFooter(client);
    return true;
}

}  // namespace

void AddDesignerPage(pappl_printer_t* printer) {
    pappl_system_t* system = papplPrinterGetSystem(printer);
    void* data = reinterpret_cast<void*>(static_cast<intptr_t>(papplPrinterGetID(printer)));
    const std::string path = PrinterPath(printer, "designer");
    papplSystemAddResourceCallback(system, path.c_str(), "text/html", DesignerWebPage, data);
    papplPrinterAddLink(printer, "Designer", path.c_str(),
                        static_cast<pappl_loptions_t>(PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_STATUS));
}

}  // namespace app
