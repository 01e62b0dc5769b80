// Case conversion and case-insensitive comparison of UTF-16 strings, unit by
// unit: ASCII letters by arithmetic, units from 0x80 on through tolowerU16 and
// toupperU16. Comparisons lower both units and return the difference of the
// first unequal pair as unsigned 16-bit values (a string that ends counts 0).
#pragma once

#include "kernel/flat/qortypes.h"

QOR_UTF16* strcpytolowerU16(QOR_UTF16* dst, const QOR_UTF16* src);
QOR_UTF16* strcpytoupperU16(QOR_UTF16* dst, const QOR_UTF16* src);
QOR_UTF16* strtolowerU16(QOR_UTF16* s1);
QOR_UTF16* strtoupperU16(QOR_UTF16* s1);
// At most len units, stopping at a terminator.
QOR_UTF16* strntolowerU16(QOR_UTF16* s1, std::size_t len);
QOR_UTF16* strntoupperU16(QOR_UTF16* s1, std::size_t len);
int strcasecmpU16(const QOR_UTF16* s1, const QOR_UTF16* s2);
// 0 when n is 0 or both pointers are the same.
int strncasecmpU16(const QOR_UTF16* s1, const QOR_UTF16* s2, std::size_t n);
