// Text for 1-bit output: fonts found through fontconfig or given as files,
// a character the font lacks drawn from the installed font that fontconfig
// finds for it, lines put in visual order by FriBidi, shaped with HarfBuzz
// and rasterised by FreeType in its monochrome mode (hinted for whole dots,
// no grey to threshold).
#ifndef ZIZIRE_COMPOSE_TEXT_H
#define ZIZIRE_COMPOSE_TEXT_H

#include <string>

#include "model.h"

namespace compose {

// The font file of a family (with its bold or italic face) or of a given
// file. Throws Error naming the element when there is none.
FontRef ResolveFont(const std::string& family, const std::string& file, bool bold, bool italic,
                    const std::string& element);

// Draws text in the canvas as style says: wrapped when it asks, shrunk in
// steps of a quarter point down to its smallest size when it asks. Throws
// Error naming the element and the text when it cannot fit the canvas.
void DrawText(Bitmap& canvas, const std::string& text, const TextStyle& style, const std::string& element);

// The height in dots of one line of text in style's font and size.
int LineHeight(const TextStyle& style);

// Throws Error naming the element when text is not valid UTF-8.
void CheckUtf8(const std::string& text, const std::string& element);

}  // namespace compose

#endif
