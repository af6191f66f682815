#pragma once
// Lets the compiler check printf-style arguments against their format.
// F is the position of the format, A the first variadic argument (0 for a
// va_list); in a member function `this` is position 1.
#define VLQ_PRINTF(F, A) __attribute__((format(printf, F, A)))

// The source path of the current file as the tree names it. The build strips
// the tree's own location from __FILE__, so this is e.g.
// "cpp/src/common/vlq/IoUtil.cpp".
#define VLQ_SOURCE_FILE __FILE__
