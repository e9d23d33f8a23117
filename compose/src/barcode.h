// Barcodes from libzint, drawn module by module: each module is a square of
// a whole number of dots, the quiet zones kept, so that the printed symbol
// scans as encoded.
#ifndef ZIZIRE_COMPOSE_BARCODE_H
#define ZIZIRE_COMPOSE_BARCODE_H

#include <string>

#include "model.h"

namespace compose {

struct Symbology {
    const char* name;  // as templates name it
    int id;            // zint's symbology for the value as given
    int checkedId;     // for a value that carries its check digit (EAN-13, UPC-A); 0: none
    int gs1Id;         // the GS1 form; 0: none
    bool matrix;       // two-dimensional: modules are squares in both directions
    int digits;        // EAN-13 12, UPC-A 11 (one more with the check digit); 0: any text
};

// Null when no symbology has that name.
const Symbology* FindSymbology(const std::string& name);
std::string SymbologyNames();  // "code128, code39, ..." for messages

// Draws the barcode of value in the canvas (the element's unrotated box).
// Throws Error naming the element and the value when the symbology cannot
// hold the value or the symbol does not fit.
void DrawBarcode(Bitmap& canvas, const Element& element, const std::string& value);

}  // namespace compose

#endif
