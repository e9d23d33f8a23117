/*
 * Answers questions about tape widths and turns lengths into printer dots. FindTape and
 * TapeWidthList read kTapes, a copy of the library's table made at compile time, while
 * TapeWidthsToTry has a list of its own. SheetWidthForTape and ParseLength convert through the
 * same kDotsPerMm.
 */
#include "labels/tape.h"

#include <array>
#include <cmath>
#include <cstdlib>

#include "zizire_tapes.h"

namespace labels {

namespace {

// The library's tape table, as the front-ends look at it.
constexpr std::array<TapeGeometry, ZIZIRE_TAPE_COUNT> ToolTapes() {
    // The braces matter: before C++20 a constexpr function may not declare an uninitialised
    // variable.
    std::array<TapeGeometry, ZIZIRE_TAPE_COUNT> tapes{};
    for (std::size_t i = 0; i < tapes.size(); ++i) {
        const zizire_tape& t = zizire_tapes[i];
        tapes[i] = TapeGeometry{t.width_mm, t.print_width, t.edge_rows};
    }
    return tapes;
}
constexpr std::array<TapeGeometry, ZIZIRE_TAPE_COUNT> kTapes = ToolTapes();

}  // namespace

// The pointer leads into the static table, so it stays valid and is not the caller's to free; null
// means the table lacks that width.
const TapeGeometry* FindTape(int widthMm) {
    for (const TapeGeometry& tape : kTapes) {
        if (tape.widthMm == widthMm) return &tape;
    }
    return nullptr;
}

const std::vector<int>& TapeWidthsToTry() {
    // The commonest widths first: each try costs a status exchange.
    static const std::vector<int> kOrder = {24, 12, 36, 18, 9, 6, 17, 19, 20};
    return kOrder;
}

std::string TapeWidthList() {
    std::string text;
    for (const TapeGeometry& tape : kTapes) {
        if (!text.empty()) text += ", ";
        text += std::to_string(tape.widthMm);
    }
    return text;
}

unsigned SheetWidthForTape(int widthMm) {
    return static_cast<unsigned>(std::lround(widthMm * 2 * kDotsPerMm));
}

bool ParseLength(const std::string& text, int& dots) {
    std::string number = text;
    bool millimetres = false;
    auto strip = [&number](const std::string& suffix) {
        // The strict comparison leaves a bare "mm" or "dots" whole, and the number check then
        // refuses it.
        if (number.size() > suffix.size() &&
            number.compare(number.size() - suffix.size(), suffix.size(), suffix) == 0) {
            number.erase(number.size() - suffix.size());
            return true;
        }
        return false;
    };
    if (strip("mm")) millimetres = true;
    else strip("dots");
    if (number.empty()) return false;
    char* end = nullptr;
    const double value = std::strtod(number.c_str(), &end);
    // std::strtod stops at the first character it cannot use, so anything but the terminator there
    // means trailing text, as in "12x". It also accepts "inf" and "nan", which isfinite refuses.
    if (end == nullptr || *end != '\0' || !std::isfinite(value) || value < 0 || value > 1e6) return false;
    if (!millimetres && std::floor(value) != value) return false;  // dots are whole
    dots = static_cast<int>(std::lround(millimetres ? value * kDotsPerMm : value));
    return true;
}

}  // namespace labels
