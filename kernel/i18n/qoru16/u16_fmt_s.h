// Bounded UTF-16 formatters over the UTF-16 printf engine (string target,
// the size as its limit), and a replacement of libc's ecvt.
//
//   snprintf_sU16  n 0: 0, nothing written. Otherwise the engine's result; a
//                  cut output (the limit) or a failure (negative) leaves the
//                  last unit (index n - 1) as terminator.
//   sprintf_sU16   s1max 0: -1. The engine's result when it fits below
//                  s1max, else -1 (the array keeps what the engine left).
#pragma once

#include "kernel/i18n/qoru16/u16_aux.h"

#include <cstdarg>

int vsnprintf_sU16(QOR_UTF16* s, std::size_t n, const QOR_UTF16* format, va_list arg);
int snprintf_sU16(QOR_UTF16* s, std::size_t n, const QOR_UTF16* format, ...);
int vsprintf_sU16(QOR_UTF16* s, std::size_t s1max, const QOR_UTF16* format, va_list arg);
int sprintf_sU16(QOR_UTF16* s, std::size_t s1max, const QOR_UTF16* format, ...);

// The first max(ndigit, 1) significant digits of value, rounded (at most 502;
// none for ndigit 0 or less), in a static buffer the next call overwrites.
// *decpt is the position of the decimal point (0 for zero), *sign 1 for a
// negative value. Infinities and NaNs give "inf" and "nan".
char* nlsui_ecvt(double value, int ndigit, int* decpt, int* sign);
