#include "kub/error_code"

#include <cstring>

#include "kub/impl/kub_error_definitions.h"
#include "kub/import"

namespace kub {
namespace impl {

ErrorCodeImpl* volatile ErrorCodeImpl::first_ = nullptr;

ErrorCodeImpl::ErrorCodeImpl(int err_no, const char* text, const char* name)
    : error_code(err_no, text), name_(name), next_(nullptr)
{
    register_error(this);
}

ErrorCodeImpl* ErrorCodeImpl::register_error(ErrorCodeImpl* e)
{
    // next_ is set before the head is published, so a concurrent reader sees
    // either the old list or the whole new one, and no first call of another
    // accessor can lose its definition.
    ErrorCodeImpl* head = __atomic_load_n(&first_, __ATOMIC_ACQUIRE);
    do {
        e->next_ = head;
    } while (!__atomic_compare_exchange_n(&first_, &head, e, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE));
    return head;
}

}  // namespace impl

const char* error_code::error_no_to_text(int number)
{
    for (const impl::ErrorCodeImpl* e = __atomic_load_n(&impl::ErrorCodeImpl::first_, __ATOMIC_ACQUIRE);
         e != nullptr; e = e->next()) {
        if (e->error_no() == number)
            return e->message();
    }
    return "Unknown";
}

error_registry& error_registry::instance()
{
    static error_registry registry;
    return registry;
}

// --- exception creators by type id ----------------------------------------

namespace {

const char kErrorCodeFile[] = "kub/impl/error_code";
const unsigned kExceptionTypeCount = 65535;

// Zero-initialised before any static initialiser runs.
exception_creator exceptionTypes[kExceptionTypeCount];

}  // namespace

void register_exception_type(uint16_t id, exception_creator creator)
{
    if (id >= kExceptionTypeCount)
        kub_extern::import::abort(kErrorCodeFile, __LINE__, "Exception type is already registered", id);
    exception_creator& slot = exceptionTypes[id];
    if (slot == nullptr)
        slot = creator;
    else if (slot != creator)
        kub_extern::import::abort(kErrorCodeFile, __LINE__, "Exception type is already registered", id);
}

exception_creator exception_by_type(uint16_t id)
{
    return id < kExceptionTypeCount ? exceptionTypes[id] : nullptr;
}

}  // namespace kub

#define KUB_DEFINE_KUB_ERROR(offset, name, text) \
    KUB_DEFINE_ERROR_ACCESSOR(kub, name, kub::ERR_KUB_BASE + (offset), text)
KUB_ERROR_DEFINITIONS(KUB_DEFINE_KUB_ERROR)
