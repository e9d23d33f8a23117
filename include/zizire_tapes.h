/* zizire: the tapes the printer takes and the lengths of a label.

   The printer's head is 384 dots across; each tape width uses a part of it.
   A raster line of a label carries the blank dots before the image
   (left_offset) and then print_width dots of image; an image made for the
   tape is print_width + 2 * edge_rows rows high, the edge rows above and
   below being dropped.

   Plain C and C++, header only: the table is a constant of each program
   that includes it. */
#ifndef ZIZIRE_TAPES_H
#define ZIZIRE_TAPES_H

/* A dot is 1000/14173 mm, along the feed and across. SheetLayout's sheet
   width and margins (zizire.h) count half dots. */
#define ZIZIRE_DOTS_PER_METRE 14173

/* The shortest label that is cut off on its own: cut lines before the first
   one at this column or later are dropped, so that a shorter first label
   is printed together with the next one. */
#define ZIZIRE_SHORTEST_CUT_LABEL 758

typedef struct zizire_tape {
    int width_mm;    /* the tape's width in millimetres */
    int left_offset; /* blank dots before the image in every raster line */
    int print_width; /* dots of image across the tape */
    int edge_rows;   /* image rows dropped above and below the printed ones */
} zizire_tape;

#ifdef __cplusplus
#define ZIZIRE_TAPES_CONSTANT static constexpr
#define ZIZIRE_TAPES_FUNCTION static constexpr
#else
#define ZIZIRE_TAPES_CONSTANT static const
#define ZIZIRE_TAPES_FUNCTION static inline
#endif

/* Every tape width the printer takes, narrowest first. */
ZIZIRE_TAPES_CONSTANT zizire_tape zizire_tapes[] = {
    {6, 160, 64, 10},  {9, 139, 106, 11}, {12, 117, 150, 10}, {17, 96, 192, 24}, {18, 75, 234, 11},
    {19, 80, 224, 24}, {20, 72, 240, 24}, {24, 32, 320, 10},  {36, 0, 384, 64},
};

#define ZIZIRE_TAPE_COUNT ((int)(sizeof zizire_tapes / sizeof zizire_tapes[0]))

/* The tape of width_mm millimetres; NULL when the printer takes none. */
ZIZIRE_TAPES_FUNCTION const zizire_tape* zizire_find_tape(int width_mm) {
    for (int i = 0; i < ZIZIRE_TAPE_COUNT; ++i) {
        if (zizire_tapes[i].width_mm == width_mm) return &zizire_tapes[i];
    }
    return 0;
}

/* Bytes of dot data in each raster line on the tape: its blank dots, then
   its image dots, eight to a byte. */
ZIZIRE_TAPES_FUNCTION int zizire_tape_line_bytes(const zizire_tape* tape) {
    return (tape->left_offset + tape->print_width - 1) / 8 + 1;
}

#undef ZIZIRE_TAPES_CONSTANT
#undef ZIZIRE_TAPES_FUNCTION

#endif /* ZIZIRE_TAPES_H */
