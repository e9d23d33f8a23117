#include "text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>
#include <fribidi.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace compose {
namespace {

// FreeType faces are not safe to share between threads: every use of the
// cache and its faces holds this lock.
std::mutex g_fontLock;

// fontconfig's configuration lives until the process ends; FcFini then
// gives it back, so that a leak check sees only real leaks. Called with
// g_fontLock held.
bool FontconfigReady() {
    struct Session {
        bool ready = FcInit() == FcTrue;
        ~Session() {
            if (ready) FcFini();
        }
    };
    static Session session;
    return session.ready;
}

struct Face {
    FT_Face face = nullptr;
    hb_font_t* font = nullptr;
    FT_F26Dot6 size = 0;
    std::string label;
};

bool HasGlyph(const Face& face, unsigned code) { return FT_Get_Char_Index(face.face, code) != 0; }

class FontCache {
public:
    ~FontCache() {
        for (auto& [key, face] : m_faces) {
            hb_font_destroy(face.font);
            FT_Done_Face(face.face);
        }
        if (m_library != nullptr) FT_Done_FreeType(m_library);
    }

    // The face of ref, opened once.
    Face& Open(const FontRef& ref) {
        if (m_library == nullptr && FT_Init_FreeType(&m_library) != 0) throw Error("FreeType cannot start");
        const std::string key = ref.file + "#" + std::to_string(ref.index);
        auto it = m_faces.find(key);
        if (it == m_faces.end()) {
            Face face;
            if (FT_New_Face(m_library, ref.file.c_str(), ref.index, &face.face) != 0) {
                throw Error("the font " + ref.label + " (" + ref.file + ") cannot be read");
            }
            face.font = hb_ft_font_create_referenced(face.face);
            hb_ft_font_set_load_flags(face.font, FT_LOAD_TARGET_MONO);
            face.label = ref.label;
            it = m_faces.emplace(key, face).first;
        }
        return it->second;
    }

    // The face at size dots per em, ready to shape and render.
    Face& Get(const FontRef& ref, double sizeDots) {
        Face& face = Open(ref);
        SetSize(face, sizeDots);
        return face;
    }

    static void SetSize(Face& face, double sizeDots) {
        const FT_F26Dot6 size = static_cast<FT_F26Dot6>(std::lround(sizeDots * 64));
        if (face.size == size) return;
        // 72 dots per inch: a point of the char size is one dot.
        if (FT_Set_Char_Size(face.face, 0, size, 72, 72) != 0) {
            throw Error("the font " + face.label + " cannot be set to " + std::to_string(sizeDots) + " dots");
        }
        hb_ft_font_changed(face.font);
        face.size = size;
    }

