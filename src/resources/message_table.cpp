#include "resources/message_table.h"

#include <algorithm>
#include <iterator>

namespace {

struct MessageRow {
    int id;
    const wchar_t* text;
};

// Ordered by id. The texts are the printer's own, trailing blanks included.
constexpr MessageRow kMessages[] = {
    {1099, L"Invalid error"},
    {1100, L"Print status error"},
    {1101, L"No media"},
    {1102, L"End of media"},
    {1103, L"Cutter jam"},
    {1104, L"Weak batteries"},
    {1105, L"Printer is busy"},
    {1106, L"Turned off"},
    {1107, L"High-voltage adapter"},
    {1108, L"Replace media"},
    {1109, L"Expansion buffer full"},
    {1110, L"Communication error"},
    {1111, L"Communication buffer full"},
    {1112, L"Cover open"},
    {1113, L"Cancel key pressed"},
    {1114, L"Media end detection error"},
    {1115, L"RFID error"},
    {1200, L"RFID command error"},
    {1201, L"Tag access error"},
    {1202, L"Tag write error"},
    {1203, L"Tag cannot be found"},
    {1204, L"Tag command error"},
    {1205, L"Tag address error"},
    {1211, L"RFID flaming error"},
    {1212, L"RFID overrun error"},
    {1213, L"RFID BCC error"},
    {1214, L"RFID format error"},
    {1215, L"RFID frame error"},
    {1221, L"Tag cannot be found. "},
    {1222, L"Multi tag could be found"},
    {1223, L"No RFID R/W response"},
    {1300, L"RFID library internal error"},
    {1301, L"Tape width error"},
    {1302, L"Unsupported BMP file"},
    {1303, L"File cannot be opened"},
    {1304, L"Unexpected received data"},
    {1305, L"Invalid hexadecimal string"},
    {1306, L"Invalid tape width"},
    {1307, L"Overlap set address "},
    {1308, L"Invalid UID"},
    {1311, L"Failed to open USB driver"},
    {1312, L"USB connection error"},
    {1313, L"USB data transmission error"},
    {1314, L"USB reception timeout"},
    {1315, L"USB data reception error"},
    {1321, L"Received data cannot be interpreted"},
    {1322, L"Address setting area error"},
    {1323, L"A template file has not been opened"},
    {1324, L"Invalid flag"},
    {1325, L"Invalid write data"},
    {1326, L"Invalid retry number of times"},
    {1327, L"QF tape has not been set"},
    {1328, L"Open() was called with invalid argument"},
    {1329, L"Specified printer is not available"},
    {1390, L"Internal error"},
};

}  // namespace

const wchar_t* LoadMessage(int id) {
    const auto* end = std::end(kMessages);
    const auto* row = std::lower_bound(std::begin(kMessages), end, id,
                                       [](const MessageRow& r, int key) { return r.id < key; });
    return (row != end && row->id == id) ? row->text : nullptr;
}
