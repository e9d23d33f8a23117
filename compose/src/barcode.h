// Barcodes from libzint, drawn module by module: each module is a square of
// a whole number of dots, the quiet zones kept, so that the printed symbol
// scans as encoded.
#ifndef ZIZIRE_COMPOSE_BARCODE_H
#define ZIZIRE_COMPOSE_BARCODE_H

#include <cstdint>
#include <string>
#include <vector>

#include "model.h"

namespace compose {

// How a symbol is laid out: a linear symbol's bars fill its box's height, a
// stacked or matrix symbol keeps the rows libzint gives it (each a whole
// number of modules high).
enum class Shape { Linear, Stacked, Matrix };

// What a symbology's options mean to libzint (its option_1, option_2 and
// option_3), each a row of the symbology's table.
enum class EccKind { None, QrLevels, MicroQrLevels, Pdf417Level, AztecPercent };
enum class VersionKind { None, Qr, MicroQr, Aztec, Columns, MicroColumns };

struct Symbology {
    const char* name;  // as templates name it
    int id;            // zint's symbology for the value as given
    int checkedId;     // for a value that carries its check digit; 0: none
    int gs1Id;         // the GS1 form; 0: none; the same as id when the symbology is GS1 only
    Shape shape;
    int digits;          // digits of the value without its check digit (EAN-13 12); 0: any text
    bool addOn;          // EAN and UPC: "+12" or "+12345" after the number
    bool textByDefault;  // the human-readable line is on unless the template says otherwise
    EccKind ecc;
    VersionKind version;
    bool dataMatrix;  // "size" and "shape"
    char code128Set;  // 'A' or 'C': Code 128 in that set from end to end; 0: libzint's choice
};

// GS1-128 and the expanded DataBars hold GS1 data only.
bool Gs1Only(const Symbology& s);

// Null when no symbology has that name.
const Symbology* FindSymbology(const std::string& name);
std::string SymbologyNames();  // "code128, code39, ..." for messages

// The options as the template gives them: ecc as text ("M", "5", "23"),
// version and columns 0 when not given, size "RxC" or empty, shape "auto",
// "square" or "rectangle". Checked against the symbology; throws Error naming
// the element when an option does not belong to it or is out of its range.
struct BarcodeOptionsText {
    std::string ecc;
    int version = 0;
    int columns = 0;
    std::string size;
    std::string shape = "auto";
};
BarcodeSettings CheckBarcodeOptions(const Symbology& s, const BarcodeOptionsText& options,
                                    const std::string& element);

// Draws the barcode of value in the canvas (the element's unrotated box).
// Throws Error naming the element and the value when the symbology cannot
// hold the value or the symbol does not fit.
void DrawBarcode(Bitmap& canvas, const Element& element, const std::string& value);

// The symbol of value as libzint's module grid: 1 = dark, quiet zones
// included, one row for a linear symbol.
struct Modules {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> dark;
    std::string text;  // the human-readable text (with check digits and GS1 parentheses)
};
Modules EncodeBarcode(const Element& element, const std::string& value);

}  // namespace compose

#endif
