// A printer's RFID preset: the tag data of every job that brings no tag
// attributes of its own (print dialogs and the print service's generated
// queues drop vendor options). Its text is a template:
//
//   {serial}         the printer's serial number: prefix, then the number
//                    zero-padded to the width; kept on disk, never given twice
//   {job-name}       the job's name
//   {document-name}  the document's name
//   {page}           the page of the document, from 1
//   {date}           the day of printing, 2026-12-24 (local time);
//                    {date:%d.%m.%Y} in a strftime format of its own
//   {{ and }}        a brace
//
// The placeholders are those of label templates, filled by the composition
// engine; the serial counter is the engine's counters file. The preset and
// the counter live in the state folder (state_files.h).
#ifndef ZIZIRE_APP_STATE_RFID_PRESET_H
#define ZIZIRE_APP_STATE_RFID_PRESET_H

#include <ctime>
#include <string>
#include <vector>

#include "jobs/tag_request.h"
#include "state/state_files.h"

namespace app {

struct Preset {
    std::string text;           // the template; empty: no preset
    std::string lock = "none";  // as rfid-tag-lock: none, written, or a block range
    // What the filled-in text becomes: text (rfid-tag-text), ndef-uri or
    // ndef-text (an NDEF message of that record, as rfid-tag-ndef-uri or
    // rfid-tag-ndef-text).
    std::string format = "text";
    std::string serialPrefix;
    int serialWidth = 0;        // digits, zero-padded; 0: as many as the number has
    long long serialStart = 1;  // the first number; raising it skips ahead, lowering it never goes back
    // Not a part of the preset's tag data: what every job of the printer does
    // with a loaded label whose tag already holds data (refuse, or print on it
    // for pre-encoded media).
    bool usedTagPrint = false;

    bool Active() const { return !text.empty(); }
};

// The settings by name, as the options subcommand and the web page give them.
constexpr const char* kPresetText = "rfid-preset-text";
constexpr const char* kPresetLock = "rfid-preset-lock";
constexpr const char* kPresetFormat = "rfid-preset-format";
constexpr const char* kPresetSerialPrefix = "rfid-preset-serial-prefix";
constexpr const char* kPresetSerialWidth = "rfid-preset-serial-width";
constexpr const char* kPresetSerialStart = "rfid-preset-serial-start";
constexpr const char* kUsedTag = "rfid-used-tag";  // refuse (default) or print
constexpr const char* const kPresetSettings[] = {kPresetText,        kPresetLock,        kPresetSerialPrefix,
                                                 kPresetSerialWidth, kPresetSerialStart, kUsedTag,
                                                 kPresetFormat};

// Sets one setting; false with a message naming it and the value when the
// value is not one it takes (a template with an unknown placeholder, a
// lock that is not none, written or a range, a width or start out of range).
bool SetPresetValue(Preset& preset, const std::string& name, const std::string& value, std::string& error);
std::string PresetValue(const Preset& preset, const std::string& name);

// An absent file is no preset.
bool LoadPreset(const std::string& path, Preset& preset, std::string& error);
// Written to a synced temporary file that replaces the old one.
bool SavePreset(const std::string& path, const Preset& preset, std::string& error);

// The printer's serial numbers: the counter "serial" of a counters file.
// Take reserves a number and has it on the disk before it returns, so that no
// number is given twice, even when the server dies right after; the file is
// locked while it counts, so two processes never share one either.
class SerialCounter {
public:
    explicit SerialCounter(std::string path) : m_path(std::move(path)) {}
    bool Take(long long start, long long& number, std::string& error);
    // The number that Take would give next (without taking it).
    bool Peek(long long start, long long& number, std::string& error) const;

private:
    std::string m_path;
};

// What a job's template is filled with.
struct PresetJob {
    std::string jobName;
    std::string documentName;
    std::time_t now = 0;
};

// The placeholders of a template; false with a message naming the one that is
// not known or a brace that is not closed.
bool CheckTemplate(const std::string& text, std::string& error);

// The preset's tag attributes for a job of pages pages: one rfid-tag-text a
// page (or rfid-tag-ndef-uri, rfid-tag-ndef-text, as its format says; a
// {serial} taken for each) and its lock. Copies repeat the pages with
// their values, as with a job's own attributes.
bool PresetAttributes(const Preset& preset, SerialCounter& serial, const PresetJob& job, int pages,
                      TagAttributes& attributes, std::string& error);

}  // namespace app

#endif
