// Output of UTF-16 text to libc streams as UTF-8.
//
// A unit below 0x80 is one byte, below 0x800 two, every other unit three;
// surrogates are encoded one by one (a pair becomes six bytes) and pairs are
// not checked. Runs of units are encoded into a buffer on the stack and
// written with one call each; the counts and failures are those of writing
// byte by byte through the stream's buffer.
//
// fwrite_unlockedU16 and putc_unlockedU16 expect the caller to hold the
// stream's lock; the others take it for the whole write. fwrite_unlockedU16
// writes s * nn units and returns the complete units written divided by s,
// storing the bytes written in *byte_cnt (when given). When a byte cannot be
// written it stops; with flPut it returns SIZE_MAX at once instead, leaving
// *byte_cnt alone.
#pragma once

#include "kernel/flat/qortypes.h"

#include <cstdio>

std::size_t fwrite_unlockedU16(const QOR_UTF16* p, std::size_t s, std::size_t nn, FILE* stream,
                               std::size_t* byte_cnt, int flPut);
std::size_t fwriteU16_impl(const QOR_UTF16* p, std::size_t s, std::size_t n, FILE* stream,
                           std::size_t* byte_cnt);
std::size_t u16_fwriteU16(const QOR_UTF16* p, std::size_t s, std::size_t n, FILE* stream,
                          std::size_t* byte_cnt);
std::size_t u16_fwriteU(const QOR_UTF16* p, std::size_t s, std::size_t n, FILE* stream,
                        std::size_t* byte_cnt);
std::size_t fwriteU16(const QOR_UTF16* p, std::size_t s, std::size_t n, FILE* stream);

// Writes the unit in the low 16 bits of wc; returns wc, or EOF on failure
// (bytes of the unit already written stay written).
int putc_unlockedU16(int wc, FILE* stream);
int fputcU16(int wc, FILE* stream);
// Return the bytes written (putsU16 counts its newline), or -1 on failure.
int fputsU16(const QOR_UTF16* wcs, FILE* stream);
int putsU16(const QOR_UTF16* wcs);
