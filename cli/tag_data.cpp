#include "tag_data.h"

#include <cstdio>

#include "labels/image.h"
#include "labels_names.h"

namespace cli {

bool TagData::FromArguments(const ParsedArguments& args, bool required, TagData& data, Failure& failure) {
    TagData out;
    int given = 0;
    for (const char* name : {"text", "hex", "file"}) given += args.Has(name) ? 1 : 0;
    if (given > 1) {
        failure = BadInput("give the tag data once: --text, --hex or --file");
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
    return Counted(ByteCount(), "byte") + " of " + kKinds[static_cast<int>(m_kind)] + " at " +
           BlocksText(m_block, BlockCount());
}

std::string TagData::ReplacementNote() const {
    if (m_lost.empty()) return std::string();
    return "the tag's code page (" + TagCodePageName() + ") cannot hold " + CharacterList(m_lost) +
           ": the library stores a replacement in their place";
}

bool TagData::Send(CZiZireDevice& device, const wchar_t* uid) const {
    if (m_kind == Kind::Text) return device.WriteText(m_block, m_text.c_str(), 0, uid);
    // Padded to whole blocks: printer mode stages only the whole blocks of
    // what it is given.
    Bytes padded = m_bytes;
    padded.resize(static_cast<size_t>(BlockCount()) * kBlockBytes, 0);
    return device.WriteData(m_block, padded.data(), static_cast<unsigned>(padded.size()), uid);
}

}  // namespace cli
