// The whole device stack: Open in either mode, then operations of both modes
// with fuzzed arguments, ChangeMode back and forth, and Release, over the
// channel that the fuzzer puts under the transport, whose every read returns
// bytes from the input and whose writes fail or come up short where the
// input says. Besides memory errors, leaks and undefined behaviour it checks
// what every caller may rely on: error codes in their ranges, results within
// what was asked, texts that stay valid as long as promised, time-outs and
// pauses within the documented ones.
//
// The arguments honour the contracts that the library cannot check: a
// buffer is as large as the size passed with it, cutLines holds cutLineCount
// values, and an image is as large as its header declares.
#include <dlfcn.h>
#include <time.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bmp_input.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "transport/lxfilo_seam.h"
#include "zizire.h"

namespace {

constexpr unsigned kTimeouts[] = {0, 100, 1000, 5000, 10000, 30000};
constexpr long kLongestPauseNs = 100L * 1000 * 1000;
constexpr int kMaxOperations = 48;
constexpr std::size_t kEchoSize = 5;  // a reply starts with the command's prefix
constexpr int kBlockSize = 4;
constexpr int kBlockCount = 28;

// The wire as the fuzz input plays it.
struct Wire {
    FuzzInput* in = nullptr;
    std::vector<unsigned char> lastWrite;
    bool echoPending = false;
};
Wire g_wire;

// The library pauses 100 ms after some reader operations; here the pause is
// checked and skipped. Only on the fuzzing thread and only inside an input.
thread_local bool t_skipPauses = false;

bool IsTimeout(unsigned ms) {
    return std::find(std::begin(kTimeouts), std::end(kTimeouts), ms) != std::end(kTimeouts);
}

int WireOpen(const char* name, void* /*block*/) {
    FUZZ_CHECK(name != nullptr);
    (void)std::strlen(name);
    return g_wire.in->ConsumeIntegralInRange<int>(0, 15) != 0;
}

int WireWrite(const void* data, unsigned size, unsigned* written, unsigned timeoutMs) {
    FUZZ_CHECK(IsTimeout(timeoutMs));
    FUZZ_CHECK(written != nullptr);
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Every byte is read, so that a block shorter than it claims is caught.
    g_wire.lastWrite.assign(bytes, bytes + size);
    g_wire.echoPending = true;
    FuzzInput& in = *g_wire.in;
    switch (in.ConsumeIntegralInRange<int>(0, 15)) {
    case 0:  // rejected
        *written = in.ConsumeIntegralInRange<unsigned>(0, size);
        return 0;
    case 1:  // short
        *written = size > 0 ? in.ConsumeIntegralInRange<unsigned>(0, size - 1) : 0;
        return 1;
    default:
        *written = size;
        return 1;
    }
}

int WireRead(void* buffer, unsigned size, unsigned* received, unsigned timeoutMs) {
    FUZZ_CHECK(IsTimeout(timeoutMs));
    FUZZ_CHECK(received != nullptr);
    FuzzInput& in = *g_wire.in;
    auto* out = static_cast<unsigned char*>(buffer);
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:  // nothing arrived
        *received = 0;
        return 0;
    case 1:  // nothing, but the channel says all is well
        *received = 0;
        return 1;
    case 2: {  // a channel that counts more than it was asked for
        const std::vector<unsigned char> bytes = in.ConsumeBytes<unsigned char>(size);
        if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
        *received = size + in.ConsumeIntegralInRange<unsigned>(1, 64);
        return 1;
    }
    default: {
        const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, size);
        std::vector<unsigned char> bytes = in.ConsumeBytes<unsigned char>(n);
        if (g_wire.echoPending && !bytes.empty()) {
            // The first bytes after a command echo its head, so that replies
            // get past the prefix check often enough to reach their decoding.
            const std::size_t echo = std::min({bytes.size(), kEchoSize, g_wire.lastWrite.size()});
            std::copy_n(g_wire.lastWrite.begin(), echo, bytes.begin());
            g_wire.echoPending = false;
        }
        if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
        *received = static_cast<unsigned>(bytes.size());
        return bytes.empty() ? 0 : 1;
    }
    }
}

int WirePurge() { return 1; }

const platform::LxfiloEntries kWire{WireOpen, WireWrite, WireRead, WirePurge};

// ---------------------------------------------------------------------------
// Arguments.

