#include "web/rfid_actions.h"

#include <cstdlib>
#include <functional>
#include <mutex>

#include "driver/device_session.h"
#include "jobs/tag_request.h"
#include "labels/text_codec.h"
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

std::string LastError(CZiZireDevice& device) {
    return std::to_string(device.GetLastErrorCode()) + " " + labels::WideToUtf8(device.GetLastErrorMessage());
}

}  // namespace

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
        if (!ParseInt(FormValue(count, form, "first"), 0, kTagBlocks - 1, first) ||
            !ParseInt(FormValue(count, form, "blocks"), 1, kTagBlocks, blocks) ||
            first + blocks > kTagBlocks) {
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
                    why = "The tag " + uid + (tag.hasData ? " was written but" : "") +
                          " its blocks were not locked: " + LastError(device);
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
            message = "The " + action + " value \"" + FormValue(count, form, "value") +
                      "\" is not a number from 0 to " + std::to_string(high) + ".";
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
                why = "The " + action + " of " + uid + " is " + std::to_string(value) +
                      (lock ? ", locked." : ".");
                return true;
            },
            message);
    }
    message = "No such action: \"" + action + "\".";
    return false;
}

}  // namespace app
