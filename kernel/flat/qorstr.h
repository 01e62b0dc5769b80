// Field functions: fixed-length, blank-padded text without terminator, as
// record formats and file headers hold it, next to NUL-terminated strings.
//
// A field of `p_len` bytes has a significant length that ignores trailing
// blanks (0x20). Nothing here allocates, locks or keeps state; each function
// reads and writes only the caller's buffers. Where a function states what a
// null pointer or a length of 0 or less does, it is safe to pass; elsewhere the
// pointers must be valid for the lengths given.
#pragma once

#include "kernel/flat/qortypes.h"

// NUL-terminated string into a field: cut at p_len, padded with blanks.
void strfcpy(QOR_CHAR* p_to, const QOR_UC* p_from, int p_len);
// Field into field: copies min of the lengths, pads the rest of p_to.
void strffcpy(QOR_CHAR* p_to, int p_to_len, const QOR_CHAR* p_from, int p_from_len);
// Field into NUL-terminated string; p_to needs p_len + 1 bytes.
void strzcpy(QOR_UC* p_to, const QOR_CHAR* p_from, int p_len);
// Bounded strzcpy into p_tolen bytes; *pp_it_fits (when given) tells whether
// the text and its terminator fitted.
void strz3cpy(QOR_UC* p_to, int p_tolen, const QOR_CHAR* p_from, int p_fromlen,
              QOR_BOOL* pp_it_fits);
// Leading word (up to blank or NUL, at most p_len bytes) with terminator;
// returns its length.
int strz2cpy(QOR_UC* p_to, QOR_CHAR* p_from, int p_len);
int strz2cpyR(QOR_RAW* p_to, QOR_RAW* p_from, int p_len);

int strflen(const QOR_CHAR* p_str, int p_len);
QOR_BOOL strfempty(const QOR_CHAR* p_test, int p_len);
QOR_BOOL strfall(QOR_CHAR* p_test, QOR_CHAR p_filler, int p_length);
QOR_BOOL strfallR(QOR_RAW* p_test, QOR_RAW p_filler, int p_length);
QOR_CHAR* strfchr(QOR_CHAR* p_test, QOR_CHAR p_search, int p_len);

// Field against string: the string's trailing blanks are significant.
QOR_BOOL strfeql(const QOR_CHAR* p_to, const QOR_UC* p_from, int p_len);
QOR_BOOL strffeql(const QOR_CHAR* p_to, int p_to_len, const QOR_CHAR* p_from, int p_from_len);
// Orderings: +1/-1 at the first differing byte; when one side is longer, the
// (negated) unsigned byte of the longer side where the shorter one ends.
int strfcmp(const QOR_CHAR* p_to, const QOR_UC* p_from, int p_len);
int strffcmp(const QOR_CHAR* p_to, int p_to_len, const QOR_CHAR* p_from, int p_from_len);

QOR_UC* strca_(QOR_UC* p_str);
QOR_UC* strct_(QOR_UC* p_str);

// Translation through 256-entry tables indexed by the unsigned source byte;
// memtr keeps the locale's two-byte characters untranslated.
void memctr(QOR_RAW* p_to, QOR_RAW* p_from, int p_len, QOR_RAW* p_table);
void memtr(QOR_RAW* p_buffer, int p_len, QOR_RAW* p_table);

QOR_CHAR* UcaFindUca(const QOR_CHAR* seq, std::size_t ln, const QOR_CHAR* subseq,
                     std::size_t subln);
void* MemFindMem(const void* seq, std::size_t ln, const void* subseq, std::size_t subln);
void* MemFindRevMem(const void* seq, std::size_t ln, const void* subseq, std::size_t subln);
QOR_UC* UcsFindRevUcs(const QOR_UC* seq, const QOR_UC* subseq);
