#include "jobs/label_job.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>

#include "driver/device_session.h"
#include "jobs/tag_journal.h"
#include "jobs/void_labels.h"
#include "labels/label_image.h"
#include "labels/page_label.h"
#include "labels/print_settle.h"
#include "labels/tag_data.h"
#include "labels/print_settle.h"
#include "labels/text_codec.h"
#include "worker/worker_client.h"
#include "zizire_errors.h"

namespace app {

namespace {

SheetLayout LabelLayout(const labels::TapeGeometry& tape) {
    return SheetLayout{nullptr, 0, labels::SheetWidthForTape(tape.widthMm), 2 * kLabelMargin, 0};
}

}  // namespace

int ShortestLabelDots(const labels::TapeGeometry& tape) { return tape.ImageHeight() + 2 * kLabelMargin; }

LabelJob::LabelJob(std::string printerName, const labels::TapeGeometry& tape, TagRequest tags, bool dither)
    : m_printerName(std::move(printerName)), m_tape(tape), m_tags(std::move(tags)), m_dither(dither) {}

bool LabelJob::AddPage(const labels::GreyImage& page, std::string& error) {
    if (!CheckLabel(page.height, error)) return false;
    // Dithering spreads each dot's error over its neighbours in the turned
    // picture: it takes the tool's way.
    if (m_dither) return AddLabel(labels::PrintablePart(page, m_tape, kLabelMargin), page.height, error);
    m_bitmaps.push_back(labels::PageLabelBmp(page, m_tape, kLabelMargin, labels::LabelSettings().threshold));
    return true;
}

bool LabelJob::CheckLabel(int length, std::string& error) const {
    const int number = PageCount() + 1;
    if (number > kMaxLabels) {
        error = "the document has more than " + std::to_string(kMaxLabels) +
                " pages, more than one job may print";
        return false;
    }
    if (length < ShortestLabelDots(m_tape)) {
        error = "page " + std::to_string(number) + " is " + std::to_string(length) +
                " dots long, shorter than the shortest label on " + std::to_string(m_tape.widthMm) +
                " mm tape (" + std::to_string(ShortestLabelDots(m_tape)) + " dots)";
        return false;
    }
    return true;
}

bool LabelJob::AddPicture(const labels::GreyImage& picture, int pageWidth, int labelLength,
                          std::string& error) {
    if (picture.width == pageWidth && picture.height == labelLength) return AddPage(picture, error);
    return AddLabel(picture, labelLength, error);
}

bool LabelJob::AddLabel(const labels::GreyImage& picture, int length, std::string& error) {
    if (!CheckLabel(length, error)) return false;
    const int number = PageCount() + 1;
    labels::LabelSettings settings;
    settings.tape = &m_tape;
    settings.margin = kLabelMargin;
    settings.length = length;
    settings.dither = m_dither;
    labels::LabelBitmap bitmap;
    labels::Placement placement;
    std::string why;
    if (!labels::ComposeLabel(picture, settings, bitmap, placement, why)) {
        error = "page " + std::to_string(number) + " cannot become a label: " + why;
        return false;
    }
    m_bitmaps.push_back(labels::EncodeBmp(bitmap));
    return true;
}

bool LabelJob::Run(int documentPages, int repeats, std::string& error) {
    if (PageCount() == 0 || documentPages <= 0) {
        error = "the document has no pages";
        return false;
    }
    if (m_usePreset) {
        TagAttributes attributes;
        SerialCounter serial(m_serialPath);
        if (!PresetAttributes(m_preset, serial, m_presetJob, documentPages, attributes, error) ||
            !TagRequest::Parse(attributes, m_tags, error)) {
            error = "the printer's RFID preset: " + error + ": nothing was printed";
            return false;
        }
    }
    if (!m_tags.CheckPageCount(documentPages, error)) return false;
    int label = 0;
    for (int repeat = 0; repeat < std::max(1, repeats); ++repeat) {
        for (int added = 0; added < PageCount(); ++added, ++label) {
            if (label > 0 && m_stopRequested && m_stopRequested()) {
                error = "stopped after " + std::to_string(label) + " of " +
                        std::to_string(PageCount() * std::max(1, repeats)) +
                        " labels: the job was canceled or the server is stopping; the rest were not printed";
                return false;
            }
            if (!PrintOne(label, added, added % documentPages, error)) return false;
        }
    }
    return true;
}

namespace {

// What the failure of a Print with a staged tag is settled from: the UID
// read before it and the tag's memory before and after it.
labels::PrintPositionReads SettleReads(CZiZireDevice& device, const LabelTag& tag, const std::string& uid) {
    labels::PrintPositionReads reads;
    reads.dataStaged = tag.hasData;
    reads.locksStaged = tag.lockCount > 0;
    if (uid.size() == 16) reads.uidBefore = uid;
    std::vector<std::uint8_t> memory(labels::kTagBytes);
    if (device.ReadData(0, labels::kTagBytes, memory.data(), labels::kTagBytes, nullptr) == labels::kTagBytes)
        reads.memoryBefore = std::move(memory);
    return reads;
}

// The words of a failed Print's outcome, from the reads after it.
std::string SettledWords(CZiZireDevice& device, labels::PrintPositionReads& reads) {
    const std::string uid = labels::WideToUtf8(device.ReadUidList());
    if (uid.size() == 16) {
        reads.uidAfter = uid;
        std::vector<std::uint8_t> memory(labels::kTagBytes);
        if (device.ReadData(0, labels::kTagBytes, memory.data(), labels::kTagBytes, nullptr) ==
            labels::kTagBytes)
            reads.memoryAfter = std::move(memory);
    }
    switch (labels::SettleFailedPrint(reads)) {
    case labels::TagAfterFailure::NotWritten:
        return "the label did not move and its tag was not written: printing again is safe";
    case labels::TagAfterFailure::Written:
        return "the label did not move and its tag " + uid +
               " holds the data (maybe locked): feed it out as a VOID label before printing again";
    case labels::TagAfterFailure::Unknown:
        break;
    }
    return "the label may have printed with its tag data; look at the printer before printing again";
}

}  // namespace

bool LabelJob::CheckLoadedTag(CZiZireDevice& device, const LabelTag& tag, std::string& error) {
    const std::string uid = labels::WideToUtf8(device.ReadUidList());
    if (uid.empty()) {
        error = "the loaded label has no tag that answers (" + std::string(kAttrCheck) +
                "): " + labels::WideToUtf8(device.GetLastErrorMessage());
        return false;
    }
    // Locked blocks are known in reader mode only.
    std::string why;
    if (!device.ChangeMode(CZiZireDevice::ModeReader)) {
        why = "cannot switch to reader mode: " + labels::WideToUtf8(device.GetLastErrorMessage());
    } else {
        const std::wstring wuid = labels::Utf8ToWide(uid);
        const std::vector<int>* locked = device.GetLockedBlocks(wuid.c_str());
        if (locked == nullptr) {
            why = "cannot read its locked blocks: " + labels::WideToUtf8(device.GetLastErrorMessage());
        } else if (tag.hasData) {
            for (int block : *locked) {
                if (block >= tag.firstBlock && block < tag.firstBlock + tag.BlockCount()) {
                    why = "block " + std::to_string(block) + " is locked";
                    break;
                }
            }
        }
    }
    if (!device.ChangeMode(CZiZireDevice::ModePrinter) && why.empty()) {
        why = "cannot switch back to printer mode: " + labels::WideToUtf8(device.GetLastErrorMessage());
    }
    if (!why.empty()) {
        error = "the tag " + uid + " of the loaded label fails the check (" + kAttrCheck + "): " + why;
        return false;
    }
    return true;
}

bool LabelJob::PrintOne(int label, int added, int page, std::string& error) {
    const LabelTag& tag = m_tags.ForPage(page);
    for (int attempt = 1;; ++attempt) {
        LabelResult result;
        result.page = page + 1;
        DeviceSession session(m_printerName);
        CZiZireDevice* device = session.Device();
        if (device == nullptr) {
            const std::string lost = session.LostReason();
            error = "the printer " + m_printerName + " cannot be opened" + (lost.empty() ? "" : ": " + lost);
            return false;
        }
        auto libraryError = [&](const std::string& what) {
            result.code = device->GetLastErrorCode();
            result.message = labels::WideToUtf8(device->GetLastErrorMessage());
            error = "label " + std::to_string(label + 1) + " (page " + std::to_string(page + 1) +
                    "): " + what + ": " + std::to_string(result.code) + " " + result.message;
        };
        if (tag.check && !CheckLoadedTag(*device, tag, error)) {
            m_results.push_back(result);
            return false;
        }
        const bool staged = !tag.Empty();
        labels::PrintPositionReads reads;
        if (staged || m_refuseUsedTags) {
            const auto asked = std::chrono::steady_clock::now();
            result.uid = labels::WideToUtf8(device->ReadUidList());
            reads = SettleReads(*device, tag, result.uid);
            m_printSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        }
        if (m_refuseUsedTags && reads.uidBefore && reads.memoryBefore &&
            !labels::IsBlankTag(*reads.memoryBefore)) {
            // Nothing staged, recorded or printed: the printer stops until
            // the label is fed out.
            error = "label " + std::to_string(label + 1) + " (page " + std::to_string(page + 1) +
                    "): " + labels::UsedTagMessage(*reads.uidBefore, *reads.memoryBefore) +
                    ": nothing was printed; feed it out as a VOID label (zizire void) and resume the "
                    "printer, or set rfid-used-tag=print to print on such tags";
            m_results.push_back(result);
            m_stopped = true;
            m_usedTag = true;
            return false;
        }
        if (staged) {
            // No tag is written without its record: the record comes before
            // anything is staged.
            if (!Record(result, tag, tag_result::kPrinting)) {
                error = "label " + std::to_string(label + 1) + " was not printed: " + m_historyError;
                m_results.push_back(result);
                return false;
            }
            bool ok = true;
            if (tag.hasData) {
                ok = tag.isText ? device->WriteText(tag.firstBlock, tag.text.c_str(), 0, nullptr)
                                : device->WriteData(tag.firstBlock, tag.bytes.data(),
                                                    static_cast<unsigned>(tag.bytes.size()), nullptr);
            }
            if (ok && tag.lockCount > 0) ok = device->LockBlocks(tag.lockFirst, tag.lockCount, nullptr);
            if (!ok) {
                libraryError("the tag data cannot be staged");
                if (result.code == worker::kDeviceProcessLost) CutShort(result, error);
                m_results.push_back(result);
                return false;
            }
        }
        const labels::Bytes& bmp = m_bitmaps[static_cast<size_t>(added)];
        SheetLayout layout = LabelLayout(m_tape);
        if (TimedPrint(*device, layout, bmp)) {
            result.printed = true;
            if (m_labelPrinted) m_labelPrinted();
            if (staged) result.tag = tag_result::kWritten;
            m_results.push_back(result);
            if (staged && !Record(result, tag, tag_result::kWritten)) {
                error = "label " + std::to_string(label + 1) + " was printed, but " + m_historyError;
                return false;
            }
            return true;
        }
        libraryError("not printed");
        const int code = result.code;
        if (code == worker::kDeviceProcessLost) {
            if (staged) CutShort(result, error);
            m_results.push_back(result);
            return false;
        }
        if (staged && IsBadTagCode(code)) {
            m_results.push_back(result);
            if (!OnTagWriteFailed(*device, tag, added, attempt, error)) return false;
            continue;
        }
        if (staged) {
            result.tag = tag_result::kFailed;
            error += "; " + SettledWords(*device, reads);
        }
        m_results.push_back(result);
        if (staged) Record(result, tag, tag_result::kFailed);
        if (code >= ZIZIRE_ERR_LIBRARY_BASE) session.Drop();
        return false;
    }
}

void LabelJob::CutShort(LabelResult& result, std::string& error) {
    // Nothing more can be asked of the printer: the record before the Print
    // stays as it is, and the history shows it as cut short.
    result.tag = tag_result::kCutShort;
    error +=
        "; the label may have printed with its tag data (the tag history shows it as cut short); look "
        "at the printer before printing again";
}

bool LabelJob::TimedPrint(CZiZireDevice& device, const SheetLayout& layout, const labels::Bytes& bmp) {
    const auto start = std::chrono::steady_clock::now();
    const bool printed = device.Print(0, &layout, bmp.data(), 0);
    m_printSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return printed;
}

bool LabelJob::OnTagWriteFailed(CZiZireDevice& device, const LabelTag& tag, int added, int attempt,
                                std::string& error) {
    LabelResult& result = m_results.back();
    const std::string uid = result.uid.empty() ? std::string("of the label") : result.uid;
    // With a lock staged, the write may have gone through before the lock
    // failed: then the data is on the tag that is voided.
    result.tag = tag_result::kVoid;
    if (tag.hasData && tag.lockCount > 0) {
        labels::Bytes memory(tag.bytes.size());
        const int length = static_cast<int>(memory.size());
        if (device.ReadData(tag.firstBlock, length, memory.data(), length, nullptr) == length &&
            memory == tag.bytes) {
            result.tag = tag_result::kLockFailed;
        }
    }
    const bool lockFailed = result.tag == tag_result::kLockFailed;
    error += lockFailed ? " (the tag " + uid + " holds the data but could not be locked"
                        : " (the tag " + uid + " could not be written";
    // The bad label goes out as VOID, with nothing staged.
    const labels::Bytes bmp =
        labels::EncodeBmp(VoidLabel(m_tape, BmpWidth(m_bitmaps[static_cast<size_t>(added)]), kLabelMargin));
    SheetLayout layout = LabelLayout(m_tape);
    const bool voided = TimedPrint(device, layout, bmp);
    result.message += voided ? "; printed as VOID" : "; the VOID label could not be printed";
    if (!Record(result, tag, result.tag)) {
        error += "; " + m_historyError + ")";
        return false;
    }
    if (!voided) {
        error += "; the label could not be printed as VOID: " + std::to_string(device.GetLastErrorCode()) +
                 " " + labels::WideToUtf8(device.GetLastErrorMessage()) +
                 "; it is still at the print position)";
        m_stopped = true;
        return false;
    }
    if (attempt >= kTagRetryLimit) {
        error += "; it was printed as VOID, and " + std::to_string(kTagRetryLimit) +
                 " labels in a row refused their tag data: the printer is stopped)";
        m_stopped = true;
        return false;
    }
    return true;
}

bool LabelJob::Record(const LabelResult& result, const LabelTag& tag, const std::string& outcome) {
    if (m_journalPath.empty()) return true;
    JournalRecord record;
    record.time = std::time(nullptr);
    record.printer = m_historyPrinter;
    record.job = m_jobId;
    // Labels count from 1; a record before the Print belongs to the next one.
    record.label = static_cast<int>(m_results.size()) + (outcome == tag_result::kPrinting ? 1 : 0);
    record.page = result.page;
    record.uid = result.uid;
    record.data = tag.DataText();
    record.locked = tag.LockedText();
    record.result = outcome;
    record.message = result.message;
    // The record before a Print is on the disk before the tag can be
    // written; a result goes to the disk with the next label's record, or
    // with the flusher after the last.
    const TagJournal::Sync sync =
        outcome == tag_result::kPrinting ? TagJournal::Sync::Now : TagJournal::Sync::Soon;
    std::string why;
    if (!TagJournal(m_journalPath).Append(record, why, sync)) {
        m_historyError = why;
        return false;
    }
    return true;
}

void LabelJob::SetHistory(std::string journalPath, std::string printerName, int jobId) {
    m_journalPath = std::move(journalPath);
    m_historyPrinter = std::move(printerName);
    m_jobId = jobId;
}

void LabelJob::UsePreset(const Preset& preset, const PresetJob& job, std::string serialPath) {
    m_usePreset = preset.Active();
    m_preset = preset;
    m_presetJob = job;
    m_serialPath = std::move(serialPath);
}

std::string LabelJob::Summary() const {
    int printed = 0;
    std::string tags;
    for (const LabelResult& r : m_results) {
        if (r.printed) ++printed;
        if (r.uid.empty() && r.printed) continue;
        if (!tags.empty()) tags += ", ";
        std::string outcome = r.printed ? "written" : "failed";
        if (r.tag == tag_result::kCutShort) outcome = tag_result::kCutShort;
        if (r.tag == tag_result::kVoid) outcome = "void (refused the data; printed as VOID)";
        if (r.tag == tag_result::kLockFailed)
            outcome = "lock failed (the void tag holds the data; printed as VOID)";
        tags += "page " + std::to_string(r.page) + " " + (r.uid.empty() ? std::string("(no tag)") : r.uid) +
                ": " + outcome;
    }
    std::string text = std::to_string(printed) + (printed == 1 ? " label printed" : " labels printed");
    if (!tags.empty()) text += "; tags " + tags;
    return text;
}

}  // namespace app
