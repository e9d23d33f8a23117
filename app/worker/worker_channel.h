// One end of the socket pair between the server and a printer's device
// process: whole frames written and read, each read within a time-out.
#ifndef ZIZIRE_APP_WORKER_WORKER_CHANNEL_H
#define ZIZIRE_APP_WORKER_WORKER_CHANNEL_H

#include <string>

#include "worker/worker_protocol.h"

namespace app::worker {

enum class ChannelResult { Ok, Closed, TimedOut, Bad };

// Writes the whole of message; Closed when the other end is gone.
ChannelResult SendMessage(int fd, const Message& message, std::string& error);

// Reads one message, waiting at most timeoutMs for it (-1: for ever).
ChannelResult ReceiveMessage(int fd, int timeoutMs, Message& message, std::string& error);

}  // namespace app::worker

#endif
