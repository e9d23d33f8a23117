// The checked template as the renderer reads it: every length in dots, every
// font resolved to a file, every picture already turned into dots for its box.
#ifndef ZIZIRE_COMPOSE_MODEL_H
#define ZIZIRE_COMPOSE_MODEL_H

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "zizire_compose.h"

namespace compose {

struct Rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

// A position or size on a printed area that depends on the tape: a share of
// the area's length or width (0.5 for "50%") and dots.
struct Extent {
    double share = 0;
    int dots = 0;
    bool open = false;  // a size left out: to the area's edge

    int Of(int whole) const;
};

// Which point of its box an element's x and y give.
struct Anchor {
    double x = 0;  // 0 left, 0.5 centre, 1 right
    double y = 0;  // 0 top, 0.5 middle, 1 bottom
};

enum class ElementType { Text, Barcode, Picture, Line, Box };
enum class Align { Left, Center, Right };
enum class VAlign { Top, Middle, Bottom };

struct FontRef {
    std::string file;
    int index = 0;
    std::string label;  // how the template named it, for messages
};

struct TextStyle {
    FontRef font;
    double sizePt = 10;
    double minSizePt = 0;  // shrink-to-fit stops here
    bool shrink = false;
    bool wrap = false;
    double lineSpacing = 1.0;
    Align align = Align::Left;
    VAlign valign = VAlign::Top;
};

struct Symbology;

// How the template writes GS1 data: "[01]..." brackets, "(01)..."
// parentheses, or element strings with FNC1 (the GS character) after those
// of no fixed length.
enum class Gs1Form { None, Brackets, Parentheses, Fnc1 };

// A symbology's options as libzint takes them.
struct BarcodeSettings {
    int option1 = -1;        // error correction; -1: libzint's default
    int option2 = 0;         // version, size or columns; 0: the smallest that holds the data
    int option3 = 0;         // DataMatrix: only square sizes
    bool rectangle = false;  // DataMatrix: the smallest rectangle that holds the data
};

enum class Fit { Contain, Fill, None };

struct PictureStyle {
    Fit fit = Fit::Contain;
    bool dither = false;
    int threshold = 128;  // grey below this prints
    Align align = Align::Center;
    VAlign valign = VAlign::Middle;
};

// A picture's dots for each box size it was drawn in (the box depends on
// the tape when the template leaves the tape to the caller).
struct PictureCache {
    std::mutex lock;
    std::map<std::pair<int, int>, Bitmap> dots;
};

struct Element {
    ElementType type = ElementType::Box;
    std::string label;  // "element \"title\"" or "element 3 (text)", for messages
    Extent x, y, w, h;  // the box on the printed area, resolved for each tape
    Anchor anchor;
    int rotation = 0;  // 0, 90, 180, 270 clockwise
    bool invert = false;

    // text, and a barcode's human-readable line
    std::string text;
    TextStyle style;

    // barcode
    const Symbology* symbology = nullptr;
    Gs1Form gs1 = Gs1Form::None;
    BarcodeSettings barcode;
    int module = 0;  // dots per module; 0: the largest that fits
    bool humanReadable = false;

    // picture: the file is in text
    PictureStyle picture;
    std::shared_ptr<PictureCache> pictureCache = std::make_shared<PictureCache>();

    // line: from (x1, y1) to (x2, y2), thickness in dots; box: border
    // thickness (0 with fill)
    Extent x2, y2;
    int thickness = 1;
    bool fill = false;

    std::vector<Placeholder> placeholders;
};

class TemplateData {
public:
    std::string name;
    int tapeMm = 0;
    std::vector<int> tapes;  // the tapes the template takes when it names several; empty: tapeMm's or any
    int lengthDots = 0;
    bool invert = false;
    std::vector<Element> elements;
    std::vector<CounterSpec> counters;
    std::vector<Placeholder> placeholders;
};

// A box or its content that does not fit the printed area: the error of a
// template for several tapes says on which tape.
class FitError : public Error {
public:
    using Error::Error;
};

// Millimetres to dots along the feed or across (both have the same pitch).
int MmToDots(double mm);
double PointsToDots(double points);

}  // namespace compose

#endif
