// Stream buffers and a stream state for the units whose facets work over the
// stream-buffer iterators. This header includes no library header on purpose:
// the facet header included before it has to bring the stream buffer, its
// iterators and the stream base itself, and an include here would hide a
// facet header that forgot them.
#ifndef TESTS_KUB_BASE_ALONE_ALONE_STREAM_H
#define TESTS_KUB_BASE_ALONE_ALONE_STREAM_H

#include <string>

namespace alone {

template <class CharT>
using Traits = kub::char_traits<CharT>;
template <class CharT>
using OutIt = kub::ostreambuf_iterator<CharT, Traits<CharT> >;
template <class CharT>
using InIt = kub::istreambuf_iterator<CharT, Traits<CharT> >;

// Collects what a facet writes.
template <class CharT>
class Sink : public kub::basic_streambuf<CharT, Traits<CharT> > {
public:
    std::basic_string<CharT> text;

protected:
    typename Traits<CharT>::int_type overflow(typename Traits<CharT>::int_type c) override
    {
        if (!Traits<CharT>::eq_int_type(c, Traits<CharT>::eof()))
            text.push_back(Traits<CharT>::to_char_type(c));
        return Traits<CharT>::not_eof(c);
    }
};

// Hands out a fixed text.
template <class CharT>
class Source : public kub::basic_streambuf<CharT, Traits<CharT> > {
public:
    explicit Source(const std::basic_string<CharT>& s) : text_(s)
    {
        this->setg(&text_[0], &text_[0], &text_[0] + text_.size());
    }

private:
    std::basic_string<CharT> text_;
};

// The format state a facet reads; the classic locale supplies ctype.
class Ios : public kub::basic_ios<char, Traits<char> > {
public:
    Ios() { init(&unused_); }

private:
    Sink<char> unused_;
};

template <class CharT>
std::basic_string<CharT> Widen(const char* s)
{
    return std::basic_string<CharT>(s, s + std::char_traits<char>::length(s));
}

}  // namespace alone

#endif
