#include "jobs/void_labels.h"

#include "zizire_errors.h"

namespace app {

bool IsBadTagCode(int code) {
    return code == ZIZIRE_ERR_TAG_ACCESS || code == ZIZIRE_ERR_TAG_WRITE ||
           code == ZIZIRE_ERR_TAG_NOT_FOUND || code == ZIZIRE_ERR_NO_TAG;
}

int BmpWidth(const labels::Bytes& bmp) {
    if (bmp.size() < 26 || bmp[0] != 'B' || bmp[1] != 'M') return 0;
    const long width = static_cast<long>(bmp[18]) | static_cast<long>(bmp[19]) << 8 |
                       static_cast<long>(bmp[20]) << 16 | static_cast<long>(bmp[21]) << 24;
    return width > 0 && width < 1000000 ? static_cast<int>(width) : 0;
}

}  // namespace app
