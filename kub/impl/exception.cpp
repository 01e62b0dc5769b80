// Critical scopes: an exception that starts unwinding inside one is reported
// to the host's unhandled-exception entry.
#include <exception>

#include "kub/exception"

namespace kub {

namespace {

// The handler's registered exception; 1 also when it answers 0, so that a
// saved state of 0 always means "no exception was unwinding".
const void* registeredState()
{
    const exception* r = kub_extern::import::get_unhandled_callback()->get_registered_exception();
    return r != nullptr ? static_cast<const void*>(r) : reinterpret_cast<const void*>(uintptr_t(1));
}

}  // namespace

bool uncaught_exception() { return std::uncaught_exceptions() > 0; }

void exception_scope_helper<true>::save_state() { saved_state_ = uncaught_exception() ? registeredState() : nullptr; }

bool exception_scope_helper<true>::is_new_exception_pending() const
{
    return uncaught_exception() && saved_state_ != registeredState();
}

void exception_scope_helper<true>::check_state()
{
    if (is_new_exception_pending())
        uncaught_exception_check(true);
}

void uncaught_exception_check(bool force)
{
    const bool unwinding = uncaught_exception();
    if (!force && !unwinding)
        return;
    const exception* r = kub_extern::import::get_unhandled_callback()->get_registered_exception();
    if (r != nullptr && r != reinterpret_cast<const exception*>(uintptr_t(1))) {
        kub_extern::import::unhandled_exception(*r);
    } else if (unwinding) {
        exception e("kub/impl/exception", 48, kub__ERR_KUB_UNHANDLED_EXC());
        kub_extern::import::unhandled_exception(e);
    }
}

}  // namespace kub
