#include "web/designer_page.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "driver/device_session.h"
#include "driver/printer_state.h"
#include "jobs/designer_label.h"
#include "jobs/label_job.h"
#include "jobs/tag_request.h"
#include "state/state_files.h"
#include "labels/text_codec.h"
#include "web/label_submit.h"
#include "web/multipart.h"
#include "web/web_helpers.h"
#include "zizire_compose.h"

namespace app {

namespace {

// A template and its form: well under the upload bound of the label page.
constexpr size_t kMaxDesignerBody = size_t{1} * 1024 * 1024;
// The UID that a preview shows for {uid}.
constexpr const char* kStandInUid = "E000000000000000";

std::string TemplatesFolder() { return StateDir() + "/templates"; }

// The templates of the server's folder, by file name; the client picks one
// of these names, which never becomes a path of its own.
std::vector<std::string> TemplateNames() {
    std::vector<std::string> names;
    if (DIR* dir = opendir(TemplatesFolder().c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0 && name[0] != '.')
                names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct DesignerForm {
    std::string templateText;
    bool uploaded = false;
    std::string picked;  // a name of TemplateNames()
    std::string action;
    std::map<std::string, std::string> values;  // value-NAME fields
    std::string text, hex, ndefUri, lock;
};

// Reads the form; false after answering the client.
bool ReadDesignerForm(pappl_client_t* client, DesignerForm& out, std::string& message) {
    std::map<std::string, FormPart> parts;
    if (!ReadMultipartForm(client, kMaxDesignerBody, "The form is larger than the designer takes (1 MiB).",
                           parts)) {
        return false;
    }
    out.action = parts["action"].value;
    out.text = parts["rfid-tag-text"].value;
    out.hex = parts["rfid-tag-hex"].value;
    out.ndefUri = parts[kAttrNdefUri].value;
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
    if (out.action != "load" && parts["template-from"].value == "server")
        picked = parts["template-from-name"].value;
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

}  // namespace

bool DesignerWebPage(pappl_client_t* client, void* data) {
    pappl_printer_t* printer = PrinterOf(client, data);
    if (printer == nullptr) return false;
    pappl_pr_driver_data_t driver;
    papplPrinterGetDriverData(printer, &driver);
    auto* state = static_cast<PrinterState*>(driver.extension);
    if (state == nullptr) return false;
    const int tapeMm = static_cast<int>((driver.media_default.size_width + 50) / 100);
    const labels::TapeGeometry* tape = labels::FindTape(tapeMm);

    std::string message;
    bool ok = false;
    std::vector<std::uint8_t> preview;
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
            message = "The template is for " + std::to_string(tmpl->TapeMm()) +
                      " mm tape; the printer's media is " + std::to_string(tapeMm) + " mm.";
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
                    if (busy)
                        throw compose::Error(
                            "a label with {uid} prints only when no job is waiting: try again");
                    DeviceSession session(state->libraryName);
                    if (session.Device() == nullptr) throw compose::Error("the printer cannot be opened");
                    uid = labels::WideToUtf8(session.Device()->ReadUidList());
                    if (uid.empty())
                        throw compose::Error("the loaded label's tag does not answer, so {uid} has no value");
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
                if (!form.ndefUri.empty())
                    tags.emplace_back(kAttrNdefUri, compose::Fill(form.ndefUri, values));
                if (!form.lock.empty()) tags.emplace_back(kAttrLock, form.lock);
                TagAttributes attributes;
                for (const auto& [name, value] : tags) attributes.Named(name) = {true, {value}};
                TagRequest request;
                if (!TagRequest::Parse(attributes, request, error)) throw compose::Error(error);
                if (!print) {
                    ok = true;
                    preview = compose::EncodePng(label);
                    message = "The label as it prints on " + std::to_string(tapeMm) + " mm tape" +
                              (usesUid ? std::string(" ({uid} shows a stand-in; the print has the tag's UID)")
                                       : "") +
                              ".";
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
    if (!message.empty()) ShowResult(client, ok, message);
    if (!preview.empty()) ShowPreview(client, preview);
    const std::string path = PrinterPath(printer, "designer");
    Puts(client, "<h2>Template</h2>");
    StartForm(client, path, true);
    Puts(client, "<p><label>Server's template <select name=\"picked\"><option value=\"\"></option>");
    for (const std::string& name : TemplateNames()) {
        papplClientHTMLPrintf(client, "<option value=\"%s\"%s>%s</option>", name.c_str(),
                              name == form.picked ? " selected" : "", name.c_str());
    }
    Puts(client,
         "</select></label> or <label>upload <input type=\"file\" name=\"template\" "
         "accept=\".json,application/json\">"
         "</label> <button type=\"submit\" name=\"action\" value=\"load\" id=\"load-template\">Use "
         "it</button></p></form>");
    if (tmpl) {
        papplClientHTMLPrintf(client, "<h2>%s</h2>", tmpl->Name().empty() ? "Values" : tmpl->Name().c_str());
        StartForm(client, path, true);
        papplClientHTMLPrintf(client,
                              "<textarea name=\"template-json\" hidden>%s</textarea><input type=\"hidden\" "
                              "name=\"template-from\" "
                              "value=\"%s\"><input type=\"hidden\" name=\"template-from-name\" value=\"%s\">",
                              form.templateText.c_str(), form.uploaded ? "upload" : "server",
                              form.picked.c_str());
        for (const compose::Placeholder& p : tmpl->Placeholders()) {
            if (p.kind != compose::PlaceholderKind::Column) continue;
            papplClientHTMLPrintf(
                client, "<p><label>%s <input name=\"value-%s\" value=\"%s\" size=\"40\"></label></p>",
                p.name.c_str(), p.name.c_str(), form.values[p.name].c_str());
        }
        for (const compose::Placeholder& p : tmpl->Placeholders()) {
            if (p.kind == compose::PlaceholderKind::Counter) {
                papplClientHTMLPrintf(client,
                                      "<p>{%s}: the counter's next number, taken when the label prints</p>",
                                      p.name.c_str());
            } else if (p.kind == compose::PlaceholderKind::Uid) {
                Puts(client, "<p>{uid}: the UID of the loaded label's tag, read when the label prints</p>");
            }
        }
        papplClientHTMLPrintf(
            client,
            "<p><label>Tag text <input name=\"%s\" value=\"%s\" size=\"40\"></label> <label>or hex "
            "<input name=\"%s\" value=\"%s\" size=\"30\"></label> <label>or a URI a phone opens (NDEF) "
            "<input name=\"%s\" value=\"%s\" size=\"40\" "
            "placeholder=\"https://assets.example/{sku}\"></label> "
            "(placeholders as in the template) "
            "<label>Lock <select name=\"%s\"><option value=\"none\">none</option><option value=\"written\"%s>"
            "the blocks written</option></select></label></p>",
            kAttrText, form.text.c_str(), kAttrHex, form.hex.c_str(), kAttrNdefUri, form.ndefUri.c_str(),
            kAttrLock, form.lock == "written" ? " selected" : "");
        Puts(client,
             "<p><button type=\"submit\" name=\"action\" value=\"preview\" "
             "id=\"preview-label\">Preview</button> "
             "<button type=\"submit\" name=\"action\" value=\"print\" "
             "id=\"print-label\">Print</button></p></form>");
    }
    Puts(client, "</div></div>");
    papplClientHTMLPrinterFooter(client);
    return true;
}

}  // namespace app
