#include "barcode.h"

#include <zint.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "code128.h"
#include "gs1.h"
#include "text.h"

namespace compose {
namespace {

constexpr Shape L = Shape::Linear;
constexpr Shape S = Shape::Stacked;
constexpr Shape M = Shape::Matrix;
constexpr EccKind kNoEcc = EccKind::None;
constexpr VersionKind kNoVersion = VersionKind::None;

// The human-readable line is on by default where the symbology's users
// read it: the retail numbers, ITF-14, GS1-128 and the one-row DataBars.
const Symbology kSymbologies[] = {
    // name, id, with check digit, GS1 form, shape, digits, add-on, text, ecc, version, DataMatrix, one set
    {"code128", BARCODE_CODE128, 0, BARCODE_GS1_128, L, 0, false, false, kNoEcc, kNoVersion, false, 0},
    {"code128a", BARCODE_CODE128, 0, 0, L, 0, false, false, kNoEcc, kNoVersion, false, 'A'},
    {"code128b", BARCODE_CODE128B, 0, 0, L, 0, false, false, kNoEcc, kNoVersion, false, 0},
    {"code128c", BARCODE_CODE128, 0, 0, L, 0, false, false, kNoEcc, kNoVersion, false, 'C'},
    {"gs1-128", BARCODE_GS1_128, 0, BARCODE_GS1_128, L, 0, false, true, kNoEcc, kNoVersion, false, 0},
    {"code39", BARCODE_CODE39, 0, 0, L, 0, false, false, kNoEcc, kNoVersion, false, 0},
    {"code93", BARCODE_CODE93, 0, 0, L, 0, false, false, kNoEcc, kNoVersion, false, 0},
    {"codabar", BARCODE_CODABAR, 0, 0, L, 0, false, false, kNoEcc, kNoVersion, false, 0},
    {"i2of5", BARCODE_C25INTER, 0, 0, L, 0, false, false, kNoEcc, kNoVersion, false, 0},
    {"itf14", BARCODE_ITF14, BARCODE_ITF14, 0, L, 13, false, true, kNoEcc, kNoVersion, false, 0},
    {"ean8", BARCODE_EANX, BARCODE_EANX_CHK, 0, L, 7, true, true, kNoEcc, kNoVersion, false, 0},
    {"ean13", BARCODE_EANX, BARCODE_EANX_CHK, 0, L, 12, true, true, kNoEcc, kNoVersion, false, 0},
    {"upca", BARCODE_UPCA, BARCODE_UPCA_CHK, 0, L, 11, true, true, kNoEcc, kNoVersion, false, 0},
    {"upce", BARCODE_UPCE, BARCODE_UPCE_CHK, 0, L, 7, true, true, kNoEcc, kNoVersion, false, 0},
    {"databar", BARCODE_DBAR_OMN, BARCODE_DBAR_OMN, 0, L, 13, false, true, kNoEcc, kNoVersion, false, 0},
    {"databar-limited", BARCODE_DBAR_LTD, BARCODE_DBAR_LTD, 0, L, 13, false, true, kNoEcc, kNoVersion, false,
     0},
    {"databar-stacked", BARCODE_DBAR_STK, BARCODE_DBAR_STK, 0, S, 13, false, false, kNoEcc, kNoVersion, false,
     0},
    {"databar-stacked-omni", BARCODE_DBAR_OMNSTK, BARCODE_DBAR_OMNSTK, 0, S, 13, false, false, kNoEcc,
     kNoVersion, false, 0},
    {"databar-expanded", BARCODE_DBAR_EXP, 0, BARCODE_DBAR_EXP, L, 0, false, true, kNoEcc, kNoVersion, false,
     0},
    {"databar-expanded-stacked", BARCODE_DBAR_EXPSTK, 0, BARCODE_DBAR_EXPSTK, S, 0, false, false, kNoEcc,
     kNoVersion, false, 0},
    {"pdf417", BARCODE_PDF417, 0, 0, S, 0, false, false, EccKind::Pdf417Level, VersionKind::Columns, false,
     0},
    {"micropdf417", BARCODE_MICROPDF417, 0, 0, S, 0, false, false, kNoEcc, VersionKind::MicroColumns, false,
     0},
    {"qr", BARCODE_QRCODE, 0, BARCODE_QRCODE, M, 0, false, false, EccKind::QrLevels, VersionKind::Qr, false,
     0},
    {"microqr", BARCODE_MICROQR, 0, 0, M, 0, false, false, EccKind::MicroQrLevels, VersionKind::MicroQr,
     false, 0},
    {"datamatrix", BARCODE_DATAMATRIX, 0, BARCODE_DATAMATRIX, M, 0, false, false, kNoEcc, kNoVersion, true,
     false},
    {"aztec", BARCODE_AZTEC, 0, BARCODE_AZTEC, M, 0, false, false, EccKind::AztecPercent, VersionKind::Aztec,
     false, 0},
};

// DataMatrix sizes (rows x columns) in libzint's order of its option_2: the
// squares, then the rectangles.
const char* const kDataMatrixSizes[] = {
    "10x10",   "12x12",   "14x14",   "16x16",   "18x18", "20x20", "22x22", "24x24", "26x26", "32x32",
    "36x36",   "40x40",   "44x44",   "48x48",   "52x52", "64x64", "72x72", "80x80", "88x88", "96x96",
    "104x104", "120x120", "132x132", "144x144", "8x18",  "8x32",  "12x26", "12x36", "16x36", "16x48"};
constexpr int kDataMatrixSquares = 24;
constexpr int kDataMatrixSizeCount = 30;

struct SymbolDeleter {
    void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};

std::string Quoted(const std::string& value) { return "\"" + value + "\""; }

bool AllDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

// The GS1 check digit of the digits before it (mod 10, weights 3 and 1 from
// the right).
char Gs1CheckDigit(const std::string& digits) {
    int sum = 0;
    for (size_t i = 0; i < digits.size(); ++i) {
        const int d = digits[digits.size() - 1 - i] - '0';
        sum += i % 2 == 0 ? 3 * d : d;
    }
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}

// zint's message without its "Error 123: " in front.
std::string Reason(const char* errtxt) {
    std::string reason = errtxt;
    const size_t colon = reason.find(": ");
    if ((reason.rfind("Error ", 0) == 0 || reason.rfind("Warning ", 0) == 0) && colon != std::string::npos)
        reason = reason.substr(colon + 2);
    return reason;
}

// The value checked as the symbology's table says; the zint symbology to
// encode it with, and the data to give zint.
int CheckValue(const Element& element, const std::string& what, std::string& data) {
    const Symbology& s = *element.symbology;
    int id = element.gs1 != Gs1Form::None ? s.gs1Id : s.id;
    if (data.empty()) throw Error(what + " is empty");
    if (s.digits > 0) {
        std::string number = data, addOn;
        const size_t plus = data.find('+');
        if (s.addOn && plus != std::string::npos) {
            number = data.substr(0, plus);
            addOn = data.substr(plus + 1);
            if (!AllDigits(addOn) || (addOn.size() != 2 && addOn.size() != 5))
                throw Error(what + " has an add-on of other than 2 or 5 digits after its '+'");
        }
        const int n = static_cast<int>(number.size());
        if (!AllDigits(number) || (n != s.digits && n != s.digits + 1)) {
            throw Error(what + " is not " + std::to_string(s.digits) + " digits (or " +
                        std::to_string(s.digits + 1) + " with the check digit)" +
                        (s.addOn ? ", with an add-on of 2 or 5 digits after a '+' if any" : ""));
        }
        if (n == s.digits + 1) {
            if (s.checkedId == s.id) {
                // zint takes the number without its check digit: check it here.
                const char expected = Gs1CheckDigit(number.substr(0, number.size() - 1));
                if (number.back() != expected) {
                    throw Error(what + " cannot be encoded: Invalid check digit '" +
                                std::string(1, number.back()) + "', expecting '" + std::string(1, expected) +
                                "'");
                }
                number.pop_back();
            } else {
                id = s.checkedId;
            }
        }
        data = addOn.empty() ? number : number + "+" + addOn;
    }
    if (s.code128Set == 'C' && (!AllDigits(data) || data.size() % 2 != 0))
        throw Error(what + " is not an even number of digits, which code128c holds");
    if (s.code128Set == 'A') {
        for (char c : data) {
            if (static_cast<unsigned char>(c) > 0x5F) {
                throw Error(
                    what + " has '" + std::string(1, c) +
                    "', which code128a cannot hold (capitals, digits, punctuation and control characters)");
            }
        }
    }
    if (id == BARCODE_CODE39) {
        // zint would change lower-case letters to capitals: refuse them instead.
        static const char kCode39[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ -.$/+%";
        for (char c : data) {
            if (std::strchr(kCode39, c) == nullptr || c == '\0') {
                throw Error(what + " has '" + std::string(1, c) +
                            "', which code39 cannot hold (0-9, A-Z, space and - . $ / + %)");
            }
        }
    }
    if (element.gs1 == Gs1Form::Fnc1) data = Gs1FromFnc1(data, element.label);
    return id;
}

// One encoding attempt; zint's result.
int EncodeWith(zint_symbol* symbol, const Element& element, int id, const std::string& data, int option2) {
    const Symbology& s = *element.symbology;
    const BarcodeSettings& b = element.barcode;
    symbol->symbology = id;
    symbol->scale = 0.5f;  // one pixel of zint's raster per module
    symbol->show_hrt = 0;
    // Bars of 20 modules: zint draws an EAN add-on's bars from about the
    // eighth row down, and writes past a shorter raster.
    symbol->height = s.shape == Shape::Linear ? 20 : 0;
    symbol->guard_descent = 0;
    // ITF-14's bearer bars are drawn by the engine, across the symbol.
    symbol->output_options = BARCODE_QUIET_ZONES | (id == BARCODE_ITF14 ? BARCODE_BIND : 0);
    symbol->border_width = 0;
    symbol->option_1 = b.option1;
    symbol->option_2 = option2;
    symbol->option_3 = b.option3;
    int mode = s.shape == Shape::Linear || s.digits > 0 ? DATA_MODE : UNICODE_MODE;
    if (element.gs1 != Gs1Form::None) mode = GS1_MODE;
    if (element.gs1 == Gs1Form::Parentheses) mode |= GS1PARENS_MODE;
    symbol->input_mode = mode;
    return ZBarcode_Encode_and_Buffer(symbol, reinterpret_cast<const unsigned char*>(data.data()),
                                      static_cast<int>(data.size()), 0);
}

}  // namespace

Modules EncodeBarcode(const Element& element, const std::string& value) {
    const Symbology& s = *element.symbology;
    const std::string what = element.label + ": the " + s.name + " value " + Quoted(value);
    std::string data = value;
    const int id = CheckValue(element, what, data);
    if (s.code128Set == 'A') return EncodeCode128SetA(data);
    std::unique_ptr<zint_symbol, SymbolDeleter> symbol(ZBarcode_Create());
    if (!symbol) throw Error("out of memory for a barcode");
    int result = 0;
    if (element.barcode.rectangle) {
        // The smallest rectangular size that holds the data.
        for (int version = kDataMatrixSquares + 1; version <= kDataMatrixSizeCount; ++version) {
            ZBarcode_Clear(symbol.get());
            result = EncodeWith(symbol.get(), element, id, data, version);
            if (result < ZINT_ERROR) break;
        }
    } else {
        result = EncodeWith(symbol.get(), element, id, data, element.barcode.option2);
    }
    // Warnings (an ECI added for text beyond Latin-1) still give a symbol
    // that decodes to the value; a symbol out of its standard does not count.
    if (result >= ZINT_ERROR || result == ZINT_WARN_NONCOMPLIANT)
        throw Error(what + " cannot be encoded: " + Reason(symbol->errtxt));
    Modules m;
    m.width = symbol->bitmap_width;
    m.height = s.shape == Shape::Linear ? 1 : symbol->bitmap_height;
    // A linear symbol's last row holds every bar (an EAN add-on's bars start
    // lower than the number's).
    const int firstRow = s.shape == Shape::Linear ? symbol->bitmap_height - 1 : 0;
    m.dark.resize(static_cast<size_t>(m.width) * static_cast<size_t>(m.height));
    for (int y = 0; y < m.height; ++y) {
        for (int x = 0; x < m.width; ++x) {
            const unsigned char* rgb =
                symbol->bitmap +
                (static_cast<size_t>(firstRow + y) * static_cast<size_t>(m.width) + static_cast<size_t>(x)) *
                    3;
            m.dark[static_cast<size_t>(y) * static_cast<size_t>(m.width) + static_cast<size_t>(x)] =
                rgb[0] < 128 ? 1 : 0;
        }
    }
    m.text = s.shape == Shape::Linear ? reinterpret_cast<const char*>(symbol->text) : value;
    if (m.text.empty()) m.text = value;
    return m;
}

bool Gs1Only(const Symbology& s) {
    return s.id == BARCODE_GS1_128 || s.id == BARCODE_DBAR_EXP || s.id == BARCODE_DBAR_EXPSTK;
}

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

BarcodeSettings CheckBarcodeOptions(const Symbology& s, const BarcodeOptionsText& o,
                                    const std::string& where) {
    BarcodeSettings b;
    const std::string name = s.name;
    auto refuse = [&](const std::string& key) {
        throw Error(where + ": " + name + " has no \"" + key + "\"");
    };
    auto range = [&](const std::string& key, int v, int low, int high) {
        if (v < low || v > high) {
            throw Error(where + ": \"" + key + "\" is " + std::to_string(v) + "; " + name + " takes " +
                        std::to_string(low) + " to " + std::to_string(high));
        }
    };
    if (!o.ecc.empty()) {
        auto level = [&](const char* levels) {
            const char* at = o.ecc.size() == 1 ? std::strchr(levels, o.ecc[0]) : nullptr;
            if (at == nullptr || o.ecc[0] == '\0') {
                std::string list;
                for (const char* c = levels; *c != '\0'; ++c)
                    list += (list.empty() ? "" : ", ") + std::string(1, *c);
                throw Error(where + ": \"ecc\" is \"" + o.ecc + "\"; " + name + " takes " + list);
            }
            return static_cast<int>(at - levels) + 1;
        };
        auto number = [&]() {
            char* end = nullptr;
            const long v = std::strtol(o.ecc.c_str(), &end, 10);
            if (end == o.ecc.c_str() || *end != '\0') throw Error(where + ": \"ecc\" must be a whole number");
            return static_cast<int>(std::clamp(v, -1000L, 1000L));
        };
        switch (s.ecc) {
        case EccKind::None:
            refuse("ecc");
            break;
        case EccKind::QrLevels:
            b.option1 = level("LMQH");
            break;
        case EccKind::MicroQrLevels:
            b.option1 = level("LMQ");
            break;
        case EccKind::Pdf417Level: {
            const int v = number();
            range("ecc", v, 0, 8);
            b.option1 = v;
            break;
        }
        case EccKind::AztecPercent: {
            const int v = number();
            const int percents[] = {10, 23, 36, 50};
            const int* at = std::find(std::begin(percents), std::end(percents), v);
            if (at == std::end(percents))
                throw Error(where + ": \"ecc\" is " + o.ecc + "; aztec takes 10, 23, 36 or 50 (per cent)");
            b.option1 = static_cast<int>(at - percents) + 1;
            break;
        }
        }
    }
    if (o.version != 0) {
        switch (s.version) {
        case VersionKind::Qr:
            range("version", o.version, 1, 40);
            break;
        case VersionKind::MicroQr:
            range("version", o.version, 1, 4);
            break;
        case VersionKind::Aztec:
            range("version", o.version, 1, 36);
            break;
        default:
            refuse("version");
        }
        b.option2 = o.version;
    }
    if (o.columns != 0) {
        if (s.version == VersionKind::Columns) {
            range("columns", o.columns, 1, 30);
        } else if (s.version == VersionKind::MicroColumns) {
            range("columns", o.columns, 1, 4);
        } else {
            refuse("columns");
        }
        b.option2 = o.columns;
    }
    if (!o.size.empty() || o.shape != "auto") {
        if (!s.dataMatrix) refuse(o.size.empty() ? "shape" : "symbol_size");
        if (!o.size.empty() && o.shape != "auto")
            throw Error(where + ": \"symbol_size\" gives the shape already; leave out \"shape\"");
    }
    if (!o.size.empty()) {
        const auto* at = std::find_if(std::begin(kDataMatrixSizes), std::end(kDataMatrixSizes),
                                      [&](const char* size) { return o.size == size; });
        if (at == std::end(kDataMatrixSizes)) {
            throw Error(
                where + ": \"symbol_size\" is \"" + o.size +
                "\"; a datamatrix is 10x10 to 144x144 (squares) or 8x18, 8x32, 12x26, 12x36, 16x36, 16x48");
        }
        b.option2 = static_cast<int>(at - kDataMatrixSizes) + 1;
    }
    if (o.shape == "square") b.option3 = DM_SQUARE;
    b.rectangle = o.shape == "rectangle";
    return b;
}

void DrawBarcode(Bitmap& canvas, const Element& element, const std::string& value) {
    CheckUtf8(value, element.label);
    const Modules m = EncodeBarcode(element, value);
    const Symbology& s = *element.symbology;
    const bool linear = s.shape == Shape::Linear;
    const std::string what = element.label + ": the " + std::string(s.name) + " of " + Quoted(value);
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
        if (!linear) module = std::min(module, available / m.height);
        if (module < 1) module = 1;
    }
    // ITF-14's bearer bars, above and below the bars: two modules each.
    const int bearer = s.id == BARCODE_ITF14 ? 2 * module : 0;
    const int symbolWidth = m.width * module;
    const int symbolHeight = linear ? available : m.height * module;
    if (symbolWidth > canvas.width) {
        throw FitError(what + " is " + std::to_string(symbolWidth) + " dots wide with " +
                       std::to_string(module) + "-dot modules and its quiet zones; its box is " +
                       std::to_string(canvas.width) + " dots wide");
    }
    if (symbolHeight > available || symbolHeight < 1 || symbolHeight <= 2 * bearer) {
        throw FitError(what + " needs " +
                       std::to_string(std::max(symbolHeight, 2 * bearer + 1) + textHeight + gap) +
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
        const int row = linear ? 0 : y / module;
        const bool bar = y < bearer || y >= symbolHeight - bearer;
        for (int x = 0; x < symbolWidth; ++x) {
            if (bar || m.dark[static_cast<size_t>(row) * static_cast<size_t>(m.width) +
                              static_cast<size_t>(x / module)]) {
                canvas.Set(left + x, top + y, true);
            }
        }
    }
    if (element.humanReadable) {
        // The text is centred under the symbol and may reach past it as far
        // as the box allows on both sides; a longer one shrinks to fit.
        const int centre = left + symbolWidth / 2;
        const int half = std::min(centre, canvas.width - centre);
        Bitmap line(std::max(2 * half, symbolWidth), textHeight);
        const int lineLeft = std::max(0, centre - line.width / 2);
        TextStyle style = element.style;
        style.align = Align::Center;
        style.valign = VAlign::Top;
        style.wrap = false;
        style.shrink = true;
        DrawText(line, m.text, style, element.label);
        const int lineTop = top + symbolHeight + gap;
        for (int y = 0; y < line.height; ++y) {
            for (int x = 0; x < line.width; ++x) {
                if (line.Dot(x, y)) canvas.Set(lineLeft + x, lineTop + y, true);
            }
        }
    }
}

}  // namespace compose
