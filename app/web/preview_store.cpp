#include "web/preview_store.h"

#include <sys/random.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace app {

namespace {

// 128 bits of the system's random source, as hexadecimal digits.
std::string NewToken() {
    std::uint8_t bits[16] = {};
    size_t got = 0;
    while (got < sizeof bits) {
        const ssize_t n = getrandom(bits + got, sizeof bits - got, 0);
        if (n > 0) got += static_cast<size_t>(n);
    }
    std::string token;
    char digits[3];
    for (std::uint8_t b : bits) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        token += digits;
    }
    return token;
}

}  // namespace

PreviewStore::PreviewStore(size_t count, size_t totalBytes, Clock::duration maxAge)
    : m_count(count), m_totalBytes(totalBytes), m_maxAge(maxAge) {}

PreviewStore& PreviewStore::LabelPage() {
    static PreviewStore store(8, 32u * 1024 * 1024, std::chrono::minutes(15));
    return store;
}

void PreviewStore::DropOld(Clock::time_point now) {
    while (!m_entries.empty() && now - m_entries.front().stored > m_maxAge) {
        m_bytes -= m_entries.front().bytes.size();
        m_entries.pop_front();
    }
}

std::string PreviewStore::Put(const std::string& printer, const std::string& fileName,
                              const labels::Bytes& bytes, Clock::time_point now) {
    if (bytes.size() > m_totalBytes || m_count == 0) return std::string();
    std::lock_guard<std::mutex> lock(m_mutex);
    DropOld(now);
    while (!m_entries.empty() && (m_entries.size() >= m_count || m_bytes + bytes.size() > m_totalBytes)) {
        m_bytes -= m_entries.front().bytes.size();
        m_entries.pop_front();
    }
    Entry entry{NewToken(), printer, fileName, bytes, now};
    const std::string token = entry.token;
    m_bytes += entry.bytes.size();
    m_entries.push_back(std::move(entry));
    return token;
}

bool PreviewStore::Get(const std::string& token, const std::string& printer, std::string& fileName,
                       labels::Bytes& bytes, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(m_mutex);
    DropOld(now);
    const auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) {
        return !token.empty() && e.token == token && e.printer == printer;
    });
    if (found == m_entries.end()) return false;
    fileName = found->fileName;
    bytes = found->bytes;
    return true;
}

}  // namespace app