// Wide text: null, a UID of 16 hexadecimal digits, hexadecimal digits with
// blanks, or any wchar_t values at all.
std::unique_ptr<std::wstring> TakeText(FuzzInput& in) {
    static const wchar_t kHex[] = L"0123456789ABCDEFabcdef -";
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
        return nullptr;
    case 1:
    case 2: {
        const bool uid = in.ConsumeBool();
        const std::size_t length = uid ? 16 : in.ConsumeIntegralInRange<std::size_t>(0, 240);
        auto text = std::make_unique<std::wstring>();
        for (std::size_t i = 0; i < length; ++i)
            text->push_back(kHex[in.ConsumeIntegralInRange<std::size_t>(0, uid ? 15 : std::size(kHex) - 2)]);
        return text;
    }
    default: {
        auto text = std::make_unique<std::wstring>();
        const std::size_t length = in.ConsumeIntegralInRange<std::size_t>(0, 130);
        for (std::size_t i = 0; i < length; ++i) {
            const auto c = in.ConsumeIntegral<std::int32_t>();
            text->push_back(static_cast<wchar_t>(c == 0 ? 1 : c));
        }
        return text;
    }
    }
}

const wchar_t* Pointer(const std::unique_ptr<std::wstring>& text) { return text ? text->c_str() : nullptr; }

int TakeBlock(FuzzInput& in) {
    return in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(-2, kBlockCount + 2) : in.ConsumeIntegral<int>();
}

int TakeSmall(FuzzInput& in, int low, int high) {
    return in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(low, high) : in.ConsumeIntegral<int>();
}

// ---------------------------------------------------------------------------
// What the caller may rely on.

void CheckText(const wchar_t* text) {
    if (text != nullptr) (void)std::wcslen(text);  // readable up to its end
}

bool IsHexDigit(wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F'); }

// Empty, or UIDs of 16 uppercase digits joined by commas, at most 8.
void CheckUidList(const wchar_t* text) {
    if (text == nullptr) return;
    const std::wstring list = text;
    FUZZ_CHECK(list.empty() || (list.size() + 1) % 17 == 0);
    FUZZ_CHECK((list.size() + 1) / 17 <= 8);
    for (std::size_t i = 0; i < list.size(); ++i)
        FUZZ_CHECK((i % 17 == 16) ? list[i] == L',' : IsHexDigit(list[i]));
}

void CheckLockedBlocks(const std::vector<int>* blocks) {
    if (blocks == nullptr) return;
    for (std::size_t i = 0; i < blocks->size(); ++i) {
        FUZZ_CHECK((*blocks)[i] >= 0 && (*blocks)[i] < kBlockCount);
        FUZZ_CHECK(i == 0 || (*blocks)[i - 1] < (*blocks)[i]);
    }
}

void CheckError(CZiZireDevice& device) {
    const int code = device.GetLastErrorCode();
    FUZZ_CHECK(code == 0 || (code >= 100 && code < 400));
    CheckText(device.GetLastErrorMessage());
}

// Results that a reader device promises to keep until the same operation
// runs again or the object is released: they are read again after every
// later operation and must not have changed. (Printer mode frees its texts
// in more operations; its results are only read at once.)
class Kept {
public:
    void KeepUidList(const wchar_t* list) {
        m_uidList = list;
        if (list != nullptr) m_uidListCopy = list;
    }
    void KeepLockedBlocks(const std::vector<int>* blocks) {
        m_lockedBlocks = blocks;
        if (blocks != nullptr) m_lockedBlocksCopy = *blocks;
    }
    // Cached once it is not empty: then it never changes.
    void KeepDeviceInfo(const wchar_t* info) {
        if (info == nullptr || *info == L'\0') return;
        if (m_deviceInfo != nullptr) FUZZ_CHECK(info == m_deviceInfo || m_deviceInfoCopy == info);
        m_deviceInfo = info;
        m_deviceInfoCopy = info;
    }
    void Check() const {
        if (m_uidList != nullptr) FUZZ_CHECK(m_uidListCopy == m_uidList);
        if (m_lockedBlocks != nullptr) FUZZ_CHECK(m_lockedBlocksCopy == *m_lockedBlocks);
        if (m_deviceInfo != nullptr) FUZZ_CHECK(m_deviceInfoCopy == m_deviceInfo);
    }

private:
    const wchar_t* m_uidList = nullptr;
    std::wstring m_uidListCopy;
    const std::vector<int>* m_lockedBlocks = nullptr;
    std::vector<int> m_lockedBlocksCopy;
    const wchar_t* m_deviceInfo = nullptr;
    std::wstring m_deviceInfoCopy;
};

// ---------------------------------------------------------------------------
// The operations.

enum Operation {
    kGetPrinterName,
    kClose,
    kChangeMode,
    kGetMode,
    kWriteData,
    kWriteText,
    kLockBlocks,
    kWriteTagFlag,
    kWriteTagByteA,
    kWriteTagByteB,
    kReadUidList,
    kReadData,
    kReadText,
    kQueryTagFlag,
    kGetTagAfi,
    kGetTagDsfid,
    kGetLockedBlocks,
    kPrint,
    kGetStatus,
    kCanPrint,
    kGetBlockSize,
    kGetBlockCount,
    kSetRfidOption,
    kGetDeviceInfo,
    kOperationCount
};

void RunPrint(CZiZireDevice& device, FuzzInput& in) {
    const int options = in.ConsumeIntegral<int>();
    std::vector<int> cutLines(in.ConsumeIntegralInRange<std::size_t>(0, 6));
    for (int& cut : cutLines) cut = TakeSmall(in, -64, fuzz_bmp::kMaxWidth + 64);
    std::sort(cutLines.begin(), cutLines.end());  // ascending, as the layout asks
    SheetLayout layout{};
    layout.cutLines = cutLines.data();
    layout.cutLineCount = static_cast<unsigned>(cutLines.size());
    // Mostly the sheet width of a tape that has a geometry (mm x 28.346).
    static const unsigned kSheetWidths[] = {170, 255, 340, 482, 510, 539, 567, 680, 1020};
    layout.sheetWidth =
        in.ConsumeBool()
            ? kSheetWidths[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kSheetWidths) - 1)]
            : in.ConsumeIntegral<unsigned>();
    layout.marginLeft =
        in.ConsumeBool() ? in.ConsumeIntegralInRange<unsigned>(0, 200) : in.ConsumeIntegral<unsigned>();
    layout.marginRight = in.ConsumeIntegral<unsigned>();
    const bool noLayout = in.ConsumeIntegralInRange<int>(0, 15) == 0;
    const bool noImage = in.ConsumeIntegralInRange<int>(0, 15) == 0;
    const std::vector<unsigned char> image = fuzz_bmp::TakeImage(in);
    device.Print(options, noLayout ? nullptr : &layout, noImage ? nullptr : image.data(),
                 in.ConsumeIntegral<int>());
}

