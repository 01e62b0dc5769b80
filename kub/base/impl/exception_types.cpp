// The type registrations of the library's exception classes, made before main:
// the standard families, the language-support classes, then the library's
// own types. The root kub::exception keeps id 0 unregistered.
#include "kub/impl/exception_type.h"

#include "kub/ios"
#include "kub/istream"
#include "kub/new"
#include "kub/ostream"
#include "kub/stdexcept"
#include "kub/typeinfo"

namespace kub {

namespace {
// Defines the registration of each exception class with one macro line, all sharing this file
// name. regex_error is written out by hand because it carries an error code that has to survive
// being stored and read back. Its store_type and creator form a pair: the fields one writes must
// match, in order and number, what the reading side takes from the stream.
const char kTypesFile[] = "kub/base/impl/exception_types";
}  // namespace

KUB_DEFINE_EXCEPTION_TYPE(logic_error, kTypesFile)
KUB_DEFINE_EXCEPTION_TYPE(domain_error, kTypesFile)
KUB_DEFINE_EXCEPTION_TYPE(invalid_argument, kTypesFile)
KUB_DEFINE_EXCEPTION_TYPE(length_error, kTypesFile)
KUB_DEFINE_EXCEPTION_TYPE(out_of_range, kTypesFile)
KUB_DEFINE_EXCEPTION_TYPE(runtime_error, kTypesFile)
KUB_DEFINE_EXCEPTION_TYPE(overflow_error, kTypesFile)
KUB_DEFINE_EXCEPTION_TYPE(range_error, kTypesFile)
KUB_DEFINE_EXCEPTION_TYPE(underflow_error, kTypesFile)
KUB_DEFINE_EXCEPTION_TYPE(null_pointer, kTypesFile)

KUB_DEFINE_EXCEPTION_TYPE(bad_alloc, kTypesFile)
KUB_DEFINE_EXCEPTION_TYPE(bad_cast, kTypesFile)
KUB_DEFINE_EXCEPTION_TYPE(bad_typeid, kTypesFile)
KUB_DEFINE_EXCEPTION_TYPE(bad_exception, kTypesFile)
KUB_DEFINE_EXCEPTION_TYPE(bad_numa_alloc, kTypesFile)

KUB_DEFINE_EXCEPTION_TYPE(invalid_iterator_error, kTypesFile)
KUB_DEFINE_EXCEPTION_TYPE(rvalue_error, kTypesFile)
KUB_DEFINE_EXCEPTION_TYPE(incomparable_iterators, kTypesFile)
KUB_DEFINE_EXCEPTION_TYPE(ios_base::failure, kTypesFile)
KUB_DEFINE_EXCEPTION_TYPE(wrong_enum_type, kTypesFile)

// The error code is the class's own data, between the tag and the end marker.
KUB_DEFINE_EXCEPTION_REGISTRATOR(regex_error)

void regex_error::store_type(ostream& os) const
{
    // The tag comes first because creator starts reading at the error code: whoever calls it has
    // already consumed the tag to find the class.
    write_int(os, type_no);
    write_int(os, unsigned(error_code_));
    write_int(os, nodata_flag);
}

auto_ptr<exception, default_deleter> regex_error::creator(istream& is, allocator& a)
{
    // The code must be taken off the stream before createEmptyException gets the stream, since it
    // lies ahead of the end marker.
    const regex_constants::error_type code = regex_constants::error_type(int(read_int(is)));
    return impl::createEmptyException(is, a, kTypesFile, __LINE__, __builtin_return_address(0),
                                      [code](auto_ptr<exception, default_deleter>& p, allocator& m) {
                                          // The object is built with its default constructor, so
                                          // the code can be filled in only afterwards, through p.
                                          new (p, m, sizeof(regex_error)) regex_error();
                                          static_cast<regex_error*>(p.get())->error_code_ = code;
                                      });
}

KUB_DEFINE_EXCEPTION_TYPE(invalid_unicode_symbol, kTypesFile)
KUB_DEFINE_EXCEPTION_TYPE(time_overflow_error, kTypesFile)
KUB_DEFINE_EXCEPTION_TYPE(time_conversion_error, kTypesFile)
KUB_DEFINE_EXCEPTION_TYPE(bad_weak_ptr, kTypesFile)

}  // namespace kub
