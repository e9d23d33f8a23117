// The simulated printer's core: the tags in the field, the host's bytes as
// they arrive (commands parsed where they lie), the output and the log.
#include "zizire_sim/printer.h"

#include <algorithm>

namespace zizire_sim {

Printer::Printer(Options options) : m_options(std::move(options)) {
    ResumeLabels();
    if (!LoadState()) {
        for (int i = 0; i < m_options.tagCount; ++i) {
            if (i < static_cast<int>(m_options.uids.size())) {
                Tag tag;
                tag.uid = m_options.uids[i];
                m_field.push_back(tag);
            } else {
                m_field.push_back(NewTag());
            }
        }
    }
    // The first tag is in the next label; the others are in the field only.
    for (size_t i = 0; i < m_field.size(); ++i) MarkRefusal(m_field[i], i == 0 ? m_labelCount + 1 : 0);
}

void Printer::MarkRefusal(Tag& tag, int number) const {
    auto marked = [&tag, number](const std::vector<Uid>& uids, unsigned every) {
        return std::find(uids.begin(), uids.end(), tag.uid) != uids.end() ||
               (every != 0 && number > 0 && static_cast<unsigned>(number) % every == 0);
    };
    tag.refusesWrites = tag.refusesWrites || marked(m_options.refuseUids, m_options.refuseEvery);
    tag.refusesLocks = tag.refusesLocks || marked(m_options.refuseLockUids, m_options.refuseLockEvery);
}

Tag Printer::NewTag() {
    Tag tag;
    for (;;) {
        const unsigned serial = m_nextSerial++;
        tag.uid = Uid{0xE0,
                      0x04,
                      0x01,
                      0x00,
                      static_cast<std::uint8_t>(serial >> 24),
                      static_cast<std::uint8_t>(serial >> 16),
                      static_cast<std::uint8_t>(serial >> 8),
                      static_cast<std::uint8_t>(serial)};
        bool taken = false;
        for (const Tag& other : m_field) taken = taken || other.uid == tag.uid;
        for (const Label& label : m_labels) taken = taken || (label.hasTag && label.tag.uid == tag.uid);
        if (!taken) return tag;
    }
}

Tag* Printer::FindTag(const Uid& uid) {
    for (Tag& tag : m_field) {
        if (tag.uid == uid) return &tag;
    }
    return nullptr;
}

void Printer::Connect() {
    m_input.clear();
    m_output.clear();
    m_dropped = false;
    m_count.writes = 0;
}

std::vector<Chunk> Printer::TakeOutput() {
    std::vector<Chunk> out;
    out.swap(m_output);
    return out;
}

Bytes Printer::TakeBytes() {
    Bytes all;
    for (const Chunk& chunk : TakeOutput()) all.insert(all.end(), chunk.bytes.begin(), chunk.bytes.end());
    return all;
}

void Printer::Note(const std::string& line) {
    if (m_unknownRun != 0) {
        const unsigned run = m_unknownRun;
        m_unknownRun = 0;
        Note("unknown data: " + std::to_string(run) + " bytes skipped");
    }
    if (m_log.size() == kKeptLogLines) m_log.pop_front();
    m_log.push_back(line);
    if (m_sink) m_sink(line);
}

void Printer::FeedCommands(const std::uint8_t* data, size_t size) {
    if (m_dropped) return;
    // Commands are parsed where they lie; only an incomplete one at the end
    // (with what came before it, if any) is copied to wait for its rest.
    const std::uint8_t* p = data;
    size_t n = size;
    if (!m_input.empty()) {
        m_input.insert(m_input.end(), data, data + size);
        p = m_input.data();
        n = m_input.size();
    }
    size_t at = 0;
    while (at < n && !m_dropped) {
        const size_t used = ParseOne(p + at, n - at);
        if (used == 0) break;
        at += used;
    }
    if (m_dropped || at == n) {
        m_input.clear();
    } else if (m_input.empty()) {
        m_input.assign(p + at, p + n);
    } else {
        m_input.erase(m_input.begin(), m_input.begin() + static_cast<std::ptrdiff_t>(at));
    }
}

}  // namespace zizire_sim
