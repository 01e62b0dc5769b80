/*
 * Builds the out-of-memory exception, which is both a kub exception and a std::bad_alloc, so
 * handlers for either type catch it. The constructors that take a file and line pass through
 * finish_, which stores the reason text and then, unless the exception is synthetic, calls the
 * out-of-memory hook. Copies and conversions skip finish_, so one failure is not reported again
 * each time the object is copied.
 */
#include "kub/new"

namespace kub {

bad_alloc::bad_alloc(const char* file, int line, bool synthetic)
    : exception_class(kub_extern::import::get_out_of_memory_allocator(), file, line, kub__ERR_KUB_NOMEMORY(),
                      __builtin_return_address(0))
{
    finish_("", !synthetic);
}

bad_alloc::bad_alloc(const char* file, int line, const char* descr, bool synthetic)
    : exception_class(kub_extern::import::get_out_of_memory_allocator(), file, line, kub__ERR_KUB_NOMEMORY(),
                      __builtin_return_address(0))
{
    finish_(descr, !synthetic);
}

bad_alloc::bad_alloc(const char* file, int line, const std::bad_alloc& std_exc)
    : exception_class(kub_extern::import::get_out_of_memory_allocator(), file, line, kub__ERR_KUB_NOMEMORY(),
                      __builtin_return_address(0))
{
    finish_(std_exc.what(), true);
}

// Takes the caller's address as an argument, for code where the constructor's own return address
// would name the wrong place.
bad_alloc::bad_alloc(const char* file, int line, const void* caller)
    : exception_class(kub_extern::import::get_out_of_memory_allocator(), file, line, kub__ERR_KUB_NOMEMORY(),
                      caller)
{
    finish_("", true);
}

// The unnamed second parameter only selects this overload; its value is not read.
bad_alloc::bad_alloc(const kub::exception& kub_exc, const std::bad_alloc&) : exception_class(kub_exc) {}

bad_alloc::bad_alloc(const bad_alloc& other) : exception_class(other), std::bad_alloc() {}

bad_alloc& bad_alloc::operator=(const bad_alloc& other)
{
    kub::exception::operator=(other);
    return *this;
}

bad_alloc::bad_alloc() {}

bad_alloc::~bad_alloc() {}

void bad_alloc::finish_(const char* reason, bool report)
{
    // Set before the hook runs, so that the hook receives an exception that already carries its
    // REASON.
    define_argument("REASON", reason, false);
    // A hook that throws unwinds this constructor: the parts built so far are destroyed.
    if (report)
        kub_extern::import::out_of_memory_exception(*this);
}

const char* bad_alloc::what() const noexcept { return kub::exception::what(); }

}  // namespace kub

void throw_kub_bad_allocation(const char* file, int line)
{
    // Passing false for synthetic means the hook runs during construction, before the throw.
    kub::bad_alloc e(file, line, false);
    kub::tThrow(e);
}
