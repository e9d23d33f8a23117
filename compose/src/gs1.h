// GS1 element strings written with FNC1, as they are encoded, turned into
// the bracket form libzint reads.
#ifndef ZIZIRE_COMPOSE_GS1_H
#define ZIZIRE_COMPOSE_GS1_H

#include <string>

namespace compose {

// "0109501101530003<GS>10AB" is "[01]09501101530003[10]AB": a field of
// fixed length (by the first two digits of its AI) ends by itself, any other
// at the GS character (U+001D, FNC1) or at the end. Throws Error naming the
// element when the text is not element strings.
std::string Gs1FromFnc1(const std::string& raw, const std::string& element);

}  // namespace compose

#endif
