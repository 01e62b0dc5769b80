// Pieces of the per-class exception type registration that do not depend on
// the streams: the tag of a class, the end-marker check every creator makes,
// and the once-only registration that a class's static registrator runs
// before main.
//
// A class with type id `id` has the tag exception::bais_typeid + id; its
// creator, given the words after the tag, first checks that the class's own
// data is followed by exception::nodata_flag.
#ifndef KUB_IMPL_EXCEPTION_TYPE_H
#define KUB_IMPL_EXCEPTION_TYPE_H

#include <cstdint>

#include "kub/error_code"
#include "kub/exception"

namespace kub {
namespace impl {

constexpr uint32_t exception_type_no(uint16_t id) { return exception::bais_typeid + id; }

// Throws kub::runtime_error (ERR_KUB_MEM_ERROR, "CURRENT" = word, "EXPECT" =
// nodata_flag, both decimal) for file and line when word is not the end marker.
void checkCreatorEndMarker(uint32_t word, const char* file, int line, const void* caller);

// Registers creator under id unless registered says it was done already.
void registerExceptionTypeOnce(bool& registered, uint16_t id, exception_creator creator);

}  // namespace impl
}  // namespace kub

#endif
