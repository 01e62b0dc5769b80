// The classic classification facets over the C library's tables.
#include "kub/base/ctype"

#include <ctype.h>

#include "kub/algorithm"
#include "kub/functional"

namespace kub {
namespace {

// Classifies characters and maps their case by indexing the C library's tables with values 0 to
// 255. The narrow facet keeps the class table it was built with, while the wide facet asks for the
// current one on each call; both ask for the case tables on each call. Scans pair a mask with a
// table in a small predicate and hand it to findIfAux. Wide characters outside 0 to 255 have no
// table entry, so they belong to no class and map to themselves.
struct CharHasMask {
    bool operator()(char c) const { return (table_[static_cast<unsigned char>(c)] & mask_) != 0; }
    ctype_base::mask mask_;
    const ctype_base::mask* table_;
};

// The predicate of the wide scans; the table is the one current when the
// scan starts.
struct Ctype_w_is_mask {
    // The range tests come before the lookup because the table is indexed with c itself; a value
    // such as 0x3B1 must not reach it.
    bool operator()(wchar_t c) const { return c >= 0 && c <= 255 && (table_[c] & mask_) != 0; }
    ctype_base::mask mask_;
    const ctype_base::mask* table_;
};

inline const ctype_base::mask* currentClassTable() { return *__ctype_b_loc(); }

}  // namespace

// A null p_ma_ marks the table as borrowed from the C library, so the destructor leaves it alone.
ctype<char>::ctype(size_t refs) : facet(refs), p_ma_(nullptr), ctype_table_(classic_table()) {}

// The facet takes over the table: the destructor returns it to a, so it must have come from that
// allocator, and a must outlive the facet. Lookups use any unsigned char value, so the table needs
// 256 entries.
ctype<char>::ctype(unsigned short* table, size_t refs, allocator& a) : facet(refs), p_ma_(&a), ctype_table_(table)
{
}

ctype<char>::~ctype()
{
    // The test is on the allocator, not the table. A derived facet built through the first
    // constructor can point ctype_table_ at its own array, and it will not be deallocated here.
    if (p_ma_ != nullptr)
        const_cast<allocator*>(p_ma_)->deallocate(const_cast<mask*>(ctype_table_));
}

const ctype_base::mask* ctype<char>::classic_table() { return currentClassTable(); }

const char* ctype<char>::is(const char* low, const char* high, mask* vec) const
{
    // vec receives the full mask of each character, so it needs room for high - low entries.
    for (; low != high; ++low)
        *vec++ = ctype_table_[static_cast<unsigned char>(*low)];
    return high;
}

const char* ctype<char>::scan_is(mask m, const char* low, const char* high) const
{
    // Gives the first character having at least one class of m, or high if there is none.
    return impl::findIfAux(low, high, CharHasMask{m, ctype_table_});
}

const char* ctype<char>::scan_not(mask m, const char* low, const char* high) const
{
    return impl::findIfAux(low, high, not1(CharHasMask{m, ctype_table_}));
}

const char* ctype<char>::widen(const char* low, const char* high, char* dest) const
{
    for (; low != high; ++low)
        *dest++ = *low;
    return high;
}

const char* ctype<char>::narrow(const char* low, const char* high, char, char* dest) const
{
    // Source and destination are both char, so every character fits and the default character is
    // not used.
    return widen(low, high, dest);
}

char ctype<char>::do_toupper(char c) const
{
    return char((*__ctype_toupper_loc())[static_cast<unsigned char>(c)]);
}

const char* ctype<char>::do_toupper(char* low, const char* high) const
{
    // The table is fetched once, so the whole range is mapped by one locale's table.
    const int32_t* table = *__ctype_toupper_loc();
    for (; low != high; ++low)
        *low = char(table[static_cast<unsigned char>(*low)]);
    return high;
}

char ctype<char>::do_tolower(char c) const
{
    return char((*__ctype_tolower_loc())[static_cast<unsigned char>(c)]);
}

const char* ctype<char>::do_tolower(char* low, const char* high) const
{
    const int32_t* table = *__ctype_tolower_loc();
    for (; low != high; ++low)
        *low = char(table[static_cast<unsigned char>(*low)]);
    return high;
}

ctype<wchar_t>::ctype(size_t refs) : facet(refs) {}

ctype<wchar_t>::~ctype() {}

const char* ctype<wchar_t>::widen(const char* low, const char* high, wchar_t* dest) const
{
    // Going through unsigned char keeps byte 0xE9 at 233; a signed char would be sign-extended to
    // a negative wide character.
    for (; low != high; ++low)
        *dest++ = wchar_t(static_cast<unsigned char>(*low));
    return high;
}

const wchar_t* ctype<wchar_t>::narrow(const wchar_t* low, const wchar_t* high, char dfault, char* dest) const
{
    for (; low != high; ++low)
        *dest++ = narrow(*low, dfault);
    return high;
}

bool ctype<wchar_t>::do_is(mask m, wchar_t c) const { return Ctype_w_is_mask{m, currentClassTable()}(c); }

const wchar_t* ctype<wchar_t>::do_is(const wchar_t* low, const wchar_t* high, mask* vec) const
{
    const mask* table = currentClassTable();
    // A character with no table entry gets an empty mask, so vec is filled for every position.
    for (; low != high; ++low)
        *vec++ = *low >= 0 && *low <= 255 ? table[*low] : mask(0);
    return high;
}

const wchar_t* ctype<wchar_t>::do_scan_is(mask m, const wchar_t* low, const wchar_t* high) const
{
    return impl::findIfAux(low, high, Ctype_w_is_mask{m, currentClassTable()});
}

const wchar_t* ctype<wchar_t>::do_scan_not(mask m, const wchar_t* low, const wchar_t* high) const
{
    // A character above 255 is in no class, so it ends this scan whatever m is.
    return impl::findIfAux(low, high, not1(Ctype_w_is_mask{m, currentClassTable()}));
}

namespace {

// With an upper-case table 'a' (97) typically becomes 'A' (65), while 0x3B1 is returned unchanged
// without a lookup.
wchar_t mapWide(const int32_t* table, wchar_t c) { return c >= 0 && c <= 255 ? wchar_t(table[c]) : c; }

}  // namespace

wchar_t ctype<wchar_t>::do_toupper(wchar_t c) const { return mapWide(*__ctype_toupper_loc(), c); }

const wchar_t* ctype<wchar_t>::do_toupper(wchar_t* low, const wchar_t* high) const
{
    const int32_t* table = *__ctype_toupper_loc();
    for (; low != high; ++low)
        *low = mapWide(table, *low);
    return high;
}

wchar_t ctype<wchar_t>::do_tolower(wchar_t c) const { return mapWide(*__ctype_tolower_loc(), c); }

const wchar_t* ctype<wchar_t>::do_tolower(wchar_t* low, const wchar_t* high) const
{
    const int32_t* table = *__ctype_tolower_loc();
    for (; low != high; ++low)
        *low = mapWide(table, *low);
    return high;
}

}  // namespace kub
