// Where the elements go on a label of a given tape.
#ifndef ZIZIRE_COMPOSE_LAYOUT_H
#define ZIZIRE_COMPOSE_LAYOUT_H

#include "model.h"

namespace compose {

// The element's box on a printed area of width x height dots: a box left
// open ends at the label's edge. Throws Error naming the element when the
// box is empty or lies outside the label.
Rect ResolveBox(const Element& element, int width, int height);

// Checks every element's box on the tape (a width the printer takes).
void CheckGeometry(const TemplateData& data, int tapeMm);

}  // namespace compose

#endif
