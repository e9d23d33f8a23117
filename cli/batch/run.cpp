// The print run of a batch: the journal opened or resumed, the printer
// opened and its tape found, then each row that still needs a label printed
// as one Print, its tag data staged for the tag that the label carries, and
// every step recorded in the journal before and after it.
#include "batch/batch.h"

#include <algorithm>

#include "labels/print_settle.h"
#include "labels/text_codec.h"
#include "labels/tape.h"
#include "labels_names.h"
#include "tape_probe.h"
#include "zizire_errors.h"

namespace cli::batch {

volatile std::sig_atomic_t g_interrupted = 0;

namespace {

extern "C" void OnInterrupt(int) { g_interrupted = 1; }

}  // namespace

const wchar_t* const kNoUid = L"0000000000000000";

bool Batch::OpenJournal(Failure& failure) {
    Json identity = {{"data_fingerprint", Fingerprint(m_data.bytes)},
                     {"template_fingerprint", Fingerprint(m_templateBytes)},
                     {"tag", m_s.tagTemplate},
                     {"tag_kind", m_s.tagHex       ? "hex"
                                  : m_s.tagNdefUri ? "ndef-uri"
                                  : m_s.tagUtf8    ? "utf8"
                                                   : "text"},
                     {"block", m_s.block},
                     {"lock", m_s.lock}};
    // The same bytes read in another encoding are other rows; a journal of
    // UTF-8 data names no encoding.
    if (!m_s.encoding.empty()) identity["encoding"] = m_s.encoding;
    std::string error;
    const Json notes = {{"data", m_s.dataPath}, {"template", m_s.templatePath}};
    const bool ok = m_s.resume ? m_journal.Resume(m_s.journalPath, identity, notes, error)
                               : m_journal.Create(m_s.journalPath, identity, notes, error);
    if (!ok) failure = BadInput(error);
    if (ok && !m_journal.TakenOver().empty()) m_report.Warn(m_journal.TakenOver());
    return ok;
}

bool Batch::Record(JournalEvent event, Failure& failure) {
    std::string error;
    if (m_journal.Append(event, error)) return true;
    failure = Failure();
    failure.status = ExitStatus::Failed;
    failure.message = error + "; the batch stops, as it cannot record what it prints";
    return false;
}

bool Batch::ReadUid(std::string& uid) {
    const wchar_t* text = m_session->Device().ReadUidList();
    if (text == nullptr) return false;
    uid = WideToUtf8(text);
    return uid.size() == 16;
}

// Whether the blocks of the loaded label's tag hold the row's data.
bool Batch::DataOnTag(const Row& row) {
    if (row.data.kind() == TagData::Kind::None) return false;
    Bytes expected = row.data.Data();
    expected.resize(static_cast<size_t>(row.data.BlockCount()) * kBlockBytes, 0);
    Bytes found(expected.size());
    const int n = m_session->Device().ReadData(row.data.Block(), static_cast<int>(expected.size()),
                                               found.data(), static_cast<int>(found.size()), kNoUid);
    return n == static_cast<int>(expected.size()) && found == expected;
}

// --check-tag: the loaded tag's blocks that the row writes are not locked.
// The lock state is what reader mode can ask of a tag by its UID.
bool Batch::LockedBlocksFree(const std::string& uid, const Row& row, bool& free, Failure& failure) {
    free = true;
    if (row.data.kind() == TagData::Kind::None) return true;
    if (!m_session->SwitchTo(CZiZireDevice::ModeReader, failure)) return false;
    const std::wstring wide(uid.begin(), uid.end());
    const std::vector<int>* locked = m_session->Device().GetLockedBlocks(wide.c_str());
    if (locked == nullptr) {
        failure = m_session->LastError("cannot read which blocks of the tag " + uid + " are locked");
        m_session->SwitchTo(CZiZireDevice::ModePrinter, failure);
        return false;
    }
    for (int block : *locked) {
        if (block >= row.data.Block() && block < row.data.Block() + row.data.BlockCount()) free = false;
    }
    return m_session->SwitchTo(CZiZireDevice::ModePrinter, failure);
}

// What a Print that failed after it was sent left at the print position:
// the UID read again (now) and the tag's memory, against the UID read before.
labels::TagAfterFailure Batch::SettleFailedRow(const Row& row, bool dataThere, const std::string& uid,
                                               std::string& now) {
    labels::PrintPositionReads reads;
    reads.dataStaged = row.data.kind() != TagData::Kind::None && !dataThere;
    reads.locksStaged =
        (m_s.lock == "written" && row.data.kind() != TagData::Kind::None) || m_s.lockCount != 0;
    if (reads.dataStaged) {
        reads.block = row.data.Block();
        reads.data = row.data.Data();
        reads.data.resize(static_cast<size_t>(row.data.BlockCount()) * kBlockBytes, 0);
    }
    reads.uidBefore = uid;
    if (!ReadUid(now)) {
        now.clear();
        return labels::SettleFailedPrint(reads);
    }
    reads.uidAfter = now;
    Bytes memory(kTagBytes);
    if (m_session->Device().ReadData(0, kTagBytes, memory.data(), kTagBytes, kNoUid) == kTagBytes)
        reads.memoryAfter = std::move(memory);
    return labels::SettleFailedPrint(reads);
}

// Before the first label: a loaded tag that is not blank is refused, as the
// print command refuses it, unless it holds the data of a row that the
// journal left failed on this very tag (its print goes on with that tag).
bool Batch::CheckLoadedTag(Failure& failure) {
    if (m_s.usedTagPrint) return true;
    std::string uid;
    if (!ReadUid(uid)) return true;
    Bytes memory(kTagBytes);
    if (m_session->Device().ReadData(0, kTagBytes, memory.data(), kTagBytes, kNoUid) != kTagBytes)
        return true;
    if (labels::IsBlankTag(memory)) {
        m_report.Step("tag at the print position: " + uid + ", blank");
        return true;
    }
    for (const auto& entry : m_journal.Rows()) {
        const JournalEvent* last = entry.second.Last();
        if (last != nullptr && last->event == "failed" && last->dataOnTag && last->uid == uid) {
            m_report.Step("tag at the print position: " + uid + ", holds the data of row " +
                          std::to_string(entry.first));
            return true;
        }
    }
    failure = Failure();
    failure.status = ExitStatus::PrinterCondition;
    failure.message = labels::UsedTagMessage(uid, memory) + ": nothing was printed";
    failure.hint = labels::kUsedTagHint;
    return false;
}

bool Batch::PrintBitmap(const compose::Bitmap& bitmap) {
    const std::vector<std::uint8_t> bmp = compose::EncodeBmp(bitmap);
    SheetLayout layout{nullptr, 0, SheetWidthForTape(m_tapeMm), 0, 0};
    return m_session->Device().Print(0, &layout, bmp.data(), 0);
}

bool Batch::Stage(const Row& row, bool dataThere) {
    CZiZireDevice& device = m_session->Device();
    if (row.data.kind() != TagData::Kind::None && !dataThere && !row.data.Send(device, kNoUid)) return false;
    if (m_s.lock == "written" && row.data.kind() != TagData::Kind::None) {
        return device.LockBlocks(row.data.Block(), row.data.BlockCount(), kNoUid);
    }
    if (m_s.lockCount != 0) return device.LockBlocks(m_s.lockFirst, m_s.lockCount, kNoUid);
    return true;
}

bool Batch::PrintRow(const Row& row, Failure& failure) {
    CZiZireDevice& device = m_session->Device();
    const RowHistory* history = nullptr;
    const auto found = m_journal.Rows().find(row.source->number);
    if (found != m_journal.Rows().end()) history = &found->second;
    int attempt = 0;
    if (history) {
        for (const JournalEvent& e : history->events) attempt += e.event == "sending" ? 1 : 0;
    }
    for (;;) {
        ++attempt;
        // The row as this label gets it: the tag data filled again with the
        // tag's UID and the counters' numbers taken for it.
        Row current = row;
        compose::Values values = row.values;
        JournalEvent event;
        event.row = row.source->number;
        event.key = row.key;
        event.tag = row.tagText;
        event.attempt = attempt;
        std::string uid;
        bool bad = false;
        int code = 0;
        std::string message;
        if (!ReadUid(uid)) {
            code = device.GetLastErrorCode();
            if (!IsBadTagCode(code)) {
                failure = m_session->LastError("cannot read the tag of the label at the print position");
                return false;
            }
            bad = true;
            message = "the label's tag cannot be read: " + WideToUtf8(device.GetLastErrorMessage());
            uid.clear();
        }
        // The data already on this very tag (a Print that failed after
        // writing it) is not written again, as its blocks may be locked; the
        // label shows the numbers that the tag data was made with.
        const auto events = m_journal.Rows().find(row.source->number);
        const JournalEvent* last = events == m_journal.Rows().end() ? nullptr : events->second.Last();
        const bool sameTag = !bad && last && last->dataOnTag && last->uid == uid;
        if (!bad) {
            values["uid"] = uid;
            std::string error;
            try {
                bool reused = sameTag && !m_template->Counters().empty();
                for (const compose::CounterSpec& spec : m_template->Counters()) {
                    reused = reused && last->counters.count(spec.name) != 0;
                }
                if (reused) {
                    for (const auto& number : last->counters) values[number.first] = number.second;
                } else if (m_counters) {
                    compose::TakeCounters(*m_template, *m_counters, values);
                }
                if (!m_s.tagTemplate.empty()) current.tagText = compose::Fill(m_s.tagTemplate, values);
            } catch (const compose::Error& e) {
                error = e.what();
            }
            for (const compose::CounterSpec& spec : m_template->Counters())
                event.counters[spec.name] = values[spec.name];
            if (error.empty() && !m_s.tagTemplate.empty()) TagDataOf(current.tagText, current.data, error);
            if (!error.empty()) {
                failure = BadInput(RowName(*row.source) + ": " + error, "nothing was sent for this row");
                return false;
            }
            event.tag = current.tagText;
        }
        if (!bad && m_s.checkTag) {
            bool free = true;
            if (!LockedBlocksFree(uid, current, free, failure)) return false;
            if (!free) {
                bad = true;
                code = ZIZIRE_ERR_TAG_WRITE;
                message = BlocksText(current.data.Block(), current.data.BlockCount()) + " of the tag " + uid +
                          (current.data.BlockCount() == 1 ? " is locked" : " are locked");
            }
        }
        if (!bad) {
            compose::Bitmap bitmap;
            try {
                compose::RenderOptions options;
                options.tapeMm = m_tapeMm;
                bitmap = compose::Render(*m_template, values, options);
            } catch (const compose::Error& e) {
                failure = BadInput(RowName(*row.source) + ": " + e.what());
                return false;
            }
            // Tag data made otherwise (a journal without the numbers, another
            // date) is written, and a tag that refuses it goes out as VOID.
            const bool dataThere = sameTag && last->tag == current.tagText;
            event.event = "sending";
            event.uid = uid;
            if (!Record(event, failure)) return false;
            if (!Stage(current, dataThere)) {
                failure = m_session->LastError("cannot stage the tag data");
                event.event = "failed";
                event.code = device.GetLastErrorCode();
                event.message = failure.message;
                Record(event, failure);
                return false;
            }
            if (PrintBitmap(bitmap)) {
                event.event = "printed";
                if (!Record(event, failure)) return false;
                m_consecutiveVoids = 0;
                ++m_printedNow;
                Progress(row, event);
                return true;
            }
            const Failure printFailure =
                m_session->LastError(RowName(*row.source) + " (" + row.key + "): printing failed");
            code = printFailure.libraryCode;
            message = printFailure.libraryMessage;
            if (!IsBadTagCode(code)) {
                // Known to come before the tag write: the tape check, a tape
                // without tags. Anything else: the label at the print position
                // tells whether it moved.
                std::string now;
                if (code == 0 || code == ZIZIRE_ERR_TAPE_WIDTH) {
                    event.event = "failed";
                } else if (SettleFailedRow(current, dataThere, uid, now) !=
                           labels::TagAfterFailure::Unknown) {
                    event.event = "failed";
                    event.dataOnTag = DataOnTag(current);
                    message += " (not printed: the label is still at the print position" +
                               std::string(event.dataOnTag ? ", its tag holds the data)" : ")");
                } else {
                    event.event = "unknown";
                    message += now.empty()
                                   ? " (the tag at the print position cannot be read: the label may have "
                                     "been printed)"
                                   : " (the tag at the print position is now " + now +
                                         ": the label may have been printed)";
                }
                event.code = code;
                event.message = message;
                if (!Record(event, failure)) return false;
                Progress(row, event);
                failure = printFailure;
                if (code == 0) {
                    failure.status = ExitStatus::PrinterCondition;
                    failure.message = RowName(*row.source) +
                                      ": the printer refused the job: the loaded tape has no RFID tags";
                }
                failure.message +=
                    event.event == "unknown" ? "; whether it printed is unknown" : "; it did not print";
                return false;
            }
        }
        // A tag that cannot be written: the label goes out marked VOID and
        // the row moves to the next label.
        if (!VoidLabel(row, current, uid, code, message, event, failure)) return false;
        if (g_interrupted) return true;
    }
}

int Batch::RunPrint() {
    Failure failure;
    if (!CheckWritable(m_s.reportPath, "report", failure)) return Fail(m_report, failure);
    if (!m_template->Counters().empty() && !CheckCountersWritable(m_s.countersPath, failure))
        return Fail(m_report, failure);
    try {
        m_counters = std::make_unique<compose::CounterFile>(m_s.countersPath);
    } catch (const compose::Error& e) {
        return Fail(m_report, BadInput(e.what()));
    }
    if (m_tapeMm != 0 && !CheckRows(m_tapeMm, failure)) return Fail(m_report, failure);
    // A journal that a resume cannot take, or one in the way of a new
    // batch, is refused before the printer is asked anything. A new journal
    // is made once every row has passed its checks: a batch refused before
    // its first label leaves none behind to block the corrected one.
    std::string inTheWay;
    if (!m_s.resume && Journal::InTheWay(m_s.journalPath, inTheWay))
        return Fail(m_report, BadInput(inTheWay));
    // A new batch makes its journal once the loaded label's tag has passed
    // its check too; a resume needs the journal's rows for that check.
    if (m_s.resume && !OpenJournal(failure)) return Fail(m_report, failure);
    m_session = OpenPrinter(m_context, CZiZireDevice::ModePrinter, failure);
    if (!m_session) return Fail(m_report, failure);
    const int status = m_session->Device().GetStatus();
    if (status != 1) {
        return Fail(m_report, m_session->LastError(status == 0 ? "cannot read the printer's status"
                                                               : "the printer is not ready"));
    }
    if (m_tapeMm == 0) {
        LoadedTape tape;
        if (!DetectTape(*m_session, tape, failure)) return Fail(m_report, failure);
        if (tape.widthMm == 0 || !tape.rfid) {
            failure.status = ExitStatus::PrinterCondition;
            failure.message = "the loaded tape is not one of " + TapeWidthList() + " mm with RFID tags";
            return Fail(m_report, failure);
        }
        m_tapeMm = tape.widthMm;
        if (!CheckRows(m_tapeMm, failure)) return Fail(m_report, failure);
    }
    const bool anyToPrint =
        std::any_of(m_rows.begin(), m_rows.end(), [](const Row& row) { return row.error.empty(); });
    if (!m_s.resume && anyToPrint && !CheckLoadedTag(failure)) return Fail(m_report, failure);
    if (m_journal.Path().empty() && !OpenJournal(failure)) return Fail(m_report, failure);
    m_report.Step("batch: " + Counted(static_cast<long long>(m_rows.size()), "row") + ", " +
                  std::to_string(m_tapeMm) + " mm tape, journal " + m_journal.Path());
    std::signal(SIGINT, OnInterrupt);
    if (!SettleOpenRows(failure)) return Finish(&failure);
    m_started = std::chrono::steady_clock::now();
    for (const Row& row : m_rows) {
        const auto found = m_journal.Rows().find(row.source->number);
        const JournalEvent* last = found == m_journal.Rows().end() ? nullptr : found->second.Last();
        if (row.error.empty() && (last == nullptr || last->event == "failed" || last->event == "void" ||
                                  (last->event == "unknown" && m_s.reprintUnknown))) {
            ++m_toPrint;
        }
    }
    if (m_s.resume && m_toPrint != 0 && !CheckLoadedTag(failure)) return Finish(&failure);
    for (const Row& row : m_rows) {
        if (g_interrupted) break;
        if (!row.error.empty()) continue;
        const auto found = m_journal.Rows().find(row.source->number);
        const JournalEvent* last = found == m_journal.Rows().end() ? nullptr : found->second.Last();
        if (last != nullptr &&
            (last->event == "printed" || (last->event == "unknown" && !m_s.reprintUnknown)))
            continue;
        if (!PrintRow(row, failure)) return Finish(&failure);
    }
    return Finish(nullptr);
}

}  // namespace cli::batch
