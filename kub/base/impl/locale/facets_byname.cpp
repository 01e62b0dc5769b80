// The by-name facets: the classic facets' questions answered from a named
// platform locale, each through one adapter operation on the facet's own
// category object.
#include <wchar.h>

#include "kub/algorithm"
#include "kub/base/codecvt"
#include "kub/base/collate"
#include "kub/base/ctype"
#include "kub/base/impl/locale/c_locale.h"
#include "kub/base/impl/locale/facets_byname.h"
#include "kub/base/impl/locale/locale_catalog.h"
#include "kub/base/impl/locale/locale_errors.h"
#include "kub/base/moneypunct"
#include "kub/base/numpunct"
#include "kub/functional"

namespace kub {
namespace {

// Serves locale facets by querying a platform category object through the KubLocale and KubWLocale
// adapter functions. Constructors either acquire that object by name or take over one already
// acquired, and the destructor releases it; the narrow code conversion facet needs none. Small
// overloaded helpers choose the narrow or wide adapter function from the character type, which
// lets one template body serve both. The narrow ctype table and the money patterns are worked out
// once, during construction, so they need the object first; other answers are fetched when asked
// for.
const char kUnit[] = "kub/base/impl/locale/facets_byname";

// A platform text into a facet's string: whole when narrow; when wide,
// through a buffer of 16, so at most 15 characters.
template <class Category>
void assignText(basic_string<char>& result, Category* cat, const char* (*narrow)(Category*),
                const wchar_t* (*)(Category*, wchar_t*, size_t))
{
    result = narrow(cat);
}

template <class Category>
void assignText(basic_string<wchar_t>& result, Category* cat, const char* (*)(Category*),
                const wchar_t* (*wide)(Category*, wchar_t*, size_t))
{
    wchar_t buf[16];
    // A null answer means there is no text, and clearing drops whatever result held before.
    // Otherwise wcslen depends on the adapter ending the text inside the buffer.
    if (wide(cat, buf, 16) == nullptr)
        result.clear();
    else
        result.assign(buf, wcslen(buf));
}

// Each character of [low, high) replaced in place by its image; returns high.
template <class CharT, class Map>
const CharT* mapInPlace(CharT* low, const CharT* high, Map map)
{
    // The image is written over the character just read, so map must give exactly one character
    // for each one.
    for (; low != high; ++low)
        *low = map(*low);
    return high;
}

// The adapter's answer for the facet's character type: a character is the
// byte when narrow, decoded with the locale's character set when wide; a
// grouping follows the separator of that character type.
template <class Category, class Narrow, class Wide>
Narrow platformAnswer(char*, Category* cat, Narrow (*narrow)(Category*), Wide (*)(Category*))
{
    // The unnamed pointer only selects the overload. Callers pass a null CharT pointer and nothing
    // reads through it.
    return narrow(cat);
}

// Narrow and Wide are deduced separately, so the same pair of overloads serves separators, whose
// type follows the facet, and groupings, which are char strings for both character types.
template <class Category, class Narrow, class Wide>
Wide platformAnswer(wchar_t*, Category* cat, Narrow (*)(Category*), Wide (*wide)(Category*))
{
    return wide(cat);
}

}  // namespace

// ---- ctype_byname<char>

ctype_byname<char>::ctype_byname(const char* name, size_t refs)
    : ctype<char>(refs), ctype_(impl::acquireByName(name, impl::acquireCtype, "ctype", kUnit, __LINE__))
{
    // The base constructor has already set the classic table. This call replaces it and must
    // follow the acquisition of ctype_, from which it reads.
    copyTable_();
}

// The object passed in is released by the destructor exactly like one acquired by name, so the
// caller gives up its hold on it.
ctype_byname<char>::ctype_byname(KubLocale_ctype* ctype) : ctype<char>(1), ctype_(ctype) { copyTable_(); }

void ctype_byname<char>::copyTable_()
{
    // The entries are copied into an array inside the facet, so later lookups need no adapter
    // call.
    const KubLocale_mask_t* platform = KubLocale_ctype_table(ctype_);
    for (int c = 0; c < table_size; ++c)
        byname_table_[c] = platform[c];
    // The inherited is and scan functions read through ctype_table_, so this one assignment
    // switches them to the named locale. The base holds no allocator here and will not try to free
    // the member array.
    ctype_table_ = byname_table_;
}

ctype_byname<char>::~ctype_byname() { impl::releaseCtype(ctype_); }

char ctype_byname<char>::do_toupper(char c) const
{
    // The cast keeps the argument in 0 to 255; a signed char such as 0xE9 would otherwise arrive
    // as a negative number.
    return char(KubLocale_toupper(ctype_, static_cast<unsigned char>(c)));
}

const char* ctype_byname<char>::do_toupper(char* low, const char* high) const
{
    // The qualified name bypasses virtual dispatch, so the range form uses this class's mapping
    // even if a derived class overrides the single-character one.
    return mapInPlace(low, high, [this](char c) { return ctype_byname<char>::do_toupper(c); });
}

char ctype_byname<char>::do_tolower(char c) const
{
    return char(KubLocale_tolower(ctype_, static_cast<unsigned char>(c)));
}

const char* ctype_byname<char>::do_tolower(char* low, const char* high) const
{
    return mapInPlace(low, high, [this](char c) { return ctype_byname<char>::do_tolower(c); });
}

// ---- ctype_byname<wchar_t>

namespace {

// The nine classes the adapter tests.
const ctype_base::mask kWideClasses = ctype_base::upper | ctype_base::lower | ctype_base::alpha | ctype_base::digit |
                                      ctype_base::xdigit | ctype_base::space | ctype_base::print |
                                      ctype_base::cntrl | ctype_base::punct;
// The mask bits go to the adapter as they are, so the build must stop if the ctype_base constants
// ever change value.
static_assert(kWideClasses == 0x7F06, "the classes of the wide platform tests");

// Predicate for the single test and both scans. It asks the adapter for each character instead of
// consulting a table, so it is not limited to values up to 255. It borrows the category object and
// must not outlive the facet.
struct NamedHasMask {
    bool operator()(wchar_t c) const { return KubWLocale_ctype(ctype_, wint_t(c), mask_) != 0; }
    KubLocale_ctype* ctype_;
    ctype_base::mask mask_;
};

}  // namespace

ctype_byname<wchar_t>::ctype_byname(const char* name, size_t refs)
    : ctype<wchar_t>(refs), ctype_(impl::acquireByName(name, impl::acquireCtype, "ctype", kUnit, __LINE__))
{
}

ctype_byname<wchar_t>::ctype_byname(KubLocale_ctype* ctype) : ctype<wchar_t>(1), ctype_(ctype) {}

ctype_byname<wchar_t>::~ctype_byname() { impl::releaseCtype(ctype_); }

bool ctype_byname<wchar_t>::do_is(mask m, wchar_t c) const { return NamedHasMask{ctype_, m}(c); }

const wchar_t* ctype_byname<wchar_t>::do_is(const wchar_t* low, const wchar_t* high, mask* vec) const
{
    // All nine classes are asked for at once, and the adapter's answer is stored as the
    // character's mask. A class outside kWideClasses is not requested.
    for (; low != high; ++low)
        *vec++ = KubWLocale_ctype(ctype_, wint_t(*low), kWideClasses);
    return high;
}

const wchar_t* ctype_byname<wchar_t>::do_scan_is(mask m, const wchar_t* low, const wchar_t* high) const
{
    return impl::findIfAux(low, high, NamedHasMask{ctype_, m});
}

const wchar_t* ctype_byname<wchar_t>::do_scan_not(mask m, const wchar_t* low, const wchar_t* high) const
{
    // Stops at the first character for which the adapter reports none of the classes in m, or at
    // high.
    return impl::findIfAux(low, high, not1(NamedHasMask{ctype_, m}));
}

wchar_t ctype_byname<wchar_t>::do_toupper(wchar_t c) const
{
    return wchar_t(KubWLocale_toupper(ctype_, wint_t(c)));
}

const wchar_t* ctype_byname<wchar_t>::do_toupper(wchar_t* low, const wchar_t* high) const
{
    // As in the narrow facet, the qualified call fixes the mapping to this class, one adapter call
    // per character.
    return mapInPlace(low, high, [this](wchar_t c) { return ctype_byname<wchar_t>::do_toupper(c); });
}

wchar_t ctype_byname<wchar_t>::do_tolower(wchar_t c) const
{
    return wchar_t(KubWLocale_tolower(ctype_, wint_t(c)));
}

const wchar_t* ctype_byname<wchar_t>::do_tolower(wchar_t* low, const wchar_t* high) const
{
    return mapInPlace(low, high, [this](wchar_t c) { return ctype_byname<wchar_t>::do_tolower(c); });
}

// ---- codecvt_byname

codecvt_byname<char, char, __mbstate_t>::codecvt_byname(const char* name, size_t refs)
    : codecvt<char, char, __mbstate_t>(refs)
{
    // The name is checked for null and otherwise unused: narrow conversion is inherited and
    // converts nothing, so no category object is acquired.
    if (name == nullptr)
        locale::throwOnNullName(kUnit, __LINE__);
}

codecvt_byname<char, char, __mbstate_t>::~codecvt_byname() {}

// The codecvt category has no word of its own: its failures speak of ctype.
codecvt_byname<wchar_t, char, __mbstate_t>::codecvt_byname(const char* name, size_t refs)
    : codecvt<wchar_t, char, __mbstate_t>(refs),
      codecvt_(impl::acquireByName(name, impl::acquireCodecvt, "ctype", kUnit, __LINE__))
{
}

// Takes over an object that is already acquired; the destructor releases it.
codecvt_byname<wchar_t, char, __mbstate_t>::codecvt_byname(KubLocale_codecvt* codecvt) : codecvt_(codecvt) {}

codecvt_byname<wchar_t, char, __mbstate_t>::~codecvt_byname() { impl::releaseCodecvt(codecvt_); }

namespace {

// (size_t)-1 and (size_t)-2 of the adapter's conversions.
codecvt_base::result conversionResult(size_t r)
{
    // Both special values must be caught before r is used as a byte count. They are the largest
    // size_t values and would carry a pointer far outside its buffer.
    if (r == size_t(-1))
        return codecvt_base::error;
    if (r == size_t(-2))
        return codecvt_base::partial;
    // Any other value counts as success, and callers then use r as the number of bytes written or
    // consumed.
    return codecvt_base::ok;
}

}  // namespace

namespace {

// Converts one character at a time while both sides have room; `one`
// converts at (from, to), advances both past what it used and tells how it
// went. The next pointers stop on the first character that failed.
template <class From, class To, class One>
codecvt_base::result convertEach(const From* from, const From* from_end, const From*& from_next, To* to,
                                 To* to_limit, To*& to_next, One one)
{
    // Starting with ok covers an empty source or a destination without room, where the loop ends
    // before one is called.
    codecvt_base::result res = codecvt_base::ok;
    // The bounds are tested first, so one may assume a character to read and at least one free
    // place to write. If the third of five characters fails, two have been converted and from
    // stays on the third.
    while (from != from_end && to != to_limit && (res = one(from, to)) == codecvt_base::ok) {
    }
    from_next = from;
    to_next = to;
    return res;
}

}  // namespace

codecvt_base::result codecvt_byname<wchar_t, char, __mbstate_t>::do_out(state_type& state, const wchar_t* from,
                                                                        const wchar_t* from_end,
                                                                        const wchar_t*& from_next, char* to,
                                                                        char* to_limit, char*& to_next) const
{
    return convertEach(from, from_end, from_next, to, to_limit, to_next, [&](const wchar_t*& f, char*& t) {
        // The room is measured afresh from t for each character: with 10 bytes free, a 3-byte
        // character leaves 7 for the next one.
        const size_t r = KubWLocale_wctomb(codecvt_, t, size_t(to_limit - t), *f, &state);
        const result res = conversionResult(r);
        // The pointers move only on success, which is what lets convertEach report the failed
        // character through from_next.
        if (res == ok) {
            ++f;
            t += r;
        }
        return res;
    });
}

codecvt_base::result codecvt_byname<wchar_t, char, __mbstate_t>::do_in(state_type& state, const char* from,
                                                                       const char* from_end,
                                                                       const char*& from_next, wchar_t* to,
                                                                       wchar_t* to_limit, wchar_t*& to_next) const
{
    return convertEach(from, from_end, from_next, to, to_limit, to_next, [&](const char*& f, wchar_t*& t) {
        // The adapter sees all the input that is left, since the length of the next character is
        // not known until it has been decoded.
        const size_t r = KubWLocale_mbtowc(codecvt_, t, f, size_t(from_end - f), &state);
        const result res = conversionResult(r);
        // The two sides advance differently: a 2-byte character moves f by 2 and t by 1.
        if (res == ok) {
            f += r;
            ++t;
        }
        return res;
    });
}

codecvt_base::result codecvt_byname<wchar_t, char, __mbstate_t>::do_unshift(state_type& state, char* to,
                                                                            char* to_limit, char*& to_next) const
{
    // Set beforehand so that the comparison at the end has a starting point if the adapter writes
    // nothing.
    to_next = to;
    const result res = conversionResult(KubWLocale_unshift(codecvt_, &state, to, size_t(to_limit - to), &to_next));
    if (res != ok)
        return res;
    // An unmoved to_next means no closing sequence was needed, reported as noconv; ok means that
    // bytes were written.
    return to_next == to ? noconv : ok;
}

int codecvt_byname<wchar_t, char, __mbstate_t>::do_encoding() const
{
    // -1 is the standard answer for an encoding whose meaning depends on shift state.
    if (KubWLocale_is_stateless(codecvt_) == 0)
        return -1;
    // A fixed width is reported only when the longest and shortest characters agree: 1 and 1 give
    // 1, while 4 and 1 give 0, meaning variable width.
    const int most = KubWLocale_mb_cur_max(codecvt_);
    return most == KubWLocale_mb_cur_min(codecvt_) ? most : 0;
}

bool codecvt_byname<wchar_t, char, __mbstate_t>::do_always_noconv() const { return false; }

int codecvt_byname<wchar_t, char, __mbstate_t>::do_length(state_type& state, const char* from, const char* end,
                                                          size_t mx) const
{
    // The count is in bytes while mx limits characters. If the first two characters take 1 and 2
    // bytes, mx = 2 gives 3.
    int count = 0;
    for (size_t chars = 0; from != end && chars < mx; ++chars) {
        wchar_t scratch;
        // The decoded character is thrown away; only its length matters. The state does advance,
        // as it would in a real conversion of the same bytes.
        const size_t r = KubWLocale_mbtowc(codecvt_, &scratch, from, size_t(end - from), &state);
        // An invalid or incomplete sequence ends the count, which then covers just the whole
        // characters before it.
        if (conversionResult(r) != ok)
            break;
        count += int(r);
        from += r;
    }
    return count;
}

int codecvt_byname<wchar_t, char, __mbstate_t>::do_max_length() const { return KubWLocale_mb_cur_max(codecvt_); }

// ---- collate_byname (the char constructor from a name lives in locale.cpp)

namespace {

// These overloads let the collate template call one name for both character types. Lengths travel
// with the pointers, so the ranges need no terminator.
inline int collateUnits(KubLocale_collate* c, const char* s1, size_t n1, const char* s2, size_t n2)
{
    return KubLocale_strcmp(c, s1, n1, s2, n2);
}
inline int collateUnits(KubLocale_collate* c, const wchar_t* s1, size_t n1, const wchar_t* s2, size_t n2)
{
    return KubWLocale_strcmp(c, s1, n1, s2, n2);
}
// Returns the key length, or size_t(-1) on failure, as do_transform expects. A null dest with
// dest_n 0 asks for the length alone.
inline size_t transformUnits(KubLocale_collate* c, char* dest, size_t dest_n, const char* src, size_t src_n)
{
    return KubLocale_strxfrm(c, dest, dest_n, src, src_n);
}
inline size_t transformUnits(KubLocale_collate* c, wchar_t* dest, size_t dest_n, const wchar_t* src, size_t src_n)
{
    return KubWLocale_strxfrm(c, dest, dest_n, src, src_n);
}

}  // namespace

// The allocator's address is kept for the keys built in do_transform, so ma must outlive the
// facet.
template <class CharT>
collate_byname<CharT>::collate_byname(const char* name, size_t, allocator& ma)
    : p_ma_(&ma), collate_(impl::acquireByName(name, impl::acquireCollate, "collate", kUnit, __LINE__))
{
}

// Takes over collate, which the destructor releases; ma is kept by address here as well.
template <class CharT>
collate_byname<CharT>::collate_byname(KubLocale_collate* collate, allocator& ma) : p_ma_(&ma), collate_(collate)
{
}

template <class CharT>
collate_byname<CharT>::~collate_byname()
{
    impl::releaseCollate(collate_);
}

template <class CharT>
int collate_byname<CharT>::do_compare(const CharT* low1, const CharT* high1, const CharT* low2,
                                      const CharT* high2) const
{
    return collateUnits(collate_, low1, size_t(high1 - low1), low2, size_t(high2 - low2));
}

// One call sizes the key, a second fills it: one allocation.
template <class CharT>
void collate_byname<CharT>::do_transform(string_type& result, const CharT* low, const CharT* high) const
{
    // An empty range has an empty key, settled here without calling the adapter or allocating a
    // key.
    if (low == high) {
        result.clear();
        return;
    }
    const size_t n = transformUnits(collate_, nullptr, 0, low, size_t(high - low));
    // This test has to come before n is used: size_t(-1) would ask for an enormous string, and n +
    // 1 would wrap to 0.
    if (n == size_t(-1))
        impl::raiseBadAlloc(kUnit, __LINE__);
    // The string is created at its full length so that the adapter can write straight into its
    // storage. It uses the facet's allocator, not the one belonging to result.
    string_type key(n, CharT(), *const_cast<allocator*>(p_ma_));
    // The size passed includes the terminator's place: a key of 12 characters is filled with
    // dest_n = 13. Passing n would leave the adapter one place short.
    if (transformUnits(collate_, key.nc_str(), n + 1, low, size_t(high - low)) == size_t(-1))
        impl::raiseBadAlloc(kUnit, __LINE__);
    // On this path result is written only after the key is complete, so the source range may even
    // lie inside result.
    result = key;
}

template class collate_byname<char>;
template class collate_byname<wchar_t>;

// ---- numpunct_byname

template <class CharT>
numpunct_byname<CharT>::numpunct_byname(const char* name, size_t)
    : numeric_(impl::acquireByName(name, impl::acquireNumeric, "numpunct", kUnit, __LINE__))
{
}

// Takes over an object already acquired, with no name lookup; the destructor releases it.
template <class CharT>
numpunct_byname<CharT>::numpunct_byname(KubLocale_numeric* numeric) : numeric_(numeric)
{
}

template <class CharT>
numpunct_byname<CharT>::~numpunct_byname()
{
    impl::releaseNumeric(numeric_);
}

template <class CharT>
CharT numpunct_byname<CharT>::do_decimal_point() const
{
    // The null pointer carries only the character type, which picks the narrow or wide function of
    // the pair.
    return platformAnswer(static_cast<CharT*>(nullptr), numeric_, KubLocale_decimal_point, KubWLocale_decimal_point);
}

template <class CharT>
CharT numpunct_byname<CharT>::do_thousands_sep() const
{
    return platformAnswer(static_cast<CharT*>(nullptr), numeric_, KubLocale_thousands_sep, KubWLocale_thousands_sep);
}

// 255 first is the platform's "no grouping".
template <class CharT>
void numpunct_byname<CharT>::do_grouping(basic_string<char>& result) const
{
    const char* g = platformAnswer(static_cast<CharT*>(nullptr), numeric_, KubLocale_grouping, KubWLocale_grouping);
    // The null test must come first because g[0] is read next. The cast is needed because a signed
    // char holds the byte 255 as -1, which would never equal 255.
    if (g != nullptr && static_cast<unsigned char>(g[0]) != 255)
        result = g;
    else
        result.clear();
}

template <class CharT>
void numpunct_byname<CharT>::do_truename(string_type& result) const
{
    // Both adapter functions are passed, and the type of result decides which one is called.
    assignText(result, numeric_, KubLocale_true, KubWLocale_true);
}

template <class CharT>
void numpunct_byname<CharT>::do_falsename(string_type& result) const
{
    assignText(result, numeric_, KubLocale_false, KubWLocale_false);
}

template class numpunct_byname<char>;
template class numpunct_byname<wchar_t>;

// ---- moneypunct_byname

namespace {

typedef money_base::pattern pattern;

// Packs four fields in output order. Each pattern built below has symbol, sign and value once,
// with either space or none in the remaining place.
pattern makePattern(money_base::part a, money_base::part b, money_base::part c, money_base::part d)
{
    return pattern{{char(a), char(b), char(c), char(d)}};
}

// The local form: the sign position, whether the symbol comes first and
// whether a space parts it from the value pick the order of the four fields.
pattern localPattern(int sign_posn, bool cs_precedes, bool sep_by_space, bool negative)
{
    using m = money_base;
    // The order of the cases matters, because positions 3 and 4 handle one symbol placement
    // themselves and fall through to a neighbouring group for the other.
    switch (sign_posn) {
    case 3:
        // Position 3 puts the sign directly before the symbol. With the symbol last that reads
        // like 5-$, and sep_by_space is not consulted. With the symbol first it is the same as
        // position 1, hence the fall through.
        if (!cs_precedes)
            return makePattern(m::value, m::sign, m::symbol, m::none);
        [[fallthrough]];
    case 0:
    case 1:
        // The sign leads everything. With a space the results look like -$ 5 or -5 $; without one,
        // like -$5 or -5$, and none fills the last place.
        if (cs_precedes)
            return sep_by_space ? makePattern(m::sign, m::symbol, m::space, m::value)
                                : makePattern(m::sign, m::symbol, m::value, m::none);
        return sep_by_space ? makePattern(m::sign, m::value, m::space, m::symbol)
                            : makePattern(m::sign, m::value, m::symbol, m::none);
    case 4:
        // Position 4 puts the sign directly after the symbol, as in $-5. The negative flag only
        // decides whether none stands before the value or at the end, and sep_by_space is not
        // consulted. With the symbol last the layout is that of position 2, as in 5$-.
        if (cs_precedes)
            return negative ? makePattern(m::symbol, m::sign, m::none, m::value)
                            : makePattern(m::symbol, m::sign, m::value, m::none);
        [[fallthrough]];
    case 2:
        // The sign comes after both value and symbol: $ 5- or 5 $- with a space, $5- or 5$-
        // without.
        if (cs_precedes)
            return sep_by_space ? makePattern(m::symbol, m::space, m::value, m::sign)
                                : makePattern(m::symbol, m::value, m::sign, m::none);
        return sep_by_space ? makePattern(m::value, m::space, m::symbol, m::sign)
                            : makePattern(m::value, m::symbol, m::sign, m::none);
    // Catches positions outside 0 to 4, such as the CHAR_MAX that the C library uses for an
    // unspecified value.
    default:
        return makePattern(m::symbol, m::sign, m::none, m::value);
    }
}

// The international form: the symbol always first, no space read.
pattern intlPattern(int sign_posn, bool cs_precedes)
{
    using m = money_base;
    // cs_precedes matters only for positions 3 and 4, and even there it moves the sign, not the
    // symbol.
    switch (sign_posn) {
    case 0:
    case 1:
        return makePattern(m::symbol, m::sign, m::value, m::none);
    case 2:
        return makePattern(m::symbol, m::value, m::sign, m::none);
    // With cs_precedes the sign follows the symbol, as in USD-5; without it the sign goes to the
    // end, as in USD5-.
    case 3:
    case 4:
        return cs_precedes ? makePattern(m::symbol, m::sign, m::value, m::none)
                           : makePattern(m::symbol, m::value, m::sign, m::none);
    // The same fallback pattern as in the local form.
    default:
        return makePattern(m::symbol, m::sign, m::none, m::value);
    }
}

}  // namespace

template <class CharT, bool Intl>
moneypunct_byname<CharT, Intl>::moneypunct_byname(const char* name, size_t refs)
    : moneypunct<CharT, Intl>(refs),
      monetary_(impl::acquireByName(name, impl::acquireMonetary, "moneypunct", kUnit, __LINE__))
{
    // Must run after monetary_ is set, since every pattern is derived from its answers.
    initPatterns_();
}

template <class CharT, bool Intl>
moneypunct_byname<CharT, Intl>::moneypunct_byname(KubLocale_monetary* monetary) : monetary_(monetary)
{
    initPatterns_();
}

template <class CharT, bool Intl>
void moneypunct_byname<CharT, Intl>::initPatterns_()
{
    // Intl is a compile-time constant, so each instantiation always takes the same branch. The
    // positive and negative patterns come from separate p_ and n_ answers and may differ in
    // layout.
    if (Intl) {
        // The this-> prefix is required because the base class depends on the template parameters,
        // and an unqualified name would not be looked up there.
        this->pos_format_ = intlPattern(KubLocale_p_sign_posn(monetary_), KubLocale_p_cs_precedes(monetary_) != 0);
        this->neg_format_ = intlPattern(KubLocale_n_sign_posn(monetary_), KubLocale_n_cs_precedes(monetary_) != 0);
    } else {
        // The last argument tells localPattern which sign is being laid out; it has an effect only
        // for position 4 with the symbol first.
        this->pos_format_ = localPattern(KubLocale_p_sign_posn(monetary_), KubLocale_p_cs_precedes(monetary_) != 0,
                                         KubLocale_p_sep_by_space(monetary_) != 0, false);
        this->neg_format_ = localPattern(KubLocale_n_sign_posn(monetary_), KubLocale_n_cs_precedes(monetary_) != 0,
                                         KubLocale_n_sep_by_space(monetary_) != 0, true);
    }
}

template <class CharT, bool Intl>
moneypunct_byname<CharT, Intl>::~moneypunct_byname()
{
    // The patterns are plain values held by the facet, so the category object is all there is to
    // release.
    impl::releaseMonetary(monetary_);
}

template <class CharT, bool Intl>
CharT moneypunct_byname<CharT, Intl>::do_decimal_point() const
{
    // As in numpunct_byname, the null pointer selects the overload; the functions here are the
    // monetary ones, whose answer may differ from the numeric one.
    return platformAnswer(static_cast<CharT*>(nullptr), monetary_, KubLocale_mon_decimal_point,
                          KubWLocale_mon_decimal_point);
}

template <class CharT, bool Intl>
CharT moneypunct_byname<CharT, Intl>::do_thousands_sep() const
{
    return platformAnswer(static_cast<CharT*>(nullptr), monetary_, KubLocale_mon_thousands_sep,
                          KubWLocale_mon_thousands_sep);
}

template <class CharT, bool Intl>
void moneypunct_byname<CharT, Intl>::do_grouping(basic_string<char>& result) const
{
    result = platformAnswer(static_cast<CharT*>(nullptr), monetary_, KubLocale_mon_grouping, KubWLocale_mon_grouping);
}

template <class CharT, bool Intl>
void moneypunct_byname<CharT, Intl>::do_curr_symbol(string_type& result) const
{
    // The international form is the currency code, such as USD, and the local one the everyday
    // symbol, such as $. Wide text also passes through the 16-place buffer of assignText.
    if (Intl)
        assignText(result, monetary_, KubLocale_int_curr_symbol, KubWLocale_int_curr_symbol);
    else
        assignText(result, monetary_, KubLocale_currency_symbol, KubWLocale_currency_symbol);
}

template <class CharT, bool Intl>
void moneypunct_byname<CharT, Intl>::do_positive_sign(string_type& result) const
{
    // The sign text comes separately from its place: the patterns say where the sign goes, and
    // this string says what is written there.
    assignText(result, monetary_, KubLocale_positive_sign, KubWLocale_positive_sign);
}

template <class CharT, bool Intl>
void moneypunct_byname<CharT, Intl>::do_negative_sign(string_type& result) const
{
    assignText(result, monetary_, KubLocale_negative_sign, KubWLocale_negative_sign);
}

template <class CharT, bool Intl>
int moneypunct_byname<CharT, Intl>::do_frac_digits() const
{
    // The digit count arrives as a char. Going through unsigned char before widening to int keeps
    // the result in 0 to 255 even where char is signed.
    const char n = Intl ? KubLocale_int_frac_digits(monetary_) : KubLocale_frac_digits(monetary_);
    return static_cast<unsigned char>(n);
}

// Intl is part of the type, so both character types are needed in both forms.
template class moneypunct_byname<char, true>;
template class moneypunct_byname<char, false>;
template class moneypunct_byname<wchar_t, true>;
template class moneypunct_byname<wchar_t, false>;

}  // namespace kub
