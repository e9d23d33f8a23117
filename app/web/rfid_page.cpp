#include "web/rfid_page.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "driver/device_session.h"
#include "driver/printer_state.h"
#include "jobs/tag_journal.h"
#include "labels/ndef.h"
#include "labels/text_codec.h"
#include "state/rfid_preset.h"
#include "state/state_files.h"
#include "web/rfid_actions.h"
#include "web/web_helpers.h"

namespace app {

namespace {

// Forms of the RFID page are a few fields: more than this is no such form.
constexpr off_t kMaxFormBytes = 64 * 1024;
// Labels the page shows of the tag history (the CSV has them all).
constexpr size_t kHistoryShown = 100;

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
    message = preset.Active()
                  ? "The RFID preset is saved: jobs without tag attributes get its tag data."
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
        RefuseToken(client);
        cupsFreeOptions(count, form);
        count = 0;
        form = nullptr;
        return false;
    }
    return true;
}

// The job whose labels are under way while the printer prints: the newest
// in the history.
int RunningJob(bool printing, const std::vector<JournalRecord>& records) {
    int running = 0;
    if (printing) {
        for (const JournalRecord& r : records) running = std::max(running, r.job);
    }
    return running;
}

void ShowReaderState(pappl_client_t* client, bool printing, int active) {
    if (printing) {
        Puts(client,
             "<p id=\"reader-state\">The printer is printing a job: the RFID tools wait until it has "
             "ended.</p>");
    } else if (active > 0) {
        Puts(client,
             "<p id=\"reader-state\">" + std::to_string(active) +
                 " job(s) waiting: each action below takes the printer into reader mode for a moment and "
                 "gives it back to them.</p>");
    } else {
        Puts(
            client,
            "<p id=\"reader-state\">Each action takes the printer into reader mode between jobs and gives it "
            "back to printing at once.</p>");
    }
}

void ShowTools(pappl_client_t* client, const std::string& path, const std::vector<TagRow>& inventory,
               const std::string& uid) {
    Puts(client, "<h2>Tags in the field</h2>");
    StartForm(client, path, false, "inventory");
    Puts(client, "<input type=\"submit\" id=\"inventory\" value=\"Find the tags\"></form>");
    if (!inventory.empty()) {
        Puts(client,
             "<table id=\"tags\" class=\"list\"><tr><th>UID</th><th>Locked "
             "blocks</th><th>AFI</th><th>DSFID</th>"
             "<th>Flag</th></tr>");
        for (const TagRow& row : inventory) {
            papplClientHTMLPrintf(
                client, "<tr><td class=\"uid\">%s</td><td>%s</td><td>%d</td><td>%d</td><td>%d</td></tr>",
                row.uid.c_str(), row.locked.c_str(), row.afi, row.dsfid, row.flag ? 1 : 0);
        }
        Puts(client, "</table>");
    }

    // One form and one UID for every action on a tag, so that each acts on
    // the tag shown (the first button, Read, is the one Enter takes).
    Puts(client, "<h2>A tag</h2>");
    StartForm(client, path, false);
    Field(client, "UID", "uid", uid, "size=\"18\" id=\"uid\"");

    Puts(client, "<h3>Read</h3>");
    Field(client, "First block", "read-first", "0", "size=\"3\"");
    Field(client, "Blocks", "read-blocks", "4", "size=\"3\"");
    Puts(client,
         "<select name=\"format\"><option value=\"text\">text</option><option "
         "value=\"hex\">hex</option><option value=\"ndef\">NDEF (the whole tag)</option></select> "
         "<button type=\"submit\" name=\"action\" value=\"read\" id=\"read\">Read</button>");

    Puts(client, "<h3>Write</h3>");
    Field(client, "First block", "write-first", "0", "size=\"3\"");
    Puts(client,
         "<select name=\"kind\"><option value=\"text\">text</option><option "
         "value=\"hex\">hex</option><option value=\"ndef-uri\">NDEF URI (from block 0)</option>"
         "<option value=\"ndef-text\">NDEF text, TEXT@LANG (from block 0)</option></select> ");
    Field(client, "Data", "data", "", "size=\"40\"");
    Puts(client,
         "<label><input type=\"checkbox\" name=\"write-lock\" value=\"1\"> lock the blocks written</label> "
         "<button type=\"submit\" name=\"action\" value=\"write\" id=\"write\">Write</button>");

    Puts(client, "<h3>Lock blocks</h3>");
    Field(client, "Blocks", "range", "", "size=\"6\" placeholder=\"0-3\"");
    Puts(client,
         "<button type=\"submit\" name=\"action\" value=\"lock-blocks\" id=\"lock-blocks\">Lock for "
         "good</button>");

    Puts(client, "<h3>Flag, AFI, DSFID</h3>");
    for (const char* option : {"flag", "afi", "dsfid"}) {
        const std::string name = option;
        Puts(client, "<p>");
        Field(client, option, option, "", "size=\"4\"");
        Puts(client,
             "<label><input type=\"checkbox\" name=\"" + name +
                 "-lock\" value=\"1\"> lock</label> <button type=\"submit\" name=\"action\" value=\"" + name +
                 "\" id=\"set-" + name + "\">Set</button></p>");
    }
    Puts(client, "</form>");
}

