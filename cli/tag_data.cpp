#include "tag_data.h"

#include "image.h"

namespace cli {

std::string BlockRangeText(int first, int count) {
    if (count <= 0) return "none";
    if (count == 1) return std::to_string(first);
    return std::to_string(first) + "-" + std::to_string(first + count - 1);
}

bool TagData::FromArguments(const ParsedArguments& args, bool required, TagData& data, Failure& failure) {
    TagData out;
    int given = 0;
    for (const char* name : {"text", "hex", "file"}) given += args.Has(name) ? 1 : 0;
    if (given > 1) {
        failure = BadInput("give the tag data once: --text, --hex or --file");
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
    if (args.Has("text")) {
        out.m_kind = Kind::Text;
        out.m_text = Utf8ToWide(args.Get("text"));
        if constexpr (sizeof(wchar_t) == 2) {
            // A character beyond the basic plane still becomes one byte.
            std::wstring single;
            for (wchar_t c : out.m_text) {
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
        failure = BadInput("the data is longer than the tag: " + std::to_string(out.ByteCount()) + " bytes from block " +
                               std::to_string(out.m_block) + " need blocks " +
                               BlockRangeText(out.m_block, out.BlockCount()) + ", but the last block is 27",
                           "a tag holds 112 bytes in 28 blocks of 4; from block " + std::to_string(out.m_block) +
                               " there is room for " +
                               std::to_string((kTagBlocks - out.m_block) * kBlockBytes) + " bytes");
        return false;
    }
    data = out;
    return true;
}

std::string TagData::Describe() const {
    static const char* const kKinds[] = {"", "text", "hexadecimal data", "file data"};
    return std::to_string(ByteCount()) + " bytes of " + kKinds[static_cast<int>(m_kind)] + " at blocks " +
           BlockRangeText(m_block, BlockCount());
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
