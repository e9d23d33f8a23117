// What a batch shows as it goes: a line per label, a bar with the rate and
// the time left on a terminal, or a JSON line per event with --json.
#include "batch/batch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace cli::batch {

namespace {

std::string Clock(double seconds) {
    const long s = std::lround(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

}  // namespace

void Batch::Progress(const Row& row, const JournalEvent& event) {
    if (m_report.IsJson()) {
        Json line = event.ToJson();
        line["progress"] = {{"printed", m_printedNow}, {"to_print", m_toPrint}};
        m_report.Out() << line.dump() << "\n" << std::flush;
        return;
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
    if (m_bar) {
        constexpr int kWidth = 30;
        const int filled = m_toPrint == 0 ? kWidth : std::min(kWidth, m_printedNow * kWidth / m_toPrint);
        const double rate = elapsed > 0 ? m_printedNow / elapsed : 0;
        std::string bar = "\r[" + std::string(static_cast<size_t>(filled), '#') +
                          std::string(static_cast<size_t>(kWidth - filled), '.') + "] " +
                          std::to_string(m_printedNow) + "/" + std::to_string(m_toPrint);
        char tail[96];
        std::snprintf(tail, sizeof tail, "  %.1f labels/min  %s left ", rate * 60,
                      rate > 0 ? Clock((m_toPrint - m_printedNow) / rate).c_str() : "?");
        m_report.Out() << bar << tail;
        if (event.event != "printed") {
            m_report.Out() << "\n"
                           << RowName(*row.source) << " (" << row.key << "): " << event.event
                           << (event.message.empty() ? "" : ": " + event.message) << "\n";
        }
        m_report.Out() << std::flush;
        return;
    }
    m_report.Out() << RowName(*row.source) << " (" << row.key << "): " << event.event
                   << (event.uid.empty() ? "" : ", tag " + event.uid)
                   << (event.message.empty() ? "" : ": " + event.message) << "\n"
                   << std::flush;
}

}  // namespace cli::batch