    // The installed font that fontconfig prefers for a character that
    // primary lacks: near primary's family, weight and slant, and holding
    // the character; nullptr when no installed font has it. Kept per
    // character, so that a label draws the same whatever came before it.
    Face* FallbackFor(const Face& primary, unsigned code) {
        const bool bold = (primary.face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
        const bool italic = (primary.face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
        const auto key = std::make_tuple(code, bold, italic);
        auto it = m_fallbacks.find(key);
        if (it == m_fallbacks.end())
            it = m_fallbacks.emplace(key, FindFallback(primary, code, bold, italic)).first;
        if (it->second.file.empty()) return nullptr;
        return &Open(it->second);
    }

private:
    static FontRef FindFallback(const Face& primary, unsigned code, bool bold, bool italic) {
        if (!FontconfigReady()) throw Error("fontconfig cannot start");
        FcPattern* pattern = FcPatternCreate();
        if (primary.face->family_name != nullptr) {
            FcPatternAddString(pattern, FC_FAMILY,
                               reinterpret_cast<const FcChar8*>(primary.face->family_name));
        }
        FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        FcCharSet* wanted = FcCharSetCreate();
        FcCharSetAddChar(wanted, code);
        FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
        FcCharSetDestroy(wanted);
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        FcPatternDestroy(pattern);
        FontRef found;
        if (match == nullptr) return found;
        FcCharSet* has = nullptr;
        FcChar8* path = nullptr;
        FcChar8* family = nullptr;
        int index = 0;
        // The best match may still lack the character: then no font has it.
        if (FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch && FcCharSetHasChar(has, code) &&
            FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            FcPatternGetString(match, FC_FAMILY, 0, &family);
            found.file = reinterpret_cast<const char*>(path);
            found.index = index;
            found.label =
                "\"" + std::string(family != nullptr ? reinterpret_cast<const char*>(family) : "?") + "\"";
        }
        FcPatternDestroy(match);
        return found;
    }

    FT_Library m_library = nullptr;
    std::map<std::string, Face> m_faces;
    std::map<std::tuple<unsigned, bool, bool>, FontRef> m_fallbacks;
};

FontCache& Cache() {
    static FontCache cache;
    return cache;
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct Glyph {
    Face* face;
    unsigned id;
    long x;  // 26.6, from the line's start
    long y;  // 26.6, up from the baseline
    unsigned cluster;
};

struct Line {
    std::vector<Glyph> glyphs;
    long advance = 0;  // 26.6
};

const char* DecodeUtf8(const char* p, const char* end, unsigned& code) {
    const unsigned char c = static_cast<unsigned char>(*p);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || end - p <= extra) return nullptr;
    code = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    for (int i = 1; i <= extra; ++i) {
        const unsigned char d = static_cast<unsigned char>(p[i]);
        if ((d >> 6) != 2) return nullptr;
        code = (code << 6) | (d & 0x3F);
    }
    static const unsigned kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (code < kLeast[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return nullptr;
    return p + extra + 1;
}

std::string CodePointName(unsigned code) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", code);
    return name;
}

// The text's code points and the byte each starts at (the text is UTF-8:
// DrawText checked it).
struct CodePoints {
    std::vector<FriBidiChar> codes;
    std::vector<unsigned> starts;  // one more than codes: the text's end
};

CodePoints Decode(const std::string& text) {
    CodePoints out;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        unsigned code = 0;
        const char* next = DecodeUtf8(p, end, code);
        if (next == nullptr) break;
        out.codes.push_back(code);
        out.starts.push_back(static_cast<unsigned>(p - text.data()));
        p = next;
    }
    out.starts.push_back(static_cast<unsigned>(p - text.data()));
    return out;
}

// The paragraph's direction: that of its first strong character, left to
// right when it has none.
FriBidiParType ParagraphDirection(const std::string& text) {
    const CodePoints cp = Decode(text);
    std::vector<FriBidiCharType> types(cp.codes.size());
    fribidi_get_bidi_types(cp.codes.data(), static_cast<FriBidiStrIndex>(cp.codes.size()), types.data());
    const FriBidiParType direction =
        fribidi_get_par_direction(types.data(), static_cast<FriBidiStrIndex>(types.size()));
    return direction == FRIBIDI_PAR_RTL ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
}

// Marks and blanks stay in the font of the character before them when that
// font has them, so that a fallback run is not broken up.
bool FollowsItsBase(unsigned code) {
    switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), code)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACE_SEPARATOR:
        return true;
    default:
        return false;
    }
}

// Joiners, direction marks and variation selectors draw nothing: HarfBuzz
// hides them whether the font maps them or not, so they need no font.
bool Invisible(unsigned code) {
    return hb_unicode_general_category(hb_unicode_funcs_get_default(), code) ==
               HB_UNICODE_GENERAL_CATEGORY_FORMAT ||
           (code >= 0xFE00 && code <= 0xFE0F) || (code >= 0xE0100 && code <= 0xE01EF);
}

// One run: code points [begin, end) of one embedding level, one font and
// one script, shaped as one HarfBuzz buffer.
struct Run {
    size_t begin;
    size_t end;
    FriBidiLevel level;
    Face* face;
    hb_script_t script;
};

