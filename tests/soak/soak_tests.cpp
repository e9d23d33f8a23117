// 10,000 rounds, each: Open in printer mode; status, staging a text, a print
// job that writes it into the tag, a whole-tag read, the UID and an option
// read of the next label's tag; ChangeMode to reader mode; status, a text
// written to that tag by its UID and read back, block, option and lock
// writes and reads, device information;
// ChangeMode back; Release. Every 10th round prints (a print job costs as
// much as the rest of a round, and under the sanitizers 10,000 of them would
// take minutes); every 250th round also lists the tags and queries the tag
// flag: those two pause 100 ms each, which 10,000 times would take half an
// hour.
//
// The simulated printer runs in the simulator server, a child process
// reached through our lxfilo over a unix socket, so that what the simulator
// keeps (its last 1,000 labels and log lines) is not counted as this
// process's growth. A printer name can be given
// instead (for example a sim: name); the memory check then counts whatever
// that printer keeps in this process.
//
// Fails when an operation fails, when the resident memory after the last
// round is more than kAllowedSteadyGrowth above what it was halfway, or more
// than kAllowedGrowth above what it was after round 1,000, or
// (under LeakSanitizer) when anything is left allocated at exit.
//   soak_test [rounds [printer-name]]   (default 10000 rounds; the memory
//                                        check needs 2,000 or more)
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <string>
#include <vector>

#include "bmp_builder.h"
#include "sim_server.h"
#include "zizire.h"

// Under AddressSanitizer freed memory is held back in a quarantine that
// grows the resident size by itself; here memory is to be reused at once,
// so that growth means memory the library keeps.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    return "quarantine_size_mb=0";
}

namespace {

constexpr int kDefaultRounds = 10000;
constexpr int kBaselineRound = 1000;
constexpr int kPausingEvery = 250;
constexpr int kPrintingEvery = 10;
// Memory kept round after round grows the resident size steadily, to the
// last round; the allocator's warm-up does not: under AddressSanitizer it
// adds several hundred KiB over the first few thousand rounds and then stays
// flat (none in the normal build). So the second half of the rounds may grow
// by kAllowedSteadyGrowth at most (about 50 bytes kept per round would
// exceed it), and the whole run from round 1,000 on by kAllowedGrowth.
constexpr long kAllowedSteadyGrowth = 256 * 1024;
constexpr long kAllowedGrowth = 1024 * 1024;
const char* const kSimOptions = "out=none,tags=1";

long ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// A 1-bit BMP for 24 mm tape (340 rows) of 600 columns with a few bars.
std::vector<unsigned char> LabelImage() {
    TestBmp image(600, 340);
    for (int bar = 80; bar < 480; bar += 32) image.FillDots(bar, bar + 8, 40, 300);
    return image.bytes();
}

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

class Soak {
public:
    Soak(int rounds, std::wstring printer)
        : m_rounds(rounds), m_printer(std::move(printer)), m_image(LabelImage()) {
        m_layout.cutLines = nullptr;
        m_layout.cutLineCount = 0;
        m_layout.sheetWidth = 680;  // 24 mm
        m_layout.marginLeft = 28;
        m_layout.marginRight = 28;
    }

    bool Run() {
        long baseline = 0;
        long halfway = 0;
        const int halfwayRound = m_rounds / 2;
        for (int round = 1; round <= m_rounds; ++round) {
            if (!Round(round)) return false;
            if (round == kBaselineRound) baseline = ResidentBytes();
            if (round == halfwayRound) halfway = ResidentBytes();
        }
        const long last = ResidentBytes();
        std::printf(
            "soak: %d rounds; resident after round %d: %ld KiB, after round %d: %ld KiB, "
            "after the last: %ld KiB\n",
            m_rounds, kBaselineRound, baseline / 1024, halfwayRound, halfway / 1024, last / 1024);
        if (m_rounds < 2 * kBaselineRound) return true;
        if (last - halfway > kAllowedSteadyGrowth) {
            std::printf("soak: resident memory grew by %ld KiB over the second half\n",
                        (last - halfway) / 1024);
            return false;
        }
        if (last - baseline > kAllowedGrowth) {
            std::printf("soak: resident memory grew by %ld KiB\n", (last - baseline) / 1024);
            return false;
        }
        return true;
    }

private:
    bool Fail(int round, const char* what, CZiZireDevice* device) {
        const wchar_t* message = device != nullptr ? device->GetLastErrorMessage() : nullptr;
        std::printf("soak: round %d: %s failed (error %d: %ls)\n", round, what,
                    device != nullptr ? device->GetLastErrorCode() : 0, message != nullptr ? message : L"");
        if (device != nullptr) device->Release();
        return false;
    }

