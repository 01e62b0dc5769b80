// Stream buffers over fixed text and a configurable money punctuation, for
// the money input and output facets.
#ifndef TESTS_KUB_BASE_IMPL_LOCALE_MONEY_TEST_UTIL_H
#define TESTS_KUB_BASE_IMPL_LOCALE_MONEY_TEST_UTIL_H

#include <string>
#include <vector>

#include "kub/base/moneypunct"
#include "kub/ios"
#include "kub/streambuf"
#include "locale_test_util.h"

namespace money_test {

// A put area of `room` characters; a character beyond it is refused.
template <class CharT>
class ArrayBuf : public kub::basic_streambuf<CharT> {
public:
    explicit ArrayBuf(size_t room = 512) : store_(room + 1)
    {
        this->setp(store_.data(), store_.data() + room);
    }
    std::basic_string<CharT> text() const { return std::basic_string<CharT>(store_.data(), size_t(this->out_cur_ - this->out_beg_)); }

private:
    std::vector<CharT> store_;
};

// A get area over the given text, then end of input.
template <class CharT>
class TextBuf : public kub::basic_streambuf<CharT> {
public:
    explicit TextBuf(const std::basic_string<CharT>& text) : store_(text.begin(), text.end())
    {
        store_.push_back(CharT());
        this->setg(store_.data(), store_.data(), store_.data() + text.size());
    }
    std::basic_string<CharT> rest() const
    {
        return std::basic_string<CharT>(this->in_cur_, size_t(this->in_end_ - this->in_cur_));
    }

private:
    std::vector<CharT> store_;
};

struct TestStream : kub::basic_ios<char> {
    TestStream() { init(nullptr); }
};

// Everything a money punctuation answers, in narrow characters (widened by
// zero extension for wchar_t).
struct PunctSpec {
    char point;
    char sep;
    std::string grouping;
    std::string symbol;
    std::string pos_sign;
    std::string neg_sign;
    int frac_digits;
    kub::money_base::pattern pos;
    kub::money_base::pattern neg;
};

template <class CharT>
void Assign(kub::basic_string<CharT>& out, const std::string& s)
{
    out.clear();
    for (char c : s)
        out.push_back(CharT(static_cast<unsigned char>(c)));
}

template <class CharT, bool Intl>
class TestPunct : public kub::moneypunct<CharT, Intl> {
public:
    explicit TestPunct(const PunctSpec& s) : spec_(s)
    {
        this->pos_format_ = s.pos;
        this->neg_format_ = s.neg;
    }

protected:
    CharT do_decimal_point() const override { return CharT(static_cast<unsigned char>(spec_.point)); }
    CharT do_thousands_sep() const override { return CharT(static_cast<unsigned char>(spec_.sep)); }
    void do_grouping(kub::basic_string<char>& out) const override { Assign(out, spec_.grouping); }
    void do_curr_symbol(kub::basic_string<CharT>& out) const override { Assign(out, spec_.symbol); }
    void do_positive_sign(kub::basic_string<CharT>& out) const override { Assign(out, spec_.pos_sign); }
    void do_negative_sign(kub::basic_string<CharT>& out) const override { Assign(out, spec_.neg_sign); }
    int do_frac_digits() const override { return spec_.frac_digits; }

private:
    PunctSpec spec_;
};

// A copy of the classic locale whose local money punctuation follows `local`
// and whose international one follows `intl`, for the running test case only.
inline kub::locale LocaleWithMoney(const PunctSpec& local, const PunctSpec& intl)
{
    using kub::locale_test_access;
    kub::impl::Locale* body = NamelessCopyForTest(locale_test_access::body(kub::locale::classic()));
    body->insert(FacetForTest(new TestPunct<char, false>(local)), kub::moneypunct<char, false>::id);
    body->insert(FacetForTest(new TestPunct<char, true>(intl)), kub::moneypunct<char, true>::id);
    body->insert(FacetForTest(new TestPunct<wchar_t, false>(local)), kub::moneypunct<wchar_t, false>::id);
    body->insert(FacetForTest(new TestPunct<wchar_t, true>(intl)), kub::moneypunct<wchar_t, true>::id);
    return locale_test_access::handle(body);
}

inline kub::locale LocaleWithMoney(const PunctSpec& both) { return LocaleWithMoney(both, both); }

// A copy of the classic locale without the facet of the given identifier.
inline kub::locale LocaleWithout(const kub::locale::id& missing)
{
    using kub::locale_test_access;
    kub::impl::Locale* classic = locale_test_access::body(kub::locale::classic());
    kub::impl::Locale* body = BodyForTest(size_t(0), "partial");
    for (size_t k = 1; k < classic->size(); ++k) {
        const kub::locale::id i = {k};
        if (k != missing.index_)
            body->insert(classic, i);
    }
    return locale_test_access::handle(body);
}

template <class CharT>
std::basic_string<CharT> Widen(const std::string& s)
{
    return std::basic_string<CharT>(s.begin(), s.end());
}

inline std::string Narrow(const std::wstring& s)
{
    std::string out;
    for (wchar_t c : s)
        out.push_back(char(c));
    return out;
}
inline std::string Narrow(const std::string& s) { return s; }

}  // namespace money_test

#endif
