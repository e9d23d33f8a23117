// Rendering a label: each element drawn in a canvas of its own (turned for
// a rotated element), then set on the label's printed area, which sits
// between the tape's edge rows of the image.
#include <algorithm>
#include <cmath>

#include "barcode.h"
#include "layout.h"
#include "picture.h"
#include "text.h"
#include "zizire_tapes.h"

namespace compose {
namespace {

const zizire_tape& TapeOf(int tapeMm) {
    const zizire_tape* tape = zizire_find_tape(tapeMm);
    if (tape == nullptr) throw Error("the printer takes no tape of " + std::to_string(tapeMm) + " mm");
    return *tape;
}

std::string Size(int w, int h) { return std::to_string(w) + " x " + std::to_string(h) + " dots"; }

// Sets the canvas's dots in the box of the area, turned clockwise by rotation.
void Place(Bitmap& area, const Bitmap& canvas, const Rect& box, int rotation) {
    for (int v = 0; v < canvas.height; ++v) {
        for (int u = 0; u < canvas.width; ++u) {
            if (!canvas.Dot(u, v)) continue;
            int x = u, y = v;
            switch (rotation) {
            case 90:
                x = canvas.height - 1 - v;
                y = u;
                break;
            case 180:
                x = canvas.width - 1 - u;
                y = canvas.height - 1 - v;
                break;
            case 270:
                x = v;
                y = canvas.width - 1 - u;
                break;
            default:
                break;
            }
            area.Set(box.x + x, box.y + y, true);
        }
    }
}

struct LineEnds {
    int x1, y1, x2, y2;
};

LineEnds EndsOf(const Element& e, int width, int height) {
    return LineEnds{e.x.Of(width), e.y.Of(height), e.x2.Of(width), e.y2.Of(height)};
}

void DrawLine(Bitmap& area, const Element& e, const Rect& box) {
    const LineEnds l = EndsOf(e, area.width, area.height);
    const int x0 = std::max(0, box.x), x1 = std::min(area.width, box.x + box.w);
    const int y0 = std::max(0, box.y), y1 = std::min(area.height, box.y + box.h);
    const bool straight = l.x1 == l.x2 || l.y1 == l.y2;
    // A straight line is its box; a slanted one every dot whose centre lies
    // within half the thickness of the segment.
    const double ax = l.x1 + 0.5, ay = l.y1 + 0.5;
    const double dx = l.x2 - l.x1, dy = l.y2 - l.y1;
    const double length2 = dx * dx + dy * dy;
    const double half = e.thickness / 2.0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            bool on = straight;
            if (!straight) {
                const double px = x + 0.5, py = y + 0.5;
                const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / length2, 0.0, 1.0);
                const double qx = ax + t * dx - px, qy = ay + t * dy - py;
                on = qx * qx + qy * qy <= half * half;
            }
            if (on) area.Set(x, y, true);
        }
    }
}

void DrawBox(Bitmap& canvas, const Element& e) {
    for (int y = 0; y < canvas.height; ++y) {
        for (int x = 0; x < canvas.width; ++x) {
            const bool border = x < e.thickness || y < e.thickness || x >= canvas.width - e.thickness ||
                                y >= canvas.height - e.thickness;
            if (e.fill || border) canvas.Set(x, y, true);
        }
    }
}

Bitmap Picture(const Element& e, int w, int h) {
    std::lock_guard<std::mutex> lock(e.pictureCache->lock);
    auto it = e.pictureCache->dots.find({w, h});
    if (it == e.pictureCache->dots.end()) {
        it = e.pictureCache->dots.emplace(std::make_pair(w, h), LoadPicture(e.text, w, h, e.picture, e.label))
                 .first;
    }
    return it->second;
}

}  // namespace

int Extent::Of(int whole) const { return static_cast<int>(std::lround(share * whole)) + dots; }

namespace {

// A size left open reaches the area's edge on the side its anchor leaves
// free: from a left anchor to the right edge, from a right one to the left
// edge, from a centre one as far as the nearer edge on both sides.
int OpenSize(int at, double anchor, int whole) {
    if (anchor == 0) return whole - at;
    if (anchor == 1) return at;
    return 2 * std::min(at, whole - at);
}

}  // namespace

Rect ResolveBox(const Element& e, int width, int height) {
    if (e.type == ElementType::Line) {
        const LineEnds l = EndsOf(e, width, height);
        if (std::min(l.x1, l.x2) < 0 || std::min(l.y1, l.y2) < 0 || std::max(l.x1, l.x2) >= width ||
            std::max(l.y1, l.y2) >= height) {
            throw FitError(e.label + ": the line runs outside the label of " + Size(width, height));
        }
        return Rect{std::min(l.x1, l.x2) - e.thickness / 2, std::min(l.y1, l.y2) - e.thickness / 2,
                    std::abs(l.x2 - l.x1) + e.thickness, std::abs(l.y2 - l.y1) + e.thickness};
    }
    const int x = e.x.Of(width), y = e.y.Of(height);
    Rect box{x, y, e.w.Of(width), e.h.Of(height)};
    if (e.w.open) box.w = OpenSize(x, e.anchor.x, width);
    if (e.h.open) box.h = OpenSize(y, e.anchor.y, height);
    box.x = x - static_cast<int>(std::lround(e.anchor.x * box.w));
    box.y = y - static_cast<int>(std::lround(e.anchor.y * box.h));
    if (box.x >= width || box.y >= height) {
        throw FitError(e.label + ": its corner (" + std::to_string(box.x) + ", " + std::to_string(box.y) +
                       ") lies outside the label of " + Size(width, height));
    }
    if (box.w <= 0 || box.h <= 0)
        throw FitError(e.label + ": its box is empty (" + Size(std::max(box.w, 0), std::max(box.h, 0)) + ")");
    if (box.x < 0 || box.y < 0 || box.x + box.w > width || box.y + box.h > height) {
        throw FitError(e.label + ": its box of " + Size(box.w, box.h) + " at (" + std::to_string(box.x) +
                       ", " + std::to_string(box.y) + ") runs outside the label of " + Size(width, height));
    }
    return box;
}

