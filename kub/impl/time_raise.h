// The raising side of the date and time module: each function throws the
// library exception of its kind with the given throw site and never returns.
//
// TEMPORARY SEAM: the exception class families are not in the library yet, so
// these throw kub::impl::time_raise_seam carrying the same facts (class, site,
// arguments). Once the classes exist, only time_raise.cpp changes: to
// kub::throwNullPointer, kub::throwOverflow and kub::tThrow of
// kub::time_conversion_error / kub::time_overflow_error; the seam type goes.
#ifndef KUB_IMPL_TIME_RAISE_H
#define KUB_IMPL_TIME_RAISE_H

#include <stdint.h>

namespace kub {
namespace impl {

[[noreturn]] void timeRaiseNullPointer(const char* file, int line);
[[noreturn]] void timeRaiseOverflow(const char* file, int line);
// The six-field form: SEC, MIN, HRS, DAY, MNT, YRS.
[[noreturn]] void timeRaiseConversion(const char* file, int line, uint32_t scn, uint32_t mint, uint32_t hrs,
                                      uint32_t dys, uint32_t mon, uint32_t yrs);
// The text form: MSG and VAL.
[[noreturn]] void timeRaiseConversion(const char* file, int line, const char* msg, int64_t v);

struct time_raise_seam {
    enum kind { null_pointer, overflow_error, time_conversion_error, time_overflow_error };
    kind kind_;
    const char* file_;
    int line_;
    const char* msg_;  // MSG, or null
    int64_t val_;      // VAL
    uint32_t fields_[6];  // SEC, MIN, HRS, DAY, MNT, YRS of the six-field form
    bool has_fields_;
};

}  // namespace impl
}  // namespace kub

#endif
