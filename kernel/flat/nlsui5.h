// Bounded formatted output in byte form, over libc's vsnprintf.
//
// `n` and `s1max` are the destination's size, terminator included. When the
// output does not fit (or formatting fails) the destination holds the cut
// output with a terminator in its last byte, and the result says so:
//   snprintf_sRFB  length when it fits, else n; 0 and nothing written for n 0.
//   sprintf_sRFB   length when it fits, else -1; -1 for s1max 0.
#pragma once

#include <cstdarg>
#include <cstddef>

int snprintf_sRFB(char* s, std::size_t n, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int vsnprintf_sRFB(char* s, std::size_t n, const char* format, va_list arg)
    __attribute__((format(printf, 3, 0)));
int sprintf_sRFB(char* s, std::size_t s1max, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int vsprintf_sRFB(char* s, std::size_t s1max, const char* format, va_list arg)
    __attribute__((format(printf, 3, 0)));
