/*
 * Formats into a bounded buffer through libc. The variadic functions only collect their arguments
 * and pass them to the va_list forms, which hold the checks for size, cut and failure.
 */
#include "kernel/flat/nlsui5.h"

#include <cstdio>

int vsnprintf_sRFB(char* s, std::size_t n, const char* format, va_list arg)
{
    if (n == 0)
        return 0;
    const int written = std::vsnprintf(s, n, format, arg);
    // The result of vsnprintf is the length the whole text needs: "hello" with n 5 gives 5, not
    // below 5, so it counts as cut.
    if (written >= 0 && static_cast<std::size_t>(written) < n)
        return written;
    s[n - 1] = 0;
    return static_cast<int>(n);
}

int vsprintf_sRFB(char* s, std::size_t s1max, const char* format, va_list arg)
{
    if (s1max == 0)
        return -1;
    const int written = std::vsnprintf(s, s1max, format, arg);
    if (written >= 0 && static_cast<std::size_t>(written) < s1max && s[written] == 0)
        return written;
    s[s1max - 1] = 0;
    return -1;
}

int snprintf_sRFB(char* s, std::size_t n, const char* format, ...)
{
    va_list arg;
    va_start(arg, format);
    const int result = vsnprintf_sRFB(s, n, format, arg);
    va_end(arg);
    return result;
}

int sprintf_sRFB(char* s, std::size_t s1max, const char* format, ...)
{
    va_list arg;
    va_start(arg, format);
    const int result = vsprintf_sRFB(s, s1max, format, arg);
    va_end(arg);
    return result;
}
