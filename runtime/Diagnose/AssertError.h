// Diagnose::AssertError: a broken invariant or a failing system call inside
// the runtime. It never propagates on its own: do_throw() calls the calling
// thread's assertion handler, if one is set (a handler may leave by throwing,
// and its exception then travels up from the raise site), and otherwise ends
// the process through Basis::crashImpl. An assertion raised while the handler
// runs skips it and ends the process.
//
// Raise with kub::tThrow(AssertError(__FILE__, __LINE__, error, "condition",
// nullptr) << further arguments). A condition that is null, "0" or "false"
// attaches nothing; any other attaches the text argument "condition". A null
// caller records the constructing site's return address.
//
// The type is registered before main under id 100; its binary form carries
// the words 0xFACE0064 and 0xFACADE01 in front of the library's data.
#ifndef RUNTIME_DIAGNOSE_ASSERTERROR_H
#define RUNTIME_DIAGNOSE_ASSERTERROR_H

#include <stdint.h>

#include "kub/stdexcept"

namespace Diagnose {

class AssertError;

typedef void (*AssertErrorHandler)(const AssertError& error);

class AssertError : public kub::logic_error {
public:
    static constexpr uint32_t type_no = 0xFACE0064u;

    // Registers type 100 once per process.
    class type_registrator {
    public:
        type_registrator();

    private:
        static bool registered;
    };

    AssertError(const char* fname, int line, const kub::error_code& error, const char* condition, const void* caller);
    AssertError(const char* fname, int line, int err_no, const char* msg, const char* condition, const void* caller);
    AssertError(const char* fname, int line, const char* msg, const char* condition, const void* caller);
    AssertError(const char* fname, int line, const kub::error_code& error, const void* caller);

    [[noreturn]] void do_throw() const override;
    void store_type(kub::ostream& out) const override;
    // Reads the check word; the library reads the rest.
    static kub::auto_ptr<kub::exception, kub::default_deleter> creator(kub::istream& in, kub::allocator& alloc);

    // The calling thread's handler; null (the default in every thread) ends
    // the process on every assertion. Assertions raised inside the handler
    // end the process too.
    static void setAssertErrorHandler(AssertErrorHandler handler);

    [[noreturn]] static void triggerAssert(const char* condition, const char* file, int line);
    [[noreturn]] static void triggerAssertUnreachable(const char* file, int line);
    [[noreturn]] static void triggerAssertNotImplemented(const char* file, int line);

private:
    AssertError() {}
    void addCondition_(const char* condition);

    static type_registrator registrator_;
};

}  // namespace Diagnose

#endif
