// The job that traces/sample_job.trace was recorded from, shared by the
// program that records it (record_sample_trace) and the test that replays
// it: in printer mode a text staged for the label's tag and a 24 mm label
// printed with it; then in reader mode the tags in the field listed and the
// text read back from the printed label's tag.
#ifndef FAKE_LXFILO_SAMPLE_JOB_H
#define FAKE_LXFILO_SAMPLE_JOB_H

#include <string>

#include "bmp_builder.h"
#include "zizire.h"

namespace sample_job {

// The printer name the trace was recorded on: the simulated printer, its
// printed label's tag kept in the field for reader mode.
constexpr const wchar_t* kRecordedOn = L"sim:out=none,uids=E004010000000001,keep_printed=1";
constexpr const wchar_t* kText = L"ITEM-0042";
// The tag of the label that is printed (the one loaded at the start).
constexpr const wchar_t* kLabelUid = L"E004010000000001";

struct Result {
    bool opened = false;
    bool staged = false;
    bool printed = false;
    int printError = -1;  // the code that Print left
    bool switched = false;
    std::string uids;
    std::string text;
    int lastError = -1;
};

inline std::string Narrow(const wchar_t* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

inline Result Run(const wchar_t* printerName, const wchar_t* text = kText) {
    Result r;
    CZiZireDevice* device = CZiZireDevice::Open(printerName, nullptr, CZiZireDevice::ModePrinter);
    r.opened = device != nullptr;
    if (device == nullptr) return r;
    r.staged = device->WriteText(0, text, 0, nullptr);
    // A 400-column label on 24 mm tape (340 rows) with a few bars.
    TestBmp image(400, 340);
    for (int bar = 60; bar < 340; bar += 40) image.FillDots(bar, bar + 10, 60, 280);
    const SheetLayout layout{nullptr, 0, 680, 28, 28};
    r.printed = device->Print(0, &layout, image.data(), 0);
    r.printError = device->GetLastErrorCode();
    r.switched = device->ChangeMode(CZiZireDevice::ModeReader);
    r.uids = Narrow(device->ReadUidList());
    r.text = Narrow(device->ReadText(0, 9, 0, kLabelUid));
    r.lastError = device->GetLastErrorCode();
    device->Release();
    return r;
}

}  // namespace sample_job

#endif
