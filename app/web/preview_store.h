// The pictures that the label page has previewed, kept in the server's
// memory so that Print after Preview prints the same picture without a
// second upload: each under a random token that the page carries in a
// hidden field, for one printer, for a bounded time, and only so many of
// them (the oldest goes first).
#ifndef ZIZIRE_APP_WEB_PREVIEW_STORE_H
#define ZIZIRE_APP_WEB_PREVIEW_STORE_H

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

#include "labels/image.h"

namespace app {

class PreviewStore {
public:
    using Clock = std::chrono::steady_clock;

    // At most count pictures of at most totalBytes together, each kept for maxAge.
    PreviewStore(size_t count, size_t totalBytes, Clock::duration maxAge);

    // Keeps the upload's bytes for the printer; its token (32 hexadecimal
    // digits), or empty when the bytes alone are more than the store holds.
    std::string Put(const std::string& printer, const std::string& fileName, const labels::Bytes& bytes,
                    Clock::time_point now = Clock::now());
    // The bytes kept under the token for that printer; false when there are
    // none (never kept, for another printer, too old, or pushed out).
    bool Get(const std::string& token, const std::string& printer, std::string& fileName,
             labels::Bytes& bytes, Clock::time_point now = Clock::now());

    // The label page's store: 8 pictures, 32 MiB, 15 minutes.
    static PreviewStore& LabelPage();

private:
    struct Entry {
        std::string token;
        std::string printer;
        std::string fileName;
        labels::Bytes bytes;
        Clock::time_point stored;
    };
    void DropOld(Clock::time_point now);

    size_t m_count;
    size_t m_totalBytes;
    Clock::duration m_maxAge;
    size_t m_bytes = 0;
    std::deque<Entry> m_entries;  // oldest first
    std::mutex m_mutex;
};

}  // namespace app

#endif
