// UTF-16 strings: libc's string functions over 16-bit units, their bounded
// `_s` forms, and the byte twins of the bounded forms (suffix RFB).
//
// Lengths and counts are in units (bytes for RFB). Each unit stands alone:
// surrogate pairs get no special treatment. Nothing checks for null pointers.
//
// The bounded forms return 0, or 34 (ERANGE) when the destination is too
// small, having emptied it (first unit 0) or left it unchanged as each says:
//   strcpy_s   34 for s1max 0 (nothing written) or a source that does not fit.
//   strncpy_s  always 0: copies at most min(n, s1max - 1) units and terminates.
//   strcat_s   34, unchanged, when dest has no terminator within s1max.
//   strncat_s  likewise; appends at most n units and a terminator.
// strtok_rU16/strtok_rRFB fail with EINVAL when both the string and the saved
// position are null, which is what a call after the last token finds.
// strtokU16 keeps one process-wide position and is not thread-safe.
#pragma once

#include "kernel/flat/qortypes.h"

std::size_t strlenU16(const QOR_UTF16* s);
std::size_t strnlenU16(const QOR_UTF16* s, std::size_t maxsize);
std::size_t strnlenRFB(const char* s, std::size_t maxsize);

QOR_UTF16* strcpyU16(QOR_UTF16* dest, const QOR_UTF16* src);
QOR_UTF16* strcatU16(QOR_UTF16* dest, const QOR_UTF16* src);
QOR_UTF16* strncpyU16(QOR_UTF16* dest, const QOR_UTF16* src, std::size_t n);
QOR_UTF16* strncatU16(QOR_UTF16* dest, const QOR_UTF16* src, std::size_t n);

int strcmpU16(const QOR_UTF16* s1, const QOR_UTF16* s2);
int strncmpU16(const QOR_UTF16* s1, const QOR_UTF16* s2, std::size_t n);

QOR_UTF16* strchrU16(const QOR_UTF16* wcs, int c);
QOR_UTF16* strrchrU16(const QOR_UTF16* wcs, int c);
std::size_t strspnU16(const QOR_UTF16* ucs, const QOR_UTF16* accept);
std::size_t strcspnU16(const QOR_UTF16* ucs, const QOR_UTF16* reject);
QOR_UTF16* strpbrkU16(const QOR_UTF16* ucs, const QOR_UTF16* accept);
QOR_UTF16* strstrU16(const QOR_UTF16* haystack, const QOR_UTF16* needle);

QOR_UTF16* strtokU16(QOR_UTF16* s, const QOR_UTF16* delim);
QOR_UTF16* strtok_rU16(QOR_UTF16* ucs, const QOR_UTF16* delim, QOR_UTF16** save_ptr);
char* strtok_rRFB(char* ucs, const char* delim, char** save_ptr);

// From malloc; the caller frees it. Null when memory is short.
QOR_UTF16* strdupU16(const QOR_UTF16* s);

int strcpy_sU16(QOR_UTF16* dst, size_tU s1max, const QOR_UTF16* src);
int strcpy_sRFB(char* dst, size_tR s1max, const char* src);
int strncpy_sU16(QOR_UTF16* dst, size_tU s1max, const QOR_UTF16* src, size_tU n);
int strncpy_sRFB(char* dst, size_tR s1max, const char* src, size_tR n);
int strcat_sU16(QOR_UTF16* dest, size_tU s1max, const QOR_UTF16* src);
int strcat_sRFB(char* dest, size_tR s1max, const char* src);
int strncat_sU16(QOR_UTF16* dest, size_tU s1max, const QOR_UTF16* src, size_tU n);
int strncat_sRFB(char* dest, size_tR s1max, const char* src, size_tR n);
