/* The tape table as a C program sees it. */
#include <stddef.h>

#include "zizire_tapes.h"

int tapes_c_print_width(int width_mm);

int tapes_c_print_width(int width_mm) {
    const zizire_tape* tape = zizire_find_tape(width_mm);
    return tape != NULL ? tape->print_width : -1;
}
