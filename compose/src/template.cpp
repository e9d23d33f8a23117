// Reading a template: the JSON checked key by key (an unknown key is a
// mistake, not something to skip), lengths turned into dots, fonts resolved.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "barcode.h"
#include "layout.h"
#include "model.h"
#include "text.h"
#include "zizire_tapes.h"

namespace compose {

int MmToDots(double mm) { return static_cast<int>(std::lround(mm * ZIZIRE_DOTS_PER_METRE / 1000.0)); }
double PointsToDots(double points) { return points * 25.4 / 72.0 * ZIZIRE_DOTS_PER_METRE / 1000.0; }

namespace {

using nlohmann::json;

constexpr int kVersion = 1;
constexpr int kLongestLabel = ZIZIRE_DOTS_PER_METRE;
const char* const kDefaultFont = "DejaVu Sans";

// One JSON object whose keys are taken one by one; Finish() refuses the
// keys nobody took.
class Fields {
public:
    Fields(const json& object, std::string where) : m_object(object), m_where(std::move(where)) {
        if (!m_object.is_object()) throw Error(m_where + " must be a JSON object");
    }

    bool Has(const char* key) const { return m_object.contains(key); }

    const json* Get(const char* key) {
        m_taken.insert(key);
        const auto it = m_object.find(key);
        return it == m_object.end() ? nullptr : &*it;
    }

    double Number(const char* key, double fallback, double low, double high) {
        const json* v = Get(key);
        if (v == nullptr) return fallback;
        if (!v->is_number()) throw Error(m_where + ": \"" + key + "\" must be a number");
        const double d = v->get<double>();
        if (!(d >= low && d <= high)) {
            throw Error(m_where + ": \"" + key + "\" is " + Format(d) + "; it must be from " + Format(low) +
                        " to " + Format(high));
        }
        return d;
    }

    long long Integer(const char* key, long long fallback, long long low, long long high) {
        const json* v = Get(key);
        if (v == nullptr) return fallback;
        if (!v->is_number_integer()) throw Error(m_where + ": \"" + key + "\" must be a whole number");
        const long long n = v->get<long long>();
        if (n < low || n > high) {
            throw Error(m_where + ": \"" + key + "\" is " + std::to_string(n) + "; it must be from " +
                        std::to_string(low) + " to " + std::to_string(high));
        }
        return n;
    }

    bool Bool(const char* key, bool fallback) {
        const json* v = Get(key);
        if (v == nullptr) return fallback;
        if (!v->is_boolean()) throw Error(m_where + ": \"" + key + "\" must be true or false");
        return v->get<bool>();
    }

    std::string String(const char* key, const std::string& fallback) {
        const json* v = Get(key);
        if (v == nullptr) return fallback;
        if (!v->is_string()) throw Error(m_where + ": \"" + key + "\" must be a string");
        return v->get<std::string>();
    }

    std::string Required(const char* key) {
        if (!Has(key)) throw Error(m_where + " has no \"" + key + "\"");
        return String(key, "");
    }

    std::string Choice(const char* key, const std::string& fallback,
                       const std::vector<std::string>& choices) {
        const std::string v = String(key, fallback);
        std::string list;
        for (const std::string& c : choices) {
            if (c == v) return v;
            list += (list.empty() ? "\"" : ", \"") + c + "\"";
        }
        throw Error(m_where + ": \"" + key + "\" is \"" + v + "\"; it must be one of " + list);
    }

    void Finish() const {
        for (const auto& item : m_object.items()) {
            if (m_taken.count(item.key()) == 0 && !IsComment(item.key()))
                throw Error(m_where + ": unknown key \"" + item.key() + "\"");
        }
    }

    // "_comment" (and "_comment2", ...) and "description" may stand in any
    // object, with any value, for the template's readers: the engine skips them.
    static bool IsComment(const std::string& key) {
        return key.rfind("_comment", 0) == 0 || key == "description";
    }

    const std::string& Where() const { return m_where; }

