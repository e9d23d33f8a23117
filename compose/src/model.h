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
    Rect box;           // on the label, in dots, printed area coordinates
    int rotation = 0;   // 0, 90, 180, 270 clockwise
    bool invert = false;

    // text, and a barcode's human-readable line
    std::string text;
    TextStyle style;

    // barcode
    const Symbology* symbology = nullptr;
    bool gs1 = false;
    int module = 0;  // dots per module; 0: the largest that fits
    bool humanReadable = false;

    // picture: the file is in text
    PictureStyle picture;
    std::shared_ptr<PictureCache> pictureCache = std::make_shared<PictureCache>();

    // line: from (x1, y1) to (x2, y2), thickness in dots; box: border
    // thickness (0 with fill)
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int thickness = 1;
    bool fill = false;

    std::vector<Placeholder> placeholders;
};

class TemplateData {
public:
    std::string name;
    int tapeMm = 0;
    int lengthDots = 0;
    bool invert = false;
    std::vector<Element> elements;
    std::vector<CounterSpec> counters;
    std::vector<Placeholder> placeholders;
};

// Millimetres to dots along the feed or across (both have the same pitch).
int MmToDots(double mm);
double PointsToDots(double points);

}  // namespace compose

#endif
