#include "web_pages.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "labels/image.h"
#include "labels/label_image.h"
#include "label_job.h"
#include "library.h"
#include "printer_state.h"
#include "rfid_preset.h"
#include "state_files.h"
#include "tag_journal.h"
#include "tag_request.h"
#include "labels/tape.h"
#include "label_submit.h"
#include "labels/text_codec.h"
#include "web_designer.h"
#include "web_form.h"

namespace app {

namespace {

// A body refused for its size is still read (and dropped) up to this size,
// so that the client sees the refusal instead of a reset connection.
constexpr off_t kMaxDiscardBytes = 32 * 1024 * 1024;
// Forms of the RFID page are a few fields: more than this is no such form.
constexpr off_t kMaxFormBytes = 64 * 1024;
// Labels the page shows of the tag history (the CSV has them all).
constexpr size_t kHistoryShown = 100;

std::mutex g_pagesMutex;
std::set<int> g_printersWithPages;  // guarded by g_pagesMutex

pappl_printer_t* PrinterOf(pappl_client_t* client, void* data) {
    const int id = static_cast<int>(reinterpret_cast<intptr_t>(data));
    return papplSystemFindPrinter(papplClientGetSystem(client), nullptr, id, nullptr);
}

PrinterState* StateOf(pappl_printer_t* printer) {
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    return static_cast<PrinterState*>(data.extension);
}

std::string Path(pappl_printer_t* printer, const char* sub) {
    char path[1024];
    papplPrinterGetPath(printer, sub, path, sizeof path);
    return path;
}

void Puts(pappl_client_t* client, const std::string& html) { papplClientHTMLPuts(client, html.c_str()); }

// A whole response of its own (an error, a refusal) with a short page.
void RespondText(pappl_client_t* client, http_status_t status, const std::string& text) {
    const std::string page = "<!DOCTYPE html><html><head><title>" + HtmlEscape(text) + "</title></head><body><p>" +
                             HtmlEscape(text) + "</p></body></html>\n";
    if (!papplClientRespond(client, status, nullptr, "text/html", 0, page.size())) return;
    httpWrite2(papplClientGetHTTP(client), page.data(), page.size());
}

// Reads what the client sends of a refused body, keeping none of it.
void DiscardBody(pappl_client_t* client) {
    http_t* http = papplClientGetHTTP(client);
    const off_t length = httpGetLength2(http);
    if (length <= 0 || length > kMaxDiscardBytes) return;
    char buffer[65536];
    off_t left = length;
    while (left > 0) {
        const ssize_t n = httpRead2(http, buffer, static_cast<size_t>(std::min<off_t>(left, sizeof buffer)));
        if (n <= 0) break;
        left -= n;
    }
}

std::string FormValue(int count, cups_option_t* form, const char* name) {
    const char* value = cupsGetOption(name, count, form);
    return value != nullptr ? value : "";
}

bool ParseInt(const std::string& text, int low, int high, int& value) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::atoi(text.c_str());
    return value >= low && value <= high;
}

std::string Base64(const labels::Bytes& bytes) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const unsigned n = static_cast<unsigned>(bytes[i]) << 16 |
                           (i + 1 < bytes.size() ? static_cast<unsigned>(bytes[i + 1]) << 8 : 0u) |
                           (i + 2 < bytes.size() ? static_cast<unsigned>(bytes[i + 2]) : 0u);
        out += kDigits[(n >> 18) & 63];
        out += kDigits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
    }
    return out;
}

// The session token of a form, as papplClientIsValidForm wants it.
bool TokenValid(pappl_client_t* client, const std::string& token) {
    cups_option_t* form = nullptr;
    const int count = cupsAddOption("session", token.c_str(), 0, &form);
    const bool valid = papplClientIsValidForm(client, count, form);
    cupsFreeOptions(count, form);
    return valid;
}

// The hidden field of the form token, for a form of our own.
std::string TokenField(pappl_client_t* client) {
    char token[256];
    papplClientGetCSRFToken(client, token, sizeof token);
    return "<input type=\"hidden\" name=\"session\" value=\"" + HtmlEscape(token) + "\">";
}

// ---- reader mode between jobs ----