// The text of one line in visual order, left to right: its code points in
// runs of one level, font and script (the primary font where it has the
// character, else the installed font fontconfig finds for it), each run
// shaped in its direction, the runs ordered by the bidirectional algorithm.
Line Shape(Face& primary, const std::string& text, FriBidiParType direction, const std::string& element) {
    const CodePoints cp = Decode(text);
    const size_t n = cp.codes.size();
    Line line;
    if (n == 0) return line;
    std::vector<FriBidiCharType> types(n);
    std::vector<FriBidiBracketType> brackets(n);
    std::vector<FriBidiLevel> levels(n);
    const auto length = static_cast<FriBidiStrIndex>(n);
    fribidi_get_bidi_types(cp.codes.data(), length, types.data());
    fribidi_get_bracket_types(cp.codes.data(), length, types.data(), brackets.data());
    FriBidiParType base = direction;
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &base, levels.data()) ==
        0) {
        throw Error(element + ": the text's directions cannot be resolved in \"" + text + "\"");
    }

    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    std::vector<Face*> faces(n);
    std::vector<hb_script_t> scripts(n);
    for (size_t i = 0; i < n; ++i) {
        const unsigned code = cp.codes[i];
        Face* face = &primary;
        if (Invisible(code)) {
            if (i > 0) face = faces[i - 1];
        } else if (i > 0 && FollowsItsBase(code) && HasGlyph(*faces[i - 1], code)) {
            face = faces[i - 1];
        } else if (!HasGlyph(primary, code)) {
            face = Cache().FallbackFor(primary, code);
            if (face == nullptr) {
                throw Error(element + ": the font " + primary.label + " has no glyph for " +
                            CodePointName(code) + " in \"" + text + "\", nor has any other installed font");
            }
            FontCache::SetSize(*face, static_cast<double>(primary.size) / 64.0);
        }
        faces[i] = face;
        scripts[i] = hb_unicode_script(unicode, code);
    }
    // Characters of every script (digits, punctuation, blanks) and marks
    // take the script of the text around them.
    auto common = [](hb_script_t s) {
        return s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN;
    };
    hb_script_t last = HB_SCRIPT_INVALID;
    for (size_t i = 0; i < n; ++i) {
        if (common(scripts[i])) {
            if (last != HB_SCRIPT_INVALID) scripts[i] = last;
        } else {
            last = scripts[i];
        }
    }
    last = HB_SCRIPT_INVALID;
    for (size_t i = n; i-- > 0;) {
        if (common(scripts[i])) {
            if (last != HB_SCRIPT_INVALID) scripts[i] = last;
        } else {
            last = scripts[i];
        }
    }

    std::vector<Run> runs;
    for (size_t i = 0; i < n; ++i) {
        if (runs.empty() || runs.back().level != levels[i] || runs.back().face != faces[i] ||
            runs.back().script != scripts[i]) {
            runs.push_back({i, i + 1, levels[i], faces[i], scripts[i]});
        } else {
            runs.back().end = i + 1;
        }
    }
    // Reversal from the highest level down to the lowest odd one: every
    // stretch of runs at that level or above turns round.
    FriBidiLevel highest = 0, lowestOdd = 127;
    for (const Run& r : runs) {
        highest = std::max(highest, r.level);
        if ((r.level & 1) != 0) lowestOdd = std::min(lowestOdd, r.level);
    }
    for (FriBidiLevel level = highest; level >= lowestOdd && level > 0; --level) {
        for (size_t i = 0; i < runs.size();) {
            if (runs[i].level < level) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < runs.size() && runs[j].level >= level) ++j;
            std::reverse(runs.begin() + static_cast<long>(i), runs.begin() + static_cast<long>(j));
            i = j;
        }
    }

    for (const Run& r : runs) {
        hb_buffer_t* buffer = hb_buffer_create();
        // The whole line as context, the run as the part to shape.
        hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), cp.starts[r.begin],
                           static_cast<int>(cp.starts[r.end] - cp.starts[r.begin]));
        hb_buffer_set_direction(buffer, (r.level & 1) != 0 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_set_script(buffer, r.script);
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(r.face->font, buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
        for (unsigned i = 0; i < count; ++i) {
            if (info[i].codepoint == 0) {
                unsigned code = 0;
                const char* at = text.data() + info[i].cluster;
                const std::string character = DecodeUtf8(at, text.data() + text.size(), code) != nullptr
                                                  ? CodePointName(code)
                                                  : std::string("?");
                hb_buffer_destroy(buffer);
                throw Error(element + ": the font " + r.face->label + " has no glyph for " + character +
                            " in \"" + text + "\"");
            }
            line.glyphs.push_back({r.face, info[i].codepoint, line.advance + pos[i].x_offset, pos[i].y_offset,
                                   info[i].cluster});
            line.advance += pos[i].x_advance;
        }
        hb_buffer_destroy(buffer);
    }
    return line;
}

std::vector<std::string> SplitOn(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return parts;
}

// The lines of text at the face's current size; with wrapping, words go on
// the next line when the line would pass width (26.6). A word wider than
// the width alone stays on its own line (and then does not fit). Each line
// is ordered on its own in its paragraph's direction.
std::vector<Line> Lay(Face& face, const std::string& text, const TextStyle& style, long width,
                      const std::string& element) {
    std::vector<Line> lines;
    for (const std::string& paragraph : SplitOn(text, '\n')) {
        const FriBidiParType direction = ParagraphDirection(paragraph);
        if (!style.wrap) {
            lines.push_back(Shape(face, paragraph, direction, element));
            continue;
        }
        std::string current;
        Line shaped;
        for (const std::string& word : SplitOn(paragraph, ' ')) {
            const std::string candidate = current.empty() ? word : current + " " + word;
            Line tried = Shape(face, candidate, direction, element);
            if (!current.empty() && tried.advance > width) {
                lines.push_back(shaped);
                current = word;
                shaped = Shape(face, word, direction, element);
            } else {
                current = candidate;
                shaped = tried;
            }
        }
        lines.push_back(shaped);
    }
    return lines;
}

