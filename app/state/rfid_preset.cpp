#include "state/rfid_preset.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "zizire_compose.h"

namespace app {

namespace {

constexpr int kMaxSerialWidth = 18;
constexpr long long kMaxSerial = 999999999999999999LL;
constexpr size_t kMaxTemplate = 1000;

const char* const kPlaceholders[] = {"serial", "job-name", "document-name", "page", "date"};

std::string SystemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

bool ParseNumber(const std::string& text, long long low, long long high, long long& value) {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stoll(text);
    return value >= low && value <= high;
}

// Values in the preset file: one name=value a line, with %, CR and LF escaped.
std::string Escape(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == '%') out += "%25";
        else if (c == '\n') out += "%0A";
        else if (c == '\r') out += "%0D";
        else out += c;
    }
    return out;
}

std::string Unescape(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 2 < value.size()) {
            const std::string code = value.substr(i + 1, 2);
            if (code == "25") out += '%';
            else if (code == "0A") out += '\n';
            else if (code == "0D") out += '\r';
            else out += value.substr(i, 3);
            i += 2;
        } else {
            out += value[i];
        }
    }
    return out;
}

// The counter behind {serial}: counts by one from the preset's start.
compose::CounterSpec SerialSpec(long long start) {
    compose::CounterSpec spec;
    spec.name = "serial";
    spec.start = start;
    return spec;
}

bool Known(const std::string& name) {
    for (const char* p : kPlaceholders) {
        if (name == p) return true;
    }
    return false;
}

}  // namespace

bool CheckTemplate(const std::string& text, std::string& error) {
    try {
        for (const compose::Placeholder& p : compose::PlaceholdersOf(text)) {
            if (!Known(p.name)) {
                error = std::string(kPresetText) + " \"" + text + "\" has the placeholder {" + p.name +
                        "}, which is none of {serial}, {job-name}, {document-name}, {page}, {date}";
                return false;
            }
        }
        // A {date:FORMAT} that gives no text is refused now, not at printing.
        compose::Fill(text, {{"serial", ""}, {"job-name", ""}, {"document-name", ""}, {"page", ""}});
    } catch (const compose::Error& e) {
        error = std::string(kPresetText) + " " + e.what();
        return false;
    }
    return true;
}

bool SetPresetValue(Preset& preset, const std::string& name, const std::string& value, std::string& error) {
    const std::string what = name + " value \"" + value + "\"";
    if (name == kPresetText) {
        if (value.size() > kMaxTemplate) {
            error = name + " is longer than " + std::to_string(kMaxTemplate) + " bytes";
            return false;
        }
        if (!CheckTemplate(value, error)) return false;
        preset.text = value;
    } else if (name == kPresetLock) {
        // The lock is checked as a job's rfid-tag-lock is, with data of one block.
        TagAttributes probe;
        probe.hex = {true, {"00000000"}};
        probe.lock = {true, {value}};
        TagRequest request;
        std::string why;
        if (!TagRequest::Parse(probe, request, why)) {
            error = what + " is not none, written or a block range such as 0-3 within blocks 0 to 27";
            return false;
        }
        preset.lock = value.empty() ? "none" : value;
    } else if (name == kPresetSerialPrefix) {
        if (value.size() > 32) {
            error = what + " is longer than 32 bytes";
            return false;
        }
        if (!CheckTemplate(value, error) || value.find('{') != std::string::npos) {
            error = what + " holds a brace; the prefix is plain text";
            return false;
        }
        preset.serialPrefix = value;
    } else if (name == kPresetSerialWidth) {
        long long width = 0;
        if (!ParseNumber(value, 0, kMaxSerialWidth, width)) {
            error = what + " is not a number of digits from 0 to " + std::to_string(kMaxSerialWidth);
            return false;
        }
        preset.serialWidth = static_cast<int>(width);
    } else if (name == kPresetSerialStart) {
        long long start = 0;
        if (!ParseNumber(value, 0, kMaxSerial, start)) {
            error = what + " is not a number from 0 to " + std::to_string(kMaxSerial);
            return false;
        }
        preset.serialStart = start;
    } else if (name == kPresetFormat) {
        if (value != "text" && value != "ndef-uri" && value != "ndef-text" && !value.empty()) {
            error = what + " is not text, ndef-uri or ndef-text";
            return false;
        }
        preset.format = value.empty() ? "text" : value;
    } else if (name == kUsedTag) {
        if (value != "refuse" && value != "print" && !value.empty()) {
            error = what + " is neither refuse nor print";
            return false;
        }
        preset.usedTagPrint = value == "print";
    } else {
        error = name + " is no setting of the RFID preset (" + kPresetText + ", " + kPresetLock + ", " +
                kPresetSerialPrefix + ", " + kPresetSerialWidth + ", " + kPresetSerialStart + ", " +
                kUsedTag + ", " + kPresetFormat + ")";
        return false;
    }
    return true;
}

