// Code 128 in set A from end to end, drawn from the symbol characters'
// widths: libzint picks set B for what both sets hold, and has no way to
// keep a symbol in set A.
#ifndef ZIZIRE_COMPOSE_CODE128_H
#define ZIZIRE_COMPOSE_CODE128_H

#include <string>

#include "barcode.h"

namespace compose {

// The modules of data in set A, with quiet zones of 10 modules as libzint
// gives Code 128. Every byte of data is 0x00-0x5F (checked by the caller).
Modules EncodeCode128SetA(const std::string& data);

}  // namespace compose

#endif