// Runs action on the printer in reader mode, and gives the printer back to
// printing; false with a message when the printer is busy or cannot do it.
bool WithReader(PrinterState* state, const std::function<bool(CZiZireDevice&, std::string&)>& action,
                std::string& message) {
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->printing) {
            message = "The printer is printing a job: the RFID tools wait until it has ended.";
            return false;
        }
    }
    Session session(state->libraryName);
    CZiZireDevice* device = session.Device();
    if (device == nullptr) {
        message = "The printer " + state->libraryName + " cannot be opened.";
        return false;
    }
    if (!device->ChangeMode(CZiZireDevice::ModeReader)) {
        message = "The printer cannot switch to reader mode: " + labels::WideToUtf8(device->GetLastErrorMessage());
        session.Drop();
        return false;
    }
    const bool ok = action(*device, message);
    if (!device->ChangeMode(CZiZireDevice::ModePrinter)) session.Drop();
    return ok;
}

std::string LastError(CZiZireDevice& device) {
    return std::to_string(device.GetLastErrorCode()) + " " + labels::WideToUtf8(device.GetLastErrorMessage());
}

struct TagRow {
    std::string uid;
    std::string locked;
    int afi = 0;
    int dsfid = 0;
    bool flag = false;
};

// One action of the RFID page; message says what it did or why it did not.
bool RfidAction(PrinterState* state, int count, cups_option_t* form, std::vector<TagRow>& inventory,
                std::string& message) {
    const std::string action = FormValue(count, form, "action");
    std::string uid;
    if (action != "inventory" && !labels::NormaliseUid(FormValue(count, form, "uid"), uid)) {
        message = "The UID \"" + FormValue(count, form, "uid") + "\" is not 16 hexadecimal digits.";
        return false;
    }
    const std::wstring wuid = labels::Utf8ToWide(uid);
    const bool lock = !FormValue(count, form, "lock").empty();
    if (action == "inventory") {
        return WithReader(
            state,
            [&](CZiZireDevice& device, std::string& why) {
                const std::string list = labels::WideToUtf8(device.ReadUidList());
                if (list.empty() && device.GetLastErrorCode() != 0) {
                    why = "No tag answers: " + LastError(device);
                    return false;
                }
                for (const std::string& one : labels::SplitList(list, ',')) {
                    TagRow row;
                    row.uid = one;
                    const std::wstring w = labels::Utf8ToWide(one);
                    if (const std::vector<int>* blocks = device.GetLockedBlocks(w.c_str())) {
                        for (int b : *blocks) row.locked += (row.locked.empty() ? "" : " ") + std::to_string(b);
                    }
                    row.afi = device.GetTagAfi(w.c_str());
                    row.dsfid = device.GetTagDsfid(w.c_str());
                    row.flag = device.QueryTagFlag(w.c_str());
                    inventory.push_back(row);
                }
                why = std::to_string(inventory.size()) + (inventory.size() == 1 ? " tag" : " tags") + " in the field.";
                return true;
            },
            message);
    }
    if (action == "read") {
        int first = 0;
        int blocks = 0;
        if (!ParseInt(FormValue(count, form, "first"), 0, kTagBlocks - 1, first) ||
            !ParseInt(FormValue(count, form, "blocks"), 1, kTagBlocks, blocks) || first + blocks > kTagBlocks) {
            message = "Read blocks within 0 to 27: a first block and a number of blocks.";
            return false;
        }
        const unsigned format = FormValue(count, form, "format") == "hex" ? 1 : 0;
        return WithReader(
            state,
            [&](CZiZireDevice& device, std::string& why) {
                const wchar_t* text = device.ReadText(first, blocks * kBlockBytes, format, wuid.c_str());
                if (text == nullptr) {
                    why = "The tag " + uid + " cannot be read: " + LastError(device);
                    return false;
                }
                why = "Blocks " + std::to_string(first) + " to " + std::to_string(first + blocks - 1) + " of " + uid +
                      (format == 1 ? " (hex): " : " (text): ") + labels::WideToUtf8(text);
                return true;
            },
            message);
    }
    if (action == "write" || action == "lock-blocks") {
        // The values are checked as a job's tag attributes are.
        TagAttributes attributes;
        const std::string kind = FormValue(count, form, "kind");
        if (action == "write") {
            (kind == "hex" ? attributes.hex : attributes.text) = {true, {FormValue(count, form, "data")}};
            attributes.firstBlock = {true, {FormValue(count, form, "first")}};
            if (lock) attributes.lock = {true, {"written"}};
        } else {
            attributes.lock = {true, {FormValue(count, form, "range")}};
        }
        TagRequest request;
        std::string error;
        if (!TagRequest::Parse(attributes, request, error) || request.Empty()) {
            message = error.empty() ? std::string("Nothing to write or lock.") : error;
            return false;
        }
        const LabelTag tag = request.ForPage(0);
        return WithReader(
            state,
            [&](CZiZireDevice& device, std::string& why) {
                bool ok = true;
                if (tag.hasData) {
                    ok = tag.isText ? device.WriteText(tag.firstBlock, tag.text.c_str(), 0, wuid.c_str())
                                    : device.WriteData(tag.firstBlock, tag.bytes.data(),
                                                       static_cast<unsigned>(tag.bytes.size()), wuid.c_str());
                    if (!ok) {
                        why = "The tag " + uid + " was not written: " + LastError(device);
                        return false;
                    }
                }
                if (tag.lockCount > 0 && !device.LockBlocks(tag.lockFirst, tag.lockCount, wuid.c_str())) {
                    why = "The tag " + uid + (tag.hasData ? " was written but" : "") + " its blocks were not locked: " +
                          LastError(device);
                    return false;
                }
                why = "The tag " + uid + ": " + (tag.hasData ? "written" : "") +
                      (tag.hasData && tag.lockCount > 0 ? " and " : "") +
                      (tag.lockCount > 0 ? "blocks " + std::to_string(tag.lockFirst) + " to " +
                                               std::to_string(tag.lockFirst + tag.lockCount - 1) + " locked"
                                         : "") +
                      ".";
                return true;
            },
            message);
    }
    if (action == "flag" || action == "afi" || action == "dsfid") {
        int value = 0;
        const int high = action == "flag" ? 1 : 255;
        if (!ParseInt(FormValue(count, form, "value"), 0, high, value)) {
            message = "The " + action + " value \"" + FormValue(count, form, "value") + "\" is not a number from 0 to " +
                      std::to_string(high) + ".";
            return false;
        }
        return WithReader(
            state,
            [&](CZiZireDevice& device, std::string& why) {
                const int lockValue = lock ? 1 : 0;
                const bool ok = action == "flag"  ? device.WriteTagFlag(value, lockValue, wuid.c_str())
                                : action == "afi" ? device.WriteTagByteA(value, lockValue, wuid.c_str())
                                                  : device.WriteTagByteB(value, lockValue, wuid.c_str());
                if (!ok) {
                    why = "The " + action + " of " + uid + " was not set: " + LastError(device);
                    return false;
                }
                why = "The " + action + " of " + uid + " is " + std::to_string(value) + (lock ? ", locked." : ".");
                return true;
            },
            message);
    }
    message = "No such action: \"" + action + "\".";
    return false;
}