std::string PresetValue(const Preset& preset, const std::string& name) {
    if (name == kPresetText) return preset.text;
    if (name == kPresetLock) return preset.lock;
    if (name == kPresetSerialPrefix) return preset.serialPrefix;
    if (name == kPresetSerialWidth) return std::to_string(preset.serialWidth);
    if (name == kPresetSerialStart) return std::to_string(preset.serialStart);
    if (name == kUsedTag) return preset.usedTagPrint ? "print" : "refuse";
    if (name == kPresetFormat) return preset.format;
    return std::string();
}

bool LoadPreset(const std::string& path, Preset& preset, std::string& error) {
    preset = Preset();
    std::ifstream in(path);
    if (!in) {
        if (::access(path.c_str(), F_OK) == 0) {
            error = SystemError("cannot read the RFID preset", path);
            return false;
        }
        return true;
    }
    std::string line;
    while (std::getline(in, line)) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string why;
        if (!SetPresetValue(preset, line.substr(0, equals), Unescape(line.substr(equals + 1)), why)) {
            error = "the RFID preset " + path + ": " + why;
            return false;
        }
    }
    return true;
}

bool SavePreset(const std::string& path, const Preset& preset, std::string& error) {
    std::string text;
    for (const char* name : kPresetSettings)
        text += std::string(name) + "=" + Escape(PresetValue(preset, name)) + "\n";
    return AtomicReplace(path, text, 0640, error);
}

bool SerialCounter::Peek(long long start, long long& number, std::string& error) const {
    try {
        number = std::stoll(compose::CounterFile(m_path).Peek(SerialSpec(start)));
    } catch (const compose::Error& e) {
        error = std::string("the serial counter: ") + e.what();
        return false;
    }
    return true;
}

bool SerialCounter::Take(long long start, long long& number, std::string& error) {
    try {
        compose::CounterFile counters(m_path);
        number = std::stoll(counters.Next(SerialSpec(start)));
    } catch (const compose::Error& e) {
        error = std::string("the serial counter: ") + e.what();
        return false;
    }
    return true;
}

bool PresetAttributes(const Preset& preset, SerialCounter& serial, const PresetJob& job, int pages,
                      TagAttributes& attributes, std::string& error) {
    attributes = TagAttributes();
    if (!preset.Active()) return true;
    const std::time_t now = job.now != 0 ? job.now : std::time(nullptr);
    compose::CounterSpec shown = SerialSpec(preset.serialStart);
    shown.width = preset.serialWidth;
    AttributeValues& filled = preset.format == "ndef-uri"    ? attributes.ndefUri
                              : preset.format == "ndef-text" ? attributes.ndefText
                                                             : attributes.text;
    filled.present = true;
    try {
        bool usesSerial = false;
        for (const compose::Placeholder& p : compose::PlaceholdersOf(preset.text))
            usesSerial |= p.name == "serial";
        compose::Values values{{"job-name", job.jobName}, {"document-name", job.documentName}};
        for (int page = 1; page <= pages; ++page) {
            values["page"] = std::to_string(page);
            if (usesSerial) {
                long long number = 0;
                if (!serial.Take(preset.serialStart, number, error)) return false;
                values["serial"] = preset.serialPrefix + compose::FormatCounter(shown, number);
            }
            filled.values.push_back(compose::Fill(preset.text, values, now));
        }
    } catch (const compose::Error& e) {
        error = std::string(kPresetText) + " " + e.what();
        return false;
    }
    attributes.lock = {true, {preset.lock}};
    return true;
}

}  // namespace app
