// Text to floating point without the platform library.
//
// The text is an optional '+' or '-', digits with at most one '.', and an
// optional exponent: 'e' or 'E', then '+', ' ' (taken as '+') or '-', then
// digits. No white space is skipped. At most 15 significant digits are read;
// further digits count only for the magnitude (the text is truncated, not
// rounded). Anything that is no number gives +0.0; there is no end pointer and
// no error report. Values too small for the type give +0.0, values too large
// give an infinity with the sign of the text.
//
// strtof narrows the double result to float. Nothing allocates or throws.
#ifndef KUB_EXT_STRTOD_H
#define KUB_EXT_STRTOD_H

namespace kub {

double strtod(const char* pStr);
float strtof(const char* pStr);
long double strtold(const char* pStr);

} // namespace kub

#endif
