"""NDEF messages on the tag, as a phone reads an ISO 15693 tag: the
capability container in block 0, the message in its TLV, the terminator TLV.
The same layout as the tool's (`zizire write --ndef-uri ...`) byte for byte.

    from zizire import ndef

    tag = ndef.encode_tag([ndef.Uri("https://assets.example/DR-0042"), ndef.Text("Regal 4", "de")])
    for record in ndef.decode_tag(tag):
        print(record)

decode_tag raises NoMessage for a tag that holds no NDEF message (blank,
text, a container without a message) and DamagedMessage for a damaged one
(a TLV length past the NDEF area, a record running past the message, a
reserved type name format, ...), each with what the tag holds in words.
"""

from dataclasses import dataclass, field
from typing import Iterable, List, Optional, Tuple, Union

__all__ = ["AREA_BYTES", "ROOM", "DamagedMessage", "Mime", "NdefError", "NoMessage", "Record", "Text", "Uri",
           "URI_PREFIXES", "decode_message", "decode_tag", "encode_message", "encode_tag", "is_read_only"]

_BLOCK_BYTES = 4
_TAG_BYTES = 112
# The capability container: E1 (a container of four bytes), version 1.0 with
# read and write access always (40; write access "never" adds 3), the NDEF
# area after block 0 in 8-byte units (108 bytes rounded down: 13, 104
# bytes), no extra features.
_MAGIC = 0xE1
_VERSION_ACCESS = 0x40
_WRITE_NEVER = 0x03
AREA_BYTES = 104
# The longest message: the area less the TLV's type and length and the
# terminator.
ROOM = AREA_BYTES - 3

TNF_EMPTY, TNF_WELL_KNOWN, TNF_MEDIA, TNF_ABSOLUTE_URI, TNF_EXTERNAL, TNF_UNKNOWN, TNF_UNCHANGED = range(7)

# The URI identifier codes: the prefix that each code stands for.
URI_PREFIXES = (
    "", "http://www.", "https://www.", "http://", "https://", "tel:", "mailto:", "ftp://anonymous:anonymous@",
    "ftp://ftp.", "ftps://", "sftp://", "smb://", "nfs://", "ftp://", "dav://", "news:", "telnet://", "imap:",
    "rtsp://", "urn:", "pop:", "sip:", "sips:", "tftp:", "btspp://", "btl2cap://", "btgoep://", "tcpobex://",
    "irdaobex://", "file://", "urn:epc:id:", "urn:epc:tag:", "urn:epc:pat:", "urn:epc:raw:", "urn:epc:", "urn:nfc:",
)


class NdefError(ValueError):
    """A tag or message that is not a good NDEF message."""


class NoMessage(NdefError):
    """The tag holds no NDEF message."""


class DamagedMessage(NdefError):
    """The tag holds an NDEF message that cannot be read."""


@dataclass(frozen=True)
class Uri:
    uri: str

    def __post_init__(self):
        if not self.uri:
            raise ValueError("the URI is empty")


@dataclass(frozen=True)
class Text:
    text: str
    language: str = "en"

    def __post_init__(self):
        ok = 0 < len(self.language) <= 63 and self.language.isascii() and \
            all(c.isalnum() or c == "-" for c in self.language) and self.language[0] != "-" and self.language[-1] != "-"
        if not ok:
            raise ValueError(f"the language {self.language!r} is not a language code "
                             "(1 to 63 letters, digits and dashes, as en or de-CH)")


@dataclass(frozen=True)
class Mime:
    type: str
    data: bytes

    def __post_init__(self):
        major, slash, minor = self.type.partition("/")
        ok = slash and major and minor and "/" not in minor and len(self.type) <= 255 and \
            all(0x20 < ord(c) < 0x7F for c in self.type)
        if not ok:
            raise ValueError(f"the MIME type {self.type!r} is not type/subtype in ASCII without blanks "
                             "(as text/vcard)")
        object.__setattr__(self, "data", bytes(self.data))


@dataclass(frozen=True)
class Record:
    """A record of another kind, as it is on the tag."""
    tnf: int
    type: bytes = b""
    payload: bytes = b""
    id: bytes = field(default=b"")


AnyRecord = Union[Uri, Text, Mime, Record]


def _parts(record: AnyRecord) -> Tuple[int, bytes, bytes, bytes]:
    """(TNF, type, id, payload) of a record."""
    if isinstance(record, Uri):
        code = max(range(len(URI_PREFIXES)), key=lambda i: len(URI_PREFIXES[i]) if
                   record.uri.startswith(URI_PREFIXES[i]) else -1)
        return TNF_WELL_KNOWN, b"U", b"", bytes([code]) + record.uri[len(URI_PREFIXES[code]):].encode("utf-8")
    if isinstance(record, Text):
        language = record.language.encode("ascii")
        # The status byte: UTF-8 (bit 7 clear) and the language's length.
        return TNF_WELL_KNOWN, b"T", b"", bytes([len(language)]) + language + record.text.encode("utf-8")
    if isinstance(record, Mime):
        return TNF_MEDIA, record.type.encode("ascii"), b"", record.data
    if isinstance(record, Record):
        return record.tnf, bytes(record.type), bytes(record.id), bytes(record.payload)
    raise TypeError(f"an NDEF record is Uri, Text, Mime or Record, not {type(record).__name__}")


