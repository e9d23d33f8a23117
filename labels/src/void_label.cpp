#include "labels/void_label.h"

#include <algorithm>

namespace labels {

namespace {

// The letters of VOID, 5 dots wide and 7 high, a row a string.
const char* const kVoidGlyphs[4][7] = {
    {"X...X", "X...X", "X...X", "X...X", ".X.X.", ".X.X.", "..X.."},
    {".XXX.", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."},
    {"XXXXX", "..X..", "..X..", "..X..", "..X..", "..X..", "XXXXX"},
    {"XXXX.", "X...X", "X...X", "X...X", "X...X", "X...X", "XXXX."},
};

}  // namespace

LabelBitmap VoidLabel(const TapeGeometry& tape, int lengthDots, int margin) {
    LabelBitmap label(lengthDots, tape.ImageHeight());
    // What prints: columns between the margins, rows between the edge rows.
    const int x0 = margin;
    const int x1 = lengthDots - margin - 1;
    const int y0 = tape.edgeRows;
    const int y1 = tape.edgeRows + tape.printWidth - 1;
    if (x1 <= x0 || y1 <= y0) return label;
    const int line = std::max(2, tape.printWidth / 40);
    auto dot = [&](int x, int y) {
        if (x >= x0 && x <= x1 && y >= y0 && y <= y1) label.Set(x, y, true);
    };
    for (int t = 0; t < line; ++t) {
        for (int x = x0; x <= x1; ++x) {
            dot(x, y0 + t);
            dot(x, y1 - t);
        }
        for (int y = y0; y <= y1; ++y) {
            dot(x0 + t, y);
            dot(x1 - t, y);
        }
    }
    const int w = x1 - x0;
    const int h = y1 - y0;
    for (int x = 0; x <= w; ++x) {
        const int y = static_cast<int>(static_cast<long long>(x) * h / std::max(1, w));
        for (int t = -line / 2; t <= line / 2; ++t) {
            dot(x0 + x, y0 + y + t);
            dot(x0 + x, y1 - y + t);
        }
    }
    // The word, as large as a third of the printed rows allows, on white.
    const int scale = std::max(1, std::min(h / 3 / 7, (w * 2 / 3) / (4 * 6)));
    const int wordW = (4 * 6 - 1) * scale;
    const int wordH = 7 * scale;
    const int wx = x0 + (w - wordW) / 2;
    const int wy = y0 + (h - wordH) / 2;
    for (int x = wx - scale; x < wx + wordW + scale; ++x) {
        for (int y = wy - scale; y < wy + wordH + scale; ++y) {
            if (x >= x0 && x <= x1 && y >= y0 && y <= y1) label.Set(x, y, false);
        }
    }
    for (int letter = 0; letter < 4; ++letter) {
        for (int gy = 0; gy < 7; ++gy) {
            for (int gx = 0; gx < 5; ++gx) {
                if (kVoidGlyphs[letter][gy][gx] != 'X') continue;
                for (int sx = 0; sx < scale; ++sx) {
                    for (int sy = 0; sy < scale; ++sy)
                        dot(wx + (letter * 6 + gx) * scale + sx, wy + gy * scale + sy);
                }
            }
        }
    }
    return label;
}

}  // namespace labels
