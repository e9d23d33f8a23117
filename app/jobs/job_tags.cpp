#include "jobs/job_tags.h"

#include "jobs/tag_request.h"
#include "state/rfid_preset.h"
#include "state/state_files.h"

namespace app {

namespace {

std::string ValueText(ipp_attribute_t* attr, int i) {
    switch (ippGetValueTag(attr)) {
    case IPP_TAG_INTEGER:
    case IPP_TAG_ENUM:
        return std::to_string(ippGetInteger(attr, i));
    case IPP_TAG_BOOLEAN:
        return ippGetBoolean(attr, i) ? "true" : "false";
    case IPP_TAG_RANGE: {
        int upper = 0;
        const int lower = ippGetRange(attr, i, &upper);
        return std::to_string(lower) + "-" + std::to_string(upper);
    }
    default: {
        const char* s = ippGetString(attr, i, nullptr);
        return s != nullptr ? s : "";
    }
    }
}

void ReadValues(ipp_attribute_t* attr, AttributeValues& out) {
    out.present = attr != nullptr;
    out.values.clear();
    if (attr == nullptr) return;
    for (int i = 0; i < ippGetCount(attr); ++i) out.values.push_back(ValueText(attr, i));
}

}  // namespace

TagAttributes JobTagAttributes(pappl_job_t* job) {
    TagAttributes attributes;
    ipp_t* defaults = papplPrinterGetDriverAttributes(papplJobGetPrinter(job));
    for (const char* name : kTagAttributes) {
        ipp_attribute_t* attr = papplJobGetAttribute(job, name);
        // A print service queue sends its empty default for an option not given.
        if (attr != nullptr && ippGetCount(attr) == 1 && ValueText(attr, 0).empty()) attr = nullptr;
        if (attr == nullptr && defaults != nullptr) {
            attr = ippFindAttribute(defaults, (std::string(name) + "-default").c_str(), IPP_TAG_ZERO);
        }
        ReadValues(attr, attributes.Named(name));
    }
    ippDelete(defaults);
    return attributes;
}

bool PrepareJobTags(pappl_job_t* job, LabelJob& labels, std::string& error) {
    if (StateDir().empty()) return true;
    pappl_printer_t* printer = papplJobGetPrinter(job);
    const std::string name = papplPrinterGetName(printer);
    labels.SetHistory(JournalPath(StateDir(), name), name, papplJobGetID(job));
    Preset preset;
    if (!LoadPreset(PresetPath(StateDir(), name), preset, error)) return false;
    labels.RefuseUsedTags(!preset.usedTagPrint);
    // A job brings tag attributes of its own when one of them has a value: a
    // print service queue sends each with an empty value when not given.
    for (const char* attribute : kTagAttributes) {
        ipp_attribute_t* attr = papplJobGetAttribute(job, attribute);
        if (attr == nullptr) continue;
        if (ippGetCount(attr) > 1 || ippGetValueTag(attr) == IPP_TAG_INTEGER ||
            ippGetValueTag(attr) == IPP_TAG_BOOLEAN) {
            return true;
        }
        const char* value = ippGetString(attr, 0, nullptr);
        if (value != nullptr && *value != '\0') return true;
    }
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