bool SavePresetForm(pappl_printer_t* printer, int count, cups_option_t* form, std::string& message) {
    const std::string path = PresetPath(StateDir(), papplPrinterGetName(printer));
    Preset preset;
    if (!LoadPreset(path, preset, message)) return false;
    for (const char* name : kPresetSettings) {
        if (!SetPresetValue(preset, name, FormValue(count, form, name), message)) {
            message += "; the preset is left as it was.";
            return false;
        }
    }
    if (!SavePreset(path, preset, message)) return false;
    message = preset.Active() ? "The RFID preset is saved: jobs without tag attributes get its tag data."
                              : "The RFID preset is empty: jobs without tag attributes get the printer's defaults.";
    return true;
}

// Reads an urlencoded form of a bounded size; false after answering the
// client when it is too large or its token is not the session's.
bool ReadSmallForm(pappl_client_t* client, int& count, cups_option_t*& form) {
    count = 0;
    form = nullptr;
    if (httpGetLength2(papplClientGetHTTP(client)) > kMaxFormBytes) {
        DiscardBody(client);
        RespondText(client, HTTP_STATUS_REQUEST_TOO_LARGE, "The form is larger than any form of this page.");
        return false;
    }
    count = papplClientGetForm(client, &form);
    if (!papplClientIsValidForm(client, count, form)) {
        RespondText(client, HTTP_STATUS_BAD_REQUEST,
                    "The form was refused: its form token is missing or is not this session's. Reload the page.");
        cupsFreeOptions(count, form);
        count = 0;
        form = nullptr;
        return false;
    }
    return true;
}

