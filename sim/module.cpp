// The simulated printer's RFID module: it checks each frame, runs the tag
// commands on the tags in the field and answers with the module's status.
#include <cstring>

#include "printer_wire.h"
#include "zizire_sim/printer.h"

namespace zizire_sim {

using namespace wire;

// Counts the reply before anything else, whether or not a status is forced, so each module reply
// must call this exactly once; HandleFrame and WholeTag both do. With moduleStatusAt 3, two calls
// return false and the third sets status. On false, status is left as the caller set it.
bool Printer::ModuleStatusOverride(std::uint8_t& status) {
    ++m_count.moduleReplies;
    if (m_options.moduleStatus < 0) return false;
    if (m_options.moduleStatusAt != 0 && m_options.moduleStatusAt != m_count.moduleReplies) return false;
    status = static_cast<std::uint8_t>(m_options.moduleStatus);
    return true;
}

// The first five bytes of prefix are echoed in the reply, so they must be readable. A forced
// status wins over a malformed frame, and in both cases the command never reaches the tags.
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
        // The copy is taken before the command runs, because RunModuleCommand changes the tag in
        // place. If the state cannot be saved, it puts the field back as it was.
        const std::vector<Tag> field = m_field;
        const unsigned serial = m_nextSerial;
        status = RunModuleCommand(letter, body, bodyLength, data, what);
        // What the command changed is kept only once it is in the state
        // file; otherwise the tag answers that it was not written.
        if (status == kOk && !StateChanged()) {
            m_field = field;
            m_nextSerial = serial;
            status = kWriteError;
            what += " (the state file could not be written)";
        }
    }
    // A read has already collected its data when saving the state fails; an error reply carries
    // the status alone.
    if (status != kOk) data.clear();
    Note(std::string("RFID ") + letter + ": " + what + " -> " + Hex(status));
    Bytes reply(prefix, prefix + 5);
    reply.push_back(0x02);
    // The length counts the status and the check byte besides the data, so it is 2 for a reply
    // without data. It has to fit in one byte: 31 UIDs of 8 bytes give 250, a 32nd would give 258.
    reply.push_back(static_cast<std::uint8_t>(data.size() + 2));
    reply.push_back(status);
    reply.insert(reply.end(), data.begin(), data.end());
    std::uint8_t check = 0;
    // The XOR starts at the length byte and leaves out the five echoed bytes and the start byte
    // 0x02. Length 0x02 with status 0x72 gives the check byte 0x70.
    for (size_t i = 6; i < reply.size(); ++i) check ^= reply[i];
    reply.push_back(check);
    Emit(ReplyKind::Rfid, reply);
}

