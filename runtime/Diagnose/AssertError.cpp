/*
 * Records a broken invariant and ends the process with it, unless the thread's handler leaves by
 * an exception. The constructors fill the library's logic_error and attach the condition; the
 * trigger functions build such an error and raise it at once through do_throw. store_type and
 * creator carry the type through the library's binary form, and the static registrator_ makes
 * creator known to the library.
 */
#include "runtime/Diagnose/AssertError.h"

#include <string.h>

#include <new>

#include "kub/ext/message_argument"
#include "kub/impl/exception_type.h"
#include "runtime/impl/Crash.h"

namespace Diagnose {

namespace {

thread_local AssertErrorHandler tlsAssertErrorHandler = nullptr;
// Set while the thread's handler runs: an assertion the handler raises goes
// straight to the crash report, or each one would call the handler again.
thread_local bool tlsInAssertErrorHandler = false;

// The destructor also runs when the handler throws, so the thread's next assertion reaches the
// handler again.
class HandlerRunning {
public:
    HandlerRunning() { tlsInAssertErrorHandler = true; }
    ~HandlerRunning() { tlsInAssertErrorHandler = false; }
    HandlerRunning(const HandlerRunning&) = delete;
    HandlerRunning& operator=(const HandlerRunning&) = delete;
};

bool isEmptyCondition(const char* condition)
{
    // The match is exact: "0" adds nothing to the report and is left out, while "0 == n" is still
    // attached.
    return condition == nullptr || ::strcmp(condition, "0") == 0 || ::strcmp(condition, "false") == 0;
}

const void* callerOr(const void* caller, const void* own) { return caller != nullptr ? caller : own; }

}  // namespace

// The return address is read in the constructor itself and passed on, since read inside callerOr
// it could name this constructor instead of the raising site.
KUB_OWN_RETURN_ADDRESS AssertError::AssertError(const char* fname, int line, const kub::error_code& error,
                                                const char* condition, const void* caller)
    : logic_error(fname, line, error, callerOr(caller, __builtin_return_address(0)))
{
    addCondition_(condition);
}

KUB_OWN_RETURN_ADDRESS AssertError::AssertError(const char* fname, int line, int err_no, const char* msg,
                                                const char* condition, const void* caller)
    : logic_error(fname, line, err_no, msg, callerOr(caller, __builtin_return_address(0)))
{
    addCondition_(condition);
}

KUB_OWN_RETURN_ADDRESS AssertError::AssertError(const char* fname, int line, const char* msg, const char* condition,
                                                const void* caller)
    : logic_error(fname, line, kub__ERR_KUB_ASSERT_ERROR().error_no(), msg,
                  callerOr(caller, __builtin_return_address(0)))
{
    addCondition_(condition);
}

KUB_OWN_RETURN_ADDRESS AssertError::AssertError(const char* fname, int line, const kub::error_code& error,
                                                const void* caller)
    : logic_error(fname, line, error, callerOr(caller, __builtin_return_address(0)))
{
}

void AssertError::addCondition_(const char* condition)
{
    if (!isEmptyCondition(condition))
        *this << kub::msgarg_text("condition", condition);
}

void AssertError::do_throw() const
{
    AssertErrorHandler handler = tlsAssertErrorHandler;
    if (handler != nullptr && !tlsInAssertErrorHandler) {
        const HandlerRunning running;
        handler(*this);
    }
    // Reached with no handler, from inside a running one, or after a handler that returned:
    // returning does not keep the process alive.
    register_on_thread();
    Basis::crashImpl(file().c_str(), line(), *this);
}

void AssertError::store_type(kub::ostream& out) const
{
    // The type number goes first. creator reads only the word after it, so the type number must
    // already be consumed when creator is called.
    write_int(out, type_no);
    write_int(out, nodata_flag);
}

kub::auto_ptr<kub::exception, kub::default_deleter> AssertError::creator(kub::istream& in, kub::allocator& alloc)
{
    kub::impl::checkCreatorEndMarker(read_int(in), __FILE__, __LINE__, __builtin_return_address(0));
    void* block = alloc.allocate(sizeof(AssertError), __builtin_return_address(0));
    // The object lies in memory from alloc, so the result carries that allocator along with the
    // pointer.
    kub::impl::auto_ptr_ref<kub::exception, kub::default_deleter> ref = {new (block) AssertError(), &alloc};
    return ref;
}

// Constant-initialised, so it is already false when the constructor of registrator_ runs during
// static initialisation.
bool AssertError::type_registrator::registered = false;

AssertError::type_registrator::type_registrator()
{
    kub::impl::registerExceptionTypeOnce(registered, uint16_t(type_no - kub::exception::bais_typeid), creator);
}

AssertError::type_registrator AssertError::registrator_;

void AssertError::setAssertErrorHandler(AssertErrorHandler handler) { tlsAssertErrorHandler = handler; }

// Kept out of line so that return address 0 is the place that asserted, not a frame further up.
__attribute__((noinline)) void AssertError::triggerAssert(const char* condition, const char* file, int line)
{
    AssertError(file, line, kub__ERR_KUB_ASSERT_ERROR(), condition, __builtin_return_address(0)).do_throw();
}

__attribute__((noinline)) void AssertError::triggerAssertUnreachable(const char* file, int line)
{
    AssertError(file, line, kub__ERR_KUB_UNREACHABLE(), __builtin_return_address(0)).do_throw();
}

__attribute__((noinline)) void AssertError::triggerAssertNotImplemented(const char* file, int line)
{
    AssertError(file, line, kub__ERR_KUB_NOT_IMPLEMENTED(), __builtin_return_address(0)).do_throw();
}

}  // namespace Diagnose

