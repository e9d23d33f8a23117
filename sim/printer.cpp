#include "zizire_sim/printer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zizire_sim {

namespace {

constexpr std::uint8_t kEsc = 0x1B;

const Geometry kGeometry[] = {
    {6, 160, 64, 28},   {9, 139, 106, 31},  {12, 117, 150, 34},
    {17, 96, 192, 36},  {18, 75, 234, 39},  {19, 80, 224, 38},
    {20, 72, 240, 39},  {24, 32, 320, 44},  {36, 0, 384, 48},
};

// Module statuses the printer answers by itself.
constexpr std::uint8_t kOk = 0x00;
constexpr std::uint8_t kWriteError = 0x71;
constexpr std::uint8_t kNotFound = 0x72;
constexpr std::uint8_t kUnknownCommand = 0x79;
constexpr std::uint8_t kAddressError = 0x7A;
constexpr std::uint8_t kFormatError = 0x14;
constexpr std::uint8_t kFrameError = 0x18;
constexpr std::uint8_t kNoTag = 0x61;
constexpr std::uint8_t kMultiTag = 0x62;

// Status types and phases of the 32-byte status reply.
constexpr std::uint8_t kStatusReply = 0;
constexpr std::uint8_t kStatusPrinted = 1;
constexpr std::uint8_t kStatusError = 2;
constexpr std::uint8_t kStatusPhase = 6;

std::string Hex(unsigned value, int digits = 2) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

std::string Blocks(std::uint32_t mask) {
    std::string text;
    for (int b = 0; b < 32;) {
        if (!(mask & (1u << b))) {
            ++b;
            continue;
        }
        int e = b;
        while (e + 1 < 32 && (mask & (1u << (e + 1)))) ++e;
        if (!text.empty()) text += ",";
        text += std::to_string(b);
        if (e != b) text += "-" + std::to_string(e);
        b = e + 1;
    }
    return text.empty() ? "none" : text;
}

int PopCount(std::uint32_t mask) {
    int n = 0;
    for (; mask != 0; mask &= mask - 1) ++n;
    return n;
}

std::uint32_t Be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

const Geometry* FindGeometry(int tapeWidth) {
    for (const Geometry& g : kGeometry) {
        if (g.tapeWidth == tapeWidth) return &g;
    }
    return nullptr;
}

Printer::Printer(Options options) : m_options(std::move(options)) {
    if (!LoadState()) {
        for (int i = 0; i < m_options.tagCount; ++i) {
            if (i < static_cast<int>(m_options.uids.size())) {
                Tag tag;
                tag.uid = m_options.uids[i];
                m_field.push_back(tag);
            } else {
                m_field.push_back(NewTag());
            }
        }
    }
}

Tag Printer::NewTag() {
    Tag tag;
    for (;;) {
        const unsigned serial = m_nextSerial++;
        tag.uid = Uid{0xE0, 0x04, 0x01, 0x00, static_cast<std::uint8_t>(serial >> 24),
                      static_cast<std::uint8_t>(serial >> 16), static_cast<std::uint8_t>(serial >> 8),
                      static_cast<std::uint8_t>(serial)};
        bool taken = false;
        for (const Tag& other : m_field) taken = taken || other.uid == tag.uid;
        for (const Label& label : m_labels) taken = taken || (label.hasTag && label.tag.uid == tag.uid);
        if (!taken) return tag;
    }
}

Tag* Printer::FindTag(const Uid& uid) {
    for (Tag& tag : m_field) {
        if (tag.uid == uid) return &tag;
    }
    return nullptr;
}

void Printer::Connect() {
    m_input.clear();
    m_output.clear();
    m_dropped = false;
    m_count.writes = 0;
}

size_t Printer::AcceptWrite(size_t size) {
    ++m_count.writes;
    if (m_options.fault != Fault::ShortWrite) return size;
    if (m_options.faultAt != 0 && m_count.writes != m_options.faultAt) return size;
    const size_t take = m_options.shortWriteBytes < 0 ? size / 2 : static_cast<size_t>(m_options.shortWriteBytes);
    return std::min(take, size);
}

std::vector<Chunk> Printer::TakeOutput() {
    std::vector<Chunk> out;
    out.swap(m_output);
    return out;
}

Bytes Printer::TakeBytes() {
    Bytes all;
    for (const Chunk& chunk : TakeOutput()) all.insert(all.end(), chunk.bytes.begin(), chunk.bytes.end());
    return all;
}

void Printer::Note(const std::string& line) {
    if (m_unknownRun != 0) {
        const unsigned run = m_unknownRun;
        m_unknownRun = 0;
        Note("unknown data: " + std::to_string(run) + " bytes skipped");
    }
    if (m_log.size() == kKeptLogLines) m_log.pop_front();
    m_log.push_back(line);
    if (m_sink) m_sink(line);
}

void Printer::FlushRaster() {
    if (m_rasterRun == 0) return;
    const unsigned run = m_rasterRun;
    const unsigned blank = m_blankRun;
    m_rasterRun = 0;
    m_blankRun = 0;
    Note("raster: " + std::to_string(run) + " columns (" + std::to_string(blank) + " blank)");
}

void Printer::Feed(const std::uint8_t* data, size_t size) {
    if (m_dropped) return;
    // Commands are parsed where they lie; only an incomplete one at the end
    // (with what came before it, if any) is copied to wait for its rest.
    const std::uint8_t* p = data;
    size_t n = size;
    if (!m_input.empty()) {
        m_input.insert(m_input.end(), data, data + size);
        p = m_input.data();
        n = m_input.size();
    }
    size_t at = 0;
    while (at < n && !m_dropped) {
        const size_t used = ParseOne(p + at, n - at);
        if (used == 0) break;
        at += used;
    }
    if (m_dropped || at == n) {
        m_input.clear();
    } else if (m_input.empty()) {
        m_input.assign(p + at, p + n);
    } else {
        m_input.erase(m_input.begin(), m_input.begin() + static_cast<std::ptrdiff_t>(at));
    }
}

void Printer::AddColumn(const std::uint8_t* line, size_t length) {
    ++m_columns;
    ++m_rasterRun;
    m_longestLine = std::max(m_longestLine, length);
    if (std::all_of(line, line + length, [](std::uint8_t b) { return b == 0; })) ++m_blankRun;
    if (!KeepsRaster()) return;
    if (length == 0) m_raster.AddBlank();
    else m_raster.AddLine(line, length);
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
        Note("print information: media " + Hex(p[4]) + ", tape " + std::to_string(p[5]) +
             " mm, byte 17 " + Hex(p[6]));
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

bool Printer::ModuleStatusOverride(std::uint8_t& status) {
    ++m_count.moduleReplies;
    if (m_options.moduleStatus < 0) return false;
    if (m_options.moduleStatusAt != 0 && m_options.moduleStatusAt != m_count.moduleReplies) return false;
    status = static_cast<std::uint8_t>(m_options.moduleStatus);
    return true;
}

void Printer::HandleFrame(const std::uint8_t* prefix, const std::uint8_t* body, size_t bodyLength,
                          bool wellFormed) {
    const char letter = static_cast<char>(prefix[3]);
    std::string what;
    Bytes data;
    std::uint8_t status = kFrameError;
    if (ModuleStatusOverride(status)) {
        what = "command not run (module_status)";
    } else if (!wellFormed) {
        status = kFrameError;
        what = "malformed frame";
    } else {
        status = RunModuleCommand(letter, body, bodyLength, data, what);
    }
    if (status != kOk) data.clear();
    Note(std::string("RFID ") + letter + ": " + what + " -> " + Hex(status));
    Bytes reply(prefix, prefix + 5);
    reply.push_back(0x02);
    reply.push_back(static_cast<std::uint8_t>(data.size() + 2));
    reply.push_back(status);
    reply.insert(reply.end(), data.begin(), data.end());
    std::uint8_t check = 0;
    for (size_t i = 6; i < reply.size(); ++i) check ^= reply[i];
    reply.push_back(check);
    Emit(ReplyKind::Rfid, reply);
    if (status == kOk) StateChanged();
}

std::uint8_t Printer::RunModuleCommand(char letter, const std::uint8_t* body, size_t length,
                                       Bytes& data, std::string& what) {
    const std::uint8_t command = body[0];
    if (command == 0x35) {
        what = "inventory";
        if (m_field.empty()) return kNoTag;
        for (const Tag& tag : m_field) data.insert(data.end(), tag.uid.rbegin(), tag.uid.rend());
        what += " (" + std::to_string(m_field.size()) + " tags)";
        return kOk;
    }
    // Bytes between the addressing and the UID, and after the UID (-1: any).
    int before = 0;
    int after = 0;
    switch (command) {
    case 0x31: before = 4; break;                 // read: mask
    case 0x32: before = 4; after = -1; break;     // write: mask, data
    case 0x39: before = 3; break;                 // lock: page, mask
    case 0x3A: case 0x42: break;                  // system information, flag query
    case 0x36: case 0x37: case 0x43: after = 2; break;  // option: sub-command, value
    default:
        what = "unknown command " + Hex(command);
        return kUnknownCommand;
    }
    if (length < 2) {
        what = "command " + Hex(command) + " without addressing";
        return kFormatError;
    }
    const bool addressed = (body[1] & 0x80) != 0;
    size_t at = 2;
    if (addressed) {
        if (length < 3 || body[2] != 0x18) {
            what = "command " + Hex(command) + " with bad addressing";
            return kFormatError;
        }
        at = 3;
    }
    const size_t uidBytes = addressed ? 8 : 0;
    const size_t fixed = at + static_cast<size_t>(before) + uidBytes;
    if (length < fixed || (after >= 0 && length != fixed + static_cast<size_t>(after))) {
        what = "command " + Hex(command) + " of the wrong length (" + std::to_string(length) + " bytes)";
        return kFormatError;
    }
    const std::uint8_t* args = body + at;
    const std::uint8_t* rest = body + fixed;
    const size_t restLength = length - fixed;

    Uid uid{};
    bool labelTag = letter != 'A';
    if (addressed) {
        const std::uint8_t* wire = body + at + before;
        for (int i = 0; i < 8; ++i) uid[i] = wire[7 - i];
        labelTag = labelTag && uid == Uid{};
    }
    std::string target;
    if (labelTag) target = "label tag";
    else if (addressed) target = UidToText(uid, true);
    else target = "unaddressed";

    std::string action;
    switch (command) {
    case 0x31: action = "read blocks " + Blocks(Be32(args)); break;
    case 0x32: action = "write blocks " + Blocks(Be32(args)) + " (" + std::to_string(restLength) + " bytes)"; break;
    case 0x39: action = "lock page " + std::to_string(args[0]) + " mask " + Hex(args[1] * 256u + args[2], 4); break;
    case 0x3A: action = "system information"; break;
    case 0x42: action = "flag query"; break;
    default: {
        const char* name = command == 0x36 ? "AFI" : command == 0x37 ? "DSFID" : "flag";
        if (rest[0] == 0x01) action = std::string("write ") + name + " " + Hex(rest[1]);
        else if (rest[0] == 0x02) action = std::string("lock ") + name;
        else action = std::string(name) + " sub-command " + Hex(rest[0]);
    }
    }
    what = action + " of " + target;

    Tag* tag = nullptr;
    if (m_field.empty()) return kNoTag;
    if (labelTag) tag = &m_field.front();
    else if (addressed) tag = FindTag(uid);
    else if (m_field.size() > 1) return kMultiTag;
    else tag = &m_field.front();
    if (tag == nullptr) return kNotFound;

    switch (command) {
    case 0x31: {
        const std::uint32_t mask = Be32(args);
        if (mask >> kBlockCount) return kAddressError;
        for (int b = 0; b < kBlockCount; ++b) {
            if (mask & (1u << b)) data.insert(data.end(), &tag->memory[b * 4], &tag->memory[b * 4] + 4);
        }
        return kOk;
    }
    case 0x32: {
        const std::uint32_t mask = Be32(args);
        if (mask >> kBlockCount) return kAddressError;
        if (restLength != static_cast<size_t>(PopCount(mask)) * kBlockSize) return kFormatError;
        if (mask & tag->lockedBlocks) return kWriteError;
        const std::uint8_t* in = rest;
        for (int b = 0; b < kBlockCount; ++b) {
            if (!(mask & (1u << b))) continue;
            std::memcpy(&tag->memory[b * 4], in, 4);
            in += 4;
        }
        return kOk;
    }
    case 0x39: {
        const unsigned page = args[0];
        const std::uint32_t pageMask = args[1] * 256u + args[2];
        if (page > 1 || (page == 1 && (pageMask >> (kBlockCount - 16)))) return kAddressError;
        tag->lockedBlocks |= pageMask << (16 * page);
        const std::uint32_t word = (tag->lockedBlocks >> (16 * page)) & 0xFFFF;
        data = {0x00, static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)};
        return kOk;
    }
    case 0x3A:
        data.push_back(0x0F);
        data.insert(data.end(), tag->uid.rbegin(), tag->uid.rend());
        data.push_back(tag->dsfid);
        data.push_back(tag->afi);
        data.push_back(kBlockCount - 1);
        data.push_back(kBlockSize - 1);
        data.push_back(0x01);  // IC reference
        return kOk;
    case 0x42:
        if (tag->flag) data.push_back(0x01);
        return kOk;
    default: {
        std::uint8_t* value = command == 0x36 ? &tag->afi : command == 0x37 ? &tag->dsfid : &tag->flag;
        bool* locked = command == 0x36 ? &tag->afiLocked : command == 0x37 ? &tag->dsfidLocked : &tag->flagLocked;
        if (rest[0] == 0x01) {
            if (*locked) return kWriteError;
            *value = command == 0x43 ? (rest[1] != 0 ? 1 : 0) : rest[1];
            return kOk;
        }
        if (rest[0] == 0x02) {
            *locked = true;
            return kOk;
        }
        return kFormatError;
    }
    }
}

void Printer::WholeTag(const std::uint8_t* prefix) {
    Bytes reply(prefix, prefix + 5);
    std::uint8_t status = kOk;
    const bool overridden = ModuleStatusOverride(status);
    if (!overridden && m_field.empty()) status = kNoTag;
    Note("RFID C: whole-tag read of label tag -> " + Hex(status));
    reply.push_back(status);
    if (status == kOk) {
        const Tag& tag = m_field.front();
        reply.insert(reply.end(), tag.uid.rbegin(), tag.uid.rend());
        reply.push_back(tag.flag);
        reply.push_back(tag.afi);
        reply.push_back(tag.dsfid);
        reply.insert(reply.end(), tag.memory.begin(), tag.memory.end());
        reply.push_back(0x00);
    }
    Emit(ReplyKind::Tag, reply);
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
    Emit(ReplyKind::Status, StatusReply(kStatusReply, m_options.condition, 0, 0));
}

Label Printer::NewLabel(std::uint8_t command) const {
    Label label;
    label.number = m_labelCount + 1;
    label.printCommand = command;
    label.columns = m_columns;
    label.tapeWidth = m_options.tapeWidth;
    if (const Geometry* g = FindGeometry(m_options.tapeWidth)) {
        label.firstDot = g->leftOffset;
        label.height = g->printWidth;
    } else {
        label.height = static_cast<int>(m_longestLine * 8);
    }
    if (!m_field.empty()) {
        label.tag = m_field.front();
        label.hasTag = true;
    }
    return label;
}

void Printer::KeepLabel(Label label) {
    // Without an output folder no manifest lists them all: the oldest go.
    if (m_options.outDir.empty() && m_labels.size() == kKeptLabels) m_labels.pop_front();
    m_labels.push_back(std::move(label));
}

void Printer::PrintCommand(std::uint8_t command) {
    Label label = NewLabel(command);
    ++m_labelCount;
    const char* kind = command == 0x0B ? "print (0x0B, more labels follow)"
                       : command == 0x0C ? "print with feed (0x0C)" : "print last page (0x1A)";
    Note(std::string(kind) + ": label " + std::to_string(label.number) + ", " +
         std::to_string(label.columns) + " columns");
    WriteLabelPicture(label);
    if (m_labelSink) m_labelSink(label, m_raster);
    m_raster.Release();
    m_columns = 0;
    m_longestLine = 0;
    KeepLabel(std::move(label));
    WriteManifest();

    ++m_count.prints;
    const bool drop = m_options.fault == Fault::Drop &&
                      m_count.prints == std::max(1u, m_options.faultAt);
    if (command != 0x0B && !drop) {  // the job ends: its statuses
        if (m_options.jobCondition > 0) {
            Emit(ReplyKind::Job, StatusReply(kStatusError, m_options.jobCondition, 0, 0));
        } else {
            Emit(ReplyKind::Job, StatusReply(kStatusPhase, 0, 1, 0));    // printing
            Emit(ReplyKind::Job, StatusReply(kStatusPrinted, 0, 1, 0));  // printing completed
            Emit(ReplyKind::Job, StatusReply(kStatusPhase, 0, 0, 0));    // receiving again
        }
    }
    BringUpNextLabel();
    StateChanged();
    if (drop) {
        Note("connection dropped (fault)");
        m_dropped = true;
        m_output.clear();
    }
}

// Every printed label, whether more follow in its job or not, leaves the
// print position; the next label comes there with a blank tag.
void Printer::BringUpNextLabel() {
    if (m_field.empty()) return;
    const Tag printed = m_field.front();
    m_field.front() = NewTag();
    if (!m_options.keepPrinted) return;
    if (m_field.size() >= kMaxFieldTags) {
        if (m_printedInField == 0) return;
        m_field.erase(m_field.end() - static_cast<std::ptrdiff_t>(m_printedInField));
        --m_printedInField;
    }
    m_field.push_back(printed);
    ++m_printedInField;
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
        const size_t keep = m_options.truncateTo < 0 ? reply.size() / 2 : static_cast<size_t>(m_options.truncateTo);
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
