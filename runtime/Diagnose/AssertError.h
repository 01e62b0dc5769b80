// Diagnose::AssertError: a broken invariant or a failing system call inside
// the runtime. It never propagates on its own: do_throw() calls the calling
// thread's assertion handler, if one is set (a handler may leave by throwing,
// and its exception then travels up from the raise site), and otherwise ends
// the process through Basis::crashImpl.
//
// Raise with kub::tThrow(AssertError(__FILE__, __LINE__, error, "condition",
// nullptr) << further arguments). A condition that is null, "0" or "false"
// attaches nothing; any other attaches the text argument "condition". A null
// caller records the constructing site's return address.
//
// This holds only the class and its raise path; the crash report, the debug
// break and the serialised form live with the crash handling.
#ifndef RUNTIME_DIAGNOSE_ASSERTERROR_H
#define RUNTIME_DIAGNOSE_ASSERTERROR_H

#include "kub/stdexcept"

namespace Diagnose {

class AssertError;

typedef void (*AssertErrorHandler)(const AssertError& error);

class AssertError : public kub::logic_error {
public:
    AssertError(const char* fname, int line, const kub::error_code& error, const char* condition, const void* caller);
    AssertError(const char* fname, int line, int err_no, const char* msg, const char* condition, const void* caller);
    AssertError(const char* fname, int line, const char* msg, const char* condition, const void* caller);
    AssertError(const char* fname, int line, const kub::error_code& error, const void* caller);

    [[noreturn]] void do_throw() const override;

    // The calling thread's handler; null (the default in every thread) ends
    // the process on every assertion.
    static void setAssertErrorHandler(AssertErrorHandler handler);

    [[noreturn]] static void triggerAssert(const char* condition, const char* file, int line);
    [[noreturn]] static void triggerAssertUnreachable(const char* file, int line);
    [[noreturn]] static void triggerAssertNotImplemented(const char* file, int line);

private:
    void addCondition_(const char* condition);
};

}  // namespace Diagnose

namespace Basis {
// Ends the process: SIGABRT, and SIGSEGV should that return, for as long as
// the process lives.
[[noreturn]] void crashImpl(const char* file, int line, const kub::exception& reason);
}  // namespace Basis

#endif
