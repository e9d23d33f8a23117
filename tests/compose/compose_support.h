// What the composition tests share: templates from short JSON, ink boxes,
// grey PNG files, external decoders, and printing a label on the simulator.
#ifndef ZIZIRE_TESTS_COMPOSE_SUPPORT_H
#define ZIZIRE_TESTS_COMPOSE_SUPPORT_H

#include <string>
#include <vector>

#include "zizire_compose.h"

namespace compose_test {

// A template on 24 mm tape, length mm long, with these elements (a JSON
// array's inside).
std::string TemplateJson(const std::string& elements, double length = 60);

struct InkBox {
    int left = 0, top = 0, right = -1, bottom = -1;  // inclusive; right < left when no ink
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
    bool Empty() const { return right < left; }
};
InkBox Ink(const compose::Bitmap& bitmap, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1);

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
// An 8-bit grey PNG of width x height from grey values, row by row.
void WriteGreyPng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& grey);

// Runs a shell command; its standard output, and the exit status in status.
std::string Run(const std::string& command, int& status);

// Prints the label on a simulated printer writing into folder (with its
// options, such as "uids=..."); the path of the label's PNG. Fails the test
// when the print fails.
std::string PrintOnSimulator(const compose::Bitmap& label, const std::string& folder,
                             const std::string& options = "");

}  // namespace compose_test

#endif
