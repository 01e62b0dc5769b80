// One call of the UTF-16 printf engine: runs the format over its target.
//
// Text between conversions is copied; each '%' is parsed, rendered and
// written. The run stops at an invalid directive (-1), at a conversion that
// cannot be rendered (-1, errno ENOMEM or libc's), at a failed write (its
// negative result), and, for a limited array, after a literal run that was
// cut or after a conversion that reached the limit. A literal run that
// fills the array whole leaves the next directive to be read (an invalid
// one fails, '%n' stores); the run ends after it. An array target is
// always terminated at the end. The result is the negative value of a
// failure in the last step, else the units written.
#pragma once

#include "kernel/i18n/qoru16/u16_OutStr.h"

#include <cstdarg>

struct FormattedOutput {
    OutputStream outStream;
    const CHAR_T* formatString;
    va_list args;
    u16_boolean isSecureCall;
};

void FormattedOutputCtor(FormattedOutput* me, FILE* destStream, CHAR_T* destString, std::size_t maxLength,
                         const CHAR_T* formatString, u16_boolean isSecure, va_list args);
int FormattedOutput_parse(FormattedOutput* me);
void FormattedOutputXtor(FormattedOutput* me);
