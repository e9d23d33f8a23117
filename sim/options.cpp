/*
 * Turns option text such as "tape=12,tags=2" into the fields of an Options and holds the tables of
 * conditions, module statuses and options behind it. ParseOptions splits the text and hands each
 * pair to SetOption, which checks the value and sets its field or fills the error text. The option
 * table feeds the error messages and the usage text, while the branches of SetOption decide what
 * is accepted, so a new option needs both a row and a branch. The tables end with a row whose name
 * or key is null, and the loops over them rely on that row.
 */
#include "zizire_sim/options.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace zizire_sim {

namespace {

// Options keep a condition as its index in this table, so "none" has to stay row 0: the print
// command takes an index above 0 as a condition to report. The two bytes are the error bits for
// status bytes 8 and 9.
const Condition kConditions[] = {
    {"none", 0x00, 0x00, "no error: status replies report status type 0"},
    {"no_media", 0x01, 0x00, "no media"},
    {"end_of_media", 0x02, 0x00, "end of media"},
    {"cutter_jam", 0x04, 0x00, "cutter jam"},
    {"cutter_jam_40", 0x40, 0x00, "cutter jam (the second bit that reports it)"},
    {"weak_batteries", 0x08, 0x00, "weak batteries"},
    {"busy", 0x10, 0x00, "printer is busy"},
    {"turned_off", 0x20, 0x00, "turned off"},
    {"replace_media", 0x00, 0x01, "replace media"},
    {"expansion_buffer_full", 0x00, 0x02, "expansion buffer full"},
    {"communication_error", 0x00, 0x04, "communication error"},
    {"communication_buffer_full", 0x00, 0x08, "communication buffer full"},
    {"cover_open", 0x00, 0x10, "cover open"},
    {"cancel_key", 0x00, 0x20, "cancel key pressed"},
    {"media_end_detection", 0x00, 0x40, "media end detection error"},
    {"rfid", 0x00, 0x80, "RFID failure; status byte 23 carries rfid_error"},
    {"unknown", 0x03, 0x00, "error bits that name no known condition"},
    {nullptr, 0, 0, nullptr},
};

// ParseStatus accepts each of these names for rfid_error and module_status, and OptionsUsage lists
// them, so a new row is enough to add a name.
const ModuleStatus kModuleStatuses[] = {
    {"ok", 0x00, "success"},
    {"access", 0x70, "tag access error"},
    {"write", 0x71, "tag write error (also: a locked block or option)"},
    {"not_found", 0x72, "addressed tag not in the field"},
    {"command", 0x79, "unknown command"},
    {"address", 0x7A, "block address out of range"},
    {"framing", 0x11, "RFID framing error"},
    {"overrun", 0x12, "RFID overrun error"},
    {"bcc", 0x13, "RFID check error"},
    {"format", 0x14, "RFID format error (a body of the wrong length)"},
    {"frame", 0x18, "RFID frame error (bad start byte, LEN or check byte)"},
    {"no_tag", 0x61, "no tag in the field"},
    {"multi_tag", 0x62, "several tags answer an unaddressed command"},
    {"no_response", 0x63, "the reader/writer does not answer"},
    {nullptr, 0, nullptr},
};

// A key's presence here decides whether ParseOptions reports a bad value or an unknown key. The
// value forms, defaults and ranges are text only: the limits are enforced in SetOption, so change
// the two together.
const OptionInfo kOptions[] = {
    {"tape", "MM",
     "width of the loaded tape in millimetres (default 24); it also selects the head "
     "geometry that the label pictures use (6, 9, 12, 17, 18, 19, 20, 24, 36)"},
    {"media", "rfid|none|HEX",
     "media type in status byte 11: rfid = 0x10 (default), none = 0x00, "
     "or any byte"},
    {"tags", "N", "number of tags in the RFID field, 0 to 16 (default 1, or the number of uids)"},
    {"uids", "HEX16[/HEX16...]",
     "UIDs of the first tags in text order, 16 hexadecimal digits each, "
     "separated by '/'; the others are E0040100000000nn"},
    {"out", "DIR|none",
     "folder for the label pictures and manifest.json (default ./zizire-labels, "
     "created at the first label); none writes no files"},
    {"state", "FILE",
     "JSON file with the tags in the field: read at start when it exists, "
     "rewritten after every change"},
    {"condition", "NAME", "printer condition reported by every status reply (names below)"},
    {"condition_at", "N",
     "with condition: only the first status request answered while the Nth "
     "label (counted as refuse_every counts) is at the print position reports "
     "it, as a cover opened and closed again; 0 (default): every one"},
    {"rfid_error", "STATUS", "status byte 23 when condition=rfid (default no_response, 0x63)"},
    {"job_condition", "NAME",
     "condition reported after a print command instead of the printing "
     "sequence"},
    {"module_status", "STATUS",
     "the RFID module answers this status (names below or HEX) and "
     "does not run the command"},
    {"module_status_at", "N", "only the Nth module reply, counting from 1 (default 0: every one)"},
    {"fault", "KIND",
     "silence: the reply never comes; truncate: only its first bytes come; "
     "split: it comes in two pieces; garbage: every byte comes inverted; "
     "short_write: a write takes only part of its bytes (in process only); "
     "drop: the connection drops right after a print command"},
    {"fault_on", "KIND",
     "replies that a reply fault counts: any (default), status (answers to a "
     "status request), job (statuses after a print command), rfid (module "
     "replies), tag (whole-tag reply), option (RFID option answer), info "
     "(device information)"},
    {"fault_at", "N",
     "the Nth counted reply, write (short_write) or print command (drop), from 1; "
     "0 (default) hits every one, for drop the first"},
    {"truncate", "N", "bytes of a truncated reply that come (default half of it)"},
    {"split_at", "N", "bytes of the first piece of a split reply (default 3)"},
    {"split_delay", "MS", "delay of the second piece of a split reply (default 20)"},
    {"short_write", "N", "bytes that a short write takes (default half of them)"},
    {"delay", "MS", "every reply comes MS milliseconds after its command (default 0)"},
    {"wait", "instant|real",
     "in process: instant (default) lets a read's time-out pass at once "
     "when nothing more can arrive; real waits for it. The server always "
     "waits for real"},
    {"keep_printed", "0|1",
     "1: the tags of printed labels stay in the RFID field, after the tags "
     "of the field, so that reader mode lists them in the inventory and "
     "reads, writes and locks them by UID; the field holds at most 31 tags "
     "(what one inventory reply lists) and the oldest printed one leaves "
     "first. 0 (default): a printed label takes its tag away"},
    {"refuse", "HEX16[/HEX16...]",
     "tags, by UID, that refuse writes: every block write, block lock "
     "and AFI, DSFID or flag write or lock of them answers the tag "
     "write error (0x71) and changes nothing, as a tag whose write "
     "fails; reads still answer. A label whose tag refuses prints as "
     "any other"},
    {"refuse_every", "N",
     "the tag of every Nth label (the Nth, the 2Nth, ... counted from the first "
     "label of the run) refuses writes as with refuse; the tag of the next label "
     "takes them. 0 (default): none"},
    {"refuse_lock", "HEX16[/HEX16...]",
     "tags, by UID, whose block locks fail: block writes take, but "
     "a lock of blocks answers the tag write error (0x71) and "
     "locks nothing, as a tag whose lock fails after its data was "
     "written"},
    {"refuse_lock_every", "N",
     "the tag of every Nth label (counted as refuse_every counts) refuses "
     "block locks as with refuse_lock. 0 (default): none"},
    {"id", "NAME",
     "no effect but to tell printers apart: within one process the same sim: name "
     "reaches the same simulated printer"},
    {nullptr, nullptr, nullptr},
};

// Help text folded into lines of at most 78 characters, indented.
std::string Wrap(const std::string& text, size_t indent) {
    // The text is split again at white space, so where the string literals of the tables break has
    // no effect on the result. While first is true the line holds only its indent, and the next
    // word goes in without a blank.
    std::string out;
    std::string line(indent, ' ');
    std::istringstream words(text);
    std::string word;
    bool first = true;
    while (words >> word) {
        // The 1 is the blank before the word: after 70 characters a word of 7 still fits and one
        // of 8 starts a new line. A word too long for any line stands alone and is not cut.
        if (!first && line.size() + 1 + word.size() > 78) {
            out += line + "\n";
            line = std::string(indent, ' ');
            first = true;
        }
        if (!first) line += ' ';
        line += word;
        first = false;
    }
    return out + line + "\n";
}

// Base 0 lets strtol read "0x10" as 16 and also "010" as 8. Anything left after the digits, as in
// "12mm", is a failure. An overflowing number comes back as LONG_MIN or LONG_MAX, which lies
// outside any narrower range. On failure out keeps its value.
bool ParseNumber(const std::string& text, long min, long max, long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 0);
    if (end == nullptr || *end != '\0' || value < min || value > max) return false;
    out = value;
    return true;
}

