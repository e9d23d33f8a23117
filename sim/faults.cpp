// The faults the simulated printer shows on request: replies withheld,
// truncated, split or garbled, short writes, and a connection dropped
// right after a print command.
#include <algorithm>

#include "zizire_sim/printer.h"

namespace zizire_sim {

size_t Printer::AcceptWrite(size_t size) {
    ++m_count.writes;
    if (m_options.fault != Fault::ShortWrite) return size;
    if (m_options.faultAt != 0 && m_count.writes != m_options.faultAt) return size;
    const size_t take =
        m_options.shortWriteBytes < 0 ? size / 2 : static_cast<size_t>(m_options.shortWriteBytes);
    return std::min(take, size);
}

// Counts the print commands; true at the one that the drop fault hits.
bool Printer::DropsAtThisPrint() {
    ++m_count.prints;
    return m_options.fault == Fault::Drop && m_count.prints == std::max(1u, m_options.faultAt);
}

void Printer::DropConnection() {
    Note("connection dropped (fault)");
    m_dropped = true;
    m_output.clear();
}

void Printer::Emit(ReplyKind kind, Bytes reply) {
    unsigned& counter = m_count.replies[static_cast<int>(kind)];
    ++counter;
    ++m_count.replies[static_cast<int>(ReplyKind::Any)];
    Fault fault = m_options.fault;
    if (fault == Fault::ShortWrite || fault == Fault::Drop) fault = Fault::None;
    if (fault != Fault::None) {
        const bool counted = m_options.faultOn == ReplyKind::Any || m_options.faultOn == kind;
        const unsigned number = m_count.replies[static_cast<int>(m_options.faultOn)];
        if (!counted || (m_options.faultAt != 0 && number != m_options.faultAt)) fault = Fault::None;
    }
    const unsigned delay = m_options.delayMs;
    switch (fault) {
    case Fault::Silence:
        Note("reply withheld (silence)");
        return;
    case Fault::Truncate: {
        const size_t keep =
            m_options.truncateTo < 0 ? reply.size() / 2 : static_cast<size_t>(m_options.truncateTo);
        reply.resize(std::min(keep, reply.size()));
        Note("reply truncated to " + std::to_string(reply.size()) + " bytes");
        break;
    }
    case Fault::Garbage:
        for (std::uint8_t& b : reply) b = static_cast<std::uint8_t>(~b);
        Note("reply garbled");
        break;
    case Fault::Split: {
        const size_t first = std::min<size_t>(m_options.splitAt, reply.size());
        m_output.push_back({Bytes(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(first)), delay});
        m_output.push_back({Bytes(reply.begin() + static_cast<std::ptrdiff_t>(first), reply.end()),
                            delay + m_options.splitDelayMs});
        Note("reply split after " + std::to_string(first) + " bytes");
        return;
    }
    default:
        break;
    }
    if (!reply.empty()) m_output.push_back({std::move(reply), delay});
}

}  // namespace zizire_sim
