// Input facets under test read from a stream buffer over a fixed text; what
// the read left in the buffer is the rest of the text. A copy of the classic
// locale with its numpunct facets replaced gives grouping, other separators
// and other boolean names.
#ifndef TESTS_KUB_BASE_IMPL_LOCALE_INPUT_TEST_UTIL_H
#define TESTS_KUB_BASE_IMPL_LOCALE_INPUT_TEST_UTIL_H

#include <string>

#include "kub/base/numpunct"
#include "kub/ios"
#include "kub/streambuf"
#include "locale_test_util.h"

namespace input_test {

template <class CharT>
class TextBuf : public kub::basic_streambuf<CharT, kub::char_traits<CharT> > {
public:
    explicit TextBuf(const std::basic_string<CharT>& text) : text_(text)
    {
        CharT* p = &text_[0];
        this->setg(p, p, p + text_.size());
    }
    std::basic_string<CharT> rest() const { return std::basic_string<CharT>(this->gptr(), this->egptr()); }

private:
    std::basic_string<CharT> text_;
};

template <class CharT>
using InIt = kub::istreambuf_iterator<CharT, kub::char_traits<CharT> >;

// The code of every byte as one character of CharT.
template <class CharT>
std::basic_string<CharT> Widen(const std::string& s)
{
    std::basic_string<CharT> out;
    for (unsigned char c : s)
        out.push_back(CharT(c));
    return out;
}

template <class CharT>
std::string Narrow(const std::basic_string<CharT>& s)
{
    std::string out;
    for (CharT c : s)
        out.push_back(char(c));
    return out;
}

// A stream whose only use is its format state and locale.
struct FormatStream : kub::basic_ios<char> {
    FormatStream() { init(nullptr); }
};

template <class CharT>
struct TestPunct : kub::numpunct<CharT> {
    TestPunct(std::string g, CharT sep, CharT point, std::string t, std::string f)
        : grouping_(std::move(g)), sep_(sep), point_(point), true_(Widen<CharT>(t)), false_(Widen<CharT>(f))
    {
    }
    CharT do_decimal_point() const override { return point_; }
    CharT do_thousands_sep() const override { return sep_; }
    void do_grouping(kub::basic_string<char>& out) const override { out.assign(grouping_.data(), grouping_.size()); }
    void do_truename(kub::basic_string<CharT>& out) const override { out.assign(true_.data(), true_.size()); }
    void do_falsename(kub::basic_string<CharT>& out) const override { out.assign(false_.data(), false_.size()); }
    std::string grouping_;
    CharT sep_, point_;
    std::basic_string<CharT> true_, false_;
};

struct Punct {
    std::string grouping = "";
    char sep = ',';
    char point = '.';
    std::string truename = "true";
    std::string falsename = "false";
};

// A nameless copy of the classic locale with both numpunct facets replaced,
// for the running test case only.
inline kub::locale LocaleWith(const Punct& p)
{
    kub::impl::Locale* body = NamelessCopyForTest(kub::locale_test_access::body(kub::locale::classic()));
    body->insert(FacetForTest(new TestPunct<char>(p.grouping, p.sep, p.point, p.truename, p.falsename)),
                 kub::numpunct<char>::id);
    body->insert(FacetForTest(new TestPunct<wchar_t>(p.grouping, wchar_t(static_cast<unsigned char>(p.sep)),
                                                  wchar_t(static_cast<unsigned char>(p.point)), p.truename,
                                                  p.falsename)),
                 kub::numpunct<wchar_t>::id);
    return kub::locale_test_access::handle(body);
}

// A locale with only the ctype facets of the classic one.
inline kub::locale LocaleWithCtypeOnly()
{
    kub::impl::Locale* classic = kub::locale_test_access::body(kub::locale::classic());
    kub::impl::Locale* body = BodyForTest(size_t(28), "ctype-only");
    body->insert(classic, kub::ctype<char>::id);
    body->insert(classic, kub::ctype<wchar_t>::id);
    return kub::locale_test_access::handle(body);
}

}  // namespace input_test

#endif
