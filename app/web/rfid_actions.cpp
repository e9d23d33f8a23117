#include "web/rfid_actions.h"

#include <algorithm>
#include <ctime>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "driver/device_session.h"
#include "jobs/tag_journal.h"
#include "jobs/tag_request.h"
#include "labels/ndef.h"
#include "labels/text_codec.h"
#include "state/state_files.h"
#include "web/web_helpers.h"
#include "zizire.h"

namespace app {

namespace {

bool ParseInt(const std::string& text, int low, int high, int& value) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::atoi(text.c_str());
    return value >= low && value <= high;
}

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
    DeviceSession session(state->libraryName);
    CZiZireDevice* device = session.Device();
    if (device == nullptr) {
        message = "The printer " + state->libraryName + " cannot be opened.";
        return false;
    }
    if (!device->ChangeMode(CZiZireDevice::ModeReader)) {
        message =
            "The printer cannot switch to reader mode: " + labels::WideToUtf8(device->GetLastErrorMessage());
        session.Drop();
        return false;
    }
    const bool ok = action(*device, message);
    if (!device->ChangeMode(CZiZireDevice::ModePrinter)) session.Drop();
    return ok;
}

// A write or lock from the page in the printer's tag history, as a job's
// label is recorded: a record synced before the tag can change, and its
// result after. The page's actions are job 0, numbered from 1 in the
// journal's order.
class PageRecord {
public:
    PageRecord(const std::string& printer, std::string uid, std::string data, std::string locked)
        : m_journal(JournalPath(StateDir(), printer)) {
        m_record.printer = printer;
        m_record.uid = std::move(uid);
        m_record.data = std::move(data);
        m_record.locked = std::move(locked);
    }

    bool Begin(std::string& error) {
        std::lock_guard<std::mutex> lock(NumberMutex());
        std::vector<JournalRecord> records;
        if (!m_journal.Read(records, error)) {
            error = "Nothing was written: the tag history cannot be read: " + error;
            return false;
        }
        for (const JournalRecord& r : records) {
            if (r.job == 0) m_record.label = std::max(m_record.label, r.label);
        }
        ++m_record.label;
        m_record.time = std::time(nullptr);
        m_record.result = tag_result::kPrinting;
        if (!m_journal.Append(m_record, error, TagJournal::Sync::Now)) {
            error = "Nothing was written: the tag history cannot be written: " + error;
            return false;
        }
        return true;
    }

    // True when the result is recorded; false, with message saying so, when not.
    bool End(const char* result, std::string& message) {
        m_record.time = std::time(nullptr);
        m_record.result = result;
        m_record.message = message;
        std::string error;
        if (m_journal.Append(m_record, error, TagJournal::Sync::Soon)) return true;
        message += " The tag history did not take its result: " + error;
        return false;
    }

private:
    // The page's numbers are taken one at a time.
    static std::mutex& NumberMutex() {
        static std::mutex mutex;
        return mutex;
    }

    TagJournal m_journal;
    JournalRecord m_record;
};

std::string LastError(CZiZireDevice& device) {
    return std::to_string(device.GetLastErrorCode()) + " " + labels::WideToUtf8(device.GetLastErrorMessage());
}

}  // namespace

