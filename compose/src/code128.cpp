#include "code128.h"

namespace compose {
namespace {

// Code 128's symbol characters as the widths of their bars and spaces, by
// value: 0 to 102, then Start A, B and C; the stop character apart.
const char* const kCode128Widths[] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",
    "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",
    "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
    "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",
    "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",
    "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
    "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
    "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",
    "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",
    "114131", "311141", "411131", "211412", "211214", "211232"};
const char* const kCode128Stop = "2331112";
constexpr int kCode128StartA = 103;
constexpr int kCode128QuietZone = 10;  // modules on each side, as libzint gives them

}  // namespace

Modules EncodeCode128SetA(const std::string& data) {
    std::vector<int> values{kCode128StartA};
    for (char c : data) {
        const int byte = static_cast<unsigned char>(c);
        values.push_back(byte >= 32 ? byte - 32 : byte + 64);
    }
    int check = values[0];
    for (size_t i = 1; i < values.size(); ++i) check += values[i] * static_cast<int>(i);
    values.push_back(check % 103);
    Modules m;
    m.height = 1;
    m.dark.assign(kCode128QuietZone, 0);
    auto add = [&](const char* widths) {
        bool dark = true;
        for (const char* w = widths; *w != '\0'; ++w, dark = !dark)
            m.dark.insert(m.dark.end(), *w - '0', dark ? 1 : 0);
    };
    for (int v : values) add(kCode128Widths[v]);
    add(kCode128Stop);
    m.dark.insert(m.dark.end(), kCode128QuietZone, 0);
    m.width = static_cast<int>(m.dark.size());
    // Control characters have nothing to show in the text line.
    for (char c : data) m.text += static_cast<unsigned char>(c) < 32 ? ' ' : c;
    return m;
}

}  // namespace compose
