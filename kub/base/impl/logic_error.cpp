/*
 * Forwards what was passed to the base exception, filling in the logic error number where none was
 * given, and throws the result by its own type.
 */
#include "kub/stdexcept"

namespace kub {

logic_error::logic_error(const char* fname, int line, int err_no, const char* msg, const void* caller)
    : exception(fname, line, err_no, msg, caller)
{
}

// The return address is taken here, since a helper would record its own caller.
logic_error::logic_error(const char* fname, int line, int err_no, const char* msg)
    : exception(fname, line, err_no, msg, __builtin_return_address(0))
{
}

logic_error::logic_error(const char* fname, int line, const error_code& error, const void* caller)
    : exception(fname, line, error, caller)
{
}

logic_error::logic_error(const char* fname, int line, const error_code& error) : exception(fname, line, error) {}

logic_error::logic_error(const char* fname, int line, const char* msg, const void* caller)
    : exception(fname, line, kub__ERR_KUB_LOGIC().error_no(), msg, caller)
{
}

logic_error::logic_error(const char* fname, int line, const char* msg)
    : exception(fname, line, kub__ERR_KUB_LOGIC().error_no(), msg, __builtin_return_address(0))
{
}

// Throws a copy typed logic_error, so a derived class that did not override this would be sliced.
void logic_error::do_throw() const
{
    prepare_throw_();
    throw *this;
}

}  // namespace kub
