// The errors the locale and stream-state code raises, in one place.
//
// Until the library's runtime_error family exists these raise kub::exception
// itself with the same number, file, line, text and arguments; swapping in
// runtime_error and null_pointer is a change to locale_errors.cpp alone.
#ifndef KUB_BASE_IMPL_LOCALE_LOCALE_ERRORS_H
#define KUB_BASE_IMPL_LOCALE_LOCALE_ERRORS_H

namespace kub {
namespace impl {

// A runtime error whose message is text instead of the template of err_no.
[[noreturn]] void raiseRuntimeText(const char* file, int line, int err_no, const char* text);
// ERR_KUB_LOCALE_ERROR ("Locale error: $DESRC$") with the argument DESRC.
[[noreturn]] void raiseLocaleError(const char* file, int line, const char* desrc);
// ERR_KUB_NULL_POINTER, "Null pointer dereference".
[[noreturn]] void raiseNullPointer(const char* file, int line);
// kub::bad_alloc, reported to the out-of-memory hook.
[[noreturn]] void raiseBadAlloc(const char* file, int line);

}  // namespace impl
}  // namespace kub

#endif
