/*
 * Builds the exceptions of the date and time code and throws them. Each raising function
 * constructs a time_raise_seam with its kind, throw site and error definition, attaches the
 * arguments it has, and hands it to tThrow. Arguments have to be defined before that call, as
 * control does not come back.
 */
#include "kub/impl/time_raise.h"

#include "kub/ext/numconv"
#include "kub/ext/time"

namespace kub {
namespace impl {

namespace {

void defineNumber(exception& e, const char* name, long long v)
{
    char text[convert_buf_size];
    write_integer(v, text, FmtFlags_dec, 0);
    e.define_argument(name, text, false);
}

[[noreturn]] void raiseText(time_raise_seam e, const char* msg, long long v)
{
    e.define_argument("MSG", msg, false);
    defineNumber(e, "VAL", v);
    tThrow(e);
}

}  // namespace

void time_raise_seam::do_throw() const
{
    // The throw below copies *this, so preparation has to come first to be part of the thrown
    // object. Throwing from this override keeps the type time_raise_seam, and with it kind_, even
    // when the call comes through a base reference.
    prepare_throw_();
    throw *this;
}

void timeRaiseNullPointer(const char* file, int line)
{
    tThrow(time_raise_seam(time_raise_seam::null_pointer, file, line, kub__ERR_KUB_NULL_POINTER()));
}

void timeRaiseOverflow(const char* file, int line)
{
    tThrow(time_raise_seam(time_raise_seam::overflow_error, file, line, kub__ERR_KUB_INT_OVERFLOW()));
}

void timeRaiseConversion(const char* file, int line, uint32_t scn, uint32_t mint, uint32_t hrs, uint32_t dys,
                         uint32_t mon, uint32_t yrs)
{
    time_raise_seam e(time_raise_seam::time_conversion_error, file, line, kub__ERR_KUB_TIME_CONVERSION());
    const char* const names[6] = {"SEC", "MIN", "HRS", "DAY", "MNT", "YRS"};
    const uint32_t values[6] = {scn, mint, hrs, dys, mon, yrs};
    for (int i = 0; i < 6; ++i)
        defineNumber(e, names[i], values[i]);
    tThrow(e);
}

void timeRaiseConversion(const char* file, int line, const char* msg, int64_t v)
{
    // $MSG$ and $VAL$ in this text match the argument names raiseText defines; change them
    // together.
    raiseText(time_raise_seam(time_raise_seam::time_conversion_error, file, line,
                              kub__ERR_KUB_TIME_CONVERSION().error_no(), "Time conversion \"$MSG$\": $VAL$"),
              msg, v);
}

void timeOverflowError(const char* file, int line, const char* text, long long value)
{
    raiseText(time_raise_seam(time_raise_seam::time_overflow_error, file, line, kub__ERR_KUB_TIME_OVERFLOW()), text,
              value);
}

}  // namespace impl
}  // namespace kub