def encode_message(records: Iterable[AnyRecord]) -> bytes:
    """The bare NDEF message: the records, MB on the first, ME on the last."""
    records = list(records)
    out = bytearray()
    for i, record in enumerate(records):
        tnf, kind, ident, payload = _parts(record)
        short = len(payload) < 256
        header = tnf | (0x80 if i == 0 else 0) | (0x40 if i == len(records) - 1 else 0) | \
            (0x10 if short else 0) | (0x08 if ident else 0)
        out += bytes([header, len(kind)])
        out += bytes([len(payload)]) if short else len(payload).to_bytes(4, "big")
        if ident:
            out.append(len(ident))
        out += kind + ident + payload
    return bytes(out)


def encode_tag(records: Iterable[AnyRecord], read_only: bool = False) -> bytes:
    """The tag's bytes from block 0, zeros to the end of the last block.
    ValueError, by how many bytes, for a message that does not fit.
    read_only sets write access "never": only for a tag whose blocks are all
    locked."""
    message = encode_message(records)
    if len(message) > ROOM:
        raise ValueError(f"the NDEF message does not fit the tag: it is {len(message)} bytes, "
                         f"{len(message) - ROOM} bytes more than the {ROOM} that the tag holds")
    tag = bytes([_MAGIC, _VERSION_ACCESS | (_WRITE_NEVER if read_only else 0), AREA_BYTES // 8, 0,
                 0x03, len(message)]) + message + b"\xfe"
    return tag + bytes(-len(tag) % _BLOCK_BYTES)


def is_read_only(memory: bytes) -> bool:
    """Whether a tag's capability container says that it cannot be written."""
    return len(memory) >= 2 and memory[0] == _MAGIC and memory[1] & _WRITE_NEVER == _WRITE_NEVER


def _utf16(data: bytes) -> str:
    if data[:2] == b"\xff\xfe":
        return data[2:].decode("utf-16-le")
    if data[:2] == b"\xfe\xff":
        data = data[2:]
    return data.decode("utf-16-be")


def _interpret(index: int, tnf: int, kind: bytes, ident: bytes, payload: bytes) -> AnyRecord:
    which = f"record {index}"
    if (tnf, kind) == (TNF_WELL_KNOWN, b"U") and not ident:
        if not payload:
            raise DamagedMessage(f"damaged NDEF message: {which}: a URI record has no payload")
        if payload[0] >= len(URI_PREFIXES):
            raise DamagedMessage(f"damaged NDEF message: {which}: a URI record's identifier code "
                                 f"0x{payload[0]:02X} is none of the {len(URI_PREFIXES)} codes")
        try:
            return Uri(URI_PREFIXES[payload[0]] + payload[1:].decode("utf-8"))
        except UnicodeDecodeError:
            raise DamagedMessage(f"damaged NDEF message: {which}: a URI record's text is not UTF-8") from None
    if (tnf, kind) == (TNF_WELL_KNOWN, b"T") and not ident:
        if not payload:
            raise DamagedMessage(f"damaged NDEF message: {which}: a text record has no payload")
        length = payload[0] & 0x3F
        if 1 + length > len(payload):
            raise DamagedMessage(f"damaged NDEF message: {which}: a text record's language runs past its payload")
        try:
            language = payload[1:1 + length].decode("ascii")
            body = payload[1 + length:]
            text = _utf16(body) if payload[0] & 0x80 else body.decode("utf-8")
            return Text(text, language)
        except (UnicodeDecodeError, ValueError):
            raise DamagedMessage(f"damaged NDEF message: {which}: a text record's text or language cannot "
                                 "be read") from None
    if tnf == TNF_MEDIA and not ident:
        try:
            return Mime(kind.decode("ascii"), payload)
        except (UnicodeDecodeError, ValueError):
            pass
    return Record(tnf, kind, payload, ident)


