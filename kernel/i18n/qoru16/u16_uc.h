// Entry points of the `QOR_UC` string and stream forms. With a one-byte
// `QOR_UC` these are kept only so that the names exist: each takes the
// arguments of its UTF-16 namesake, does nothing and returns 0 (a null
// pointer where the result is a pointer). Nothing in the system calls them.
#pragma once

#include "kernel/flat/qortypes.h"

#include <cstdio>

std::size_t strlenU(const QOR_UTF16* s);
QOR_UTF16* strcatU(QOR_UTF16* dest, const QOR_UTF16* src);
QOR_UTF16* strchrU(const QOR_UTF16* wcs, int c);
int strcmpU(const QOR_UTF16* s1, const QOR_UTF16* s2);
QOR_UTF16* strcpyU(QOR_UTF16* dest, const QOR_UTF16* src);
std::size_t strcspnU(const QOR_UTF16* ucs, const QOR_UTF16* reject);
QOR_UTF16* strdupU(const QOR_UTF16* s);
QOR_UTF16* strncatU(QOR_UTF16* dest, const QOR_UTF16* src, std::size_t n);
int strncmpU(const QOR_UTF16* s1, const QOR_UTF16* s2, std::size_t n);
QOR_UTF16* strncpyU(QOR_UTF16* dest, const QOR_UTF16* src, std::size_t n);
QOR_UTF16* strpbrkU(const QOR_UTF16* ucs, const QOR_UTF16* accept);
QOR_UTF16* strrchrU(const QOR_UTF16* wcs, int c);
std::size_t strspnU(const QOR_UTF16* ucs, const QOR_UTF16* accept);
QOR_UTF16* strstrU(const QOR_UTF16* haystack, const QOR_UTF16* needle);
QOR_UTF16* strtokU(QOR_UTF16* s, const QOR_UTF16* delim);
QOR_UTF16* strtok_rU(QOR_UTF16* ucs, const QOR_UTF16* delim, QOR_UTF16** save_ptr);
int memcmpU(const QOR_UTF16* s1, const QOR_UTF16* s2, std::size_t n);
QOR_UTF16* memchrU(const QOR_UTF16* s, int c, std::size_t len);
QOR_UTF16* memsetU(QOR_UTF16* s, int c, std::size_t len);
int fputcU(int wc, FILE* stream);
int fputsU(const QOR_UTF16* wcs, FILE* stream);
int putsU(const QOR_UTF16* wcs);
