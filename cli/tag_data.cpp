#include "tag_data.h"

#include <cstdio>

#include "labels/image.h"
#include "labels_names.h"

namespace cli {

namespace {

const std::vector<std::string> kNdefOptions = {"ndef-uri", "ndef-text", "ndef-mime"};

// The records of --ndef-uri URI, --ndef-text TEXT[@LANG] and --ndef-mime
// TYPE=FILE in the order given.
bool NdefRecordsOf(const ParsedArguments& args, std::vector<labels::NdefRecord>& records, Failure& failure) {
    for (const auto& given : args.InOrder(kNdefOptions)) {
        labels::NdefRecord record;
        std::string error;
        bool ok = false;
        if (given.first == "ndef-uri") {
            ok = labels::MakeNdefUri(given.second, record, error);
        } else if (given.first == "ndef-text") {
            std::string text, language;
            labels::SplitTextLanguage(given.second, text, language);
            ok = labels::MakeNdefText(text, language, record, error);
        } else {
            const size_t equals = given.second.find('=');
            if (equals == std::string::npos) {
                failure = BadInput("--ndef-mime \"" + given.second + "\" names no file",
                                   "give the MIME type and the file as TYPE=FILE (text/vcard=card.vcf)");
                return false;
            }
            Bytes content;
            if (!ReadFileBytes(given.second.substr(equals + 1), content, error)) {
                failure = BadInput(error);
                return false;
            }
            ok = labels::MakeNdefMime(given.second.substr(0, equals), content, record, error);
        }
        if (!ok) {
            failure = BadInput("--" + given.first + ": " + error);
            return false;
        }
        records.push_back(record);
    }
    return true;
}

}  // namespace

bool TagData::FromArguments(const ParsedArguments& args, bool required, TagData& data, Failure& failure) {
    TagData out;
    int given = 0;
    for (const char* name : {"text", "hex", "file"}) given += args.Has(name) ? 1 : 0;
    const bool ndef = !args.InOrder(kNdefOptions).empty();
    if (given > 1 || (given == 1 && ndef)) {
        failure = BadInput(
            "give the tag data once: --text, --hex, --file or NDEF records (--ndef-uri, "
            "--ndef-text, --ndef-mime)");
        return false;
    }
    if (ndef && args.Has("block")) {
        failure =
            BadInput("an NDEF message starts at block 0, with its capability container: leave out --block");
        return false;
    }
    for (const char* name : {"replace", "utf8"}) {
        if (args.Has(name) && !args.Has("text")) {
            failure = BadInput("--" + std::string(name) + " goes with --text");
            return false;
        }
    }
    if (args.Has("replace") && args.Has("utf8")) {
        failure = BadInput("give --replace or --utf8, not both: UTF-8 holds every character");
        return false;
    }
    if (args.Has("block")) {
        long block = 0;
        if (!ParseInteger(args.Get("block"), 0, kTagBlocks - 1, block)) {
            failure = BadInput("block \"" + args.Get("block") + "\" is outside 0 to 27",
                               "a tag has 28 blocks of 4 bytes, numbered 0 to 27");
            return false;
        }
        out.m_block = static_cast<int>(block);
    }
    if (ndef) {
        out.m_kind = Kind::Ndef;
        std::string error;
        if (!NdefRecordsOf(args, out.m_records, failure)) return false;
        if (!labels::EncodeNdefTag(out.m_records, false, out.m_bytes, error)) {
            failure = BadInput(error, "a tag holds an NDEF message of at most " +
                                          Counted(labels::kNdefMessageRoom, "byte") +
                                          "; give fewer or shorter records");
            return false;
        }
        data = out;
        return true;
    }
    if (given == 0) {
        if (required) {
            failure = BadInput("nothing to write: give --text TEXT, --hex DIGITS or --file FILE");
            return false;
        }
        data = out;
        return true;
    }
    if (args.Has("text") && args.Has("utf8")) {
        out.m_kind = Kind::Utf8;
        const std::string text = args.Get("text");
        out.m_bytes.assign(text.begin(), text.end());
    } else if (args.Has("text")) {
        out.m_kind = Kind::Text;
        const std::wstring text = Utf8ToWide(args.Get("text"));
        EncodeForTag(text, out.m_bytes, out.m_lost);
        if (!out.m_lost.empty() && !args.Has("replace")) {
            failure =
                BadInput("the text has characters that the tag's code page (" + TagCodePageName() +
                             ") cannot hold: " + CharacterList(out.m_lost),
                         "give --replace to store them replaced, as the library does, or --utf8 to store the "
                         "text's UTF-8 bytes (read them back with zizire read --format utf8)");
            return false;
        }
        out.m_text = text;
        if constexpr (sizeof(wchar_t) == 2) {
            // A character beyond the basic plane goes as its first UTF-16
            // unit, so that it becomes one byte as elsewhere.
            std::wstring single;
            for (wchar_t c : text) {
                if (c < 0xDC00 || c > 0xDFFF) single.push_back(c);
            }
            out.m_text = single;
        }
    } else if (args.Has("hex")) {
        out.m_kind = Kind::Hex;
        if (!HexToBytes(args.Get("hex"), out.m_bytes)) {
            failure = BadInput("\"" + args.Get("hex") + "\" is not hexadecimal data",
                               "two digits 0-9, A-F per byte; blanks or ':' between bytes are allowed");
            return false;
        }
    } else {
        out.m_kind = Kind::File;
        std::string error;
        if (!ReadFileBytes(args.Get("file"), out.m_bytes, error)) {
            failure = BadInput(error);
            return false;
        }
    }
    if (out.ByteCount() == 0) {
        failure = BadInput("the tag data is empty: nothing to write");
        return false;
    }
    if (out.m_block + out.BlockCount() > kTagBlocks) {
        failure =
            BadInput("the data is longer than the tag: " + Counted(out.ByteCount(), "byte") + " from block " +
                         std::to_string(out.m_block) + " need " + BlocksText(out.m_block, out.BlockCount()) +
                         ", but the last block is 27",
                     "a tag holds 112 bytes in 28 blocks of 4; from block " + std::to_string(out.m_block) +
                         " there is room for " + Counted((kTagBlocks - out.m_block) * kBlockBytes, "byte"));
        return false;
    }
    data = out;
    return true;
}

std::string TagData::Describe() const {
    static const char* const kKinds[] = {"", "text", "hexadecimal data", "file data", "UTF-8 text"};
    if (m_kind == Kind::Ndef) {
        std::string kinds;
        for (const labels::NdefRecord& record : m_records) {
            static const char* const kRecordKinds[] = {"URI", "text", "MIME", "other"};
            kinds += (kinds.empty() ? "" : ", ") + std::string(kRecordKinds[static_cast<int>(record.kind)]);
        }
        return "an NDEF message of " + Counted(static_cast<long>(m_records.size()), "record") + " (" + kinds +
               ") in " + Counted(ByteCount(), "byte") + " at " + BlocksText(m_block, BlockCount()) +
               (m_bytes.size() > 1 && (m_bytes[1] & 3) == 3 ? ", read-only" : "");
    }
    return Counted(ByteCount(), "byte") + " of " + kKinds[static_cast<int>(m_kind)] + " at " +
           BlocksText(m_block, BlockCount());
}

std::string TagData::ReplacementNote() const {
    if (m_lost.empty()) return std::string();
    return "the tag's code page (" + TagCodePageName() + ") cannot hold " + CharacterList(m_lost) +
           ": the library stores a replacement in their place";
}

void TagData::SetLockedBlocks(std::uint32_t lockedBlocks) {
    if (m_kind == Kind::Ndef)
        labels::SetNdefReadOnly(m_bytes, labels::NdefTagLocked(lockedBlocks, m_bytes.size()));
}

bool TagData::Send(CZiZireDevice& device, const wchar_t* uid) const {
    if (m_kind == Kind::Text) return device.WriteText(m_block, m_text.c_str(), 0, uid);
    // Padded to whole blocks: printer mode stages only the whole blocks of
    // what it is given.
    Bytes padded = m_bytes;
    padded.resize(static_cast<size_t>(BlockCount()) * kBlockBytes, 0);
    return device.WriteData(m_block, padded.data(), static_cast<unsigned>(padded.size()), uid);
}

bool UsedTagOption(const ParsedArguments& args, bool& print, Failure& failure) {
    if (!args.Has("used-tag")) return true;
    const std::string used = args.Get("used-tag");
    if (used != "print" && used != "refuse") {
        failure = BadInput("--used-tag \"" + used + "\" is neither refuse nor print",
                           "refuse (the default) stops before printing on a tag that holds data; print "
                           "prints on it anyway");
        return false;
    }
    print = used == "print";
    return true;
}

}  // namespace cli
