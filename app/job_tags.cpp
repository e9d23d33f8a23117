#include "job_tags.h"

#include "rfid_preset.h"
#include "state_files.h"
#include "tag_request.h"

namespace app {

bool PrepareJobTags(pappl_job_t* job, LabelJob& labels, std::string& error) {
    if (StateDir().empty()) return true;
    pappl_printer_t* printer = papplJobGetPrinter(job);
    const std::string name = papplPrinterGetName(printer);
    labels.SetHistory(JournalPath(StateDir(), name), name, papplJobGetID(job));
    // A job brings tag attributes of its own when one of them has a value: a
    // print service queue sends each with an empty value when not given.
    for (const char* attribute : kTagAttributes) {
        ipp_attribute_t* attr = papplJobGetAttribute(job, attribute);
        if (attr == nullptr) continue;
        if (ippGetCount(attr) > 1 || ippGetValueTag(attr) == IPP_TAG_INTEGER || ippGetValueTag(attr) == IPP_TAG_BOOLEAN) {
            return true;
        }
        const char* value = ippGetString(attr, 0, nullptr);
        if (value != nullptr && *value != '\0') return true;
    }
    Preset preset;
    if (!LoadPreset(PresetPath(StateDir(), name), preset, error)) return false;
    if (!preset.Active()) return true;
    PresetJob presetJob;
    const char* jobName = papplJobGetName(job);
    presetJob.jobName = jobName != nullptr ? jobName : "";
    ipp_attribute_t* document = papplJobGetAttribute(job, "document-name");
    const char* documentName = document != nullptr ? ippGetString(document, 0, nullptr) : nullptr;
    presetJob.documentName = documentName != nullptr ? documentName : presetJob.jobName;
    labels.UsePreset(preset, presetJob, SerialPath(StateDir(), name));
    return true;
}

}  // namespace app
