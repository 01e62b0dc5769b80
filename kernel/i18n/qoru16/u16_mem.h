// Memory functions over UTF-16 units, the bounded copies in units and bytes,
// and the byte forms of the `QOR_UC` type, which are libc's own here.
//
// memcpy_s/memmove_s copy n units (bytes for RFB) and return 0 when n is at
// most s1max; otherwise they return 34 (ERANGE) after zero-filling all s1max
// units of s1 (nothing for s1max 0). memmove_s allows overlapping areas.
#pragma once

#include "kernel/flat/qortypes.h"

int memcmpU16(const QOR_UTF16* s1, const QOR_UTF16* s2, std::size_t n);
QOR_UTF16* memchrU16(const QOR_UTF16* s, int c, std::size_t len);
QOR_UTF16* memsetU16(QOR_UTF16* s, int c, std::size_t len);

int memcpy_sU16(QOR_UTF16* s1, size_tU s1max, const QOR_UTF16* s2, size_tU n);
int memcpy_sRFB(void* s1, size_tR s1max, const void* s2, size_tR n);
int memmove_sU16(QOR_UTF16* s1, size_tU s1max, const QOR_UTF16* s2, size_tU n);
int memmove_sRFB(void* s1, size_tR s1max, const void* s2, size_tR n);

QOR_CHAR* memcpyU(QOR_CHAR* s1, const QOR_CHAR* s2, std::size_t len);
QOR_CHAR* memmoveU(QOR_CHAR* s1, const QOR_CHAR* s2, std::size_t len);
QOR_CHAR* mallocU(std::size_t len);
QOR_CHAR* callocU(std::size_t number, std::size_t len);
QOR_CHAR* reallocU(QOR_CHAR* s, std::size_t len);