void CheckGeometry(const TemplateData& data, int tapeMm) {
    const zizire_tape& tape = TapeOf(tapeMm);
    for (const Element& e : data.elements) {
        try {
            ResolveBox(e, data.lengthDots, tape.print_width);
        } catch (const FitError& error) {
            // A template of several tapes says which of them the element misses.
            if (data.tapes.empty()) throw;
            throw Error(std::string(error.what()) + " (" + std::to_string(tapeMm) + " mm tape)");
        }
    }
}

namespace {

std::string TapeList(const std::vector<int>& tapes) {
    std::string list;
    for (size_t i = 0; i < tapes.size(); ++i)
        list += (i == 0 ? "" : i + 1 == tapes.size() ? " or " : ", ") + std::to_string(tapes[i]);
    return list;
}

// Draws the element with its text (its placeholders filled already).
void DrawElement(Bitmap& area, const Element& e, const std::string& text) {
    const Rect box = ResolveBox(e, area.width, area.height);
    {
        if (e.type == ElementType::Line) {
            DrawLine(area, e, box);
        } else {
            const bool turned = e.rotation == 90 || e.rotation == 270;
            Bitmap canvas(turned ? box.h : box.w, turned ? box.w : box.h);
            switch (e.type) {
            case ElementType::Text:
                DrawText(canvas, text, e.style, e.label);
                break;
            case ElementType::Barcode:
                DrawBarcode(canvas, e, text);
                break;
            case ElementType::Picture:
                canvas = Picture(e, canvas.width, canvas.height);
                break;
            case ElementType::Box:
                DrawBox(canvas, e);
                break;
            case ElementType::Line:
                break;
            }
            Place(area, canvas, box, e.rotation);
        }
        if (e.invert) {
            for (int y = box.y; y < box.y + box.h; ++y) {
                for (int x = box.x; x < box.x + box.w; ++x) {
                    if (x >= 0 && y >= 0 && x < area.width && y < area.height)
                        area.Set(x, y, !area.Dot(x, y));
                }
            }
        }
    }
}

}  // namespace

Bitmap Render(const Template& tmpl, const Values& values, const RenderOptions& options) {
    const TemplateData& data = *tmpl.Data();
    const int tapeMm = data.tapeMm != 0 ? data.tapeMm : options.tapeMm;
    if (tapeMm == 0 && !data.tapes.empty())
        throw Error("the template takes " + TapeList(data.tapes) + " mm tape: give the tape's width");
    if (tapeMm == 0) throw Error("the template names no tape: give the tape's width");
    if (!data.tapes.empty() && std::find(data.tapes.begin(), data.tapes.end(), tapeMm) == data.tapes.end()) {
        throw Error("the template takes " + TapeList(data.tapes) + " mm tape, not " + std::to_string(tapeMm) +
                    " mm");
    }
    const zizire_tape& tape = TapeOf(tapeMm);
    Bitmap area(data.lengthDots, tape.print_width);
    for (const Element& e : data.elements) {
        std::string text;
        if (e.type == ElementType::Text || e.type == ElementType::Barcode) {
            try {
                text = Fill(e.text, values, options.now);
            } catch (const Error& error) {
                throw Error(e.label + ": " + error.what());
            }
        }
        if (data.tapeMm != 0) {
            DrawElement(area, e, text);
            continue;
        }
        // The tape came from the caller: what does not fit says on which tape
        // (a text that does not fit its box says so in its message).
        try {
            DrawElement(area, e, text);
        } catch (const FitError& error) {
            throw Error(std::string(error.what()) + " (" + std::to_string(tapeMm) + " mm tape)");
        } catch (const Error& error) {
            if (e.type != ElementType::Text ||
                std::string(error.what()).find(" does not fit ") == std::string::npos)
                throw;
            throw Error(std::string(error.what()) + " (" + std::to_string(tapeMm) + " mm tape)");
        }
    }
    if (data.invert) {
        for (auto& dot : area.dots) dot = dot ? 0 : 1;
    }
    Bitmap label(area.width, tape.print_width + 2 * tape.edge_rows);
    for (int y = 0; y < area.height; ++y) {
        std::copy(area.dots.begin() + static_cast<long>(y) * area.width,
                  area.dots.begin() + static_cast<long>(y + 1) * area.width,
                  label.dots.begin() + static_cast<long>(y + tape.edge_rows) * label.width);
    }
    return label;
}

}  // namespace compose