struct Placed {
    FT_Bitmap bitmap;  // copy of the rendered glyph's bitmap header
    std::vector<unsigned char> bits;
    int left;
    int top;
};

// Lays the text out at sizeDots and draws it when it fits; false (with
// nothing drawn) when it does not.
bool TryDraw(Bitmap& canvas, const std::string& text, const TextStyle& style, double sizeDots,
             const std::string& element) {
    Face& face = Cache().Get(style.font, sizeDots);
    const long width = static_cast<long>(canvas.width) * 64;
    const std::vector<Line> lines = Lay(face, text, style, width, element);
    const FT_Size_Metrics& metrics = face.face->size->metrics;
    const long ascender = metrics.ascender;
    const long descender = metrics.descender;  // negative
    const long step = std::lround(static_cast<double>(metrics.height) * style.lineSpacing);
    const long blockHeight = static_cast<long>(lines.size() - 1) * step + ascender - descender;
    long top = 0;
    if (style.valign == VAlign::Middle) top = (static_cast<long>(canvas.height) * 64 - blockHeight) / 2;
    if (style.valign == VAlign::Bottom) top = static_cast<long>(canvas.height) * 64 - blockHeight;

    std::vector<Placed> placed;
    for (size_t l = 0; l < lines.size(); ++l) {
        const Line& line = lines[l];
        if (line.advance > width) return false;
        long start = 0;
        if (style.align == Align::Center) start = (width - line.advance) / 2;
        if (style.align == Align::Right) start = width - line.advance;
        const long baseline = top + ascender + static_cast<long>(l) * step;
        for (const Glyph& g : line.glyphs) {
            if (FT_Load_Glyph(g.face->face, g.id, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) {
                throw Error(element + ": the font " + g.face->label + " cannot draw a glyph of \"" + text +
                            "\"");
            }
            const FT_GlyphSlot slot = g.face->face->glyph;
            if (slot->bitmap.width == 0 || slot->bitmap.rows == 0) continue;
            Placed p;
            p.bitmap = slot->bitmap;
            const int pitch = std::abs(slot->bitmap.pitch);
            p.bits.resize(static_cast<size_t>(pitch) * slot->bitmap.rows);
            for (unsigned r = 0; r < slot->bitmap.rows; ++r) {
                const unsigned char* row =
                    slot->bitmap.pitch >= 0
                        ? slot->bitmap.buffer + static_cast<long>(r) * pitch
                        : slot->bitmap.buffer + static_cast<long>(slot->bitmap.rows - 1 - r) * pitch;
                std::copy(row, row + pitch, p.bits.begin() + static_cast<long>(r) * pitch);
            }
            p.bitmap.pitch = pitch;
            p.left =
                static_cast<int>(std::lround(static_cast<double>(start + g.x) / 64.0)) + slot->bitmap_left;
            p.top =
                static_cast<int>(std::lround(static_cast<double>(baseline - g.y) / 64.0)) - slot->bitmap_top;
            if (p.left < 0 || p.top < 0 || p.left + static_cast<int>(p.bitmap.width) > canvas.width ||
                p.top + static_cast<int>(p.bitmap.rows) > canvas.height) {
                return false;
            }
            placed.push_back(std::move(p));
        }
    }
    for (const Placed& p : placed) {
        for (unsigned r = 0; r < p.bitmap.rows; ++r) {
            const unsigned char* row =
                p.bits.data() + static_cast<size_t>(r) * static_cast<size_t>(p.bitmap.pitch);
            for (unsigned c = 0; c < p.bitmap.width; ++c) {
                if ((row[c >> 3] >> (7 - (c & 7))) & 1) {
                    canvas.Set(p.left + static_cast<int>(c), p.top + static_cast<int>(r), true);
                }
            }
        }
    }
    return true;
}

std::string Points(double points) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", points);
    return text;
}

}  // namespace

void CheckUtf8(const std::string& text, const std::string& element) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        unsigned code = 0;
        const char* next = DecodeUtf8(p, end, code);
        if (next == nullptr) {
            throw Error(element + ": the text is not valid UTF-8 at byte " + std::to_string(p - text.data()));
        }
        p = next;
    }
}

