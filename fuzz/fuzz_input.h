// The fuzz input as a stream of values read from the front, in the order the
// target asks for them: each value takes as many bytes as its range needs
// (little-endian), a missing byte reads as 0. Seeds can therefore be written
// field by field (make_seeds.py does so). Its calls are named as in
// libFuzzer's FuzzedDataProvider.
#ifndef ZIZIRE_FUZZ_INPUT_H
#define ZIZIRE_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    std::size_t remaining_bytes() const { return m_size - m_at; }

    bool ConsumeBool() { return (TakeByte() & 1) != 0; }

    template <typename T>
    T ConsumeIntegral() {
        return ConsumeIntegralInRange<T>(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    }

    // low + (the next bytes that cover the range, modulo its size).
    template <typename T>
    T ConsumeIntegralInRange(T low, T high) {
        static_assert(std::is_integral<T>::value, "an integer type");
        if (high <= low) return low;
        const std::uint64_t range = static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low);
        std::uint64_t value = 0;
        for (unsigned shift = 0; shift < 64 && (range >> shift) != 0; shift += 8)
            value |= static_cast<std::uint64_t>(TakeByte()) << shift;
        if (range != std::numeric_limits<std::uint64_t>::max()) value %= range + 1;
        return static_cast<T>(static_cast<std::uint64_t>(low) + value);
    }

    // Up to count bytes: fewer when the input ends first.
    template <typename T>
    std::vector<T> ConsumeBytes(std::size_t count) {
        static_assert(sizeof(T) == 1, "bytes");
        if (count > remaining_bytes()) count = remaining_bytes();
        std::vector<T> out(m_data + m_at, m_data + m_at + count);
        m_at += count;
        return out;
    }

private:
    std::uint8_t TakeByte() { return m_at < m_size ? m_data[m_at++] : 0; }

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

#endif
