// The raising side of the date and time module: each function throws the
// library exception of its kind with the given throw site and never returns.
//
// TEMPORARY SEAM: the exception class families are not in the library yet, so
// these throw kub::impl::time_raise_seam, a kub::exception with the right
// error definition, site and arguments, that also records which class it
// stands for. Once the classes exist, only time_raise.cpp changes: to
// kub::throwNullPointer, kub::throwOverflow and kub::tThrow of
// kub::time_conversion_error / kub::time_overflow_error; the seam class goes.
#ifndef KUB_IMPL_TIME_RAISE_H
#define KUB_IMPL_TIME_RAISE_H

#include <stdint.h>

#include "kub/exception"

namespace kub {
namespace impl {

[[noreturn]] void timeRaiseNullPointer(const char* file, int line);
[[noreturn]] void timeRaiseOverflow(const char* file, int line);
// The six-field form: SEC, MIN, HRS, DAY, MNT, YRS.
[[noreturn]] void timeRaiseConversion(const char* file, int line, uint32_t scn, uint32_t mint, uint32_t hrs,
                                      uint32_t dys, uint32_t mon, uint32_t yrs);
// The text form: MSG and VAL.
[[noreturn]] void timeRaiseConversion(const char* file, int line, const char* msg, int64_t v);

class time_raise_seam : public exception {
public:
    enum kind { null_pointer, overflow_error, time_conversion_error, time_overflow_error };

    time_raise_seam(kind k, const char* file, int line, const error_code& code)
        : exception(file, line, code), kind_(k) {}
    time_raise_seam(kind k, const char* file, int line, int err_no, const char* text)
        : exception(file, line, err_no, text, __builtin_return_address(0)), kind_(k) {}

    kind which() const { return kind_; }
    [[noreturn]] void do_throw() const override;

private:
    kind kind_;
};

}  // namespace impl
}  // namespace kub

#endif
