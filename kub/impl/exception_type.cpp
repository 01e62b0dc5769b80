/*
 * Out-of-line steps shared by the exception type macros: writing a class's tag and end marker,
 * checking that marker when a creator reads an object back, and registering a creator at most once
 * per flag.
 */
#include "kub/impl/exception_type.h"

#include "kub/ext/message_argument"
#include "kub/stdexcept"

namespace kub {
namespace impl {

void checkCreatorEndMarker(uint32_t word, const char* file, int line, const void* caller)
{
    if (word == exception::nodata_flag)
        return;
    runtime_error e(file, line, kub__ERR_KUB_MEM_ERROR(), caller);
    e << msgarg_uint("CURRENT", word) << msgarg_uint("EXPECT", exception::nodata_flag);
    tThrow(e);
}

void storeTypeHeader(ostream& os, uint32_t type_no)
{
    // Tag first, marker second: a creator starts reading after the tag.
    exception::write_int(os, type_no);
    exception::write_int(os, exception::nodata_flag);
}

void registerExceptionTypeOnce(bool& registered, uint16_t id, exception_creator creator)
{
    if (registered)
        return;
    register_exception_type(id, creator);
    registered = true;
}

}  // namespace impl
}  // namespace kub