def decode_message(message: bytes) -> List[AnyRecord]:
    """The records of a bare NDEF message; DamagedMessage when it is not one."""
    message = bytes(message)
    records: List[AnyRecord] = []
    at, ended, index = 0, False, 0
    while at < len(message):
        index += 1
        which = f"record {index}"
        if ended:
            raise DamagedMessage(f"damaged NDEF message: the message goes on after its last record "
                                 f"({len(message) - at} bytes more)")
        header = message[at]
        tnf = header & 0x07
        if (index == 1) != bool(header & 0x80):
            raise DamagedMessage("damaged NDEF message: " + ("record 1 does not say that the message begins with it"
                                                             if index == 1 else f"{which} says that the message "
                                                             "begins again"))
        if tnf == 7:
            raise DamagedMessage(f"damaged NDEF message: {which} has the reserved type name format 7")
        if header & 0x20 or tnf == TNF_UNCHANGED:
            raise DamagedMessage(f"damaged NDEF message: {which} is a chunk of a record, which this reader "
                                 "does not join")
        fixed = 2 + (1 if header & 0x10 else 4) + (1 if header & 0x08 else 0)
        if at + fixed > len(message):
            raise DamagedMessage(f"damaged NDEF message: {which}'s header runs past the end of the message")
        p = at + 1
        type_length = message[p]
        p += 1
        if header & 0x10:
            payload_length = message[p]
            p += 1
        else:
            payload_length = int.from_bytes(message[p:p + 4], "big")
            p += 4
        id_length = 0
        if header & 0x08:
            id_length = message[p]
            p += 1
        body = type_length + id_length + payload_length
        if body > len(message) - p:
            raise DamagedMessage(f"damaged NDEF message: {which} ({body} bytes of type, id and payload) runs "
                                 f"{body - (len(message) - p)} bytes past the end of the message")
        typeless = tnf in (TNF_EMPTY, TNF_UNKNOWN)
        if typeless and type_length:
            raise DamagedMessage(f"damaged NDEF message: {which} has a type although its type name format {tnf} "
                                 "allows none")
        if not typeless and not type_length:
            raise DamagedMessage(f"damaged NDEF message: {which} has no type although its type name format {tnf} "
                                 "needs one")
        if tnf == TNF_EMPTY and (id_length or payload_length):
            raise DamagedMessage(f"damaged NDEF message: {which} is empty by its type name format but has an id "
                                 "or a payload")
        kind = message[p:p + type_length]
        p += type_length
        ident = message[p:p + id_length]
        p += id_length
        payload = message[p:p + payload_length]
        p += payload_length
        records.append(_interpret(index, tnf, kind, ident, payload))
        ended = bool(header & 0x40)
        at = p
    if records and not ended:
        raise DamagedMessage("damaged NDEF message: the message ends without its last record saying so")
    return records


def decode_tag(memory: bytes) -> List[AnyRecord]:
    """The records of the NDEF message on a tag (its memory from block 0):
    NoMessage when it holds none, DamagedMessage when it cannot be read. An
    empty message gives no records."""
    memory = bytes(memory)
    if len(memory) < 4 or memory[0] != _MAGIC:
        if not any(memory):
            raise NoMessage("the tag is blank: it holds no NDEF message")
        first = f"0x{memory[0]:02X}" if memory else "missing"
        raise NoMessage(f"the tag holds no NDEF message: block 0 is no capability container (its first byte is "
                        f"{first}, not 0xE1)")
    if memory[1] >> 6 != 1:
        raise NoMessage(f"the tag holds no NDEF message it can be read by: its capability container is of version "
                        f"{memory[1] >> 6}.{(memory[1] >> 4) & 3}, not 1.x")
    end = min(4 + memory[2] * 8, len(memory))
    at = 4
    while at < end:
        kind = memory[at]
        if kind == 0x00:
            at += 1
            continue
        if kind == 0xFE:
            break
        if at + 1 >= end or (memory[at + 1] == 0xFF and at + 3 >= end):
            raise DamagedMessage(f"damaged NDEF message: a TLV at byte {at} has no length")
        length, value = memory[at + 1], at + 2
        if length == 0xFF:
            length, value = int.from_bytes(memory[at + 2:at + 4], "big"), at + 4
        if value + length > end:
            raise DamagedMessage(f"bad TLV length: the TLV at byte {at} says {length} bytes, "
                                 f"{value + length - end} bytes more than the tag's NDEF area holds")
        if kind == 0x03:
            return decode_message(memory[value:value + length])
        at = value + length
    raise NoMessage("the tag has a capability container but no NDEF message")


def blocks_of(records: Iterable[AnyRecord]) -> int:
    """The blocks that the encoded tag takes from block 0."""
    return len(encode_tag(records)) // _BLOCK_BYTES


def describe(record: AnyRecord) -> str:
    """One line for a record, as `zizire read --format ndef` shows it."""
    if isinstance(record, Uri):
        return f"URI {record.uri}"
    if isinstance(record, Text):
        return f"text ({record.language}): {record.text}"
    if isinstance(record, Mime):
        return f"MIME {record.type}, {len(record.data)} bytes"
    return f"record of type name format {record.tnf}, {len(record.payload)} bytes"

