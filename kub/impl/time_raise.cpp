#include "kub/impl/time_raise.h"

#include "kub/ext/time"

namespace kub {
namespace impl {

namespace {

[[noreturn]] void raise(time_raise_seam::kind k, const char* file, int line, const char* msg, int64_t v,
                        const uint32_t* fields)
{
    time_raise_seam e = {k, file, line, msg, v, {0, 0, 0, 0, 0, 0}, fields != nullptr};
    if (fields)
        for (int i = 0; i < 6; ++i)
            e.fields_[i] = fields[i];
    throw e;
}

}  // namespace

void timeRaiseNullPointer(const char* file, int line)
{
    raise(time_raise_seam::null_pointer, file, line, nullptr, 0, nullptr);
}

void timeRaiseOverflow(const char* file, int line)
{
    raise(time_raise_seam::overflow_error, file, line, nullptr, 0, nullptr);
}

void timeRaiseConversion(const char* file, int line, uint32_t scn, uint32_t mint, uint32_t hrs, uint32_t dys,
                         uint32_t mon, uint32_t yrs)
{
    const uint32_t fields[6] = {scn, mint, hrs, dys, mon, yrs};
    raise(time_raise_seam::time_conversion_error, file, line, nullptr, 0, fields);
}

void timeRaiseConversion(const char* file, int line, const char* msg, int64_t v)
{
    raise(time_raise_seam::time_conversion_error, file, line, msg, v, nullptr);
}

void timeOverflowError(const char* file, int line, const char* text, long long value)
{
    raise(time_raise_seam::time_overflow_error, file, line, text, value, nullptr);
}

}  // namespace impl
}  // namespace kub
