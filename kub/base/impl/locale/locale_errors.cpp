/*
 * Builds the exceptions of the locale code and throws them, mostly through tThrow, with the file
 * and line the caller passes; the two runtime_error functions also record their own return
 * address, which points into the code that called them.
 */
#include "kub/base/impl/locale/locale_errors.h"

#include "kub/error_code"
#include "kub/ext/message_argument"
#include "kub/new"
#include "kub/stdexcept"

namespace kub {
namespace impl {

void raiseRuntimeText(const char* file, int line, int err_no, const char* text)
{
    runtime_error e(file, line, err_no, text, __builtin_return_address(0));
    tThrow(e);
}

void raiseLocaleError(const char* file, int line, const char* desrc)
{
    runtime_error e(file, line, kub__ERR_KUB_LOCALE_ERROR(), __builtin_return_address(0));
    e << msgarg_text("DESRC", desrc);
    tThrow(e);
}

void raiseNullPointer(const char* file, int line) { throwNullPointer(file, line); }

void raiseBadAlloc(const char* file, int line)
{
    bad_alloc e(file, line, false);
    tThrow(e);
}

}  // namespace impl
}  // namespace kub
