// Functions on NUL-terminated byte strings that never write past a
// destination size.
//
// strncpy copies at most destSize - 1 bytes and terminates (nothing at all for
// destSize 0; a null src gives ""); it returns the bytes copied. strncat
// appends what fits and terminates at destSize - 1; a destination that already
// fills destSize ends the process. vsnprintf/snprintf return the characters
// left in buffer (bufSize - 1 when cut, 0 after a formatting error, with an
// empty buffer); a null buffer, a zero size or a null format ends the process.
// Ending the process goes through the template library's abort hook.
//
// strcasecmp folds only A-Z/a-z; the sign of an unequal result is not part of
// the contract. listscan looks for value in a comma-separated list; with
// LSFLAG_WILDCARD an entry may start with '!' (refuse) and end with '*'
// (prefix); an exact match decides at once, a prefix match is remembered so
// that a later refusing entry can still win.
#ifndef RUNTIME_IMPL_BASISSTRING_H
#define RUNTIME_IMPL_BASISSTRING_H

#include <stdarg.h>
#include <stddef.h>

namespace Basis {

enum ListScanFlags { LSFLAG_IGNORECASE = 1, LSFLAG_WILDCARD = 2 };

size_t strncpy(char* dest, const char* src, size_t destSize);
void strncat(char* dest, const char* src, size_t destSize);
size_t vsnprintf(char* buffer, size_t bufSize, const char* format, va_list args);
size_t snprintf(char* buffer, size_t bufSize, const char* format, ...) __attribute__((format(printf, 3, 4)));

int strcmp(const char* s1, const char* s2);
int strncmp(const char* s1, const char* s2, size_t n);
int strncasecmp(const char* s1, const char* s2, size_t n);
int strcasecmp(const char* s1, const char* s2);

bool listscan(const char* list, const char* value, int flags);

}  // namespace Basis

#endif
