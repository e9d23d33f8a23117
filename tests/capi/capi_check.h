/* A few assertion macros for the C programs that drive the C interface: a
   failed check prints where and what, the program goes on and exits with
   the number of failures. */
#ifndef CAPI_CHECK_H
#define CAPI_CHECK_H

#include <stdio.h>
#include <string.h>
#include <wchar.h>

static int capi_failures = 0;

#define CHECK(condition)                                                                  \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            ++capi_failures;                                                              \
        }                                                                                 \
    } while (0)

#define CHECK_INT(actual, expected)                                                                    \
    do {                                                                                               \
        const long long capi_a = (long long)(actual);                                                  \
        const long long capi_e = (long long)(expected);                                                \
        if (capi_a != capi_e) {                                                                        \
            fprintf(stderr, "%s:%d: %s is %lld, expected %lld\n", __FILE__, __LINE__, #actual, capi_a, \
                    capi_e);                                                                           \
            ++capi_failures;                                                                           \
        }                                                                                              \
    } while (0)

#define CHECK_STR(actual, expected)                                                                \
    do {                                                                                           \
        const char* capi_a = (actual);                                                             \
        const char* capi_e = (expected);                                                           \
        if (capi_a == NULL || strcmp(capi_a, capi_e) != 0) {                                       \
            fprintf(stderr, "%s:%d: %s is \"%s\", expected \"%s\"\n", __FILE__, __LINE__, #actual, \
                    capi_a ? capi_a : "(null)", capi_e);                                           \
            ++capi_failures;                                                                       \
        }                                                                                          \
    } while (0)

#define CHECK_WSTR(actual, expected)                                                                \
    do {                                                                                            \
        const wchar_t* capi_a = (actual);                                                           \
        if (capi_a == NULL || wcscmp(capi_a, (expected)) != 0) {                                    \
            fprintf(stderr, "%s:%d: %s differs from %s\n", __FILE__, __LINE__, #actual, #expected); \
            ++capi_failures;                                                                        \
        }                                                                                           \
    } while (0)

/* Ends the (void) test function when a later check would use what failed. */
#define REQUIRE(condition)                                                            \
    do {                                                                              \
        if (!(condition)) {                                                           \
            fprintf(stderr, "%s:%d: required: %s\n", __FILE__, __LINE__, #condition); \
            ++capi_failures;                                                          \
            return;                                                                   \
        }                                                                             \
    } while (0)

#define CAPI_RESULT() (capi_failures == 0 ? 0 : 1)

#endif
