// Helpers of the tests that drive the simulated printer directly: options
// without files unless a test asks for them, one exchange of bytes, the
// tags' UIDs the tests use, and raster lines built from the wire layout.
#ifndef ZIZIRE_SIM_PRINTER_HELPERS_H
#define ZIZIRE_SIM_PRINTER_HELPERS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_test_util.h"
#include "zizire_sim/printer.h"

namespace simtest {

inline const Uid kUid1 = MakeUid("E004010000000001");
inline const Uid kUid2 = MakeUid("E004010000000002");
inline const Uid kZero{};

inline zizire_sim::Options Opts(const std::string& text) {
    zizire_sim::Options options;
    std::string error;
    EXPECT_TRUE(zizire_sim::ParseOptions(text, options, error)) << error;
    options.outDir.clear();  // no files unless a test asks for them
    return options;
}

inline Bytes Exchange(zizire_sim::Printer& printer, const Bytes& command) {
    printer.Feed(command);
    return printer.TakeBytes();
}

// The raster line of one column for a tape whose geometry is g: 'G', the
// line length, then the dots from the left offset on, most significant bit first.
inline Bytes RasterLine(const zizire_sim::Geometry& g, const std::vector<bool>& dots) {
    Bytes line(static_cast<size_t>(g.lineLength), 0);
    for (size_t r = 0; r < dots.size(); ++r) {
        const size_t dot = static_cast<size_t>(g.leftOffset) + r;
        if (dots[r]) line[dot / 8] |= static_cast<std::uint8_t>(0x80 >> (dot % 8));
    }
    return Cat({'G', static_cast<std::uint8_t>(g.lineLength), 0x00}, line);
}

}  // namespace simtest

#endif