// The devices of the facade, by the mode value that made them (every value
// but 0 makes a reader device of its own), with the results each keeps.
struct Devices {
    int current = 0;
    std::map<int, Kept> kept;

    void Check() const {
        for (const auto& entry : kept) entry.second.Check();
    }
};

void RunOperation(CZiZireDevice& d, Operation op, FuzzInput& in, Devices& devices,
                  const wchar_t* unreadable) {
    // GetMode reports the mode value as it was passed.
    FUZZ_CHECK(d.GetMode() == devices.current);
    const bool reader = devices.current != CZiZireDevice::ModePrinter;
    Kept& kept = devices.kept[devices.current];
    // Printer mode does not read the uid of its tag operations: there it is
    // now and then a pointer that must not be read.
    std::unique_ptr<std::wstring> uidText = TakeText(in);
    const wchar_t* uid = !reader && in.ConsumeBool() ? unreadable : Pointer(uidText);
    switch (op) {
    case kGetPrinterName:
        CheckText(d.GetPrinterName());
        break;
    case kClose:
        d.Close();
        break;
    case kChangeMode: {
        const int mode = in.ConsumeIntegralInRange<int>(-1, 2);
        // Success or not, the device of that mode is the current one after.
        d.ChangeMode(static_cast<CZiZireDevice::DeviceMode>(mode));
        devices.current = mode;
        break;
    }
    case kGetMode:
        FUZZ_CHECK(d.GetMode() == devices.current);
        break;
    case kWriteData: {
        const std::vector<unsigned char> bytes =
            in.ConsumeBytes<unsigned char>(in.ConsumeIntegralInRange<std::size_t>(0, 130));
        const bool none = bytes.empty() && in.ConsumeBool();
        d.WriteData(TakeBlock(in), none ? nullptr : bytes.data(), static_cast<unsigned>(bytes.size()), uid);
        break;
    }
    case kWriteText: {
        const std::unique_ptr<std::wstring> text = TakeText(in);
        d.WriteText(TakeBlock(in), Pointer(text), in.ConsumeIntegralInRange<unsigned>(0, 2), uid);
        break;
    }
    case kLockBlocks: {
        const int first = TakeBlock(in);
        d.LockBlocks(first, TakeSmall(in, -1, kBlockCount + 1), uid);
        break;
    }
    case kWriteTagFlag:
    case kWriteTagByteA:
    case kWriteTagByteB: {
        const int value = TakeSmall(in, -1, 256);
        const int lock = TakeSmall(in, -1, 2);
        if (op == kWriteTagFlag) d.WriteTagFlag(value, lock, uid);
        else if (op == kWriteTagByteA) d.WriteTagByteA(value, lock, uid);
        else d.WriteTagByteB(value, lock, uid);
        break;
    }
    case kReadUidList: {
        const wchar_t* list = d.ReadUidList();
        CheckUidList(list);
        if (reader) kept.KeepUidList(list);
        break;
    }
    case kReadData: {
        const int first = TakeBlock(in);
        const int length = TakeSmall(in, -4, kBlockCount * kBlockSize + 4);
        // Any size the buffer can really have, and sizes below 0.
        const int bufferSize = in.ConsumeBool()
                                   ? in.ConsumeIntegralInRange<int>(-1, kBlockCount * kBlockSize + 4)
                                   : in.ConsumeIntegralInRange<int>(std::numeric_limits<int>::min(), 4096);
        std::vector<unsigned char> buffer(bufferSize > 0 ? static_cast<std::size_t>(bufferSize) : 0);
        const bool none = in.ConsumeIntegralInRange<int>(0, 7) == 0;
        const int n = d.ReadData(first, length, none ? nullptr : buffer.data(), bufferSize, uid);
        FUZZ_CHECK(n >= -1 && n <= kBlockCount * kBlockSize);
        FUZZ_CHECK(n <= std::max(bufferSize, 0));
        break;
    }
    case kReadText: {
        const int first = TakeBlock(in);
        const int length = TakeSmall(in, -4, kBlockCount * kBlockSize + 4);
        CheckText(d.ReadText(first, length, in.ConsumeIntegralInRange<unsigned>(0, 2), uid));
        break;
    }
    case kQueryTagFlag:
        d.QueryTagFlag(uid);
        break;
    case kGetTagAfi:
        d.GetTagAfi(uid);
        break;
    case kGetTagDsfid:
        d.GetTagDsfid(uid);
        break;
    case kGetLockedBlocks: {
        const std::vector<int>* blocks = d.GetLockedBlocks(uid);
        CheckLockedBlocks(blocks);
        if (reader) kept.KeepLockedBlocks(blocks);
        break;
    }
    case kPrint:
        RunPrint(d, in);
        break;
    case kGetStatus:
        d.GetStatus();
        break;
    case kCanPrint:
        d.CanPrint();
        break;
    case kGetBlockSize:
        FUZZ_CHECK(d.GetBlockSize() == kBlockSize);
        break;
    case kGetBlockCount:
        FUZZ_CHECK(d.GetBlockCount() == kBlockCount);
        break;
    case kSetRfidOption:
        d.SetRfidOption(TakeSmall(in, -1, 3));
        break;
    case kGetDeviceInfo: {
        const wchar_t* info = d.GetDeviceInfo();
        CheckText(info);
        if (reader) kept.KeepDeviceInfo(info);
        break;
    }
    case kOperationCount:
        break;
    }
    CheckError(d);
    devices.Check();
}

}  // namespace

