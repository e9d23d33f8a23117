#include "labels/ndef.h"

#include <cstdio>

#include "labels/tag_data.h"

namespace labels {

namespace {

// The capability container of block 0: the magic number of a container of
// four bytes, version 1.0 with read access always (0x40; write access
// never adds 3), the area's size in 8-byte units, no extra features.
constexpr std::uint8_t kMagic = 0xE1;
constexpr std::uint8_t kVersionAccess = 0x40;
constexpr std::uint8_t kWriteNever = 0x03;
constexpr int kCapabilityBytes = 4;

// TLV types.
constexpr std::uint8_t kNullTlv = 0x00;
constexpr std::uint8_t kNdefTlv = 0x03;
constexpr std::uint8_t kTerminatorTlv = 0xFE;

// A record header's flags.
constexpr std::uint8_t kMessageBegin = 0x80;
constexpr std::uint8_t kMessageEnd = 0x40;
constexpr std::uint8_t kChunk = 0x20;
constexpr std::uint8_t kShortRecord = 0x10;
constexpr std::uint8_t kIdLength = 0x08;

// Whether text is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int more = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            code = lead & 0x07;
        } else {
            return false;
        }
        if (i + static_cast<size_t>(more) >= text.size()) return false;
        for (int k = 1; k <= more; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        const std::uint32_t least = more == 1 ? 0x80 : more == 2 ? 0x800 : 0x10000;
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += static_cast<size_t>(more) + 1;
    }
    return true;
}

bool IsLanguage(const std::string& text) {
    if (text.empty() || text.size() > 63) return false;
    for (char c : text) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return false;
    }
    return text.front() != '-' && text.back() != '-';
}

// "en", "de-CH", "zh-Hant-TW": two or three letters, then subtags of 1 to 8
// letters or digits.
bool LooksLikeLanguage(const std::string& text) {
    const std::vector<std::string> parts = SplitList(text, '-');
    if (parts.empty() || parts[0].size() < 2 || parts[0].size() > 3) return false;
    for (char c : parts[0]) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    }
    for (size_t i = 1; i < parts.size(); ++i) {
        if (parts[i].empty() || parts[i].size() > 8 || !IsLanguage(parts[i])) return false;
    }
    return text.back() != '-';
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string HexByte(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFFu);
    return text;
}

std::string CountOfBytes(size_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

// UTF-16 (big-endian unless a byte order mark says otherwise) to UTF-8;
// false on an odd length or an unpaired surrogate.
bool Utf16ToUtf8(const std::uint8_t* data, size_t size, std::string& text) {
    if (size % 2 != 0) return false;
    bool little = false;
    size_t i = 0;
    if (size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) {
        little = data[0] == 0xFF;
        i = 2;
    }
    std::u32string points;
    auto unit = [&](size_t at) {
        return little ? static_cast<std::uint32_t>(data[at] | (data[at + 1] << 8))
                      : static_cast<std::uint32_t>((data[at] << 8) | data[at + 1]);
    };
    for (; i < size; i += 2) {
        std::uint32_t code = unit(i);
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (i + 3 >= size) return false;
            const std::uint32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return false;
        }
        points.push_back(static_cast<char32_t>(code));
    }
    text = CodePointsToUtf8(points);
    return true;
}