// Names are tried first, then a number from 0 to 255, so "write" and "0x71" give the same status.
// On failure out is not touched, which lets SetOption pass an option's field directly.
bool ParseStatus(const std::string& text, int& out) {
    for (const ModuleStatus* row = kModuleStatuses; row->name != nullptr; ++row) {
        if (text == row->name) {
            out = row->status;
            return true;
        }
    }
    long value = 0;
    if (!ParseNumber(text, 0, 255, value)) return false;
    out = static_cast<int>(value);
    return true;
}

// The form of an option's value in the table ("MM", "rfid|none|HEX"); null
// for a key that is not in it.
const char* ValueForm(const std::string& key) {
    // The null result doubles as the test for an unknown key in ParseOptions.
    for (const OptionInfo* row = kOptions; row->key != nullptr; ++row) {
        if (key == row->key) return row->value;
    }
    return nullptr;
}

std::string UnknownOption(const std::string& key) {
    std::string text = "unknown simulator option \"" + key + "\"; the options are";
    for (const OptionInfo* row = kOptions; row->key != nullptr; ++row) {
        // The first row is recognised by its address and gets a blank before it instead of a
        // comma.
        text += (row == kOptions ? " " : ", ") + std::string(row->key);
    }
    return text;
}

// Returns -1 for a character that is no hexadecimal digit; UidFromText relies on the negative
// value to reject it.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// These three return the static tables themselves, so callers must not free them and walk them up
// to the null row.
const Condition* ConditionTable() { return kConditions; }
const ModuleStatus* ModuleStatusTable() { return kModuleStatuses; }
const OptionInfo* OptionTable() { return kOptions; }

