// The printer's status reply: any number of bytes into DecodeStatus, then the
// status index, the print phase and the print-settings block that carries
// two of the decoded bytes back. Besides memory errors it checks what the
// status members may hold afterwards.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "packets/lx_cmd_packet.h"

namespace {

constexpr std::size_t kStatusSize = 32;
constexpr std::size_t kPrintSettingsSize = 27;

bool IsStatusIndex(int index) {
    return (index >= 0 && index <= 6) || (index >= 8 && index <= 15) || index == 99;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An allocation of exactly the reply's size, so that a read past it is
    // caught.
    const ByteString reply(data, data + size);
    CLxCmdPacket packet;
    const bool decoded = packet.DecodeStatus(reply);
    FUZZ_CHECK(decoded == (size >= kStatusSize));
    if (!decoded) {
        // A rejected reply changes nothing.
        FUZZ_CHECK(packet.m_statusType == 0 && packet.m_statusIndex == 0 && packet.m_mediaType == 0 &&
                   packet.m_rfidErrorNumber == 0);
        return 0;
    }
    FUZZ_CHECK(packet.m_statusByte7 == reply[7] && packet.m_errorInfo1 == reply[8] &&
               packet.m_errorInfo2 == reply[9] && packet.m_mediaWidth == reply[10] &&
               packet.m_mediaType == reply[11] && packet.m_statusByte17 == reply[17] &&
               packet.m_statusType == reply[18] && packet.m_phaseType == reply[19] &&
               packet.m_phaseNumber == reply[21] && packet.m_rfidErrorNumber == reply[23]);
    const int index = packet.GetStatusIndex();
    FUZZ_CHECK(IsStatusIndex(index));
    FUZZ_CHECK(index == packet.m_statusIndex);
    FUZZ_CHECK(reply[18] == 2 || index == 0);

    const int phase = packet.GetPrintPhase();
    FUZZ_CHECK(phase == -1 || (phase >= 1 && phase <= 4));

    const ByteString settings = packet.BuildPrintSettings();
    FUZZ_CHECK(settings.size() == kPrintSettingsSize);
    FUZZ_CHECK(settings[4] == reply[11] && settings[6] == reply[17]);
    return 0;
}
