#include "core/error_messages.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <iterator>

namespace {

constexpr int kOwnMessage = -1;  // the code shows message 1000 + code

struct CodeRange {
    int first;
    int last;
    int messageId;  // or kOwnMessage
};

// Every code from INT_MIN to INT_MAX falls in exactly one row, in order.
constexpr CodeRange kCodeRanges[] = {
    {INT_MIN, 99, 1200},     {100, 100, 1100},        {101, 101, 1101},        {102, 107, kOwnMessage},
    {108, 108, 1101},                           // shows "No media", not "Replace media"
    {109, 110, kOwnMessage}, {111, 111, 1101},  // shows "No media", not "Communication buffer full"
    {112, 115, kOwnMessage}, {116, 199, 1100},        {200, 200, 1200},        {201, 205, kOwnMessage},
    {206, 210, 1200},        {211, 215, kOwnMessage}, {216, 220, 1200},        {221, 223, kOwnMessage},
    {224, 299, 1200},        {300, 300, 1300},        {301, 308, kOwnMessage}, {309, 310, 1300},
    {311, 315, kOwnMessage}, {316, 320, 1300},        {321, 330, kOwnMessage}, {331, 340, 1300},
    {341, 341, kOwnMessage}, {342, 389, 1300},        {390, 390, kOwnMessage}, {391, 399, 1300},
    {400, INT_MAX, 1099},
};

struct NameRow {
    int code;
    const char* name;
};

#define ZIZIRE_NAME_ROW(name, code) {code, #name},
constexpr NameRow kNames[] = {ZIZIRE_ERROR_LIST(ZIZIRE_NAME_ROW)};
#undef ZIZIRE_NAME_ROW

constexpr bool CodesAscend() {
    for (std::size_t i = 1; i < std::size(kNames); ++i)
        if (kNames[i - 1].code >= kNames[i].code) return false;
    return true;
}
static_assert(CodesAscend(), "the error list is searched by code");

}  // namespace

int MessageIdForCode(int code) {
    if (code == 0) return 0;
    const auto* end = std::end(kCodeRanges);
    const auto* row = std::find_if(std::begin(kCodeRanges), end,
                                   [code](const CodeRange& r) { return code >= r.first && code <= r.last; });
    return row->messageId == kOwnMessage ? kMessageIdBase + code : row->messageId;
}

const char* ErrorName(int code) {
    const auto* end = std::end(kNames);
    const auto* row = std::lower_bound(std::begin(kNames), end, code,
                                       [](const NameRow& r, int key) { return r.code < key; });
    return (row != end && row->code == code) ? row->name : nullptr;
}