// The result is a table index, or -1 for an unknown name. PrintCommand looks up
// "communication_error" by this name, so renaming that row would give it -1 as its condition.
int FindCondition(const std::string& name) {
    for (int i = 0; kConditions[i].name != nullptr; ++i) {
        if (name == kConditions[i].name) return i;
    }
    return -1;
}

// Writes the bytes in their stored order, high digit first: 16 characters, or 23 with the blanks
// between the bytes. The module's replies send the same UID in reverse.
std::string UidToText(const Uid& uid, bool spaced) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < uid.size(); ++i) {
        if (spaced && i != 0) text += ' ';
        text += kDigits[uid[i] >> 4];
        text += kDigits[uid[i] & 15];
    }
    return text;
}

// Bytes are stored as they are read, so after a failure uid may hold the first few of them and
// must not be used. "E0" becomes 14 * 16 + 0 = 224.
bool UidFromText(const std::string& text, Uid& uid) {
    if (text.size() != 16) return false;
    for (size_t i = 0; i < 8; ++i) {
        const int high = HexDigit(text[2 * i]);
        const int low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        uid[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

// UIDs separated by '/'; false when one is not 16 hexadecimal digits or
// there is none.
bool ParseUidList(const std::string& text, std::vector<Uid>& out) {
    // The UIDs are gathered in a local list, so out keeps its old content when a later one is bad.
    std::vector<Uid> uids;
    std::stringstream in(text);
    std::string one;
    // An empty piece between two slashes fails the length check of UidFromText. A single slash at
    // the end yields no further piece and is accepted. Repeated UIDs are kept as they come.
    while (std::getline(in, one, '/')) {
        Uid uid{};
        if (!UidFromText(one, uid)) return false;
        uids.push_back(uid);
    }
    // Only an empty text gets here without a UID, since getline then yields no piece at all.
    if (uids.empty()) return false;
    out = uids;
    return true;
}

namespace {

// A value of an option by its name.
template <typename T>
struct Named {
    const char* name;
    T value;
};

// The value of the row called name into out; false when no row has that name.
template <typename T, size_t N>
bool FindNamed(const Named<T> (&table)[N], const std::string& name, T& out) {
    // The array is taken by reference with its size, so these tables need no closing null row.
    // When no name matches, out keeps its value.
    for (const Named<T>& row : table) {
        if (name == row.name) {
            out = row.value;
            return true;
        }
    }
    return false;
}

}  // namespace

// Sets the field of one option, or returns false with error filled and the options as they were.
// Giving a key again replaces its earlier value. Branches that share a check choose their field by
// the key afterwards, so a key added to such a condition must be added to that choice too.
bool SetOption(Options& o, const std::string& key, const std::string& value, std::string& error) {
    long n = 0;
    // Always returns false, so a branch can report and leave with "return bad()". The message
    // shows the expected form from the table, such as "media=rfid|none|HEX".
    auto bad = [&]() {
        const char* form = ValueForm(key);
        error = "bad value for " + key + ": \"" + value + "\"" +
                (form ? std::string(" (") + key + "=" + form + ")" : "");
        return false;
    };
    // A whole number from min to max into n; a number outside says so.
    auto number = [&](long min, long max) {
        if (ParseNumber(value, min, max, n)) return true;
        const std::string range = std::to_string(min) + " to " + std::to_string(max);
        long any = 0;
        // A second try over the full range of long tells a number that is too large or small from
        // text that is no number: tape=300 reports "out of range: 1 to 255", tape=abc a bad value.
        if (ParseNumber(value, LONG_MIN, LONG_MAX, any)) {
            error = key + "=" + value + " is out of range: " + range;
        } else {
            error = "bad value for " + key + ": \"" + value + "\" (a number from " + range + ")";
        }
        return false;
    };
    if (key == "tape") {
        if (!number(1, 255)) return false;
        o.tapeWidth = static_cast<int>(n);
    } else if (key == "media") {
        // The two names are tried before the number, so media=rfid and media=0x10 mean the same.
        if (value == "rfid") o.mediaType = 0x10;
        else if (value == "none") o.mediaType = 0x00;
        else if (ParseNumber(value, 0, 255, n)) o.mediaType = static_cast<std::uint8_t>(n);
        else return bad();
    } else if (key == "tags") {
        if (!number(0, 16)) return false;
        o.tagCount = static_cast<int>(n);
    } else if (key == "uids") {
        std::vector<Uid> uids;
        // The limit of 16 matches the highest count that tags accepts.
        if (!ParseUidList(value, uids) || uids.size() > 16) return bad();
        o.uids = uids;
        // The count is raised to fit the UIDs but never lowered: tags=5 followed by two UIDs stays
        // 5, and tags=1 followed by three becomes 3. A tags option that comes after uids sets the
        // count again, so the order of the two matters.
        if (o.tagCount < static_cast<int>(uids.size())) o.tagCount = static_cast<int>(uids.size());
    } else if (key == "out") {
        if (value.empty()) return bad();
        // The name none is kept as an empty string. An empty value is refused above, so "out="
        // cannot be taken for it.
        o.outDir = value == "none" ? std::string() : value;
    } else if (key == "state") {
        if (value.empty()) return bad();
        o.stateFile = value;
    } else if (key == "condition" || key == "job_condition") {
        // The index goes into the field, not the name; "none" gives 0 and so clears a condition
        // set earlier in the text.
        const int index = FindCondition(value);
        if (index < 0) return bad();
        (key == "condition" ? o.condition : o.jobCondition) = index;
    } else if (key == "rfid_error") {
        // ParseStatus writes an int while this field is a byte, hence the local variable. The
        // range of 0 to 255 makes the cast exact.
        int status = 0;
        if (!ParseStatus(value, status)) return bad();
        o.rfidError = static_cast<std::uint8_t>(status);
    } else if (key == "module_status") {
        // This field is a full int because a negative value means that no status is forced;
        // ModuleStatusOverride tests for it. The parser yields 0 to 255, so an option can set a
        // status but not take it back.
        if (!ParseStatus(value, o.moduleStatus)) return bad();
    } else if (key == "condition_at") {
        if (!number(0, 1000000)) return false;
        o.conditionAt = static_cast<unsigned>(n);
    } else if (key == "module_status_at" || key == "fault_at") {
        if (!number(0, 1000000)) return false;
        (key == "fault_at" ? o.faultAt : o.moduleStatusAt) = static_cast<unsigned>(n);
    } else if (key == "fault") {
        // "none" is accepted although the help text does not list it; it cancels a fault named
        // earlier in the same text.
        static const Named<Fault> kFaults[] = {
            {"none", Fault::None},   {"silence", Fault::Silence}, {"truncate", Fault::Truncate},
            {"split", Fault::Split}, {"garbage", Fault::Garbage}, {"short_write", Fault::ShortWrite},
            {"drop", Fault::Drop}};
        if (!FindNamed(kFaults, value, o.fault)) return bad();
    } else if (key == "fault_on") {
        static const Named<ReplyKind> kKinds[] = {{"any", ReplyKind::Any},  {"status", ReplyKind::Status},
                                                  {"job", ReplyKind::Job},  {"rfid", ReplyKind::Rfid},
                                                  {"tag", ReplyKind::Tag},  {"option", ReplyKind::Option},
                                                  {"info", ReplyKind::Info}};
        if (!FindNamed(kKinds, value, o.faultOn)) return bad();
    } else if (key == "truncate" || key == "short_write") {
        if (!number(0, 1000000)) return false;
        (key == "truncate" ? o.truncateTo : o.shortWriteBytes) = static_cast<int>(n);
    } else if (key == "split_at" || key == "split_delay" || key == "delay") {
        // For the two delays the limit is ten minutes in milliseconds; for split_at the same
        // figure limits a number of bytes.
        if (!number(0, 600000)) return false;
        (key == "split_at"      ? o.splitAt
         : key == "split_delay" ? o.splitDelayMs
                                : o.delayMs) = static_cast<unsigned>(n);
    } else if (key == "wait") {
        if (value == "instant") o.realWaits = false;
        else if (value == "real") o.realWaits = true;
        else return bad();
    } else if (key == "keep_printed") {
        // Only the exact texts 0 and 1 pass, not "01" or "true". The bare key works as well, since
        // ParseOptions gives it the value 1.
        if (value != "0" && value != "1") return bad();
        o.keepPrinted = value == "1";
    } else if (key == "refuse") {
        // The new list replaces an earlier one, so several UIDs have to come in one value,
        // separated by '/'.
        if (!ParseUidList(value, o.refuseUids)) return bad();
    } else if (key == "refuse_every") {
        // ParseNumber is called directly here, so a number out of range is reported with the form
        // of the value and not with the range.
        if (!ParseNumber(value, 0, 1000000, n)) return bad();
        o.refuseEvery = static_cast<unsigned>(n);
    } else if (key == "refuse_lock") {
        if (!ParseUidList(value, o.refuseLockUids)) return bad();
    } else if (key == "refuse_lock_every") {
        if (!ParseNumber(value, 0, 1000000, n)) return bad();
        o.refuseLockEvery = static_cast<unsigned>(n);
    } else if (key == "id") {
        // Any text is accepted, an empty one included.
        o.id = value;
    } else {
        error = UnknownOption(key);
        return false;
    }
    return true;
}

// For callers that need only the message and not the kind of error.
bool ParseOptions(const std::string& text, Options& options, std::string& error) {
    OptionError kind = OptionError::None;
    return ParseOptions(text, options, error, kind);
}

// Items take effect one by one, from left to right. When one fails, those before it stay set:
// "tape=12,tags=99" leaves the width at 12 and returns false with BadValue. A caller that wants
// all or nothing should parse into a copy.
bool ParseOptions(const std::string& text, Options& options, std::string& error, OptionError& kind) {
    kind = OptionError::None;
    // An empty text changes nothing and is no error. The return is also needed for text.back()
    // below, which must not be called on an empty string.
    if (text.empty()) return true;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        // Doubled or leading commas are skipped without an error; only a comma at the very end is
        // refused.
        if (item.empty()) continue;
        const size_t eq = item.find('=');
        // Only the first '=' separates, so a value may contain more of them, but never a comma.
        // Without '=' the whole item is the key and its value is "1", so "keep_printed" alone
        // switches that option on.
        const std::string key = item.substr(0, eq);
        const std::string value = eq == std::string::npos ? "1" : item.substr(eq + 1);
        if (!SetOption(options, key, value, error)) {
            kind = ValueForm(key) != nullptr ? OptionError::BadValue : OptionError::UnknownKey;
            return false;
        }
    }
    // getline yields no empty item after a final comma, so the loop cannot notice it and the text
    // itself is checked. The items before the comma have been applied by then.
    if (text.back() == ',') {
        error = "trailing comma";
        kind = OptionError::BadValue;
        return false;
    }
    return true;
}

// Builds the help from the same tables that the parser uses, so new rows show up without a change
// here.
std::string OptionsUsage() {
    std::ostringstream out;
    out << "Options of the simulated printer (sim:key=value,key=value or the server's\n"
           "--key=value):\n";
    for (const OptionInfo* row = kOptions; row->key != nullptr; ++row) {
        out << "  " << row->key << "=" << row->value << "\n" << Wrap(row->help, 6);
    }
    out << "\nCondition names (status bytes 8 and 9 of an error status, status type 2):\n";
    for (const Condition* row = kConditions; row->name != nullptr; ++row) {
        // Two bytes as "04 00" take five characters and the closing zero, well within the buffer.
        char bits[32];
        std::snprintf(bits, sizeof bits, "%02X %02X", row->errorByte8, row->errorByte9);
        out << "  " << row->name << " (" << bits << ") " << row->meaning << "\n";
    }
    out << "\nModule status names (STATUS may also be a number, e.g. 0x71):\n";
    for (const ModuleStatus* row = kModuleStatuses; row->name != nullptr; ++row) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", row->status);
        out << "  " << row->name << " (" << hex << ") " << row->meaning << "\n";
    }
    return out.str();
}

}  // namespace zizire_sim