void ShowPresetForm(pappl_client_t* client, pappl_printer_t* printer, const std::string& path) {
    Puts(client,
         "<h2>RFID preset</h2><p>The tag data of every job that brings no rfid-tag-* attributes: a text with "
         "{serial}, {job-name}, {document-name}, {page} and {date}, stored as text or as the URI or text of "
         "an "
         "NDEF message that a phone reads.</p>");
    Preset preset;
    std::string presetError;
    LoadPreset(PresetPath(StateDir(), papplPrinterGetName(printer)), preset, presetError);
    StartForm(client, path, false, "preset");
    Field(client, "Text", kPresetText, preset.text, "size=\"40\"");
    Field(client, "As (text, ndef-uri or ndef-text)", kPresetFormat, preset.format, "size=\"9\"");
    Field(client, "Lock", kPresetLock, preset.lock, "size=\"8\"");
    Field(client, "Serial prefix", kPresetSerialPrefix, preset.serialPrefix, "size=\"8\"");
    Field(client, "Digits", kPresetSerialWidth, std::to_string(preset.serialWidth), "size=\"3\"");
    Field(client, "First number", kPresetSerialStart, std::to_string(preset.serialStart), "size=\"10\"");
    Field(client, "Used tag (refuse or print)", kUsedTag, preset.usedTagPrint ? "print" : "refuse",
          "size=\"7\"");
    Puts(client, "<input type=\"submit\" id=\"save-preset\" value=\"Save\"></form>");
}

void ShowHistory(pappl_client_t* client, pappl_printer_t* printer, bool printing) {
    papplClientHTMLPrintf(client,
                          "<h2>Tag history</h2><p><a id=\"history-csv\" href=\"%s\">Every tag as CSV</a></p>",
                          PrinterPath(printer, "rfid-history.csv").c_str());
    std::vector<JournalRecord> records;
    std::string journalError;
    if (!TagJournal(JournalPath(StateDir(), papplPrinterGetName(printer))).Read(records, journalError)) {
        papplClientHTMLPrintf(client, "<p class=\"error\">%s</p>", journalError.c_str());
    }
    const std::vector<JournalRecord> history = History(records, RunningJob(printing, records));
    Puts(client,
         "<table id=\"history\" class=\"list\"><tr><th>Time</th><th>Job</th><th>Label</th><th>Page</th>"
         "<th>UID</th><th>Data</th><th>Locked</th><th>Result</th></tr>");
    for (size_t i = 0; i < history.size() && i < kHistoryShown; ++i) {
        const JournalRecord& r = history[i];
        // An NDEF message is kept as its bytes; shown as its records.
        labels::Bytes bytes;
        std::string ndef;
        if (labels::HexToBytes(r.data, bytes)) ndef = labels::NdefSummary(bytes);
        const std::string data = ndef.empty() ? r.data : "NDEF: " + ndef;
        papplClientHTMLPrintf(
            client,
            "<tr><td>%s</td><td>%s</td><td>%d</td><td>%d</td><td>%s</td><td>%s</td><td>%s</td><td>%s</td>"
            "</tr>",
            JournalTime(r.time).c_str(), r.job == 0 ? "RFID page" : std::to_string(r.job).c_str(), r.label,
            r.page, r.uid.c_str(), data.c_str(), r.locked.c_str(), r.result.c_str());
    }
    Puts(client, "</table>");
}

}  // namespace