// What a record's payload says, for the kinds that have a meaning; an
// error for a URI or text record whose payload breaks its own rules.
bool Interpret(NdefRecord& record, std::string& error) {
    const Bytes& p = record.payload;
    if (record.tnf == NdefTnf::WellKnown && record.type == "U") {
        if (p.empty()) {
            error = "a URI record has no payload";
            return false;
        }
        const auto& prefixes = NdefUriPrefixes();
        if (p[0] >= prefixes.size()) {
            error = "a URI record's identifier code " + HexByte(p[0]) + " is none of the " +
                    std::to_string(prefixes.size()) + " codes";
            return false;
        }
        const std::string rest(p.begin() + 1, p.end());
        if (!IsUtf8(rest)) {
            error = "a URI record's text is not UTF-8";
            return false;
        }
        record.kind = NdefRecord::Kind::Uri;
        record.uri = prefixes[p[0]] + rest;
        return true;
    }
    if (record.tnf == NdefTnf::WellKnown && record.type == "T") {
        if (p.empty()) {
            error = "a text record has no payload";
            return false;
        }
        const size_t languageBytes = p[0] & 0x3F;
        if (1 + languageBytes > p.size()) {
            error = "a text record's language (" + CountOfBytes(languageBytes) + ") runs past its payload";
            return false;
        }
        record.language.assign(p.begin() + 1, p.begin() + 1 + static_cast<std::ptrdiff_t>(languageBytes));
        const std::uint8_t* body = p.data() + 1 + languageBytes;
        const size_t bodySize = p.size() - 1 - languageBytes;
        if (p[0] & 0x80) {
            if (!Utf16ToUtf8(body, bodySize, record.text)) {
                error = "a text record's UTF-16 text is malformed";
                return false;
            }
        } else {
            record.text.assign(body, body + bodySize);
            if (!IsUtf8(record.text)) {
                error = "a text record's text is not UTF-8";
                return false;
            }
        }
        record.kind = NdefRecord::Kind::Text;
        return true;
    }
    if (record.tnf == NdefTnf::Media) record.kind = NdefRecord::Kind::Mime;
    return true;
}

}  // namespace

const std::vector<std::string>& NdefUriPrefixes() {
    static const std::vector<std::string> kPrefixes = {
        "",
        "http://www.",
        "https://www.",
        "http://",
        "https://",
        "tel:",
        "mailto:",
        "ftp://anonymous:anonymous@",
        "ftp://ftp.",
        "ftps://",
        "sftp://",
        "smb://",
        "nfs://",
        "ftp://",
        "dav://",
        "news:",
        "telnet://",
        "imap:",
        "rtsp://",
        "urn:",
        "pop:",
        "sip:",
        "sips:",
        "tftp:",
        "btspp://",
        "btl2cap://",
        "btgoep://",
        "tcpobex://",
        "irdaobex://",
        "file://",
        "urn:epc:id:",
        "urn:epc:tag:",
        "urn:epc:pat:",
        "urn:epc:raw:",
        "urn:epc:",
        "urn:nfc:",
    };
    return kPrefixes;
}

bool MakeNdefUri(const std::string& uri, NdefRecord& record, std::string& error) {
    if (uri.empty()) {
        error = "the URI is empty";
        return false;
    }
    if (!IsUtf8(uri)) {
        error = "the URI " + Quoted(uri) + " is not UTF-8";
        return false;
    }
    // The longest prefix that the URI starts with.
    const auto& prefixes = NdefUriPrefixes();
    size_t code = 0;
    for (size_t i = 1; i < prefixes.size(); ++i) {
        if (uri.compare(0, prefixes[i].size(), prefixes[i]) == 0 &&
            prefixes[i].size() > prefixes[code].size())
            code = i;
    }
    record = NdefRecord();
    record.kind = NdefRecord::Kind::Uri;
    record.tnf = NdefTnf::WellKnown;
    record.type = "U";
    record.payload.push_back(static_cast<std::uint8_t>(code));
    record.payload.insert(record.payload.end(),
                          uri.begin() + static_cast<std::ptrdiff_t>(prefixes[code].size()), uri.end());
    record.uri = uri;
    return true;
}

bool MakeNdefText(const std::string& text, const std::string& language, NdefRecord& record,
                  std::string& error) {
    if (!IsUtf8(text)) {
        error = "the text is not UTF-8";
        return false;
    }
    if (!IsLanguage(language)) {
        error = "the language " + Quoted(language) +
                " is not a language code (1 to 63 letters, digits and dashes, as en or de-CH)";
        return false;
    }
    record = NdefRecord();
    record.kind = NdefRecord::Kind::Text;
    record.tnf = NdefTnf::WellKnown;
    record.type = "T";
    // The status byte: UTF-8 (bit 7 clear) and the language's length.
    record.payload.push_back(static_cast<std::uint8_t>(language.size()));
    record.payload.insert(record.payload.end(), language.begin(), language.end());
    record.payload.insert(record.payload.end(), text.begin(), text.end());
    record.language = language;
    record.text = text;
    return true;
}

