// Classification and case mapping of single UTF-16 code points, independent
// of the process's locale: the data of Unicode 3.1 for the Basic Multilingual
// Plane. Each code point stands alone (no surrogate pairs).
//
// Predicates return 1 or 0. The five table predicates, isgraphU16 and
// ispunctU16 take 0..0xFFFF only; the others take any int (outside their
// classes or unmapped). tolowerU16/toupperU16 use the simple one-to-one
// mappings and return the argument when it has none. All data is constant.
#pragma once

#include "kernel/flat/qortypes.h"

int isupperU16(int ii);
int islowerU16(int ii);
int isalphaU16(int ii);
int isalnumU16(int ii);
int isprintU16(int ii);
int isgraphU16(int c);
int ispunctU16(int c);
int isxdigitU16(int c);
int isspaceU16(int c);
int iscntrlU16(int ii);
int tolowerU16(int ii);
int toupperU16(int ii);

// The generated data: one bit per code point (bit c & 31 of word c >> 5), and
// the case mappings of the code points from 0x80 on, sorted by key.
struct u16_case_pair {
    QOR_UTF16 key;
    QOR_UTF16 value;
};
extern const QOR_UINT upperTab[2048];
extern const QOR_UINT printTab[2048];
extern const QOR_UINT lowerTab[2048];
extern const QOR_UINT alphaTab[2048];
extern const QOR_UINT alnumTab[2048];
extern const u16_case_pair u16_lowerMap[];
extern const std::size_t u16_lowerMapSize;
extern const u16_case_pair u16_upperMap[];
extern const std::size_t u16_upperMapSize;