void Field(pappl_client_t* client, const char* label, const char* name, const std::string& value, const char* extra = "") {
    Puts(client, std::string("<label>") + label + " <input name=\"" + name + "\" value=\"" + HtmlEscape(value) + "\" " +
                     extra + "></label> ");
}

void StartForm(pappl_client_t* client, const std::string& path, const char* action) {
    Puts(client, "<form method=\"POST\" action=\"" + HtmlEscape(path) + "\">" + TokenField(client) +
                     "<input type=\"hidden\" name=\"action\" value=\"" + action + "\">");
}

bool RfidPage(pappl_client_t* client, void* data) {
    pappl_printer_t* printer = PrinterOf(client, data);
    PrinterState* state = printer != nullptr ? StateOf(printer) : nullptr;
    if (state == nullptr) return false;
    const std::string path = Path(printer, "rfid");
    std::string message;
    bool ok = true;
    std::vector<TagRow> inventory;
    std::string uid;
    if (papplClientGetMethod(client) == HTTP_STATE_POST) {
        if (!papplClientHTMLAuthorize(client)) return true;
        int count = 0;
        cups_option_t* form = nullptr;
        if (!ReadSmallForm(client, count, form)) return true;
        if (FormValue(count, form, "action") == "preset") {
            ok = SavePresetForm(printer, count, form, message);
        } else {
            ok = RfidAction(state, count, form, inventory, message);
            uid = FormValue(count, form, "uid");
        }
        cupsFreeOptions(count, form);
    }
    if (uid.empty() && !inventory.empty()) uid = inventory.front().uid;

    // The header sends the response's status line and fields too.
    papplClientHTMLPrinterHeader(client, printer, "RFID", 0, nullptr, nullptr);
    bool printing = false;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        printing = state->printing;
    }
    const int active = papplPrinterGetNumberOfActiveJobs(printer);
    Puts(client, "<div class=\"row\"><div class=\"col-12\">");
    if (printing) {
        Puts(client, "<p id=\"reader-state\">The printer is printing a job: the RFID tools wait until it has ended.</p>");
    } else if (active > 0) {
        Puts(client, "<p id=\"reader-state\">" + std::to_string(active) +
                         " job(s) waiting: each action below takes the printer into reader mode for a moment and "
                         "gives it back to them.</p>");
    } else {
        Puts(client, "<p id=\"reader-state\">Each action takes the printer into reader mode between jobs and gives it "
                     "back to printing at once.</p>");
    }
    if (!message.empty()) {
        Puts(client, std::string("<p id=\"result\" class=\"") + (ok ? "ok" : "error") + "\">" + HtmlEscape(message) + "</p>");
    }

    Puts(client, "<h2>Tags in the field</h2>");
    StartForm(client, path, "inventory");
    Puts(client, "<input type=\"submit\" id=\"inventory\" value=\"Find the tags\"></form>");
    if (!inventory.empty()) {
        Puts(client, "<table id=\"tags\" class=\"list\"><tr><th>UID</th><th>Locked blocks</th><th>AFI</th><th>DSFID</th>"
                     "<th>Flag</th></tr>");
        for (const TagRow& row : inventory) {
            Puts(client, "<tr><td class=\"uid\">" + HtmlEscape(row.uid) + "</td><td>" + HtmlEscape(row.locked) + "</td><td>" +
                             std::to_string(row.afi) + "</td><td>" + std::to_string(row.dsfid) + "</td><td>" +
                             (row.flag ? "1" : "0") + "</td></tr>");
        }
        Puts(client, "</table>");
    }

    Puts(client, "<h2>Read</h2>");
    StartForm(client, path, "read");
    Field(client, "UID", "uid", uid, "size=\"18\"");
    Field(client, "First block", "first", "0", "size=\"3\"");
    Field(client, "Blocks", "blocks", "4", "size=\"3\"");
    Puts(client, "<select name=\"format\"><option value=\"text\">text</option><option value=\"hex\">hex</option></select> "
                 "<input type=\"submit\" id=\"read\" value=\"Read\"></form>");

    Puts(client, "<h2>Write</h2>");
    StartForm(client, path, "write");
    Field(client, "UID", "uid", uid, "size=\"18\"");
    Field(client, "First block", "first", "0", "size=\"3\"");
    Puts(client, "<select name=\"kind\"><option value=\"text\">text</option><option value=\"hex\">hex</option></select> ");
    Field(client, "Data", "data", "", "size=\"40\"");
    Puts(client, "<label><input type=\"checkbox\" name=\"lock\" value=\"1\"> lock the blocks written</label> "
                 "<input type=\"submit\" id=\"write\" value=\"Write\"></form>");

    Puts(client, "<h2>Lock blocks</h2>");
    StartForm(client, path, "lock-blocks");
    Field(client, "UID", "uid", uid, "size=\"18\"");
    Field(client, "Blocks", "range", "", "size=\"6\" placeholder=\"0-3\"");
    Puts(client, "<input type=\"submit\" id=\"lock-blocks\" value=\"Lock for good\"></form>");

    Puts(client, "<h2>Flag, AFI, DSFID</h2>");
    for (const char* option : {"flag", "afi", "dsfid"}) {
        StartForm(client, path, option);
        Field(client, "UID", "uid", uid, "size=\"18\"");
        Field(client, option, "value", "", "size=\"4\"");
        Puts(client, std::string("<label><input type=\"checkbox\" name=\"lock\" value=\"1\"> lock</label> "
                                 "<input type=\"submit\" id=\"set-") +
                         option + "\" value=\"Set\"></form>");
    }

    Puts(client, "<h2>RFID preset</h2><p>The tag data of every job that brings no rfid-tag-* attributes: a text with "
                 "{serial}, {job-name}, {document-name}, {page} and {date}.</p>");
    Preset preset;
    std::string presetError;
    LoadPreset(PresetPath(StateDir(), papplPrinterGetName(printer)), preset, presetError);
    StartForm(client, path, "preset");
    Field(client, "Text", kPresetText, preset.text, "size=\"40\"");
    Field(client, "Lock", kPresetLock, preset.lock, "size=\"8\"");
    Field(client, "Serial prefix", kPresetSerialPrefix, preset.serialPrefix, "size=\"8\"");
    Field(client, "Digits", kPresetSerialWidth, std::to_string(preset.serialWidth), "size=\"3\"");
    Field(client, "First number", kPresetSerialStart, std::to_string(preset.serialStart), "size=\"10\"");
    Puts(client, "<input type=\"submit\" id=\"save-preset\" value=\"Save\"></form>");

    Puts(client, "<h2>Tag history</h2><p><a id=\"history-csv\" href=\"" + HtmlEscape(Path(printer, "rfid-history.csv")) +
                     "\">Every tag as CSV</a></p>");
    std::vector<JournalRecord> records;
    std::string journalError;
    if (!TagJournal(JournalPath(StateDir(), papplPrinterGetName(printer))).Read(records, journalError)) {
        Puts(client, "<p class=\"error\">" + HtmlEscape(journalError) + "</p>");
    }
    int running = 0;
    if (printing) {
        for (const JournalRecord& r : records) running = std::max(running, r.job);
    }
    const std::vector<JournalRecord> history = History(records, running);
    Puts(client, "<table id=\"history\" class=\"list\"><tr><th>Time</th><th>Job</th><th>Label</th><th>Page</th>"
                 "<th>UID</th><th>Data</th><th>Locked</th><th>Result</th></tr>");
    for (size_t i = 0; i < history.size() && i < kHistoryShown; ++i) {
        const JournalRecord& r = history[i];
        Puts(client, "<tr><td>" + JournalTime(r.time) + "</td><td>" + std::to_string(r.job) + "</td><td>" +
                         std::to_string(r.label) + "</td><td>" + std::to_string(r.page) + "</td><td>" + HtmlEscape(r.uid) +
                         "</td><td>" + HtmlEscape(r.data) + "</td><td>" + HtmlEscape(r.locked) + "</td><td>" +
                         HtmlEscape(r.result) + "</td></tr>");
    }
    Puts(client, "</table></div></div>");
    papplClientHTMLPrinterFooter(client);
    return true;
}

