// The C interface: exceptions stop here and become the error text.
#include "zizire_compose_c.h"

#include <cmath>
#include <cstring>
#include <new>

#include <nlohmann/json.hpp>

#include "zizire_compose.h"
#include "zizire_tapes.h"

struct zizire_compose_template {
    compose::Template tmpl;
    std::string placeholders;
};

struct zizire_compose_label {
    compose::Bitmap bitmap;
    int tapeMm = 0;
    std::vector<std::uint8_t> bmp;
    std::vector<std::uint8_t> png;
    std::string values;
};

namespace {

void SetError(char* error, unsigned size, const char* text) {
    if (error == nullptr || size == 0) return;
    const size_t n = std::min<size_t>(std::strlen(text), size - 1);
    std::memcpy(error, text, n);
    error[n] = '\0';
}

template <class F>
auto Guard(char* error, unsigned size, F f) -> decltype(f()) {
    SetError(error, size, "");
    try {
        return f();
    } catch (const std::bad_alloc&) {
        SetError(error, size, "out of memory");
    } catch (const std::exception& e) {
        SetError(error, size, e.what());
    }
    return nullptr;
}

const char* KindName(compose::PlaceholderKind kind) {
    switch (kind) {
    case compose::PlaceholderKind::Column:
        return "column";
    case compose::PlaceholderKind::Counter:
        return "counter";
    case compose::PlaceholderKind::Date:
        return "date";
    case compose::PlaceholderKind::Uid:
        return "uid";
    }
    return "column";
}

zizire_compose_template* Wrap(compose::Template tmpl) {
    nlohmann::json list = nlohmann::json::array();
    for (const compose::Placeholder& p : tmpl.Placeholders())
        list.push_back({{"name", p.name}, {"kind", KindName(p.kind)}});
    return new zizire_compose_template{std::move(tmpl), list.dump()};
}

}  // namespace

extern "C" {

zizire_compose_template* zizire_compose_load(const char* path, char* error, unsigned error_size) {
    return Guard(error, error_size, [&]() -> zizire_compose_template* {
        if (path == nullptr) throw compose::Error("no template path");
        return Wrap(compose::Template::Load(path));
    });
}

zizire_compose_template* zizire_compose_parse(const char* json, const char* base_dir, char* error,
                                              unsigned error_size) {
    return Guard(error, error_size, [&]() -> zizire_compose_template* {
        if (json == nullptr) throw compose::Error("no template text");
        return Wrap(compose::Template::Parse(json, base_dir != nullptr ? base_dir : "."));
    });
}

void zizire_compose_template_free(zizire_compose_template* tmpl) { delete tmpl; }

const char* zizire_compose_placeholders(const zizire_compose_template* tmpl) {
    return tmpl != nullptr ? tmpl->placeholders.c_str() : "[]";
}

zizire_compose_label* zizire_compose_render(const zizire_compose_template* tmpl, const char* values_json,
                                            int tape_mm, long long now, const char* counters_path,
                                            char* error, unsigned error_size) {
    return Guard(error, error_size, [&]() -> zizire_compose_label* {
        if (tmpl == nullptr) throw compose::Error("no template");
        compose::Values values;
        if (values_json != nullptr) {
            const nlohmann::json doc = nlohmann::json::parse(values_json, nullptr, false);
            if (doc.is_discarded() || !doc.is_object())
                throw compose::Error("the values are not a JSON object");
            for (const auto& item : doc.items()) {
                if (!item.value().is_string())
                    throw compose::Error("the value of \"" + item.key() + "\" is not a string");
                values[item.key()] = item.value().get<std::string>();
            }
        }
        const std::time_t when = static_cast<std::time_t>(now);
        compose::RenderOptions options;
        options.tapeMm = tape_mm;
        options.now = when;
        // The label is drawn with the numbers the counters would give next
        // before one is taken, so that a label that cannot be drawn takes none.
        if (counters_path != nullptr) {
            compose::CounterFile counters(counters_path);
            compose::Values trial = values;
            for (const compose::CounterSpec& c : tmpl->tmpl.Counters())
                trial[c.name] = counters.Peek(c, when);
            compose::Render(tmpl->tmpl, trial, options);
            compose::TakeCounters(tmpl->tmpl, counters, values, when);
        }
        auto label = std::make_unique<zizire_compose_label>();
        label->bitmap = compose::Render(tmpl->tmpl, values, options);
        label->tapeMm = tmpl->tmpl.TapeMm() != 0 ? tmpl->tmpl.TapeMm() : tape_mm;
        nlohmann::json used = nlohmann::json::object();
        for (const auto& [key, value] : values) used[key] = value;
        label->values = used.dump();
        return label.release();
    });
}

void zizire_compose_label_free(zizire_compose_label* label) { delete label; }

int zizire_compose_label_width(const zizire_compose_label* label) {
    return label != nullptr ? label->bitmap.width : 0;
}
int zizire_compose_label_height(const zizire_compose_label* label) {
    return label != nullptr ? label->bitmap.height : 0;
}
int zizire_compose_label_tape(const zizire_compose_label* label) {
    return label != nullptr ? label->tapeMm : 0;
}

unsigned zizire_compose_label_sheet_width(const zizire_compose_label* label) {
    // Two half dots a dot: the library rounds this back to the tape's millimetres.
    return label != nullptr
               ? static_cast<unsigned>(std::lround(label->tapeMm * 2.0 * ZIZIRE_DOTS_PER_METRE / 1000.0))
               : 0;
}

}  // extern "C"

namespace {

// The label's file of one kind, made at the first call and kept.
const unsigned char* Encoded(const zizire_compose_label* label,
                             std::vector<std::uint8_t> zizire_compose_label::*file,
                             std::vector<std::uint8_t> (*encode)(const compose::Bitmap&), size_t* size) {
    if (label == nullptr) return nullptr;
    auto* owned = const_cast<zizire_compose_label*>(label);
    try {
        if ((owned->*file).empty()) owned->*file = encode(label->bitmap);
    } catch (const std::exception&) {
        return nullptr;
    }
    if (size != nullptr) *size = (owned->*file).size();
    return (owned->*file).data();
}

}  // namespace

extern "C" {

const unsigned char* zizire_compose_label_bmp(const zizire_compose_label* label, size_t* size) {
    return Encoded(label, &zizire_compose_label::bmp, compose::EncodeBmp, size);
}

const unsigned char* zizire_compose_label_png(const zizire_compose_label* label, size_t* size) {
    return Encoded(label, &zizire_compose_label::png, compose::EncodePng, size);
}

const char* zizire_compose_label_values(const zizire_compose_label* label) {
    return label != nullptr ? label->values.c_str() : "{}";
}

}  // extern "C"