    static std::string Format(double d) {
        std::ostringstream out;
        out << d;
        return out.str();
    }

private:
    const json& m_object;
    std::string m_where;
    std::set<std::string> m_taken;
};

Align ParseAlign(Fields& f, const std::string& fallback) {
    const std::string a = f.Choice("align", fallback, {"left", "center", "right"});
    return a == "left" ? Align::Left : a == "center" ? Align::Center : Align::Right;
}

VAlign ParseVAlign(Fields& f, const std::string& fallback) {
    const std::string a = f.Choice("valign", fallback, {"top", "middle", "bottom"});
    return a == "top" ? VAlign::Top : a == "middle" ? VAlign::Middle : VAlign::Bottom;
}

std::string ResolvePath(const std::string& path, const std::string& baseDir) {
    if (path.empty() || std::filesystem::path(path).is_absolute()) return path;
    return (std::filesystem::path(baseDir) / path).string();
}

struct Context {
    bool dots = false;  // lengths in dots, else millimetres
    std::string baseDir;
    std::string defaultFont = kDefaultFont;
    std::string defaultFontFile;
    int labelWidth = 0;   // dots
    int labelHeight = 0;  // dots; 0 while the tape is left to the caller
};

int ToDots(const Context& c, double v) { return c.dots ? static_cast<int>(std::lround(v)) : MmToDots(v); }

int Length(Fields& f, const Context& c, const char* key, double fallback, double low) {
    return ToDots(c, f.Number(key, fallback, low, 100000));
}

void ParseFont(Fields& f, const Context& c, TextStyle& style, double defaultSize, bool used = true) {
    const std::string family = f.String("font", c.defaultFont);
    const std::string file = ResolvePath(f.String("font_file", c.defaultFontFile), c.baseDir);
    const bool bold = f.Bool("bold", false);
    const bool italic = f.Bool("italic", false);
    if (used) style.font = ResolveFont(family, f.Has("font") ? "" : file, bold, italic, f.Where());
    style.sizePt = f.Number("size", defaultSize, 1, 500);
}

// A position or size: a length in the template's unit, or a share of the
// printed area as "50%", "100% - 2" or "50% + 1.5" (the length after the
// sign in the template's unit).
Extent ParseExtent(Fields& f, const Context& c, const char* key, double fallback) {
    Extent e;
    const json* v = f.Get(key);
    if (v == nullptr || v->is_number()) {
        e.dots = ToDots(c, f.Number(key, fallback, 0, 100000));
        return e;
    }
    const std::string bad = f.Where() + ": \"" + key +
                            "\" must be a length or a share of the label such as " +
                            "\"50%\" or \"100% - 2\"";
    if (!v->is_string()) throw Error(bad);
    const std::string text = v->get<std::string>();
    const char* at = text.c_str();
    char* end = nullptr;
    const double percent = std::strtod(at, &end);
    if (end == at || *end != '%' || !(percent >= 0 && percent <= 100))
        throw Error(bad + ", not \"" + text + "\"");
    at = end + 1;
    while (*at == ' ') ++at;
    double offset = 0;
    if (*at == '+' || *at == '-') {
        const double sign = *at == '-' ? -1 : 1;
        ++at;
        while (*at == ' ') ++at;
        offset = std::strtod(at, &end);
        if (end == at || !(offset >= 0 && offset <= 100000)) throw Error(bad + ", not \"" + text + "\"");
        offset *= sign;
        at = end;
    }
    if (*at != '\0') throw Error(bad + ", not \"" + text + "\"");
    e.share = percent / 100.0;
    e.dots = offset < 0 ? -ToDots(c, -offset) : ToDots(c, offset);
    return e;
}

Anchor ParseAnchor(Fields& f) {
    static const char* const kNames[] = {"top-left", "top",         "top-right", "left",        "center",
                                         "right",    "bottom-left", "bottom",    "bottom-right"};
    const std::string name =
        f.Choice("anchor", "top-left", std::vector<std::string>(std::begin(kNames), std::end(kNames)));
    const int i =
        static_cast<int>(std::find(std::begin(kNames), std::end(kNames), name) - std::begin(kNames));
    const int column = i % 3, row = i / 3;  // the names run left to right, top to bottom
    return Anchor{column / 2.0, row / 2.0};
}

// The GS1 form: true or "brackets", "parentheses", "fnc1"; false or left out
// is none, except for a symbology of GS1 data only.
Gs1Form ParseGs1(Fields& f, const Symbology& s) {
    const bool only = Gs1Only(s);
    const json* v = f.Get("gs1");
    Gs1Form form = only ? Gs1Form::Brackets : Gs1Form::None;
    if (v != nullptr && v->is_boolean()) {
        form = v->get<bool>() ? Gs1Form::Brackets : Gs1Form::None;
    } else if (v != nullptr) {
        const std::string name = f.Choice("gs1", "", {"brackets", "parentheses", "fnc1"});
        form = name == "brackets"      ? Gs1Form::Brackets
               : name == "parentheses" ? Gs1Form::Parentheses
                                       : Gs1Form::Fnc1;
    }
    if (form != Gs1Form::None && s.gs1Id == 0) throw Error(f.Where() + ": " + s.name + " has no GS1 form");
    if (form == Gs1Form::None && only) throw Error(f.Where() + ": " + s.name + " holds GS1 data only");
    return form;
}

void ParseBarcode(Fields& f, const Context& c, Element& e) {
    const std::string name = f.Required("symbology");
    e.symbology = FindSymbology(name);
    if (e.symbology == nullptr) {
        throw Error(f.Where() + ": unknown symbology \"" + name + "\"; it must be one of " +
                    SymbologyNames());
    }
    const Symbology& s = *e.symbology;
    e.text = f.Required("value");
    e.gs1 = ParseGs1(f, s);
    if (f.Has("module") && f.Has("module_size"))
        throw Error(f.Where() + ": give \"module\" (dots) or \"module_size\", not both");
    e.module = static_cast<int>(f.Integer("module", 0, 1, 64));
    if (f.Has("module_size")) {
        // In the template's unit, made a whole number of dots (at least one).
        const double size = f.Number("module_size", 0, 0, c.dots ? 64 : 4.5);
        e.module = std::max(1, ToDots(c, size));
    }
    e.humanReadable = f.Bool("human_readable", s.textByDefault);
    BarcodeOptionsText options;
    if (const json* ecc = f.Get("ecc")) {
        if (ecc->is_number_integer()) {
            options.ecc = std::to_string(ecc->get<long long>());
        } else if (ecc->is_string()) {
            options.ecc = ecc->get<std::string>();
        } else {
            throw Error(f.Where() + ": \"ecc\" must be a level (\"M\") or a whole number");
        }
        if (options.ecc.empty()) throw Error(f.Where() + ": \"ecc\" is empty");
    }
    options.version = static_cast<int>(f.Integer("version", 0, 1, 40));
    options.columns = static_cast<int>(f.Integer("columns", 0, 1, 30));
    options.size = f.String("symbol_size", "");
    options.shape = f.Choice("shape", "auto", {"auto", "square", "rectangle"});
    e.barcode = CheckBarcodeOptions(s, options, f.Where());
    ParseFont(f, c, e.style, 8, e.humanReadable);
    e.style.align = ParseAlign(f, "center");
    e.style.valign = ParseVAlign(f, "top");
}

Element ParseElement(const json& value, size_t index, const Context& c) {
    std::string where = "element " + std::to_string(index + 1);
    if (value.is_object() && value.contains("name") && value["name"].is_string()) {
        where = "element \"" + value["name"].get<std::string>() + "\"";
    }
    Fields f(value, where);
    Element e;
    e.label = where;
    f.String("name", "");
    const std::string type = f.Choice("type", "", {"text", "barcode", "picture", "line", "box"});
    e.type = type == "text"      ? ElementType::Text
             : type == "barcode" ? ElementType::Barcode
             : type == "picture" ? ElementType::Picture
             : type == "line"    ? ElementType::Line
                                 : ElementType::Box;
    e.invert = f.Bool("invert", false);
    e.x = ParseExtent(f, c, "x", 0);
    e.y = ParseExtent(f, c, "y", 0);
    if (e.type == ElementType::Line) {
        // The end defaults to the start: a line along one axis gives the other.
        e.x2 = f.Has("x2") ? ParseExtent(f, c, "x2", 0) : e.x;
        e.y2 = f.Has("y2") ? ParseExtent(f, c, "y2", 0) : e.y;
        e.thickness = std::max(1, Length(f, c, "thickness", c.dots ? 2 : 0.15, 0));
        f.Finish();
        return e;
    }
    e.w = ParseExtent(f, c, "width", 0);
    e.w.open = !f.Has("width");
    e.h = ParseExtent(f, c, "height", 0);
    e.h.open = !f.Has("height");
    e.anchor = ParseAnchor(f);
    e.rotation = static_cast<int>(f.Integer("rotation", 0, 0, 270));
    if (e.rotation % 90 != 0)
        throw Error(where + ": \"rotation\" is " + std::to_string(e.rotation) +
                    "; it must be 0, 90, 180 or 270");
    switch (e.type) {
    case ElementType::Text:
        e.text = f.Required("text");
        ParseFont(f, c, e.style, 10);
        e.style.shrink = f.Bool("shrink", false);
        e.style.minSizePt = f.Number("min_size", e.style.sizePt / 2, 1, 500);
        e.style.wrap = f.Bool("wrap", false);
        e.style.lineSpacing = f.Number("line_spacing", 1.0, 0.5, 5);
        e.style.align = ParseAlign(f, "left");
        e.style.valign = ParseVAlign(f, "top");
        break;
    case ElementType::Barcode:
        ParseBarcode(f, c, e);
        break;
    case ElementType::Picture: {
        e.text = ResolvePath(f.Required("file"), c.baseDir);
        std::error_code ec;
        if (!std::filesystem::is_regular_file(e.text, ec)) throw Error(where + ": no picture file " + e.text);
        PictureStyle& p = e.picture;
        const std::string fit = f.Choice("fit", "contain", {"contain", "fill", "none"});
        p.fit = fit == "contain" ? Fit::Contain : fit == "fill" ? Fit::Fill : Fit::None;
        p.dither = f.Bool("dither", false);
        p.threshold = static_cast<int>(f.Integer("threshold", 128, 1, 255));
        p.align = ParseAlign(f, "center");
        p.valign = ParseVAlign(f, "middle");
        break;
    }
    case ElementType::Box:
        e.thickness = Length(f, c, "thickness", c.dots ? 2 : 0.15, 0);
        e.fill = f.Bool("fill", false);
        if (!e.fill && e.thickness < 1)
            throw Error(where + ": a box needs a \"thickness\" of at least a dot, or \"fill\"");
        break;
    case ElementType::Line:
        break;
    }
    f.Finish();
    return e;
}

void CheckTapeWidth(int mm, const char* key) {
    if (mm == 0 || zizire_find_tape(mm) != nullptr) return;
    std::string widths;
    for (const zizire_tape& t : zizire_tapes)
        widths += (widths.empty() ? "" : ", ") + std::to_string(t.width_mm);
    throw Error("the template: \"" + std::string(key) + "\" is " + std::to_string(mm) +
                " mm; the printer takes " + widths);
}

// "tapes": the widths a template of one layout for several tapes takes.
std::vector<int> ParseTapes(Fields& f) {
    std::vector<int> tapes;
    const json* list = f.Get("tapes");
    if (list == nullptr) return tapes;
    if (!list->is_array() || list->empty())
        throw Error("the template: \"tapes\" must be a list of tape widths in mm");
    for (const json& item : *list) {
        if (!item.is_number_integer())
            throw Error("the template: \"tapes\" must be a list of tape widths in mm");
        const long long mm = item.get<long long>();
        const int width = mm > 0 && mm < 1000 ? static_cast<int>(mm) : -1;
        if (width < 0 || zizire_find_tape(width) == nullptr)
            CheckTapeWidth(width < 0 ? 1000 : width, "tapes");
        if (std::find(tapes.begin(), tapes.end(), width) != tapes.end())
            throw Error("the template: \"tapes\" names " + std::to_string(width) + " mm twice");
        tapes.push_back(width);
    }
    return tapes;
}

CounterSpec ParseCounter(const std::string& name, const json& value) {
    Fields f(value, "counter \"" + name + "\"");
    CounterSpec spec;
    spec.name = name;
    spec.start = f.Integer("start", 1, 0, 999999999999999LL);
    spec.step = f.Integer("step", 1, 1, 1000000);
    spec.width = static_cast<int>(f.Integer("width", 0, 0, 18));
    spec.reset = f.Choice("reset", "never", {"never", "daily", "monthly", "yearly"});
    f.Finish();
    if (name == "date" || name == "uid")
        throw Error("counter \"" + name + "\": that name is a placeholder of its own");
    for (char ch : name) {
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-' || ch == '.')) {
            throw Error("counter \"" + name + "\": a name holds letters, digits, _ - . only");
        }
    }
    return spec;
}

}  // namespace

