// The labels of a batch that do not come out as planned: a tag that cannot
// be written sends its label out marked VOID and the row on to the next
// label; a row that an ended run left open is settled by the label at the
// print position.
#include "batch/batch.h"

#include <algorithm>
#include <cstdio>

#include "labels/tape.h"
#include "labels_names.h"
#include "zizire_errors.h"

namespace cli::batch {

namespace {

constexpr int kBadTagCodes[] = {ZIZIRE_ERR_TAG_ACCESS, ZIZIRE_ERR_TAG_WRITE, ZIZIRE_ERR_TAG_NOT_FOUND,
                                ZIZIRE_ERR_NO_TAG};

}  // namespace

bool IsBadTagCode(int code) {
    return std::find(std::begin(kBadTagCodes), std::end(kBadTagCodes), code) != std::end(kBadTagCodes);
}

// A label with nothing staged and a VOID mark, to feed out a label whose tag
// could not be written.
bool Batch::PrintVoid(Failure& failure) {
    const double length = m_template->LengthDots() / kDotsPerMm;
    const double height = m_tapeMm * 0.6;
    char json[1024];
    std::snprintf(
        json, sizeof json,
        "{\"zizire_template\":1,\"name\":\"void\",\"unit\":\"mm\",\"tape\":%d,\"length\":%.2f,"
        "\"elements\":[{\"type\":\"box\",\"name\":\"void-frame\",\"x\":1,\"y\":0.5,\"width\":%.2f,"
        "\"height\":%.2f,\"thickness\":0.6},"
        "{\"type\":\"line\",\"name\":\"void-cross\",\"x\":1,\"y\":0.5,\"x2\":%.2f,\"y2\":%.2f,\"thickness\":"
        "0.4},"
        "{\"type\":\"text\",\"name\":\"void-text\",\"text\":\"VOID\",\"x\":2,\"y\":1,\"width\":%.2f,"
        "\"height\":%.2f,\"size\":40,\"bold\":true,\"shrink\":true,\"align\":\"center\",\"valign\":"
        "\"middle\"}]}",
        m_tapeMm, length, length - 2, height, length - 1, height + 0.5, length - 4, height - 1);
    try {
        const compose::Template tmpl = compose::Template::Parse(json);
        compose::RenderOptions options;
        options.tapeMm = m_tapeMm;
        if (PrintBitmap(compose::Render(tmpl, {}, options))) return true;
    } catch (const compose::Error& e) {
        failure = Failure();
        failure.message = std::string("cannot draw the VOID label: ") + e.what();
        return false;
    }
    failure = m_session->LastError("printing the VOID label failed");
    return false;
}

// A label whose tag cannot be written goes out marked VOID, and the row
// moves to the next label; false, with the failure, when that label cannot
// be recorded or printed, or when too many labels in a row had such tags.
bool Batch::VoidLabel(const Row& row, const Row& current, const std::string& uid, int code,
                      const std::string& message, JournalEvent& event, Failure& failure) {
    event.event = "void";
    event.uid = uid;
    event.code = code;
    event.dataOnTag = !uid.empty() && DataOnTag(current);
    event.message = message + (event.dataOnTag ? " (the data is on the tag: its lock failed)" : "");
    if (!Record(event, failure)) return false;
    Progress(row, event);
    if (!PrintVoid(failure)) return false;
    if (++m_consecutiveVoids >= m_s.retries) {
        failure = Failure();
        failure.status = ExitStatus::Rfid;
        failure.libraryCode = code;
        failure.libraryMessage = message;
        failure.message =
            Counted(m_consecutiveVoids, "label") + " in a row had tags that could not be written";
        failure.hint = "check the labels loaded; --resume goes on with " + RowName(*row.source);
        return false;
    }
    return true;
}

// A row whose last event is "sending" (the process ended during its Print)
// or "unknown": the label at the print position settles it when it still
// carries the tag that was about to be printed, as that label did not move.
// A row left at "sending" that it does not settle is unknown.
bool Batch::SettleOpenRows(Failure& failure) {
    for (const auto& entry : m_journal.Rows()) {
        const JournalEvent* last = entry.second.Last();
        if (last == nullptr || (last->event != "sending" && last->event != "unknown")) continue;
        const Row* row = nullptr;
        for (const Row& each : m_rows) {
            if (each.source->number == entry.first) row = &each;
        }
        JournalEvent event = *last;
        event.attempt = 0;
        std::string uid;
        if (!last->uid.empty() && ReadUid(uid) && uid == last->uid) {
            event.event = "failed";
            event.code = 0;
            event.message = "not printed: the label with the tag " + uid + " is still at the print position";
            Row sent;
            std::string error;
            event.dataOnTag = row != nullptr && !m_s.tagTemplate.empty() &&
                              TagDataOf(last->tag, sent.data, error) && DataOnTag(sent);
        } else if (last->event == "sending") {
            event.event = "unknown";
            event.code = 0;
            event.message = "the batch ended while this label was being printed" +
                            (uid.empty() ? std::string(" and the tag at the print position cannot be read")
                                         : "; the tag at the print position is now " + uid +
                                               ", so the label may have been printed");
        } else {
            continue;
        }
        if (!Record(event, failure)) return false;
        if (row != nullptr) Progress(*row, event);
    }
    return true;
}

}  // namespace cli::batch
