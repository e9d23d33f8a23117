// Label templates on any text: parsed and checked, then, when accepted,
// rendered on the tape the template names (24 mm when it names none) with a
// short value for every placeholder. Besides memory errors and undefined
// behaviour it checks that a refusal is a compose::Error with a message and
// that a label has the tape's image height and the template's length.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_check.h"
#include "zizire_compose.h"
#include "zizire_tapes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::optional<compose::Template> parsed;
    try {
        parsed = compose::Template::Parse(text, "/nonexistent");
    } catch (const compose::Error& e) {
        FUZZ_CHECK(e.what()[0] != '\0');
        return 0;
    }
    const compose::Template& tmpl = *parsed;
    compose::Values values;
    for (const compose::Placeholder& p : tmpl.Placeholders()) values[p.name] = "A1";
    compose::RenderOptions options;
    options.tapeMm = 24;
    options.now = 1767225600;
    try {
        const compose::Bitmap label = compose::Render(tmpl, values, options);
        const zizire_tape* tape = zizire_find_tape(tmpl.TapeMm() != 0 ? tmpl.TapeMm() : 24);
        FUZZ_CHECK(tape != nullptr);
        FUZZ_CHECK(label.width == tmpl.LengthDots());
        FUZZ_CHECK(label.height == tape->print_width + 2 * tape->edge_rows);
        FUZZ_CHECK(label.dots.size() ==
                   static_cast<std::size_t>(label.width) * static_cast<std::size_t>(label.height));
    } catch (const compose::Error& e) {
        FUZZ_CHECK(e.what()[0] != '\0');
    }
    return 0;
}