bool MakeNdefMime(const std::string& type, const Bytes& data, NdefRecord& record, std::string& error) {
    const size_t slash = type.find('/');
    bool ok = slash != std::string::npos && slash > 0 && slash + 1 < type.size() && type.size() <= 255 &&
              type.find('/', slash + 1) == std::string::npos;
    for (char c : type) ok = ok && c > 0x20 && c < 0x7F;
    if (!ok) {
        error =
            "the MIME type " + Quoted(type) + " is not type/subtype in ASCII without blanks (as text/vcard)";
        return false;
    }
    record = NdefRecord();
    record.kind = NdefRecord::Kind::Mime;
    record.tnf = NdefTnf::Media;
    record.type = type;
    record.payload = data;
    return true;
}

void SplitTextLanguage(const std::string& given, std::string& text, std::string& language) {
    const size_t at = given.rfind('@');
    if (at != std::string::npos && LooksLikeLanguage(given.substr(at + 1))) {
        text = given.substr(0, at);
        language = given.substr(at + 1);
        return;
    }
    text = given;
    language = "en";
}

Bytes EncodeNdefMessage(const std::vector<NdefRecord>& records) {
    Bytes out;
    for (size_t i = 0; i < records.size(); ++i) {
        const NdefRecord& r = records[i];
        const bool shortRecord = r.payload.size() < 256;
        std::uint8_t header = static_cast<std::uint8_t>(r.tnf);
        if (i == 0) header |= kMessageBegin;
        if (i + 1 == records.size()) header |= kMessageEnd;
        if (shortRecord) header |= kShortRecord;
        if (!r.id.empty()) header |= kIdLength;
        out.push_back(header);
        out.push_back(static_cast<std::uint8_t>(r.type.size()));
        const auto length = static_cast<std::uint32_t>(r.payload.size());
        if (shortRecord) {
            out.push_back(static_cast<std::uint8_t>(length));
        } else {
            for (int shift = 24; shift >= 0; shift -= 8)
                out.push_back(static_cast<std::uint8_t>(length >> shift));
        }
        if (!r.id.empty()) out.push_back(static_cast<std::uint8_t>(r.id.size()));
        out.insert(out.end(), r.type.begin(), r.type.end());
        out.insert(out.end(), r.id.begin(), r.id.end());
        out.insert(out.end(), r.payload.begin(), r.payload.end());
    }
    return out;
}

bool EncodeNdefTag(const std::vector<NdefRecord>& records, bool readOnly, Bytes& tag, std::string& error) {
    const Bytes message = EncodeNdefMessage(records);
    if (message.size() > static_cast<size_t>(kNdefMessageRoom)) {
        error = "the NDEF message does not fit the tag: it is " + CountOfBytes(message.size()) + ", " +
                CountOfBytes(message.size() - kNdefMessageRoom) + " more than the " +
                std::to_string(kNdefMessageRoom) + " that the tag holds";
        return false;
    }
    tag = {kMagic, static_cast<std::uint8_t>(kVersionAccess | (readOnly ? kWriteNever : 0)),
           static_cast<std::uint8_t>(kNdefAreaBytes / 8), 0x00};
    tag.push_back(kNdefTlv);
    tag.push_back(static_cast<std::uint8_t>(message.size()));
    tag.insert(tag.end(), message.begin(), message.end());
    tag.push_back(kTerminatorTlv);
    tag.resize((tag.size() + kBlockBytes - 1) / kBlockBytes * kBlockBytes, 0);
    return true;
}

bool NdefTagLocked(std::uint32_t lockedBlocks, size_t tagBytes) {
    const size_t blocks = (tagBytes + kBlockBytes - 1) / kBlockBytes;
    if (blocks == 0) return false;
    for (size_t b = 0; b < blocks; ++b) {
        if (!(lockedBlocks & (1u << b))) return false;
    }
    return true;
}

