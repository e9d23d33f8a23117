// The simulated printer behind lxfilo's four calls, in process: the bytes of
// a write go to the printer at once, and its replies become readable after
// their delays. A read returns as soon as `size` bytes have arrived, or when
// its time-out passes with what has arrived; with wait=instant (the default)
// the waiting costs no time: the link's clock jumps ahead instead.
#ifndef ZIZIRE_SIM_LINK_H
#define ZIZIRE_SIM_LINK_H

#include <chrono>
#include <deque>

#include "zizire_sim/printer.h"

namespace zizire_sim {

class SimLink {
public:
    using Clock = std::chrono::steady_clock;

    explicit SimLink(Options options);

    Printer& printer() { return m_printer; }

    // A new connection to the same printer; replaces the earlier one.
    void Connect();
    bool Connected() const { return m_connected; }
    // The lxfilo calls. The verdict of a read is false when nothing arrived;
    // that of a write false only when the connection is gone.
    bool Write(const void* data, unsigned size, unsigned* written, unsigned timeoutMs);
    bool Read(void* buffer, unsigned size, unsigned* received, unsigned timeoutMs);
    // Discards what has arrived unread; returns how many bytes.
    unsigned Purge();
    // Bytes that have arrived and not been read.
    unsigned Available();
    // The link's clock: real time plus the time skipped by instant waits.
    Clock::time_point Now() const;

private:
    struct Pending {
        Bytes bytes;
        size_t taken = 0;
        Clock::time_point readyAt;
    };
    void TakeFromPrinter();
    void WaitUntil(Clock::time_point when);

    Printer m_printer;
    std::deque<Pending> m_queue;
    Clock::duration m_skipped{0};
    bool m_connected = false;
};

}  // namespace zizire_sim

#endif
