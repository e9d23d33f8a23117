// The simulated printer's command parser: it walks the host's bytes, runs the
// printer's own commands and answers status requests; module frames go to
// the RFID module, print commands to the labels.
#include <algorithm>
#include <cstring>

#include "printer_wire.h"
#include "zizire_sim/printer.h"

namespace zizire_sim {

using namespace wire;

void Printer::FlushRaster() {
    if (m_rasterRun == 0) return;
    const unsigned run = m_rasterRun;
    const unsigned blank = m_blankRun;
    m_rasterRun = 0;
    m_blankRun = 0;
    Note("raster: " + std::to_string(run) + " columns (" + std::to_string(blank) + " blank)");
}

// Runs the command at p if it is complete and returns its length; 0 when
// more bytes are needed.
size_t Printer::ParseOne(const std::uint8_t* p, size_t n) {
    const std::uint8_t b0 = p[0];
    if (b0 == 'G') {
        if (n < 3) return 0;
        const size_t length = p[1] | (size_t{p[2]} << 8);
        if (n < 3 + length) return 0;
        AddColumn(p + 3, length);
        return 3 + length;
    }
    if (b0 == 'Z') {
        AddColumn(p, 0);
        return 1;
    }
    FlushRaster();
    if (b0 == 0x00) return 1;  // padding
    if (b0 == 0x0B || b0 == 0x0C || b0 == 0x1A) {
        PrintCommand(b0);
        return 1;
    }
    if (b0 == 'M') {
        if (n < 2) return 0;
        Note(std::string("compression ") + (p[1] == 0 ? "off" : "mode " + Hex(p[1])));
        return 2;
    }
    if (b0 == 0x55) {
        static const std::uint8_t kInfo[] = {0x55, 0x08, 0x31, 0x00, 0x09, 0x00};
        const size_t have = std::min(n, sizeof kInfo);
        if (std::memcmp(p, kInfo, have) == 0) {
            if (n < sizeof kInfo) return 0;
            Note("device information request");
            Bytes reply(9, 0);
            std::memcpy(reply.data(), kDeviceInfo, std::strlen(kDeviceInfo));
            Emit(ReplyKind::Info, reply);
            return sizeof kInfo;
        }
        ++m_unknownRun;
        return 1;
    }
    if (b0 != kEsc) {
        ++m_unknownRun;
        return 1;
    }
    if (n < 2) return 0;
    if (p[1] == '@') {
        Note("initialise");
        m_raster.Release();
        m_columns = 0;
        m_longestLine = 0;
        m_rasterMode = false;
        m_margin = 0;
        return 2;
    }
    if (p[1] != 'i') {
        Note("unknown command ESC " + Hex(p[1]));
        return 2;
    }
    if (n < 3) return 0;
    switch (p[2]) {
    case 'S':
        Note("status request");
        StatusRequest();
        return 3;
    case 'c':
        if (n < 8) return 0;
        Note("print information: media " + Hex(p[4]) + ", tape " + std::to_string(p[5]) + " mm, byte 17 " +
             Hex(p[6]));
        return 8;
    case 'M':
        if (n < 4) return 0;
        Note("mode " + Hex(p[3]));
        return 4;
    case 'K':
        if (n < 4) return 0;
        Note("extended mode " + Hex(p[3]));
        return 4;
    case 'd':
        if (n < 5) return 0;
        m_margin = p[3] | (p[4] << 8);
        Note("margin " + std::to_string(m_margin) + " dots");
        return 5;
    case 'a':
        break;
    default:
        Note("unknown command ESC i " + Hex(p[2]));
        return 3;
    }
    if (n < 4) return 0;
    const std::uint8_t letter = p[3];
    if (letter < 'A' || letter > 'L') {
        m_rasterMode = letter == 0x01;
        Note("command mode " + Hex(letter) + (letter == 0x01 ? " (raster)" : ""));
        return 4;
    }
    if (n < 5) return 0;
    if (letter == 'C') {
        WholeTag(p);
        return 5;
    }
    if (letter == 'D') {
        if (n < 6) return 0;
        m_rfidOption = p[5];
        Note("RFID option " + std::to_string(p[5]));
        Bytes reply(p, p + 5);
        reply.push_back(p[5] <= 2 ? kOk : kFormatError);
        Emit(ReplyKind::Option, reply);
        return 6;
    }
    // A module frame: 0x02, LEN, LEN - 1 body bytes, the check byte.
    if (n < 6) return 0;
    if (p[5] != 0x02) {
        HandleFrame(p, nullptr, 0, false);
        return 5;
    }
    if (n < 7) return 0;
    const size_t len = p[6];
    if (len < 2) {
        HandleFrame(p, nullptr, 0, false);
        return 7;
    }
    if (n < 7 + len) return 0;
    std::uint8_t check = 0;
    for (size_t i = 6; i < 6 + len; ++i) check ^= p[i];
    HandleFrame(p, p + 7, len - 1, check == p[6 + len]);
    return 7 + len;
}

Bytes Printer::StatusReply(std::uint8_t statusType, int condition, std::uint8_t phaseType,
                           std::uint8_t phaseNumber) const {
    Bytes reply(32, 0);
    reply[0] = 0x80;
    reply[1] = 0x20;
    reply[2] = 'B';
    reply[3] = '0';
    reply[10] = static_cast<std::uint8_t>(m_options.tapeWidth);
    reply[11] = m_options.mediaType;
    reply[18] = statusType;
    reply[19] = phaseType;
    reply[21] = phaseNumber;
    if (condition > 0) {
        const Condition& c = ConditionTable()[condition];
        reply[8] = c.errorByte8;
        reply[9] = c.errorByte9;
        reply[18] = kStatusError;
        if (c.errorByte9 == 0x80) reply[23] = m_options.rfidError;
    }
    return reply;
}

void Printer::StatusRequest() {
    int condition = m_options.condition;
    if (m_options.conditionAt != 0) {
        const bool now =
            !m_conditionShown && static_cast<unsigned>(m_labelCount) + 1 == m_options.conditionAt;
        if (now) m_conditionShown = true;
        else condition = 0;
    }
    Emit(ReplyKind::Status, StatusReply(kStatusReply, condition, 0, 0));
}

}  // namespace zizire_sim
