// Assertions of the board's modules: they fire in every build type and print
// the expression, the module's name in place of the file, the line and the
// function's signature, as glibc's handler formats them. What the module
// printed before goes out first.
#pragma once

#include <cstdio>

// glibc's assertion handler: <assert.h> declares it only without NDEBUG.
extern "C" void __assert_fail(const char* assertion, const char* file, unsigned int line,
                              const char* function) noexcept __attribute__((__noreturn__));

#define BOARD_ASSERT(expr, module)                                           \
    do {                                                                     \
        if (!(expr)) {                                                       \
            fflush(stdout);                                                  \
            __assert_fail(#expr, (module), __LINE__, __PRETTY_FUNCTION__);   \
        }                                                                    \
    } while (0)
