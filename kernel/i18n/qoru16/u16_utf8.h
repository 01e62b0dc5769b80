// Conversion between UTF-16 strings and UTF-8 byte strings.
//
// Lengths are bytes for UTF-8 and units for UTF-16. UTF-16 to UTF-8 encodes
// each unit on its own: a surrogate becomes a three-byte sequence and pairs
// are not combined. UTF-8 to UTF-16 turns a four-byte sequence (at most
// 0x10FFFF) into a surrogate pair and takes a three-byte sequence's value as
// it is (no range test).
//
//   U2sToUtf8s    terminated source; a sequence that does not fit is left out
//                 and the output terminated before it; a result equal to len
//                 means full and unterminated. Null dest: the bytes needed.
//   U2nToUtf8     exactly len units, no limit, no terminator; SIZE_MAX for a
//                 null dest.
//   U2snToUtf8n   all or nothing: 0 with ERANGE when the output does not fit.
//                 src_len SIZE_MAX: terminated, the terminator counted. Null
//                 dest or dest_len 0: the bytes needed.
//   Utf8sToU2s    the units written without terminator (len when full, then
//                 unterminated); SIZE_MAX with EILSEQ for bad input. Null
//                 dest: the units needed.
//   Utf8snToU2n   bounded; with repl_count each bad sequence becomes
//                 repl_char and decoding goes on at the next byte; without,
//                 0 with EILSEQ. 0 with ERANGE when dest_len is reached early.
//
// The _checked forms report a bad input (u16_utf8conv_error) and a full
// buffer (u16_array_short, errno ENAMETOOLONG) through the diagnostics.
#pragma once

#include "kernel/flat/qortypes.h"

std::size_t U2sToUtf8s(char* dest, const QOR_UTF16* ucs, std::size_t len);
std::size_t U2nToUtf8(char* dest, const QOR_UTF16* ucs, std::size_t len);
std::size_t U2snToUtf8n(char* dest, std::size_t dest_len, const QOR_UTF16* src, std::size_t src_len);
std::size_t Utf8sToU2s(QOR_UTF16* dest, const char* src, std::size_t len);
std::size_t Utf8snToU2n(QOR_UTF16* dest, std::size_t dest_len, const char* src, std::size_t src_len,
                        std::size_t* repl_count, QOR_UTF16 repl_char);

std::size_t nlsui_U2sToUtf8s_checked(char* dest, const QOR_UTF16* src, std::size_t destLen,
                                     const char* file, int line, const char* funcId,
                                     const char* destName, const char* lenName);
std::size_t nlsui_Utf8sToU2s_checked(QOR_UTF16* dest, const char* src, std::size_t destLen,
                                     const char* file, int line, const char* funcId,
                                     const char* destName, const char* lenName);