Template Template::Parse(const std::string& text, const std::string& baseDir) {
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::parse_error& e) {
        std::string reason = e.what();
        const size_t at = reason.find("parse error");
        if (at != std::string::npos) reason = reason.substr(at);
        throw Error("the template is not JSON: " + reason);
    } catch (const json::exception& e) {
        // A number out of range, for one.
        std::string reason = e.what();
        const size_t at = reason.find("] ");
        if (at != std::string::npos) reason = reason.substr(at + 2);
        throw Error("the template cannot be read: " + reason);
    }
    Fields f(doc, "the template");
    if (!f.Has("zizire_template")) throw Error("the template has no \"zizire_template\" version (1)");
    const long long version = f.Integer("zizire_template", 0, 0, 1000000);
    if (version != kVersion) {
        throw Error("the template is of version " + std::to_string(version) + "; this engine reads version " +
                    std::to_string(kVersion));
    }
    auto data = std::make_shared<TemplateData>();
    Context c;
    c.baseDir = baseDir;
    data->name = f.String("name", "");
    c.dots = f.Choice("unit", "mm", {"mm", "dots"}) == "dots";
    data->tapeMm = static_cast<int>(f.Integer("tape", 0, 0, 1000));
    CheckTapeWidth(data->tapeMm, "tape");
    data->tapes = ParseTapes(f);
    if (data->tapeMm != 0 && !data->tapes.empty())
        throw Error("the template: give \"tape\" or \"tapes\", not both");
    if (!f.Has("length")) throw Error("the template has no \"length\"");
    data->lengthDots = Length(f, c, "length", 0, 0);
    if (data->lengthDots < 1) throw Error("the template: \"length\" must be more than 0");
    if (data->lengthDots > kLongestLabel) {
        throw Error("the template: \"length\" is " + std::to_string(data->lengthDots) +
                    " dots; a label is at most " + std::to_string(kLongestLabel) + " dots (1 m)");
    }
    data->invert = f.Bool("invert", false);
    c.defaultFont = f.String("font", kDefaultFont);
    c.defaultFontFile = f.String("font_file", "");
    c.labelWidth = data->lengthDots;
    if (const json* counters = f.Get("counters")) {
        if (!counters->is_object()) throw Error("the template: \"counters\" must be a JSON object");
        for (const auto& item : counters->items()) {
            if (!Fields::IsComment(item.key()))
                data->counters.push_back(ParseCounter(item.key(), item.value()));
        }
    }
    const json* elements = f.Get("elements");
    if (elements == nullptr || !elements->is_array()) throw Error("the template has no \"elements\" array");
    f.Finish();
    for (size_t i = 0; i < elements->size(); ++i)
        data->elements.push_back(ParseElement((*elements)[i], i, c));
    for (Element& e : data->elements) {
        if (e.type != ElementType::Text && e.type != ElementType::Barcode) continue;
        try {
            e.placeholders = PlaceholdersOf(e.text, data->counters);
        } catch (const Error& error) {
            throw Error(e.label + ": " + error.what());
        }
        for (const Placeholder& p : e.placeholders) {
            bool seen = false;
            for (const Placeholder& q : data->placeholders) seen = seen || q.name == p.name;
            if (!seen) data->placeholders.push_back(p);
        }
    }
    if (data->tapeMm != 0) CheckGeometry(*data, data->tapeMm);
    for (int tape : data->tapes) CheckGeometry(*data, tape);
    return Template(data);
}

Template Template::Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("cannot read the template " + path);
    std::stringstream text;
    text << in.rdbuf();
    std::string folder = std::filesystem::path(path).parent_path().string();
    if (folder.empty()) folder = ".";
    try {
        return Parse(text.str(), folder);
    } catch (const Error& e) {
        throw Error(path + ": " + e.what());
    }
}

const std::vector<Placeholder>& Template::Placeholders() const { return m_data->placeholders; }
const std::vector<CounterSpec>& Template::Counters() const { return m_data->counters; }
int Template::TapeMm() const { return m_data->tapeMm; }
const std::vector<int>& Template::Tapes() const { return m_data->tapes; }
int Template::LengthDots() const { return m_data->lengthDots; }
const std::string& Template::Name() const { return m_data->name; }

}  // namespace compose