bool RfidAction(PrinterState* state, const std::string& printerName, int count, cups_option_t* form,
                std::vector<TagRow>& inventory, std::string& message) {
    const std::string action = FormValue(count, form, "action");
    std::string uid;
    if (action != "inventory" && !labels::NormaliseUid(FormValue(count, form, "uid"), uid)) {
        message = "The UID \"" + FormValue(count, form, "uid") + "\" is not 16 hexadecimal digits.";
        return false;
    }
    const std::wstring wuid = labels::Utf8ToWide(uid);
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
                        for (int b : *blocks)
                            row.locked += (row.locked.empty() ? "" : " ") + std::to_string(b);
                    }
                    row.afi = device.GetTagAfi(w.c_str());
                    row.dsfid = device.GetTagDsfid(w.c_str());
                    row.flag = device.QueryTagFlag(w.c_str());
                    inventory.push_back(row);
                }
                why = std::to_string(inventory.size()) + (inventory.size() == 1 ? " tag" : " tags") +
                      " in the field.";
                return true;
            },
            message);
    }
    if (action == "read") {
        int first = 0;
        int blocks = 0;
        if (!ParseInt(FormValue(count, form, "read-first"), 0, kTagBlocks - 1, first) ||
            !ParseInt(FormValue(count, form, "read-blocks"), 1, kTagBlocks, blocks) ||
            first + blocks > kTagBlocks) {
            message =
                "The tag " + uid + ": read blocks within 0 to 27, a first block and a number of blocks.";
            return false;
        }
        if (FormValue(count, form, "format") == "ndef") {
            return WithReader(
                state,
                [&](CZiZireDevice& device, std::string& why) {
                    unsigned char memory[kTagBlocks * kBlockBytes];
                    const int read = device.ReadData(0, 0, memory, sizeof memory, wuid.c_str());
                    if (read < 0) {
                        why = "The tag " + uid + " cannot be read: " + LastError(device);
                        return false;
                    }
                    const labels::NdefReading reading =
                        labels::DecodeNdefTag(labels::Bytes(memory, memory + read));
                    if (reading.state != labels::NdefReading::State::Message) {
                        why = "The tag " + uid + ": " + reading.problem + ".";
                        return true;
                    }
                    why = "The tag " + uid + " holds an NDEF message of " +
                          std::to_string(reading.records.size()) +
                          (reading.records.size() == 1 ? " record" : " records") +
                          (reading.readOnly ? ", read-only" : "") + ":";
                    for (size_t i = 0; i < reading.records.size(); ++i)
                        why += " " + std::to_string(i + 1) + ": " +
                               labels::DescribeNdefRecord(reading.records[i]) + ".";
                    return true;
                },
                message);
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
                why = "Blocks " + std::to_string(first) + " to " + std::to_string(first + blocks - 1) +
                      " of " + uid + (format == 1 ? " (hex): " : " (text): ") + labels::WideToUtf8(text);
                return true;
            },
            message);
    }
    if (action == "write" || action == "lock-blocks") {
        // The values are checked as a job's tag attributes are.
        TagAttributes attributes;
        const std::string kind = FormValue(count, form, "kind");
        if (action == "write") {
            (kind == "hex"         ? attributes.hex
             : kind == "ndef-uri"  ? attributes.ndefUri
             : kind == "ndef-text" ? attributes.ndefText
                                   : attributes.text) = {true, {FormValue(count, form, "data")}};
            attributes.firstBlock = {true, {FormValue(count, form, "write-first")}};
            if (!FormValue(count, form, "write-lock").empty()) attributes.lock = {true, {"written"}};
        } else {
            attributes.lock = {true, {FormValue(count, form, "range")}};
        }
        TagRequest request;
        std::string error;
        if (!TagRequest::Parse(attributes, request, error) || request.Empty()) {
            message =
                "The tag " + uid + ": " + (error.empty() ? std::string("nothing to write or lock.") : error);
            return false;
        }
        const LabelTag tag = request.ForPage(0);
        PageRecord record(printerName, uid, tag.DataText(), tag.LockedText());
        return WithReader(
            state,
            [&](CZiZireDevice& device, std::string& why) {
                // No tag is written without its record in the history.
                if (!record.Begin(why)) return false;
                bool ok = true;
                if (tag.hasData) {
                    ok = tag.isText ? device.WriteText(tag.firstBlock, tag.text.c_str(), 0, wuid.c_str())
                                    : device.WriteData(tag.firstBlock, tag.bytes.data(),
                                                       static_cast<unsigned>(tag.bytes.size()), wuid.c_str());
                    if (!ok) {
                        why = "The tag " + uid + " was not written: " + LastError(device);
                        record.End(tag_result::kFailed, why);
                        return false;
                    }
                }
                if (tag.lockCount > 0 && !device.LockBlocks(tag.lockFirst, tag.lockCount, wuid.c_str())) {
                    why = "The tag " + uid + (tag.hasData ? " was written but" : "") +
                          " its blocks were not locked: " + LastError(device);
                    record.End(tag.hasData ? tag_result::kLockFailed : tag_result::kFailed, why);
                    return false;
                }
                why = "The tag " + uid + ": " + (tag.hasData ? "written" : "") +
                      (tag.hasData && tag.lockCount > 0 ? " and " : "") +
                      (tag.lockCount > 0 ? "blocks " + std::to_string(tag.lockFirst) + " to " +
                                               std::to_string(tag.lockFirst + tag.lockCount - 1) + " locked"
                                         : "") +
                      ".";
                return record.End(tag.hasData ? tag_result::kWritten : tag_result::kLocked, why);
            },
            message);
    }
    if (action == "flag" || action == "afi" || action == "dsfid") {
        int value = 0;
        const int high = action == "flag" ? 1 : 255;
        if (!ParseInt(FormValue(count, form, action.c_str()), 0, high, value)) {
            message = "The tag " + uid + ": the " + action + " value \"" +
                      FormValue(count, form, action.c_str()) + "\" is not a number from 0 to " +
                      std::to_string(high) + ".";
            return false;
        }
        const bool lock = !FormValue(count, form, (action + "-lock").c_str()).empty();
        PageRecord record(printerName, uid, action + " " + std::to_string(value),
                          lock ? action : std::string());
        return WithReader(
            state,
            [&](CZiZireDevice& device, std::string& why) {
                if (!record.Begin(why)) return false;
                const int lockValue = lock ? 1 : 0;
                const bool ok = action == "flag"  ? device.WriteTagFlag(value, lockValue, wuid.c_str())
                                : action == "afi" ? device.WriteTagByteA(value, lockValue, wuid.c_str())
                                                  : device.WriteTagByteB(value, lockValue, wuid.c_str());
                if (!ok) {
                    why = "The " + action + " of " + uid + " was not set: " + LastError(device);
                    record.End(tag_result::kFailed, why);
                    return false;
                }
                why = "The " + action + " of " + uid + " is " + std::to_string(value) +
                      (lock ? ", locked." : ".");
                return record.End(tag_result::kWritten, why);
            },
            message);
    }
    message = "No such action: \"" + action + "\".";
    return false;
}

}  // namespace app