void SetNdefReadOnly(Bytes& tag, bool readOnly) {
    if (tag.size() < 2) return;
    tag[1] = static_cast<std::uint8_t>((tag[1] & ~kWriteNever) | (readOnly ? kWriteNever : 0));
}

namespace {

// The records one by one; a damaged message may keep those read before the
// damage, which DecodeNdefMessage drops.
NdefReading DecodeRecords(const std::uint8_t* data, size_t size) {
    NdefReading reading;
    reading.state = NdefReading::State::Damaged;
    size_t at = 0;
    bool ended = false;
    for (int index = 1; at < size; ++index) {
        const std::string which = "record " + std::to_string(index);
        if (ended) {
            reading.problem =
                "the message goes on after its last record (" + CountOfBytes(size - at) + " more)";
            return reading;
        }
        const std::uint8_t header = data[at];
        const auto tnf = static_cast<std::uint8_t>(header & 0x07);
        if ((index == 1) != ((header & kMessageBegin) != 0)) {
            reading.problem = index == 1 ? "record 1 does not say that the message begins with it"
                                         : which + " says that the message begins again";
            return reading;
        }
        if (tnf == 7) {
            reading.problem = which + " has the reserved type name format 7";
            return reading;
        }
        if (header & kChunk || tnf == static_cast<std::uint8_t>(NdefTnf::Unchanged)) {
            reading.problem = which + " is a chunk of a record, which this reader does not join";
            return reading;
        }
        const size_t fixed = 2 + ((header & kShortRecord) ? 1 : 4) + ((header & kIdLength) ? 1 : 0);
        if (at + fixed > size) {
            reading.problem = which + "'s header runs past the end of the message";
            return reading;
        }
        size_t p = at + 1;
        const size_t typeLength = data[p++];
        size_t payloadLength = 0;
        if (header & kShortRecord) {
            payloadLength = data[p++];
        } else {
            for (int k = 0; k < 4; ++k) payloadLength = (payloadLength << 8) | data[p++];
        }
        const size_t idLength = (header & kIdLength) ? data[p++] : 0;
        const size_t body = typeLength + idLength;
        if (payloadLength > size || body + payloadLength > size - p) {
            reading.problem =
                which + " (" + CountOfBytes(body + payloadLength) + " of type, id and payload) runs " +
                CountOfBytes(body + payloadLength - (size - p)) + " past the end of the message";
            return reading;
        }
        NdefRecord record;
        record.tnf = static_cast<NdefTnf>(tnf);
        const bool typeless = record.tnf == NdefTnf::Empty || record.tnf == NdefTnf::Unknown;
        if (typeless && typeLength != 0) {
            reading.problem =
                which + " has a type although its type name format " + std::to_string(tnf) + " allows none";
            return reading;
        }
        if (!typeless && typeLength == 0) {
            reading.problem =
                which + " has no type although its type name format " + std::to_string(tnf) + " needs one";
            return reading;
        }
        if (record.tnf == NdefTnf::Empty && (idLength != 0 || payloadLength != 0)) {
            reading.problem = which + " is empty by its type name format but has an id or a payload";
            return reading;
        }
        record.type.assign(data + p, data + p + typeLength);
        p += typeLength;
        record.id.assign(data + p, data + p + idLength);
        p += idLength;
        record.payload.assign(data + p, data + p + payloadLength);
        p += payloadLength;
        std::string error;
        if (!Interpret(record, error)) {
            reading.problem = which + ": " + error;
            return reading;
        }
        reading.records.push_back(record);
        ended = (header & kMessageEnd) != 0;
        at = p;
    }
    if (!ended && !reading.records.empty()) {
        reading.problem = "the message ends without its last record saying so";
        return reading;
    }
    reading.state = NdefReading::State::Message;
    return reading;
}

}  // namespace