FontRef ResolveFont(const std::string& family, const std::string& file, bool bold, bool italic,
                    const std::string& element) {
    if (!file.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(file, ec)) throw Error(element + ": no font file " + file);
        return FontRef{file, 0, file};
    }
    std::lock_guard<std::mutex> lock(g_fontLock);
    if (!FontconfigReady()) throw Error("fontconfig cannot start");
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    std::string label = "\"" + family + "\"" + (bold ? " bold" : "") + (italic ? " italic" : "");
    if (match == nullptr) throw Error(element + ": no font of the family " + label);
    FcChar8* matchedFamily = nullptr;
    FcChar8* path = nullptr;
    int index = 0, weight = 0, slant = 0;
    FcPatternGetString(match, FC_FAMILY, 0, &matchedFamily);
    FcPatternGetString(match, FC_FILE, 0, &path);
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(match, FC_SLANT, 0, &slant);
    // fontconfig always offers some font: take it only when it is the family
    // and the face that were asked for, never a stand-in.
    bool sameFamily = false;
    for (int i = 0; matchedFamily != nullptr; ++i) {
        if (Lower(reinterpret_cast<const char*>(matchedFamily)) == Lower(family)) sameFamily = true;
        if (FcPatternGetString(match, FC_FAMILY, i + 1, &matchedFamily) != FcResultMatch) break;
    }
    const bool faceOk = (bold == (weight >= FC_WEIGHT_DEMIBOLD)) && (italic == (slant != FC_SLANT_ROMAN));
    const std::string found = path != nullptr ? reinterpret_cast<const char*>(path) : "";
    FcPatternDestroy(match);
    if (!sameFamily || found.empty())
        throw Error(element + ": no font of the family " + label + " is installed");
    if (!faceOk)
        throw Error(element + ": the family \"" + family + "\" has no" + (bold ? " bold" : "") +
                    (italic ? " italic" : "") + (!bold && !italic ? " regular" : "") + " face");
    return FontRef{found, index, label};
}

void DrawText(Bitmap& canvas, const std::string& text, const TextStyle& style, const std::string& element) {
    CheckUtf8(text, element);
    // Far more than a label shows; it bounds the time that wrapping takes.
    constexpr size_t kLongestText = 4096;
    if (text.size() > kLongestText) {
        throw Error(element + ": the text is " + std::to_string(text.size()) +
                    " bytes long; an element takes at most " + std::to_string(kLongestText));
    }
    std::lock_guard<std::mutex> lock(g_fontLock);
    const double smallest = style.shrink ? std::min(style.minSizePt, style.sizePt) : style.sizePt;
    // Sizes in quarter points from the smallest (step 0) to the size asked
    // for (step steps); the largest step that fits is searched for, taking
    // a smaller text to fit wherever a larger one does.
    const int steps = static_cast<int>(std::floor((style.sizePt - smallest) * 4 + 1e-9));
    auto sizeAt = [&](int step) { return step == steps ? style.sizePt : smallest + step * 0.25; };
    auto attempt = [&](int step, Bitmap& out) {
        out = Bitmap(canvas.width, canvas.height);
        return TryDraw(out, text, style, PointsToDots(sizeAt(step)), element);
    };
    Bitmap drawn;
    if (attempt(steps, drawn)) {
        for (size_t i = 0; i < canvas.dots.size(); ++i) canvas.dots[i] |= drawn.dots[i];
        return;
    }
    Bitmap best;
    if (steps > 0 && attempt(0, best)) {
        int low = 0, high = steps;  // low fits, high does not
        while (high - low > 1) {
            const int middle = (low + high) / 2;
            if (attempt(middle, drawn)) {
                low = middle;
                best = drawn;
            } else {
                high = middle;
            }
        }
        for (size_t i = 0; i < canvas.dots.size(); ++i) canvas.dots[i] |= best.dots[i];
        return;
    }
    throw Error(element + ": the text \"" + text + "\" does not fit its box of " +
                std::to_string(canvas.width) + " x " + std::to_string(canvas.height) + " dots at " +
                (style.shrink ? Points(smallest) + " pt, its smallest size" : Points(style.sizePt) + " pt"));
}

int LineHeight(const TextStyle& style) {
    std::lock_guard<std::mutex> lock(g_fontLock);
    Face& face = Cache().Get(style.font, PointsToDots(style.sizePt));
    const FT_Size_Metrics& m = face.face->size->metrics;
    return static_cast<int>((m.ascender - m.descender + 63) / 64);
}

}  // namespace compose
