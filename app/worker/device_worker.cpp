#include "worker/device_worker.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "labels/text_codec.h"
#include "worker/worker_channel.h"

namespace app::worker {

namespace {

// The UID of a request, null when the request has none.
const wchar_t* Uid(const Message& request, std::size_t index, std::wstring& storage) {
    if (!request.HasBlob(index)) return nullptr;
    storage = FromWideBytes(request.blobs[index]);
    return storage.c_str();
}

Message Result(std::int32_t value) {
    Message reply;
    reply.kind = kReply;
    reply.ints = {value, 0};
    reply.blobs = {std::string()};
    return reply;
}

// Text results travel as wide bytes; a null one as result 0 and no text.
Message TextResult(const wchar_t* text) {
    Message reply = Result(text != nullptr ? 1 : 0);
    if (text != nullptr) reply.blobs.push_back(WideBytes(text));
    return reply;
}

Message Call(CZiZireDevice& d, const Message& r) {
    std::wstring uid;
    switch (static_cast<Op>(r.kind)) {
    case Op::GetStatus:
        return Result(d.GetStatus());
    case Op::ChangeMode:
        return Result(d.ChangeMode(r.Int(0) == 1 ? CZiZireDevice::ModeReader : CZiZireDevice::ModePrinter));
    case Op::GetMode:
        return Result(d.GetMode());
    case Op::WriteData: {
        if (!r.HasBlob(0)) return Result(0);
        const std::string& data = r.blobs[0];
        return Result(d.WriteData(r.Int(0), reinterpret_cast<const unsigned char*>(data.data()),
                                  static_cast<unsigned>(data.size()), Uid(r, 1, uid)));
    }
    case Op::WriteText: {
        if (!r.HasBlob(0)) return Result(0);
        const std::wstring text = FromWideBytes(r.blobs[0]);
        return Result(d.WriteText(r.Int(0), text.c_str(), static_cast<unsigned>(r.Int(1)), Uid(r, 1, uid)));
    }
    case Op::LockBlocks:
        return Result(d.LockBlocks(r.Int(0), r.Int(1), Uid(r, 0, uid)));
    case Op::WriteTagFlag:
        return Result(d.WriteTagFlag(r.Int(0), r.Int(1), Uid(r, 0, uid)));
    case Op::WriteTagByteA:
        return Result(d.WriteTagByteA(r.Int(0), r.Int(1), Uid(r, 0, uid)));
    case Op::WriteTagByteB:
        return Result(d.WriteTagByteB(r.Int(0), r.Int(1), Uid(r, 0, uid)));
    case Op::ReadUidList:
        return TextResult(d.ReadUidList());
    case Op::ReadData: {
        // The buffer is as large as the server's, within the message's limit.
        const int size = r.Int(2);
        if (size < 0 || static_cast<std::uint32_t>(size) > kMaxBody / 2) return Result(-1);
        std::string buffer(static_cast<std::size_t>(size), '\0');
        const int read = d.ReadData(r.Int(0), r.Int(1), buffer.data(), size, Uid(r, 0, uid));
        Message reply = Result(read);
        if (read > 0) reply.blobs.push_back(buffer.substr(0, static_cast<std::size_t>(std::min(read, size))));
        return reply;
    }
    case Op::ReadText:
        return TextResult(d.ReadText(r.Int(0), r.Int(1), static_cast<unsigned>(r.Int(2)), Uid(r, 0, uid)));
    case Op::QueryTagFlag:
        return Result(d.QueryTagFlag(Uid(r, 0, uid)));
    case Op::GetTagAfi:
        return Result(d.GetTagAfi(Uid(r, 0, uid)));
    case Op::GetTagDsfid:
        return Result(d.GetTagDsfid(Uid(r, 0, uid)));
    case Op::GetLockedBlocks: {
        const std::vector<int>* blocks = d.GetLockedBlocks(Uid(r, 0, uid));
        Message reply = Result(blocks != nullptr ? 1 : 0);
        if (blocks != nullptr) {
            for (std::size_t i = 0; i < blocks->size() && reply.ints.size() < kMaxInts; ++i)
                reply.ints.push_back((*blocks)[i]);
        }
        return reply;
    }
    case Op::Print: {
        if (!r.HasBlob(0)) return Result(0);
        std::vector<int> cuts;
        for (std::size_t i = 6; i < r.ints.size(); ++i) cuts.push_back(r.ints[i]);
        const std::int32_t flags = r.Int(5);
        SheetLayout layout{(flags & kPrintHasCutLines) != 0 ? cuts.data() : nullptr,
                           static_cast<unsigned>(cuts.size()), static_cast<unsigned>(r.Int(2)),
                           static_cast<unsigned>(r.Int(3)), static_cast<unsigned>(r.Int(4))};
        const std::string& image = r.blobs[0];
        return Result(d.Print(r.Int(0), (flags & kPrintHasLayout) != 0 ? &layout : nullptr,
                              reinterpret_cast<const unsigned char*>(image.data()), r.Int(1)));
    }
    case Op::CanPrint:
        return Result(d.CanPrint());
    case Op::GetBlockSize:
        return Result(d.GetBlockSize());
    case Op::GetBlockCount:
        return Result(d.GetBlockCount());
    case Op::SetRfidOption:
        return Result(d.SetRfidOption(r.Int(0)));
    case Op::GetDeviceInfo:
        return TextResult(d.GetDeviceInfo());
    case Op::GetPrinterName:
        return TextResult(d.GetPrinterName());
    case Op::Open:
    case Op::Close:
        break;
    }
    return Result(0);
}

}  // namespace

DeviceWorker::~DeviceWorker() {
    if (m_device != nullptr) m_device->Release();
}

Message DeviceWorker::Handle(const Message& request) {
    if (request.kind == static_cast<std::uint8_t>(Op::Open)) {
        if (!request.HasBlob(0)) return Result(0);
        const std::string& name = request.blobs[0];
        if (m_device != nullptr && m_name == name && m_device->GetMode() == CZiZireDevice::ModePrinter)
            return Result(1);
        if (m_device != nullptr) m_device->Release();
        const std::wstring wide = labels::Utf8ToWide(name);
        m_device = CZiZireDevice::Open(wide.c_str(), nullptr, CZiZireDevice::ModePrinter);
        m_name = m_device != nullptr ? name : std::string();
        return Result(m_device != nullptr ? 1 : 0);
    }
    if (request.kind == static_cast<std::uint8_t>(Op::Close)) {
        if (m_device != nullptr) m_device->Release();
        m_device = nullptr;
        m_name.clear();
        return Result(1);
    }
    if (m_device == nullptr || request.kind == kReply) {
        Message reply = Result(0);
        reply.ints[1] = 312;  // as the library answers a call without a connection
        reply.blobs[0] = WideBytes(L"the printer is not open");
        return reply;
    }
    Message reply = Call(*m_device, request);
    reply.ints[1] = m_device->GetLastErrorCode();
    const wchar_t* message = m_device->GetLastErrorMessage();
    reply.blobs[0] = WideBytes(message != nullptr ? message : L"");
    return reply;
}

int WorkerMain(int argc, char* argv[]) {
    int fd = -1;
    for (int i = 2; i < argc; ++i) {
        if (std::strncmp(argv[i], "--fd=", 5) == 0) fd = std::atoi(argv[i] + 5);
    }
    if (fd < 0) {
        std::fprintf(stderr, "%s %s: the server starts this process (--fd=N)\n", argv[0], kWorkerCommand);
        return 2;
    }
    // Only the socket stays open of what the server had open.
    if (fd > 3) close_range(3, static_cast<unsigned>(fd - 1), 0);
    close_range(static_cast<unsigned>(fd + 1), ~0U, 0);
    std::signal(SIGTERM, SIG_IGN);
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    DeviceWorker worker;
    for (;;) {
        Message request;
        std::string error;
        const ChannelResult got = ReceiveMessage(fd, -1, request, error);
        if (got == ChannelResult::Closed) break;
        if (got != ChannelResult::Ok) {
            std::fprintf(stderr, "%s %s: a bad request: %s\n", argv[0], kWorkerCommand, error.c_str());
            return 3;
        }
        if (SendMessage(fd, worker.Handle(request), error) != ChannelResult::Ok) break;
    }
    close(fd);
    return 0;
}

}  // namespace app::worker
