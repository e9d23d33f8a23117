// IEEE 1284 device IDs as the printers report them: the length that leads
// the report, and the model field.
#include "device_id.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string FromReport(const std::string& bytes) {
    return lxfilo::DeviceIdFromReport(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

}  // namespace

TEST(DeviceId, ReportLengthIsKeptWhenItFits) {
    const std::string id = "MFG:Maker;MDL:QD-620RF;";
    const std::string length(1, static_cast<char>(id.size() + 2));
    const struct {
        std::string report;
        std::string id;
    } cases[] = {
        {std::string(1, '\0') + length + id, id},                        // length, then the ID
        {std::string(1, '\0') + length + id + "junk after", id},         // the length ends it
        {id, id},                                                        // no length: taken whole
        {std::string("\0\x40", 2) + id, std::string("\0\x40", 2) + id},  // a length past the end
        {std::string(1, '\0') + length + id.substr(0, 5) + std::string(1, '\0') + id.substr(6),
         id.substr(0, 5)},
        {std::string(1, '\0'), ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        EXPECT_EQ(FromReport(c.report), c.id.substr(0, c.id.find('\0')));
    }
    EXPECT_EQ(lxfilo::DeviceIdFromReport(nullptr, 10), "");
}

TEST(DeviceId, ModelField) {
    const struct {
        const char* id;
        const char* model;
    } cases[] = {
        {"MFG:Maker;CMD:RASTER;MDL:QD-620RF;CLS:PRINTER;", "QD-620RF"},
        {"MANUFACTURER:Maker;MODEL: QD-500 ;", "QD-500"},
        {"mdl:lower;", "lower"},
        {"MFG:Maker;DES:MDL:not the key;", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(lxfilo::ModelOf(c.id), c.model) << c.id;
}
