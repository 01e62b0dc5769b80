// The classic collation and code conversion facets.
#include "kub/base/collate"

#include <cstdint>

#include "kub/algorithm"
#include "kub/base/codecvt"

namespace kub {

// Orders, keys and hashes text by raw code unit value, and converts between char or wchar_t and
// bytes at one byte per character. The collation templates reach their input through the units
// overloads, so one body serves both character types. The conversion facets' do_in and do_out both
// forward to convertUnits, where overload resolution on the pointer types picks the narrow, wide
// input or wide output routine. The conversion state argument is ignored throughout, so calls do
// not depend on one another.
template <>
const locale::id collate<char>::id = {1};
template <>
const locale::id collate<wchar_t>::id = {14};
template <>
const locale::id codecvt<char, char, __mbstate_t>::id = {3};
template <>
const locale::id codecvt<wchar_t, char, __mbstate_t>::id = {16};

namespace {

// Code units as collation sees them: bytes unsigned, wide characters signed.
inline const unsigned char* units(const char* p) { return reinterpret_cast<const unsigned char*>(p); }
inline const wchar_t* units(const wchar_t* p) { return p; }

}  // namespace

template <class CharT>
collate<CharT>::~collate()
{
}

template <class CharT>
int collate<CharT>::do_compare(const CharT* low1, const CharT* high1, const CharT* low2, const CharT* high2) const
{
    // The unsigned view matters for bytes above 127: 0xE9 compares as 233 and sorts after 'z'
    // (122), where a signed char would make it negative and sort it first.
    return impl::lexicographicalCompare3way(units(low1), units(high1), units(low2), units(high2));
}

template <class CharT>
void collate<CharT>::do_transform(string_type& out, const CharT* low, const CharT* high) const
{
    // The key is built apart from out, with out's allocator, and assigned last. The source range
    // may therefore lie inside out, and out keeps its old text if the append throws.
    string_type key(out.get_allocator());
    key.append(low, high);
    out = key;
}

template <class CharT>
long collate<CharT>::do_hash(const CharT* low, const CharT* high) const
{
    // Each step multiplies by 5 and adds the next unit, wrapping modulo 2^32: "ab" gives 5 * 97 +
    // 98 = 583. An empty range hashes to 0. Ranges with equal units hash alike, which agrees with
    // do_compare.
    uint32_t h = 0;
    for (const auto* u = units(low); u != units(high); ++u)
        h = 5 * h + uint32_t(*u);
    return long(h);
}

// The template bodies are visible in this source only, so the members for both character types are
// emitted by these instantiations.
template class collate<char>;
template class collate<wchar_t>;

template <class InternT>
codecvt<InternT, char, __mbstate_t>::~codecvt()
{
}

namespace {

// The narrow form converts nothing.
codecvt_base::result convertUnits(const char* from, const char*, const char*& from_next, char* to, char*,
                                  char*& to_next)
{
    // Both next pointers go back to their starts, because noconv tells the caller that nothing was
    // written and the source can be used as it stands.
    from_next = from;
    to_next = to;
    return codecvt_base::noconv;
}

// The wide form converts as many units as both sides allow. Input
// zero-extends each byte.
codecvt_base::result convertUnits(const char* from, const char* from_end, const char*& from_next, wchar_t* to,
                                  wchar_t* to_limit, wchar_t*& to_next)
{
    // The count is the smaller of the input left and the room left: 10 bytes with room for 4
    // characters gives n = 4.
    const ptrdiff_t n = from_end - from < to_limit - to ? from_end - from : to_limit - to;
    for (ptrdiff_t k = 0; k < n; ++k)
        to[k] = wchar_t(static_cast<unsigned char>(from[k]));
    from_next = from + n;
    to_next = to + n;
    return codecvt_base::ok;
}

// Output: a character outside 0-255 has no byte; it stops the conversion with
// error rather than losing its upper bits.
codecvt_base::result convertUnits(const wchar_t* from, const wchar_t* from_end, const wchar_t*& from_next, char* to,
                                  char* to_limit, char*& to_next)
{
    // The result stays ok for an empty range or a full destination; only a refused character
    // changes it.
    codecvt_base::result r = codecvt_base::ok;
    for (; from != from_end && to != to_limit; ++from, ++to) {
        if (*from < 0 || *from > 255) {
            r = codecvt_base::error;
            break;
        }
        *to = char(*from);
    }
    // Both exits from the loop pass here. After an error from_next addresses the refused
    // character, and to_next the end of the bytes already written for those before it.
    from_next = from;
    to_next = to;
    return r;
}

}  // namespace

template <class InternT>
codecvt_base::result codecvt<InternT, char, __mbstate_t>::do_out(state_type&, const InternT* from,
                                                                 const InternT* from_end, const InternT*& from_next,
                                                                 char* to, char* to_limit, char*& to_next) const
{
    return convertUnits(from, from_end, from_next, to, to_limit, to_next);
}

template <class InternT>
codecvt_base::result codecvt<InternT, char, __mbstate_t>::do_in(state_type&, const char* from, const char* from_end,
                                                                const char*& from_next, InternT* to,
                                                                InternT* to_limit, InternT*& to_next) const
{
    return convertUnits(from, from_end, from_next, to, to_limit, to_next);
}

template <class InternT>
codecvt_base::result codecvt<InternT, char, __mbstate_t>::do_unshift(state_type&, char* to, char*,
                                                                     char*& to_next) const
{
    // No shift state is kept, so there is never a closing sequence to write.
    to_next = to;
    return noconv;
}

template <class InternT>
int codecvt<InternT, char, __mbstate_t>::do_encoding() const
{
    return 1;
}

// The wide form converts (and can fail), so it never claims otherwise.
template <class InternT>
bool codecvt<InternT, char, __mbstate_t>::do_always_noconv() const
{
    return sizeof(InternT) == 1;
}

template <class InternT>
int codecvt<InternT, char, __mbstate_t>::do_length(state_type&, const char* from, const char* end,
                                                   size_t max_sz) const
{
    // One byte makes one character, so the answer is the smaller of the two counts: 10 bytes with
    // max_sz 4 gives 4.
    const size_t n = size_t(end - from);
    return int(n < max_sz ? n : max_sz);
}

template <class InternT>
int codecvt<InternT, char, __mbstate_t>::do_max_length() const
{
    return 1;
}

template class codecvt<char, char, __mbstate_t>;
template class codecvt<wchar_t, char, __mbstate_t>;

}  // namespace kub