    bool Round(int round) {
        CZiZireDevice* d = CZiZireDevice::Open(m_printer.c_str(), nullptr, CZiZireDevice::ModePrinter);
        if (d == nullptr) return Fail(round, "Open", nullptr);
        const std::wstring text = L"soak " + std::to_wstring(round);
        const bool pausing = round % kPausingEvery == 0;
        const bool printing = round % kPrintingEvery == 0;

        // Printer mode: the text goes into the tag with the print job; the
        // next label then brings a blank tag of its own.
        if (d->GetStatus() != 1) return Fail(round, "printer GetStatus", d);
        if (!d->CanPrint()) return Fail(round, "CanPrint", d);
        if (!d->WriteText(0, text.c_str(), 0, nullptr)) return Fail(round, "printer WriteText", d);
        if (printing && !d->Print(0, &m_layout, m_image.data(), 0)) return Fail(round, "Print", d);
        const wchar_t* whole = d->ReadText(0, 0, 1, nullptr);
        if (whole == nullptr || std::wcslen(whole) != 224) return Fail(round, "printer ReadText", d);
        const wchar_t* loaded = d->ReadUidList();
        if (loaded == nullptr || std::wcslen(loaded) != 16) return Fail(round, "printer ReadUidList", d);
        const std::wstring uid = loaded;
        d->GetTagAfi(nullptr);
        if (d->GetLastErrorCode() != 0) return Fail(round, "printer GetTagAfi", d);

        // Reader mode, on the tag of the label now at the print position.
        if (!d->ChangeMode(CZiZireDevice::ModeReader)) return Fail(round, "ChangeMode to reader", d);
        const wchar_t* kUid = uid.c_str();
        if (d->GetStatus() != 1) return Fail(round, "reader GetStatus", d);
        if (!d->WriteText(0, text.c_str(), 0, kUid)) return Fail(round, "reader WriteText", d);
        const wchar_t* read = d->ReadText(0, static_cast<int>(text.size()), 0, kUid);
        if (read == nullptr || text != read) return Fail(round, "reader ReadText of the text written", d);
        if (!d->WriteText(20, L"0A0B0C0D", 1, kUid))
            return Fail(round, "reader WriteText of hexadecimal digits", d);
        if (!d->WriteTagByteA(round & 0xFF, 0, kUid)) return Fail(round, "WriteTagByteA", d);
        if (d->GetTagAfi(kUid) != (round & 0xFF)) return Fail(round, "reader GetTagAfi", d);
        if (d->GetLockedBlocks(kUid) == nullptr) return Fail(round, "GetLockedBlocks", d);
        if (!d->SetRfidOption(round % 3)) return Fail(round, "SetRfidOption", d);
        const wchar_t* info = d->GetDeviceInfo();
        if (info == nullptr || *info == L'\0') return Fail(round, "GetDeviceInfo", d);
        if (pausing) {
            const wchar_t* uids = d->ReadUidList();
            if (uids == nullptr || uid != uids) return Fail(round, "reader ReadUidList", d);
            d->QueryTagFlag(kUid);
            if (d->GetLastErrorCode() != 0) return Fail(round, "QueryTagFlag", d);
        }

        if (!d->ChangeMode(CZiZireDevice::ModePrinter)) return Fail(round, "ChangeMode to printer", d);
        if (d->GetStatus() != 1) return Fail(round, "printer GetStatus after the switch", d);
        d->Release();
        return true;
    }

    int m_rounds;
    std::wstring m_printer;
    std::vector<unsigned char> m_image;
    SheetLayout m_layout{};
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : kDefaultRounds;
    if (rounds <= 0) {
        std::fprintf(stderr, "usage: soak_test [rounds [printer-name]]\n");
        return 2;
    }
    if (argc > 2) return Soak(rounds, Widen(argv[2])).Run() ? 0 : 1;
    // The simulated printer in the simulator server, a child process.
    test_support::SimServer server(ZIZIRE_SOAK_SERVER_PATH, kSimOptions);
    if (!server.Ready()) {
        std::fprintf(stderr, "soak: the simulator server did not come up\n");
        return 1;
    }
    return Soak(rounds, server.WideName()).Run() ? 0 : 1;
}
