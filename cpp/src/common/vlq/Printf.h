#pragma once
#include <cstdarg>
// Lets the compiler check printf-style arguments against their format.
// F is the position of the format, A the first variadic argument (0 for a
// va_list); in a member function `this` is position 1.
#define VLQ_PRINTF(F, A) __attribute__((format(printf, F, A)))

// The source path of the current file as the tree names it. The build strips
// the tree's own location from __FILE__, so this is e.g.
// "cpp/src/common/vlq/IoUtil.cpp".
#define VLQ_SOURCE_FILE __FILE__

// The body of a variadic int function that hands its arguments on as a
// va_list named `args`: int f(const char* format, ...) VLQ_WITH_ARGS(format, g(format, args))
#define VLQ_WITH_ARGS(last, call)                                                                       \
    {                                                                                                    \
        va_list args;                                                                                    \
        va_start(args, last);                                                                            \
        const int written = (call);                                                                      \
        va_end(args);                                                                                    \
        return written;                                                                                  \
    }
