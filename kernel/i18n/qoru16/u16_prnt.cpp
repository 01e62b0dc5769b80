/*
 * Brings the printf family down to one function, vvfprintf_sU16, which checks the arguments and
 * runs a FormattedOutput object over the format. The variadic forms open a va_list and call their
 * v counterparts, which choose the target, a stream or an array, and its limit. The limit travels
 * by pointer but is only read here, so the count reaches the caller solely as the return value.
 */
#include "kernel/i18n/qoru16/u16_prnt.h"

#include "kernel/i18n/qoru16/u16_FrmOut.h"

#include <cerrno>
#include <cstdint>

namespace {

// 1 when the call goes on; otherwise stores the call's result.
int checkArgs(FILE* destFile, CHAR_T* destStr, const CHAR_T* format, std::size_t outCount, int* result)
{
    // This test comes before the format check, so an array with limit 0 gives 0 even when format
    // is null.
    if (destFile == nullptr && destStr != nullptr && outCount == 0) {
        *result = 0;
        return 0;
    }
    if (destFile == nullptr && destStr == nullptr && outCount != 0) {
        errno = EBADF;
        *result = -1;
        return 0;
    }
    if (format == nullptr) {
        errno = EINVAL;
        *result = -1;
        return 0;
    }
    return 1;
}

} // namespace

int vvfprintf_sU16(FILE* destFile, CHAR_T* destStr, std::size_t* outCountPtr, const CHAR_T* format,
                   unsigned int isSecure, va_list ap)
{
    // Stays 0 for a stream, whose *outCountPtr is not read; checkArgs applies its limit tests only
    // when destFile is null.
    std::size_t limit = 0;
    if (destFile == nullptr)
        limit = outCountPtr != nullptr ? *outCountPtr : SIZE_MAX;
    // A secure array of no units cannot hold even the terminator.
    if (isSecure != 0 && destFile == nullptr && destStr != nullptr && limit == 0)
        return -1;
    int result = 0;
    if (checkArgs(destFile, destStr, format, limit, &result) == 0)
        return result;
    FormattedOutput fo;
    FormattedOutputCtor(&fo, destFile, destStr, limit, format, isSecure != 0 ? u16_true : u16_false, ap);
    // The parse result is kept while the object is torn down, so Xtor runs after a failed parse as
    // well.
    result = FormattedOutput_parse(&fo);
    FormattedOutputXtor(&fo);
    return result;
}

int vvfprintfU16(FILE* destFile, CHAR_T* destStr, std::size_t* outCountPtr, const CHAR_T* format,
                 va_list ap)
{
    return vvfprintf_sU16(destFile, destStr, outCountPtr, format, 0, ap);
}

int vsnprintfU16(CHAR_T* s, std::size_t n, const CHAR_T* format, va_list arg)
{
    // &n is the address of this function's own parameter, so the caller's size is not affected.
    return vvfprintfU16(nullptr, s, &n, format, arg);
}

int snprintfU16(CHAR_T* s, std::size_t n, const CHAR_T* format, ...)
{
    va_list ap;
    va_start(ap, format);
    const int r = vsnprintfU16(s, n, format, ap);
    va_end(ap);
    return r;
}

int vsprintfU16(CHAR_T* s, const CHAR_T* format, va_list arg)
{
    // With SIZE_MAX as the limit nothing here bounds the output; the caller must provide an array
    // large enough for the text and its terminator.
    std::size_t unlimited = SIZE_MAX;
    return vvfprintfU16(nullptr, s, &unlimited, format, arg);
}

int sprintfU16(CHAR_T* s, const CHAR_T* format, ...)
{
    va_list ap;
    va_start(ap, format);
    const int r = vsprintfU16(s, format, ap);
    va_end(ap);
    return r;
}

int vfprintfU16(FILE* s, const CHAR_T* format, va_list ap)
{
    std::size_t noLimit = 0; // a stream has no limit
    return vvfprintfU16(s, nullptr, &noLimit, format, ap);
}

int fprintfU16(FILE* stream, const CHAR_T* format, ...)
{
    va_list ap;
    // Each variadic form ends its own va_list after the v function returns, since that function
    // may have consumed it.
    va_start(ap, format);
    const int r = vfprintfU16(stream, format, ap);
    va_end(ap);
    return r;
}

int vprintfU16(const CHAR_T* format, va_list arg)
{
    return vfprintfU16(stdout, format, arg);
}

int printfU16(const CHAR_T* format, ...)
{
    va_list ap;
    va_start(ap, format);
    const int r = vprintfU16(format, ap);
    va_end(ap);
    return r;
}
