// What every fuzz target shares: a check that stops the run with a message
// (libFuzzer then keeps the input as a crash) and helpers over the input.
#ifndef ZIZIRE_FUZZ_CHECK_H
#define ZIZIRE_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

#endif