// The library's pauses, checked and skipped while an input runs: this
// definition takes the place of the C library's for the whole process.
extern "C" __attribute__((visibility("default"))) int nanosleep(const struct timespec* request,
                                                                struct timespec* remaining) {
    if (t_skipPauses) {
        FUZZ_CHECK(request != nullptr);
        FUZZ_CHECK(request->tv_sec == 0 && request->tv_nsec <= kLongestPauseNs);
        return 0;
    }
    using Sleep = int (*)(const struct timespec*, struct timespec*);
    static const auto real = reinterpret_cast<Sleep>(dlsym(RTLD_NEXT, "nanosleep"));
    return real(request, remaining);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    g_wire = Wire();
    g_wire.in = &in;
    transport::InstallLxfilo(&kWire);
    t_skipPauses = true;

    // A zero-length allocation: any read of it is caught. Open must not
    // read its reserved argument, nor printer mode the uid it ignores.
    const std::unique_ptr<wchar_t[]> unreadable(new wchar_t[0]);
    const std::unique_ptr<std::wstring> name = TakeText(in);
    const int mode = in.ConsumeIntegralInRange<int>(-1, 2);
    CZiZireDevice* device =
        CZiZireDevice::Open(Pointer(name), unreadable.get(), static_cast<CZiZireDevice::DeviceMode>(mode));
    if (device != nullptr) {
        Devices devices;
        devices.current = mode;
        for (int i = 0; i < kMaxOperations && in.remaining_bytes() > 0; ++i) {
            const auto op = static_cast<Operation>(in.ConsumeIntegralInRange<int>(0, kOperationCount - 1));
            RunOperation(*device, op, in, devices, unreadable.get());
        }
        device->Release();
    }

    t_skipPauses = false;
    transport::InstallLxfilo(nullptr);
    return 0;
}
