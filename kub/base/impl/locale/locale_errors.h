// The errors the locale and stream-state code raises, in one place, so that
// the headers of the facets need not pull in the exception classes.
#ifndef KUB_BASE_IMPL_LOCALE_LOCALE_ERRORS_H
#define KUB_BASE_IMPL_LOCALE_LOCALE_ERRORS_H

namespace kub {
namespace impl {

// A kub::runtime_error whose message is text instead of the template of err_no.
[[noreturn]] void raiseRuntimeText(const char* file, int line, int err_no, const char* text);
// A kub::runtime_error of ERR_KUB_LOCALE_ERROR ("Locale error: $DESRC$") with the argument DESRC.
[[noreturn]] void raiseLocaleError(const char* file, int line, const char* desrc);
// kub::null_pointer, "Null pointer dereference".
[[noreturn]] void raiseNullPointer(const char* file, int line);
// kub::bad_alloc, reported to the out-of-memory hook.
[[noreturn]] void raiseBadAlloc(const char* file, int line);

}  // namespace impl
}  // namespace kub

#endif
