// Widening of byte text into UTF-16 units.
#pragma once

#include "kernel/flat/qortypes.h"

// The unit type inside the UTF-16 library.
typedef QOR_UTF16 CHAR_T;

// Each byte becomes the unit of the same (unsigned) value, up to and including
// the terminator or until len units are written. Returns the units written
// before the terminator, len when the limit was reached; nothing for len 0.
std::size_t ascii7bitToU16(CHAR_T* dest, const char* src, std::size_t len);