NdefReading DecodeNdefMessage(const std::uint8_t* data, size_t size) {
    NdefReading reading = DecodeRecords(data, size);
    if (reading.state == NdefReading::State::Damaged) reading.records.clear();
    return reading;
}

NdefReading DecodeNdefTag(const Bytes& memory) {
    NdefReading reading;
    if (memory.size() < static_cast<size_t>(kCapabilityBytes) || memory[0] != kMagic) {
        bool blank = true;
        for (std::uint8_t b : memory) blank = blank && b == 0;
        reading.problem =
            blank ? "the tag is blank: it holds no NDEF message"
                  : "the tag holds no NDEF message: block 0 is no capability container (its first byte is " +
                        (memory.empty() ? std::string("missing") : HexByte(memory[0])) + ", not 0xE1)";
        return reading;
    }
    if ((memory[1] >> 6) != 1) {
        reading.problem =
            "the tag holds no NDEF message it can be read by: its capability container is of "
            "version " +
            std::to_string(memory[1] >> 6) + "." + std::to_string((memory[1] >> 4) & 3) + ", not 1.x";
        return reading;
    }
    reading.readOnly = (memory[1] & kWriteNever) == kWriteNever;
    // The area that the container announces, as far as the memory goes.
    size_t end = kCapabilityBytes + static_cast<size_t>(memory[2]) * 8;
    if (end > memory.size()) end = memory.size();
    size_t at = kCapabilityBytes;
    while (at < end) {
        const std::uint8_t type = memory[at];
        if (type == kNullTlv) {
            ++at;
            continue;
        }
        if (type == kTerminatorTlv) break;
        if (at + 1 >= end) {
            reading.state = NdefReading::State::Damaged;
            reading.problem = "a TLV at byte " + std::to_string(at) + " has no length";
            return reading;
        }
        size_t length = memory[at + 1];
        size_t value = at + 2;
        if (length == 0xFF) {
            if (at + 3 >= end) {
                reading.state = NdefReading::State::Damaged;
                reading.problem = "a TLV at byte " + std::to_string(at) + " has no length";
                return reading;
            }
            length = static_cast<size_t>((memory[at + 2] << 8) | memory[at + 3]);
            value = at + 4;
        }
        if (value + length > end) {
            reading.state = NdefReading::State::Damaged;
            reading.problem = "bad TLV length: the TLV at byte " + std::to_string(at) + " says " +
                              CountOfBytes(length) + ", " + CountOfBytes(value + length - end) +
                              " more than the tag's NDEF area holds";
            return reading;
        }
        if (type == kNdefTlv) {
            NdefReading message = DecodeNdefMessage(memory.data() + value, length);
            message.readOnly = reading.readOnly;
            if (message.state == NdefReading::State::Damaged)
                message.problem = "damaged NDEF message: " + message.problem;
            return message;
        }
        at = value + length;
    }
    reading.problem = "the tag has a capability container but no NDEF message";
    return reading;
}

std::string DescribeNdefRecord(const NdefRecord& record) {
    switch (record.kind) {
    case NdefRecord::Kind::Uri:
        return "URI " + record.uri;
    case NdefRecord::Kind::Text:
        return "text (" + record.language + "): " + record.text;
    case NdefRecord::Kind::Mime:
        return "MIME " + record.type + ", " + CountOfBytes(record.payload.size());
    case NdefRecord::Kind::Other:
        break;
    }
    return "record of type name format " + std::to_string(static_cast<int>(record.tnf)) +
           (record.type.empty() ? std::string() : ", type " + Quoted(record.type)) + ", " +
           CountOfBytes(record.payload.size());
}

std::string NdefSummary(const Bytes& memory) {
    const NdefReading reading = DecodeNdefTag(memory);
    if (reading.state != NdefReading::State::Message) return std::string();
    if (reading.records.empty()) return "an empty NDEF message";
    std::string summary;
    for (const NdefRecord& record : reading.records)
        summary += (summary.empty() ? "" : "; ") + DescribeNdefRecord(record);
    return summary;
}

}  // namespace labels
