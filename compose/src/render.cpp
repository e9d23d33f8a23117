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

void DrawLine(Bitmap& area, const Element& e) {
    const int x0 = std::max(0, e.box.x), x1 = std::min(area.width, e.box.x + e.box.w);
    const int y0 = std::max(0, e.box.y), y1 = std::min(area.height, e.box.y + e.box.h);
    const bool straight = e.x1 == e.x2 || e.y1 == e.y2;
    // A straight line is its box; a slanted one every dot whose centre lies
    // within half the thickness of the segment.
    const double ax = e.x1 + 0.5, ay = e.y1 + 0.5;
    const double dx = e.x2 - e.x1, dy = e.y2 - e.y1;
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

Rect ResolveBox(const Element& e, int width, int height) {
    Rect box = e.box;
    if (e.type == ElementType::Line) {
        if (std::max(e.x1, e.x2) >= width || std::max(e.y1, e.y2) >= height) {
            throw Error(e.label + ": the line runs outside the label of " + Size(width, height));
        }
        return box;
    }
    if (box.x >= width || box.y >= height) {
        throw Error(e.label + ": its corner (" + std::to_string(box.x) + ", " + std::to_string(box.y) +
                    ") lies outside the label of " + Size(width, height));
    }
    if (box.w < 0) box.w = width - box.x;
    if (box.h < 0) box.h = height - box.y;
    if (box.w == 0 || box.h == 0) throw Error(e.label + ": its box is empty (" + Size(box.w, box.h) + ")");
    if (box.x + box.w > width || box.y + box.h > height) {
        throw Error(e.label + ": its box of " + Size(box.w, box.h) + " at (" + std::to_string(box.x) + ", " +
                    std::to_string(box.y) + ") runs outside the label of " + Size(width, height));
    }
    return box;
}

void CheckGeometry(const TemplateData& data, int tapeMm) {
    const zizire_tape& tape = TapeOf(tapeMm);
    for (const Element& e : data.elements) ResolveBox(e, data.lengthDots, tape.print_width);
}

Bitmap Render(const Template& tmpl, const Values& values, const RenderOptions& options) {
    const TemplateData& data = *tmpl.Data();
    const int tapeMm = data.tapeMm != 0 ? data.tapeMm : options.tapeMm;
    if (tapeMm == 0) throw Error("the template names no tape: give the tape's width");
    const zizire_tape& tape = TapeOf(tapeMm);
    Bitmap area(data.lengthDots, tape.print_width);
    for (const Element& e : data.elements) {
        const Rect box = ResolveBox(e, area.width, area.height);
        if (e.type == ElementType::Line) {
            DrawLine(area, e);
        } else {
            const bool turned = e.rotation == 90 || e.rotation == 270;
            Bitmap canvas(turned ? box.h : box.w, turned ? box.w : box.h);
            auto filled = [&]() {
                try {
                    return Fill(e.text, values, options.now);
                } catch (const Error& error) {
                    throw Error(e.label + ": " + error.what());
                }
            };
            switch (e.type) {
            case ElementType::Text:
                DrawText(canvas, filled(), e.style, e.label);
                break;
            case ElementType::Barcode:
                DrawBarcode(canvas, e, filled());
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