bool RfidPage(pappl_client_t* client, void* data) {
    pappl_printer_t* printer = PrinterOf(client, data);
    PrinterState* state = printer != nullptr ? PrinterStateOf(printer) : nullptr;
    if (state == nullptr) return false;
    const std::string path = PrinterPath(printer, "rfid");
    std::string message;
    bool ok = true;
    std::vector<TagRow> inventory;
    std::string uid;
    // The page shows the tags and their history: reading it needs a sign-in
    // as changing does.
    if (!papplClientHTMLAuthorize(client)) return true;
    if (papplClientGetMethod(client) == HTTP_STATE_POST) {
        int count = 0;
        cups_option_t* form = nullptr;
        if (!ReadSmallForm(client, count, form)) return true;
        if (FormValue(count, form, "action") == "preset") {
            ok = SavePresetForm(printer, count, form, message);
        } else {
            ok = RfidAction(state, papplPrinterGetName(printer), count, form, inventory, message);
            uid = FormValue(count, form, "uid");
        }
        cupsFreeOptions(count, form);
    }
    if (uid.empty() && !inventory.empty()) uid = inventory.front().uid;

    // The header sends the response's status line and fields too.
    papplClientHTMLPrinterHeader(client, printer, "RFID", 0, nullptr, nullptr);
    bool printing = false;
    std::string stopMessage;
    const std::string deviceMessage = DeviceProcessLost(state->libraryName);
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        printing = state->printing;
        stopMessage = state->stopMessage;
    }
    Puts(client, "<div class=\"row\"><div class=\"col-12\">");
    if (!stopMessage.empty() && papplPrinterGetState(printer) == IPP_PSTATE_STOPPED) {
        Puts(client, "<p class=\"error\" id=\"stopped\">The printer is paused: ");
        papplClientHTMLEscape(client, stopMessage.c_str(), 0);
        Puts(client, "</p>");
    }
    if (!deviceMessage.empty()) {
        Puts(client, "<p class=\"error\" id=\"device-lost\">");
        papplClientHTMLEscape(client, deviceMessage.c_str(), 0);
        Puts(client, ": the next job or RFID action starts a new one.</p>");
    }
    ShowReaderState(client, printing, papplPrinterGetNumberOfActiveJobs(printer));
    if (!message.empty()) ShowResult(client, ok, message);
    ShowTools(client, path, inventory, uid);
    ShowPresetForm(client, printer, path);
    ShowHistory(client, printer, printing);
    Puts(client, "</div></div>");
    papplClientHTMLPrinterFooter(client);
    return true;
}

bool HistoryCsv(pappl_client_t* client, void* data) {
    pappl_printer_t* printer = PrinterOf(client, data);
    PrinterState* state = printer != nullptr ? PrinterStateOf(printer) : nullptr;
    if (state == nullptr) return false;
    // The tag history is the users' data: it needs what administration needs.
    if (!papplClientHTMLAuthorize(client)) return true;
    std::vector<JournalRecord> records;
    std::string error;
    if (!TagJournal(JournalPath(StateDir(), papplPrinterGetName(printer))).Read(records, error)) {
        RespondText(client, HTTP_STATUS_SERVER_ERROR, error);
        return true;
    }
    bool printing = false;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        printing = state->printing;
    }
    const std::string csv = ToCsv(History(records, RunningJob(printing, records)));
    if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, "text/csv", 0, csv.size())) return true;
    httpWrite2(papplClientGetHTTP(client), csv.data(), csv.size());
    return true;
}

}  // namespace app