// Checks the form of the command first, then looks for the tag, then applies the tag's refusals
// and locks, and changes the tag last, so a failing command leaves it untouched. The text in what
// is complete before the tag is looked up, so the log names the target of a failed command too.
// The body must hold at least its command byte.
std::uint8_t Printer::RunModuleCommand(char letter, const std::uint8_t* body, size_t length, Bytes& data,
                                       std::string& what) {
    const std::uint8_t command = body[0];
    // Inventory is answered before the addressing is parsed, so bytes after the command byte are
    // ignored. UIDs are stored in text order and go out last byte first.
    if (command == 0x35) {
        what = "inventory";
        if (m_field.empty()) return kNoTag;
        for (const Tag& tag : m_field) data.insert(data.end(), tag.uid.rbegin(), tag.uid.rend());
        what += " (" + std::to_string(m_field.size()) + " tags)";
        return kOk;
    }
    // Bytes between the addressing and the UID, and after the UID (-1: any).
    int before = 0;
    // With -1 only a minimum length is checked here; the write command compares its data with its
    // mask further down.
    int after = 0;
    switch (command) {
    case 0x31:
        before = 4;
        break;  // read: mask
    case 0x32:
        before = 4;
        after = -1;
        break;  // write: mask, data
    case 0x39:
        before = 3;
        break;  // lock: page, mask
    case 0x3A:
    case 0x42:
        break;  // system information, flag query
    case 0x36:
    case 0x37:
    case 0x43:
        after = 2;
        break;  // option: sub-command, value
    default:
        what = "unknown command " + Hex(command);
        return kUnknownCommand;
    }
    if (length < 2) {
        what = "command " + Hex(command) + " without addressing";
        return kFormatError;
    }
    // The top bit of the second byte announces a UID. The byte 0x18 must then follow, which moves
    // the arguments from offset 2 to offset 3.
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
    // An addressed read takes 3 + 4 + 8 = 15 bytes, an unaddressed one 2 + 4 = 6, and an
    // unaddressed option command 2 + 2 = 4.
    const size_t fixed = at + static_cast<size_t>(before) + uidBytes;
    if (length < fixed || (after >= 0 && length != fixed + static_cast<size_t>(after))) {
        what = "command " + Hex(command) + " of the wrong length (" + std::to_string(length) + " bytes)";
        return kFormatError;
    }
    // The arguments stand before the UID and the rest after it. The length check above makes every
    // fixed index into them below valid.
    const std::uint8_t* args = body + at;
    const std::uint8_t* rest = body + fixed;
    const size_t restLength = length - fixed;

    Uid uid{};
    // For a letter other than 'A', a command without a UID or with an all-zero UID means the tag
    // at the print position. With 'A' it never does.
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
    case 0x31:
        action = "read blocks " + Blocks(Be32(args));
        break;
    case 0x32:
        action = "write blocks " + Blocks(Be32(args)) + " (" + std::to_string(restLength) + " bytes)";
        break;
    case 0x39:
        action = "lock page " + std::to_string(args[0]) + " mask " + Hex(args[1] * 256u + args[2], 4);
        break;
    case 0x3A:
        action = "system information";
        break;
    case 0x42:
        action = "flag query";
        break;
    // Only 0x36, 0x37 and 0x43 get here, since the first switch returned for unknown commands;
    // their exact length guarantees both bytes of rest.
    default: {
        const char* name = command == 0x36 ? "AFI" : command == 0x37 ? "DSFID" : "flag";
        if (rest[0] == 0x01) action = std::string("write ") + name + " " + Hex(rest[1]);
        else if (rest[0] == 0x02) action = std::string("lock ") + name;
        else action = std::string(name) + " sub-command " + Hex(rest[0]);
    }
    }
    what = action + " of " + target;

    Tag* tag = nullptr;
    // The label tag is the front of the field. An 'A' command without a UID works only when a
    // single tag is there, as several would all answer.
    if (m_field.empty()) return kNoTag;
    if (addressed && !labelTag) tag = FindTag(uid);
    else if (labelTag || m_field.size() == 1) tag = &m_field.front();
    else return kMultiTag;
    if (tag == nullptr) return kNotFound;
    // A tag that refuses writes fails every command that would change it,
    // once the command itself has passed its checks.
    auto refused = [&what]() {
        what += " (the tag refuses writes)";
        return kWriteError;
    };
    auto lockRefused = [&what]() {
        what += " (the tag refuses locks)";
        return kWriteError;
    };

    switch (command) {
    case 0x31: {
        const std::uint32_t mask = Be32(args);
        // Bit b stands for block b, and a bit past the last block fails the whole read. Mask 0x05
        // returns blocks 0 and 2, in ascending order; mask 0 succeeds without data.
        if (mask >> kBlockCount) return kAddressError;
        for (int b = 0; b < kBlockCount; ++b) {
            if (mask & (1u << b)) data.insert(data.end(), &tag->memory[b * 4], &tag->memory[b * 4] + 4);
        }
        return kOk;
    }
    case 0x32: {
        const std::uint32_t mask = Be32(args);
        if (mask >> kBlockCount) return kAddressError;
        // The data must hold exactly one block per set bit. The copy below moves a literal 4
        // bytes, so it agrees with this check only while kBlockSize is 4.
        if (restLength != static_cast<size_t>(PopCount(mask)) * kBlockSize) return kFormatError;
        if (tag->refusesWrites) return refused();
        // One locked block in the mask fails the write before any block is copied, so there are no
        // partial writes.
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
        // A page covers 16 blocks, and page 1 may name only those that exist beyond block 15.
        if (page > 1 || (page == 1 && (pageMask >> (kBlockCount - 16)))) return kAddressError;
        // An empty mask only asks for the lock bits, so tags that refuse writes or locks still
        // answer it.
        if (pageMask != 0 && tag->refusesWrites) return refused();
        if (pageMask != 0 && tag->refusesLocks) return lockRefused();
        // Locks are only ever added. Bit 2 of page 1 locks block 18. The answer is the page's
        // whole lock word: with block 0 locked before, mask 0x0004 returns 00 00 05.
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
        // Block count and block size are both sent less one.
        data.push_back(kBlockCount - 1);
        data.push_back(kBlockSize - 1);
        data.push_back(0x01);  // IC reference
        return kOk;
    case 0x42:
        // A clear flag is answered by the status alone, without a data byte.
        if (tag->flag) data.push_back(0x01);
        return kOk;
    default: {
        std::uint8_t* value = command == 0x36 ? &tag->afi : command == 0x37 ? &tag->dsfid : &tag->flag;
        bool* locked = command == 0x36   ? &tag->afiLocked
                       : command == 0x37 ? &tag->dsfidLocked
                                         : &tag->flagLocked;
        // An unknown sub-command skips this test and ends in the format error, even on a tag that
        // refuses writes.
        if ((rest[0] == 0x01 || rest[0] == 0x02) && tag->refusesWrites) return refused();
        if (rest[0] == 0x01) {
            if (*locked) return kWriteError;
            *value = command == 0x43 ? (rest[1] != 0 ? 1 : 0) : rest[1];
            return kOk;
        }
        // Locking again succeeds and changes nothing; only later writes of the value fail.
        if (rest[0] == 0x02) {
            *locked = true;
            return kOk;
        }
        return kFormatError;
    }
    }
}

// This reply has neither a length nor a check byte: the status follows the five echoed bytes
// directly, and the tag's content comes only with kOk. Nothing changes in the field, so no state
// is saved.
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
        // The order here is flag, AFI, DSFID, while system information sends DSFID before AFI.
        reply.push_back(tag.flag);
        reply.push_back(tag.afi);
        reply.push_back(tag.dsfid);
        reply.insert(reply.end(), tag.memory.begin(), tag.memory.end());
        reply.push_back(0x00);
    }
    Emit(ReplyKind::Tag, reply);
}

}  // namespace zizire_sim
