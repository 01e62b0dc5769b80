// printf for UTF-16 formats and results: into an array of units (with or
// without a limit) or to a libc stream, where every unit leaves as UTF-8.
//
// Conversions: % c d i u o x X p s n and the floating ones a A e E f F g G
// (their digits are libc's); every s argument is a UTF-16 string. No
// positional arguments, no S or C. The result is the number of units written
// (without the terminator), or -1. A cut array output in normal mode returns
// the limit, its last unit replaced by the terminator, wherever the cut
// falls: in literal text, in a conversion's text or padding, or before the
// unit of a '%c' whose padding filled the array. What is read after the
// units reach the limit: nothing after a cut literal run, nor after a
// conversion; after a literal run that fills the array exactly, the next
// directive and no more, so an invalid one gives -1 and '%n' stores the
// limit ("x%nyz" into 1: 1, count 1; "x%y" into 1: -1). The secure form keeps
// an output only when it fits with its terminator (count + 1 <= limit);
// otherwise it empties the array and fails, also for a limit of 0. Before
// anything is written: a limit of 0 for an array gives 0 (normal mode); no
// target at all gives -1 with EBADF; a null format -1 with EINVAL. An
// invalid directive (a width or precision written past INT_MAX among them)
// gives -1 after the text before it. A count past INT_MAX gives -1 with
// EOVERFLOW, the conversion that would pass it unwritten. A conversion that
// cannot be rendered (ENOMEM) and a stream write that fails, padding
// included, give -1 too: no call reports a shorter text as complete. The
// zeros of a precision up to INT_MAX are written, not held in memory.
//
// Integer arguments: 'll' reads a long long, 'j' an intmax_t (both 8 bytes
// here), 'l' a long; none, 'hh', 'h', 'z' and 't' read an int (size_t and
// ptrdiff_t have its width here), not narrowed. 'n' stores the count through
// the type its modifier names: int, signed char (hh), short (h), long (l),
// long long (ll), intmax_t (j), the signed size_t (z), ptrdiff_t (t).
#pragma once

#include "kernel/i18n/qoru16/u16_aux.h"

#include <cstdarg>
#include <cstdio>

// A stream when destFile is not null, else destStr with the limit read from
// *outCountPtr (no limit when outCountPtr is null).
int vvfprintfU16(FILE* destFile, CHAR_T* destStr, std::size_t* outCountPtr, const CHAR_T* format,
                 va_list ap);
int vvfprintf_sU16(FILE* destFile, CHAR_T* destStr, std::size_t* outCountPtr, const CHAR_T* format,
                   unsigned int isSecure, va_list ap);
int vsnprintfU16(CHAR_T* s, std::size_t n, const CHAR_T* format, va_list arg);
int snprintfU16(CHAR_T* s, std::size_t n, const CHAR_T* format, ...);
int vsprintfU16(CHAR_T* s, const CHAR_T* format, va_list arg);
int sprintfU16(CHAR_T* s, const CHAR_T* format, ...);
int vfprintfU16(FILE* s, const CHAR_T* format, va_list ap);
int fprintfU16(FILE* stream, const CHAR_T* format, ...);
int vprintfU16(const CHAR_T* format, va_list arg);
int printfU16(const CHAR_T* format, ...);
