// Pieces of the per-class exception type registration: the tag of a class,
// the end-marker check and the placement every creator makes, the once-only
// registration that a class's static registrator runs before main, and the
// macros that define what KUB_EXCEPTION_TYPE (kub/impl/exception_class.h)
// declares.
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

// Writes type_no and the end marker: the header of a class without data of
// its own.
void storeTypeHeader(ostream& os, uint32_t type_no);

// The common steps of a creator once the class's own data is read: checks the
// end marker, then build(p, a) places an empty object into the owning pointer
// p from a, which owns the block before the constructor runs.
template <class Build>
auto_ptr<exception, default_deleter> createEmptyException(istream& is, allocator& a, const char* file, int line,
                                                          const void* caller, Build build)
{
    checkCreatorEndMarker(exception::read_int(is), file, line, caller);
    auto_ptr<exception, default_deleter> p;
    build(p, a);
    return auto_ptr_ref<exception, default_deleter>(p);
}

}  // namespace impl
}  // namespace kub

// The registrator of a class that declared KUB_EXCEPTION_TYPE: registers its
// creator once, during static initialisation.
#define KUB_DEFINE_EXCEPTION_REGISTRATOR(cls)                                                         \
    cls::type_registrator::type_registrator()                                                         \
    {                                                                                                 \
        static bool registered = false;                                                               \
        ::kub::impl::registerExceptionTypeOnce(registered, uint16_t(cls::type_no), &cls::creator);    \
    }                                                                                                 \
    const cls::type_registrator cls::registrator_;

// Everything KUB_EXCEPTION_TYPE declared, for a class without data of its own
// whose protected default constructor makes the empty object; file names the
// creator's source in the end-marker error.
#define KUB_DEFINE_EXCEPTION_TYPE(cls, file)                                                          \
    KUB_DEFINE_EXCEPTION_REGISTRATOR(cls)                                                             \
    void cls::store_type(::kub::ostream& os) const { ::kub::impl::storeTypeHeader(os, type_no); }     \
    ::kub::auto_ptr< ::kub::exception, ::kub::default_deleter> cls::creator(::kub::istream& is,       \
                                                                           ::kub::allocator& a)       \
    {                                                                                                 \
        return ::kub::impl::createEmptyException(                                                    \
            is, a, file, __LINE__, __builtin_return_address(0),                                       \
            [](::kub::auto_ptr< ::kub::exception, ::kub::default_deleter>& p, ::kub::allocator& m) {  \
                new (p, m, sizeof(cls)) cls();                                                        \
            });                                                                                       \
    }

#endif
