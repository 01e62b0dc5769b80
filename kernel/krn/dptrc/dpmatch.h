// Pattern matching of the developer trace: the patterns the pattern watch
// looks for in every line it writes.
//
// Contract: in a pattern "*" matches any run of characters (none too), "?"
// any one character, and a backslash makes the next character literal (a
// backslash at the end of the pattern never matches). DpTrcPatternMatch
// matches at the start of `string`; when the pattern ends, the string must end
// too unless accept_sub_string is set; case_insensitive compares after
// upper-casing through the locale's table. DpTrcStringMatch searches with
// sub-strings accepted and exact case: a pattern that starts with "*" or "?"
// is matched at the start of the string only, any other wherever it occurs,
// and never in a string shorter than the pattern without its stars. Both take
// NUL-terminated texts, answer 1 or 0, and run in time linear in the string
// for a given pattern.
#pragma once

#include "kernel/flat/qortypes.h"

int DpTrcStringMatch(const QOR_UC* string, const QOR_UC* pattern);
int DpTrcPatternMatch(const QOR_UC* string, const QOR_UC* pattern, int accept_sub_string,
                      int case_insensitive);

// The same answers, adding to *comparisons one for every character of the
// string compared with the pattern: for tests that bound the running time.
int DpIStringMatchCounted(const QOR_UC* string, const QOR_UC* pattern, unsigned long* comparisons);
int DpIPatternMatchCounted(const QOR_UC* string, const QOR_UC* pattern, int accept_sub_string,
                           int case_insensitive, unsigned long* comparisons);
