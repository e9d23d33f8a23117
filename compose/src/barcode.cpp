#include "barcode.h"

#include <zint.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "text.h"

namespace compose {
namespace {

const Symbology kSymbologies[] = {
    {"code128", BARCODE_CODE128, 0, BARCODE_GS1_128, false, 0},
    {"code39", BARCODE_CODE39, 0, 0, false, 0},
    {"ean13", BARCODE_EANX, BARCODE_EANX_CHK, 0, false, 12},
    {"upca", BARCODE_UPCA, BARCODE_UPCA_CHK, 0, false, 11},
    {"qr", BARCODE_QRCODE, 0, BARCODE_QRCODE, true, 0},
    {"datamatrix", BARCODE_DATAMATRIX, 0, BARCODE_DATAMATRIX, true, 0},
};

struct SymbolDeleter {
    void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};

// The symbol as modules: 1 = dark, quiet zones included, one row for a
// linear symbol.
struct Modules {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> dark;
    std::string text;  // the human-readable text zint gives (with check digits)
};

std::string Quoted(const std::string& value) { return "\"" + value + "\""; }

Modules Encode(const Element& element, const std::string& value) {
    const Symbology& s = *element.symbology;
    const std::string what = element.label + ": the " + s.name + " value " + Quoted(value);
    int id = element.gs1 ? s.gs1Id : s.id;
    if (s.digits > 0) {
        const bool allDigits = !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) != 0;
        });
        const int n = static_cast<int>(value.size());
        if (!allDigits || (n != s.digits && n != s.digits + 1)) {
            throw Error(what + " is not " + std::to_string(s.digits) + " digits (or " +
                        std::to_string(s.digits + 1) + " with the check digit)");
        }
        if (n == s.digits + 1) id = s.checkedId;
    }
    if (value.empty()) throw Error(what + " is empty");
    if (id == BARCODE_CODE39) {
        // zint would change lower-case letters to capitals: refuse them instead.
        static const char kCode39[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ -.$/+%";
        for (char c : value) {
            if (std::strchr(kCode39, c) == nullptr || c == '\0') {
                throw Error(what + " has '" + std::string(1, c) +
                            "', which code39 cannot hold (0-9, A-Z, space and - . $ / + %)");
            }
        }
    }
    std::unique_ptr<zint_symbol, SymbolDeleter> symbol(ZBarcode_Create());
    if (!symbol) throw Error("out of memory for a barcode");
    symbol->symbology = id;
    symbol->scale = 0.5f;  // one pixel of zint's raster per module
    symbol->show_hrt = 0;
    symbol->height = 1;
    symbol->guard_descent = 0;
    symbol->output_options = BARCODE_QUIET_ZONES;
    symbol->input_mode = element.gs1 ? GS1_MODE : (s.matrix ? UNICODE_MODE : DATA_MODE);
    const int result =
        ZBarcode_Encode_and_Buffer(symbol.get(), reinterpret_cast<const unsigned char*>(value.data()),
                                   static_cast<int>(value.size()), 0);
    // Warnings (an ECI added for text beyond Latin-1) still give a symbol
    // that decodes to the value; a symbol out of its standard does not count.
    if (result >= ZINT_ERROR || result == ZINT_WARN_NONCOMPLIANT) {
        std::string reason = symbol->errtxt;
        const size_t colon = reason.find(": ");
        if (reason.rfind("Error ", 0) == 0 && colon != std::string::npos) reason = reason.substr(colon + 2);
        if (reason.rfind("Warning ", 0) == 0 && colon != std::string::npos) reason = reason.substr(colon + 2);
        throw Error(what + " cannot be encoded: " + reason);
    }
    Modules m;
    m.width = symbol->bitmap_width;
    m.height = s.matrix ? symbol->bitmap_height : 1;
    m.dark.resize(static_cast<size_t>(m.width) * static_cast<size_t>(m.height));
    for (int y = 0; y < m.height; ++y) {
        for (int x = 0; x < m.width; ++x) {
            const unsigned char* rgb =
                symbol->bitmap +
                (static_cast<size_t>(y) * static_cast<size_t>(m.width) + static_cast<size_t>(x)) * 3;
            m.dark[static_cast<size_t>(y) * static_cast<size_t>(m.width) + static_cast<size_t>(x)] =
                rgb[0] < 128 ? 1 : 0;
        }
    }
    m.text = s.matrix ? value : reinterpret_cast<const char*>(symbol->text);
    return m;
}

}  // namespace

const Symbology* FindSymbology(const std::string& name) {
    for (const Symbology& s : kSymbologies) {
        if (name == s.name) return &s;
    }
    return nullptr;
}

std::string SymbologyNames() {
    std::string names;
    for (const Symbology& s : kSymbologies) names += (names.empty() ? "" : ", ") + std::string(s.name);
    return names;
}

void DrawBarcode(Bitmap& canvas, const Element& element, const std::string& value) {
    CheckUtf8(value, element.label);
    const Modules m = Encode(element, value);
    const std::string what =
        element.label + ": the " + std::string(element.symbology->name) + " of " + Quoted(value);
    int textHeight = 0;
    int gap = 0;
    if (element.humanReadable) {
        textHeight = LineHeight(element.style);
        gap = std::max(2, element.module);
    }
    const int available = canvas.height - textHeight - gap;
    int module = element.module;
    if (module == 0) {
        module = canvas.width / m.width;
        if (element.symbology->matrix) module = std::min(module, available / m.height);
        if (module < 1) module = 1;
    }
    const int symbolWidth = m.width * module;
    const int symbolHeight = element.symbology->matrix ? m.height * module : available;
    if (symbolWidth > canvas.width) {
        throw Error(what + " is " + std::to_string(symbolWidth) + " dots wide with " +
                    std::to_string(module) + "-dot modules and its quiet zones; its box is " +
                    std::to_string(canvas.width) + " dots wide");
    }
    if (symbolHeight > available || symbolHeight < 1) {
        throw Error(what + " needs " + std::to_string(std::max(symbolHeight, 1) + textHeight + gap) +
                    " dots of height with " + std::to_string(module) + "-dot modules" +
                    (element.humanReadable ? " and its text line" : "") + "; its box is " +
                    std::to_string(canvas.height) + " dots high");
    }
    int left = 0;
    if (element.style.align == Align::Center) left = (canvas.width - symbolWidth) / 2;
    if (element.style.align == Align::Right) left = canvas.width - symbolWidth;
    int top = 0;
    const int used = symbolHeight + textHeight + gap;
    if (element.style.valign == VAlign::Middle) top = (canvas.height - used) / 2;
    if (element.style.valign == VAlign::Bottom) top = canvas.height - used;
    for (int y = 0; y < symbolHeight; ++y) {
        const int row = element.symbology->matrix ? y / module : 0;
        for (int x = 0; x < symbolWidth; ++x) {
            if (m.dark[static_cast<size_t>(row) * static_cast<size_t>(m.width) +
                       static_cast<size_t>(x / module)]) {
                canvas.Set(left + x, top + y, true);
            }
        }
    }
    if (element.humanReadable) {
        Bitmap line(symbolWidth, textHeight);
        TextStyle style = element.style;
        style.align = Align::Center;
        style.valign = VAlign::Top;
        style.wrap = false;
        style.shrink = false;
        DrawText(line, m.text, style, element.label);
        const int lineTop = top + symbolHeight + gap;
        for (int y = 0; y < line.height; ++y) {
            for (int x = 0; x < line.width; ++x) {
                if (line.Dot(x, y)) canvas.Set(left + x, lineTop + y, true);
            }
        }
    }
}

}  // namespace compose
