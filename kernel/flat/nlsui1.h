// Case functions for byte strings under the current locale's multibyte rules.
//
// In a single-byte locale bytes with the high bit set go through the locale's
// case tables and ASCII letters are shifted by 32. In a multibyte locale a
// byte with the high bit set that starts a two-byte character (as mbrlen
// reports over two bytes) is kept whole, together with the byte after it.
// The comparisons lower every other byte through the locale table and return
// the difference of the first differing pair as unsigned bytes.
#pragma once

#include <cstddef>

char* strcpytolowerR(char* dst, const char* src);
char* strcpytoupperR(char* dst, const char* src);
char* strtolowerR(char* s1);
char* strtoupperR(char* s1);
// At most len bytes, stopping at a NUL; a two-byte character must lie wholly
// within the len bytes to be kept whole.
char* strntolowerR(char* s1, std::size_t len);
char* strntoupperR(char* s1, std::size_t len);

int strcasecmpR(const char* s1, const char* s2);
// n counts characters: a two-byte character is one.
int strncasecmpR(const char* s1, const char* s2, std::size_t n);
