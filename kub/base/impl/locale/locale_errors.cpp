#include "kub/base/impl/locale/locale_errors.h"

#include "kub/error_code"
#include "kub/exception"
#include "kub/new"

namespace kub {
namespace impl {

void raiseRuntimeText(const char* file, int line, int err_no, const char* text)
{
    exception e(file, line, err_no, text, __builtin_return_address(0));
    tThrow(e);
}

void raiseLocaleError(const char* file, int line, const char* desrc)
{
    exception e(file, line, kub__ERR_KUB_LOCALE_ERROR(), __builtin_return_address(0));
    e.define_argument("DESRC", desrc, false);
    tThrow(e);
}

void raiseNullPointer(const char* file, int line)
{
    exception e(file, line, kub__ERR_KUB_NULL_POINTER(), __builtin_return_address(0));
    tThrow(e);
}

void raiseBadAlloc(const char* file, int line)
{
    bad_alloc e(file, line, false);
    tThrow(e);
}

}  // namespace impl
}  // namespace kub
