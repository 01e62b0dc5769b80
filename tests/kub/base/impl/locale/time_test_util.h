// Broken-down times and an output buffer for the tests of the time facets.
#ifndef TESTS_KUB_BASE_IMPL_LOCALE_TIME_TEST_UTIL_H
#define TESTS_KUB_BASE_IMPL_LOCALE_TIME_TEST_UTIL_H

#include <ctime>
#include <string>

#include "kub/streambuf"

namespace time_test {

// A tm without time zone (strftime's %Z then writes nothing, as the facets do).
inline tm MakeTm(int year, int mon, int mday, int hour, int min, int sec, int wday, int yday)
{
    tm t = tm();
    t.tm_year = year - 1900;
    t.tm_mon = mon;
    t.tm_mday = mday;
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    t.tm_wday = wday;
    t.tm_yday = yday;
    t.tm_isdst = -1;
    return t;
}

// Takes what is written; refuses every character from the limit-th on.
template <class CharT>
class SinkBuf : public kub::basic_streambuf<CharT, kub::char_traits<CharT> > {
public:
    explicit SinkBuf(size_t limit = size_t(-1)) : limit_(limit) {}
    std::basic_string<CharT> text;

protected:
    typename kub::char_traits<CharT>::int_type overflow(typename kub::char_traits<CharT>::int_type c) override
    {
        if (text.size() >= limit_)
            return kub::char_traits<CharT>::eof();
        text.push_back(kub::char_traits<CharT>::to_char_type(c));
        return c;
    }

private:
    size_t limit_;
};

}  // namespace time_test

#endif
