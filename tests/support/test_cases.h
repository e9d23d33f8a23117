// What parameterised and timed GoogleTest cases share (header only, for the
// suites that link GoogleTest).
#ifndef ZIZIRE_TESTS_SUPPORT_TEST_CASES_H
#define ZIZIRE_TESTS_SUPPORT_TEST_CASES_H

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace test_support {

// Names parameterised cases after the name field of their table row.
struct CaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& row) const {
        return row.param.name;
    }
};

// Milliseconds since construction.
class Stopwatch {
public:
    long long ElapsedMs() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_start).count();
    }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point m_start = Clock::now();
};

}  // namespace test_support

#endif
