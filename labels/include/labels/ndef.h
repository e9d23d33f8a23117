// NDEF messages on the tag, laid out as a phone reads an ISO 15693 tag:
// the capability container in block 0, then the NDEF message in its TLV and
// the terminator TLV. Records: URI (with the URI identifier codes), text
// (a language and UTF-8 text), a MIME type with its bytes; the decoder
// reads every record and says what is wrong with a tag that holds no
// message or a damaged one.
#ifndef ZIZIRE_LABELS_NDEF_H
#define ZIZIRE_LABELS_NDEF_H

#include <cstdint>
#include <string>
#include <vector>

#include "labels/text_codec.h"

namespace labels {

// The type name formats of a record's header.
enum class NdefTnf : std::uint8_t {
    Empty = 0,
    WellKnown = 1,
    Media = 2,
    AbsoluteUri = 3,
    External = 4,
    Unknown = 5,
    Unchanged = 6,
};

struct NdefRecord {
    enum class Kind { Uri, Text, Mime, Other };
    Kind kind = Kind::Other;
    NdefTnf tnf = NdefTnf::Empty;
    std::string type;  // the record type's bytes (Mime: the MIME type)
    std::string id;
    Bytes payload;
    std::string uri;       // Kind::Uri: the whole URI, its prefix expanded
    std::string language;  // Kind::Text
    std::string text;      // Kind::Text, as UTF-8
};

// Records from what the user gives; empty error on success, else what is
// wrong in plain words. A URI and a text must be UTF-8; a language is
// 1 to 63 ASCII letters, digits and dashes; a MIME type is type/subtype in
// printable ASCII without blanks.
bool MakeNdefUri(const std::string& uri, NdefRecord& record, std::string& error);
bool MakeNdefText(const std::string& text, const std::string& language, NdefRecord& record,
                  std::string& error);
bool MakeNdefMime(const std::string& type, const Bytes& data, NdefRecord& record, std::string& error);
// "TEXT@LANG": the part after the last '@' is the language when it is one
// ("en", "de-CH": two or three letters, then dash-separated subtags); else
// the whole is text in English. "mail me@example" stays whole.
void SplitTextLanguage(const std::string& given, std::string& text, std::string& language);

// The NDEF message itself (the records, MB on the first, ME on the last).
Bytes EncodeNdefMessage(const std::vector<NdefRecord>& records);

// What the tag offers the message: 28 blocks of 4 bytes less block 0 (the
// capability container) is 108 bytes, of which the capability container
// announces whole 8-byte units: 104. Of those the TLV's type and length take
// two and the terminator one.
constexpr int kNdefAreaBytes = 104;
constexpr int kNdefMessageRoom = kNdefAreaBytes - 3;

// The tag's bytes from block 0: capability container, NDEF TLV, terminator,
// zeros to the end of the last block. False (error: by how many bytes) when
// the message does not fit. readOnly sets the container's write access to
// "never", which only a tag whose written blocks are all locked should say.
bool EncodeNdefTag(const std::vector<NdefRecord>& records, bool readOnly, Bytes& tag, std::string& error);
// Whether the locked blocks (bit N: block N) take in block 0 and every
// block of the encoded tag's bytes: only then is the tag read-only to a
// phone.
bool NdefTagLocked(std::uint32_t lockedBlocks, size_t tagBytes);
// Sets the capability container's write access of encoded tag bytes.
void SetNdefReadOnly(Bytes& tag, bool readOnly);

struct NdefReading {
    enum class State { Message, NoMessage, Damaged };
    State state = State::NoMessage;
    std::string problem;  // NoMessage, Damaged: what the tag holds instead
    bool readOnly = false;
    std::vector<NdefRecord> records;  // Message: may be none (an empty message)
};
// A tag's memory from block 0.
NdefReading DecodeNdefTag(const Bytes& memory);
// A bare NDEF message (no container, no TLV).
NdefReading DecodeNdefMessage(const std::uint8_t* data, size_t size);

// One line for a record: "URI https://…", "text (en): …", "MIME text/vcard,
// 42 bytes", "record of type name format 4, type \"…\", 3 bytes".
std::string DescribeNdefRecord(const NdefRecord& record);
// A tag's NDEF message in one line for lists: "URI https://…; text (en): …",
// "an empty NDEF message"; empty when the memory holds no good message.
std::string NdefSummary(const Bytes& memory);
// The URI identifier codes' prefixes, code 0 (none) first.
const std::vector<std::string>& NdefUriPrefixes();

}  // namespace labels

#endif