bool HistoryCsv(pappl_client_t* client, void* data) {
    pappl_printer_t* printer = PrinterOf(client, data);
    PrinterState* state = printer != nullptr ? StateOf(printer) : nullptr;
    if (state == nullptr) return false;
    std::vector<JournalRecord> records;
    std::string error;
    if (!TagJournal(JournalPath(StateDir(), papplPrinterGetName(printer))).Read(records, error)) {
        RespondText(client, HTTP_STATUS_SERVER_ERROR, error);
        return true;
    }
    int running = 0;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->printing) {
            for (const JournalRecord& r : records) running = std::max(running, r.job);
        }
    }
    const std::string csv = ToCsv(History(records, running));
    if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, "text/csv", 0, csv.size())) return true;
    httpWrite2(papplClientGetHTTP(client), csv.data(), csv.size());
    return true;
}

// ---- the label page ----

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

}  // namespace

bool ReadMultipartBody(http_t* http, size_t length, std::map<std::string, FormPart>& parts, std::string& error) {
    const char* contentType = httpGetField(http, HTTP_FIELD_CONTENT_TYPE);
    const std::string boundary = MultipartBoundary(contentType != nullptr ? contentType : "");
    std::string body;
    body.reserve(length);
    char buffer[65536];
    while (body.size() < length) {
        const ssize_t n = httpRead2(http, buffer, std::min(sizeof buffer, length - body.size()));
        if (n <= 0) break;
        body.append(buffer, static_cast<size_t>(n));
    }
    return ParseMultipart(body, boundary, parts, error);
}

