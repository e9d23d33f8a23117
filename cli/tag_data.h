// The data that the tool writes into a tag, given as text, hexadecimal digits
// or a file, from a first block; checked against the tag's 28 blocks of 4
// bytes before anything is sent.
#ifndef ZIZIRE_CLI_TAG_DATA_H
#define ZIZIRE_CLI_TAG_DATA_H

#include <cstdint>
#include <string>
#include <vector>

#include "frame/arguments.h"
#include "frame/report.h"
#include "labels/ndef.h"
#include "labels/text_codec.h"
#include "labels_names.h"
#include "zizire.h"

namespace cli {

class TagData {
public:
    // Text: in the library's code page; Utf8: the text's UTF-8 bytes.
    // Ndef: an NDEF message from block 0, capability container first.
    enum class Kind { None, Text, Hex, File, Utf8, Ndef };

    // From --text (with --utf8 or --replace), --hex or --file (at most one)
    // and --block, or the NDEF records of --ndef-uri, --ndef-text and
    // --ndef-mime (each repeatable, the records in the order given). Text
    // with characters that the library's code page cannot hold is refused
    // unless --replace is given. A missing data option gives Kind::None when
    // allowed.
    static bool FromArguments(const ParsedArguments& args, bool required, TagData& data, Failure& failure);

    Kind kind() const { return m_kind; }
    int Block() const { return m_block; }
    int ByteCount() const { return static_cast<int>(m_bytes.size()); }
    // The bytes that the tag gets (text: as the library converts it).
    const Bytes& Data() const { return m_bytes; }
    int BlockCount() const { return (ByteCount() + kBlockBytes - 1) / kBlockBytes; }
    std::string Describe() const;  // "9 bytes of text at blocks 0-2"
    // With --replace, what the library stores in place of which characters;
    // empty when nothing is replaced.
    std::string ReplacementNote() const;

    // The blocks that will be locked after the write (bit N: block N): an
    // NDEF message whose blocks are all locked says it is read-only.
    void SetLockedBlocks(std::uint32_t lockedBlocks);
    const std::vector<labels::NdefRecord>& Records() const { return m_records; }

    // Writes it (reader mode) or stages it for the next print (printer mode).
    bool Send(CZiZireDevice& device, const wchar_t* uid) const;

private:
    Kind m_kind = Kind::None;
    int m_block = 0;
    std::wstring m_text;                        // Kind::Text: as the library gets it
    std::u32string m_lost;                      // Kind::Text: characters that the code page replaces
    Bytes m_bytes;                              // what the tag gets (Kind::Text: as the library converts it)
    std::vector<labels::NdefRecord> m_records;  // Kind::Ndef
};

// --used-tag refuse|print: print is true for print; stays as it is when the
// option is not given.
bool UsedTagOption(const ParsedArguments& args, bool& print, Failure& failure);

}  // namespace cli

#endif
