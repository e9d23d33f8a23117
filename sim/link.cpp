/*
 * Puts the simulated printer behind a byte link with reads, writes and time-outs. Write hands the
 * bytes to the printer at once and queues its replies, each with the time from which it can be
 * read; Read, Purge and Available go by those times. The time comes from Now(), the real clock
 * plus what has been skipped, so a wait can be slept through or merely added. After a drop, Write
 * and Read fail until Connect.
 */
#include "zizire_sim/link.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace zizire_sim {

SimLink::SimLink(Options options) : m_printer(std::move(options)) {}

SimLink::Clock::time_point SimLink::Now() const { return Clock::now() + m_skipped; }

void SimLink::WaitUntil(Clock::time_point when) {
    const Clock::time_point now = Now();
    if (when <= now) return;
    // Instant mode moves the link's own clock on instead of sleeping: a reply 20 ms away is
    // readable at the next look at Now().
    if (m_printer.options().realWaits) std::this_thread::sleep_for(when - now);
    else m_skipped += when - now;
}

void SimLink::Connect() {
    m_printer.Connect();
    m_queue.clear();
    m_connected = true;
}

void SimLink::TakeFromPrinter() {
    const Clock::time_point now = Now();
    for (Chunk& chunk : m_printer.TakeOutput()) {
        Pending pending;
        pending.bytes = std::move(chunk.bytes);
        pending.readyAt = now + std::chrono::milliseconds(chunk.delayMs);
        // Bytes arrive in the order they were sent.
        if (!m_queue.empty()) pending.readyAt = std::max(pending.readyAt, m_queue.back().readyAt);
        m_queue.push_back(std::move(pending));
    }
    // A drop also loses the replies queued just above and those not yet read.
    if (m_printer.ConnectionDropped()) {
        m_queue.clear();
        m_connected = false;
    }
}

bool SimLink::Write(const void* data, unsigned size, unsigned* written, unsigned /*timeoutMs*/) {
    if (written != nullptr) *written = 0;
    if (!m_connected) return false;
    // A short write is no failure: the caller learns from written how many bytes went through.
    const size_t taken = m_printer.AcceptWrite(size);
    m_printer.Feed(static_cast<const std::uint8_t*>(data), taken);
    TakeFromPrinter();
    if (written != nullptr) *written = static_cast<unsigned>(taken);
    return true;
}

bool SimLink::Read(void* buffer, unsigned size, unsigned* received, unsigned timeoutMs) {
    unsigned got = 0;
    if (received != nullptr) *received = 0;
    if (!m_connected) return false;
    const Clock::time_point deadline = Now() + std::chrono::milliseconds(timeoutMs);
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (;;) {
        while (got < size && !m_queue.empty() && m_queue.front().readyAt <= Now()) {
            Pending& front = m_queue.front();
            const size_t n = std::min<size_t>(size - got, front.bytes.size() - front.taken);
            std::memcpy(out + got, front.bytes.data() + front.taken, n);
            got += static_cast<unsigned>(n);
            front.taken += n;
            if (front.taken == front.bytes.size()) m_queue.pop_front();
        }
        if (got == size || Now() >= deadline) break;
        // Wait for the next piece, or for the time-out when none is coming in time.
        Clock::time_point until = deadline;
        if (!m_queue.empty()) until = std::min(until, m_queue.front().readyAt);
        WaitUntil(until);
    }
    if (received != nullptr) *received = got;
    // Part of the bytes by the deadline is a success; false after a wait means that nothing came.
    return got > 0 || size == 0;
}

unsigned SimLink::Purge() {
    unsigned discarded = 0;
    const Clock::time_point now = Now();
    // The ready times never fall along the queue, so the first piece still under way ends the
    // search and stays.
    while (!m_queue.empty() && m_queue.front().readyAt <= now) {
        discarded += static_cast<unsigned>(m_queue.front().bytes.size() - m_queue.front().taken);
        m_queue.pop_front();
    }
    return discarded;
}

unsigned SimLink::Available() {
    unsigned n = 0;
    const Clock::time_point now = Now();
    for (const Pending& p : m_queue) {
        if (p.readyAt <= now) n += static_cast<unsigned>(p.bytes.size() - p.taken);
    }
    return n;
}

}  // namespace zizire_sim