namespace {

struct LabelForm {
    labels::GreyImage picture;
    std::string text, hex, lock, action;
};

// Reads and checks the upload; false after answering the client.
bool ReadLabelForm(pappl_client_t* client, LabelForm& out, std::string& message) {
    http_t* http = papplClientGetHTTP(client);
    const off_t length = httpGetLength2(http);
    if (length < 0 || static_cast<size_t>(length) > kMaxUploadBytes) {
        DiscardBody(client);
        RespondText(client, HTTP_STATUS_REQUEST_TOO_LARGE,
                    "The upload is larger than " + std::to_string(kMaxUploadBytes / (1024 * 1024)) + " MiB.");
        return false;
    }
    std::map<std::string, FormPart> parts;
    std::string error;
    if (!ReadMultipartBody(http, static_cast<size_t>(length), parts, error)) {
        RespondText(client, HTTP_STATUS_BAD_REQUEST, "The form was refused: " + error + ".");
        return false;
    }
    if (!TokenValid(client, parts["session"].value)) {
        RespondText(client, HTTP_STATUS_BAD_REQUEST,
                    "The form was refused: its form token is missing or is not this session's. Reload the page.");
        return false;
    }
    out.text = parts["rfid-tag-text"].value;
    out.hex = parts["rfid-tag-hex"].value;
    out.lock = parts["rfid-tag-lock"].value;
    out.action = parts["action"].value;
    const FormPart& picture = parts["picture"];
    if (picture.value.empty()) {
        message = "Choose a picture to upload.";
        return true;
    }
    const labels::Bytes bytes(picture.value.begin(), picture.value.end());
    if (!labels::DecodeImage(bytes, labels::DefaultPictureLimits(), out.picture, error)) {
        message = "The picture \"" + picture.fileName + "\" cannot be read: " + error;
        out.picture = labels::GreyImage();
    }
    return true;
}

bool LabelPage(pappl_client_t* client, void* data) {
    pappl_printer_t* printer = PrinterOf(client, data);
    if (printer == nullptr || StateOf(printer) == nullptr) return false;
    const std::string path = Path(printer, "label");
    std::string message;
    bool ok = false;
    std::string preview;
    LabelForm form;
    if (papplClientGetMethod(client) == HTTP_STATE_POST) {
        if (!papplClientHTMLAuthorize(client)) return true;
        if (!ReadLabelForm(client, form, message)) return true;
        pappl_pr_driver_data_t driver;
        papplPrinterGetDriverData(printer, &driver);
        const labels::TapeGeometry* tape = labels::FindTape(static_cast<int>((driver.media_default.size_width + 50) / 100));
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
            labels::LabelSettings settings;
            settings.tape = tape;
            settings.margin = kLabelMargin;
            labels::LabelBitmap bitmap;
            labels::Placement placement;
            labels::Bytes png;
            if (!labels::ComposeLabel(form.picture, settings, bitmap, placement, error)) {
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
                    const int id = SubmitLabel(printer, file, user != nullptr && *user ? user : "web", tagAttributes, message);
                    ::unlink(file.c_str());
                    if (id > 0) {
                        ok = true;
                        message = "Job " + std::to_string(id) + " is printing the label.";
                    }
                }
            } else if (labels::EncodePng(labels::ToGrey(bitmap), png)) {
                ok = true;
                preview = Base64(png);
                message = "The label as it prints on " + std::to_string(tape->widthMm) + " mm tape, " +
                          std::to_string(placement.labelLength) + " dots long.";
            }
        }
    }
    // The header sends the response's status line and fields too.
    papplClientHTMLPrinterHeader(client, printer, "Label", 0, nullptr, nullptr);
    Puts(client, "<div class=\"row\"><div class=\"col-12\">");
    if (!message.empty()) {
        Puts(client, std::string("<p id=\"result\" class=\"") + (ok ? "ok" : "error") + "\">" + HtmlEscape(message) + "</p>");
    }
    if (!preview.empty()) Puts(client, "<p><img id=\"preview\" alt=\"the label\" src=\"data:image/png;base64," + preview + "\"></p>");
    Puts(client, "<form method=\"POST\" enctype=\"multipart/form-data\" action=\"" + HtmlEscape(path) + "\">" +
                     TokenField(client) + "<p><label>Picture <input type=\"file\" name=\"picture\" accept=\"image/*\"></label></p>");
    Field(client, "Tag text", kAttrText, form.text, "size=\"40\"");
    Field(client, "or hex", kAttrHex, form.hex, "size=\"30\"");
    Puts(client, std::string("<label>Lock <select name=\"") + kAttrLock +
                     "\"><option value=\"none\">none</option><option value=\"written\">the blocks written</option>"
                     "</select></label><p><button type=\"submit\" name=\"action\" value=\"preview\" id=\"preview-label\">"
                     "Preview</button> <button type=\"submit\" name=\"action\" value=\"print\" id=\"print-label\">Print"
                     "</button></p></form></div></div>");
    papplClientHTMLPrinterFooter(client);
    return true;
}

}  // namespace

void AddPrinterPages(pappl_printer_t* printer) {
    const int id = papplPrinterGetID(printer);
    {
        std::lock_guard<std::mutex> lock(g_pagesMutex);
        if (!g_printersWithPages.insert(id).second) return;
    }
    pappl_system_t* system = papplPrinterGetSystem(printer);
    void* data = reinterpret_cast<void*>(static_cast<intptr_t>(id));
    papplSystemAddResourceCallback(system, Path(printer, "rfid").c_str(), "text/html", RfidPage, data);
    papplSystemAddResourceCallback(system, Path(printer, "rfid-history.csv").c_str(), "text/csv", HistoryCsv, data);
    papplSystemAddResourceCallback(system, Path(printer, "label").c_str(), "text/html", LabelPage, data);
    papplPrinterAddLink(printer, "RFID", Path(printer, "rfid").c_str(),
                        static_cast<pappl_loptions_t>(PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_STATUS));
    papplPrinterAddLink(printer, "Label", Path(printer, "label").c_str(),
                        static_cast<pappl_loptions_t>(PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_STATUS));
    AddDesignerPage(printer);
}

}  // namespace app
