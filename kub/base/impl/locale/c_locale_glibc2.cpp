// The platform locale adapter over the C library's POSIX 2008 locales.
#include "kub/base/impl/locale/c_locale.h"

#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <wctype.h>

namespace {

static_assert(_ISupper == 0x100 && _ISlower == 0x200 && _ISalpha == 0x400 && _ISdigit == 0x800 &&
                  _ISxdigit == 0x1000 && _ISspace == 0x2000 && _ISprint == 0x4000 && _ISgraph == 0x8000 &&
                  _ISblank == 0x1 && _IScntrl == 0x2 && _ISpunct == 0x4 && _ISalnum == 0x8,
              "the class bits callers test");
static_assert(LC_CTYPE == 0 && LC_NUMERIC == 1 && LC_TIME == 2 && LC_COLLATE == 3 && LC_MONETARY == 4 &&
                  LC_MESSAGES == 5,
              "indexes into the names a platform locale records");

// The only codecvt object; never dereferenced.
KubLocale_codecvt* const kCodecvtMarker = reinterpret_cast<KubLocale_codecvt*>(1);

template <class Category>
locale_t platform(const Category* p)
{
    return reinterpret_cast<locale_t>(const_cast<Category*>(p));
}

template <class Category>
Category* createCategory(int mask, const char* nm, int* p_err_code)
{
    *p_err_code = 2;
    return reinterpret_cast<Category*>(newlocale(mask, nm, static_cast<locale_t>(0)));
}

template <class Category>
const char* categoryName(const Category* p, int category)
{
    return platform(p)->__names[category];
}

// A category object whose wide texts are decoded: it takes its locale's
// ctype category too, once here, so that no output call has to make one.
// A locale without a ctype category keeps the platform's "C" there.
template <class Category>
Category* createWithCharset(int mask, int category, const char* nm, int* p_err_code)
{
    Category* p = createCategory<Category>(mask, nm, p_err_code);
    if (p == nullptr)
        return nullptr;
    // newlocale may replace the names of the object it changes.
    char* const name = strdup(categoryName(p, category));
    if (name == nullptr)
        return p;
    const locale_t both = newlocale(LC_CTYPE_MASK, name, platform(p));
    free(name);
    return both == static_cast<locale_t>(0) ? p : reinterpret_cast<Category*>(both);
}

template <class Category>
const char* item(Category* p, nl_item it)
{
    return nl_langinfo_l(it, platform(p));
}

template <class Category>
char firstByte(Category* p, nl_item it)
{
    return item(p, it)[0];
}

// The facets put one char between groups: a separator that is empty, or of
// more than one byte (a UTF-8 narrow no-break space), means no grouping,
// whatever the platform lists.
template <class Category>
const char* groupingIfSeparated(Category* p, nl_item sep, nl_item grouping)
{
    const char* s = item(p, sep);
    return s[0] == '\0' || s[1] != '\0' ? "" : item(p, grouping);
}

// A decimal point of more than one byte cannot be one char: '.' instead.
template <class Category>
char decimalPoint(Category* p, nl_item it)
{
    const char* s = item(p, it);
    return s[0] != '\0' && s[1] != '\0' ? '.' : s[0];
}

// Every locale of the C library leaves the boolean names empty.
template <class Category>
const char* boolName(Category* p, nl_item it, const char* dfault)
{
    const char* s = item(p, it);
    return s[0] == '\0' ? dfault : s;
}

// The texts below put the first bufSize - 1 characters and a NUL into buf
// (nothing when bufSize is 0) and return how many characters the whole text
// has, as snprintf does: a caller sizes and fills in one pass when the
// buffer is large enough.

size_t widenInto(const char* s, wchar_t* buf, size_t bufSize)
{
    size_t k = 0;
    for (; s[k] != '\0'; ++k)
        if (k + 1 < bufSize)
            buf[k] = wchar_t(static_cast<unsigned char>(s[k]));
    if (bufSize != 0)
        buf[k < bufSize ? k : bufSize - 1] = L'\0';
    return k;
}

// s decoded as mbstowcs does under ctype, one character at a time. A byte
// that begins no valid character, or an unfinished one at the end, comes out
// zero-extended (as bytes came out before texts were decoded) and decoding
// resumes after it, so no text is lost to a damaged locale or catalog.
// The terminating NUL is decoded too: a converter that holds a character
// back until it has seen the next byte (TCVN5712-1 waits for a combining
// mark) gives its last one up only then, without taking a byte, and a call
// that took bytes may have given no character yet. The call that takes the
// NUL ends the text whatever it gives: in ISO_11548-1 the NUL is U+2800.
size_t decodeUnder(locale_t ctype, const char* s, wchar_t* buf, size_t bufSize)
{
    // No character set decodes to a negative value.
    const wchar_t kNone = wchar_t(-1);
    // As many characters as one byte gives anywhere (TSCII's four).
    const unsigned kMostHeld = 4;
    const locale_t old = uselocale(ctype);
    mbstate_t state = mbstate_t();
    size_t left = strlen(s) + 1;
    size_t k = 0;
    unsigned given = 0;  // in a row without a byte taken
    while (left != 0) {
        wchar_t wc = kNone;
        const mbstate_t before = state;
        size_t r = mbrtowc(&wc, s, left, &state);
        if (r == size_t(-1) || r == size_t(-2)) {
            wc = wchar_t(static_cast<unsigned char>(*s));
            r = 1;
            state = mbstate_t();
        }
        // The NUL taken, or a converter that neither took nor gave.
        if (wc == L'\0' || (wc == kNone && r == 0) || (*s == '\0' && r != 0))
            break;
        // A call that takes no byte gives a character the converter held
        // (TSCII gives up to four for one byte, the JIS X 0213 sets a second
        // one for some). The JIS X 0213 converters leave it held, to give it
        // again and again: a call that took nothing and left the state as it
        // found it has given what the state held. One that gives more than
        // kMostHeld in a row with a changing state is reset the same way, or
        // the sizing pass, bounded by nothing else, would never end.
        given = r == 0 ? given + 1 : 0;
        if (r == 0 && (given > kMostHeld || memcmp(&before, &state, sizeof state) == 0))
            state = mbstate_t();
        if (wc != kNone) {
            if (k + 1 < bufSize)
                buf[k] = wc;
            ++k;
        }
        s += r;
        left -= r;
    }
    if (bufSize != 0)
        buf[k < bufSize ? k : bufSize - 1] = L'\0';
    uselocale(old);
    return k;
}

// Whether the object carries the ctype category of the locale it was made
// for (see createWithCharset); without it the ctype is the platform's "C".
template <class Category>
bool hasOwnCharset(Category* p, int category)
{
    return strcmp(categoryName(p, LC_CTYPE), categoryName(p, category)) == 0;
}

// A text of a category object in the character set of the locale the object
// was made for; a locale without a ctype category keeps its bytes
// zero-extended. Not even ASCII reads the same in every character set:
// SHIFT_JISX0213 puts the yen sign on '\\' and the overline on '~',
// TCVN5712-1 letters on control bytes.
template <class Category>
size_t decodeText(Category* p, int category, const char* s, wchar_t* buf, size_t bufSize)
{
    if (!hasOwnCharset(p, category))
        return widenInto(s, buf, bufSize);
    return decodeUnder(platform(p), s, buf, bufSize);
}

template <class Category>
const wchar_t* decodedCopy(Category* p, int category, const char* s, wchar_t* buf, size_t bufSize)
{
    decodeText(p, category, s, buf, bufSize);
    return buf;
}

// A separator as one wide character: the first character of its text (the
// one, where it is one), as the narrow separator is the text's first byte.
template <class Category>
wchar_t decodedSeparator(Category* p, int category, nl_item it)
{
    wchar_t buf[2];
    return *decodedCopy(p, category, item(p, it), buf, 2);
}

// The wide facets put one wide character between groups: the grouping holds
// where the separator decodes to exactly one (U+202F from the three bytes of
// a UTF-8 narrow no-break space), whatever its bytes.
template <class Category>
const char* groupingIfOneCharacter(Category* p, int category, nl_item sep, nl_item grouping)
{
    return decodeText(p, category, item(p, sep), nullptr, 0) == 1 ? item(p, grouping) : "";
}

// A decimal point as one wide character: its text's character where it is
// one; '.' for a longer text, as the narrow point.
template <class Category>
wchar_t decodedPoint(Category* p, int category, nl_item it)
{
    wchar_t buf[3];
    const wchar_t* w = decodedCopy(p, category, item(p, it), buf, 3);
    return w[0] != L'\0' && w[1] != L'\0' ? L'.' : w[0];
}

// Fallback when no copy of a long range can be allocated: NUL-ended chunks
// of up to 63 units, collated pair by pair.
template <class CharT, class Coll>
int collateChunks(const CharT* s1, size_t n1, const CharT* s2, size_t n2, Coll coll)
{
    const size_t chunk = 63;
    CharT buf1[chunk + 1];
    CharT buf2[chunk + 1];
    for (;;) {
        const size_t c1 = n1 < chunk ? n1 : chunk;
        const size_t c2 = n2 < chunk ? n2 : chunk;
        size_t k = 0;
        for (; k < c1 && s1[k] != CharT(0); ++k)
            buf1[k] = s1[k];
        buf1[k] = CharT(0);
        for (k = 0; k < c2 && s2[k] != CharT(0); ++k)
            buf2[k] = s2[k];
        buf2[k] = CharT(0);
        const int r = coll(buf1, buf2);
        if (r != 0 || (c1 == n1 && c2 == n2))
            return r;
        s1 += c1;
        n1 -= c1;
        s2 += c2;
        n2 -= c2;
    }
}

inline size_t unitsBeforeNul(const char* s, size_t n) { return strnlen(s, n); }
inline size_t unitsBeforeNul(const wchar_t* s, size_t n) { return wcsnlen(s, n); }

// A NUL-ended copy of a counted range up to its first NUL, in the caller's
// stack buffer when it fits, else on the heap (null when that fails).
template <class CharT, size_t N>
class TerminatedCopy {
public:
    // An empty range may sit at null: strnlen and memcpy take no null
    // pointer, not even with a count of 0.
    TerminatedCopy(const CharT* s, size_t n) : n_(n == 0 ? 0 : unitsBeforeNul(s, n)), p_(stack_)
    {
        if (n_ >= N)
            p_ = static_cast<CharT*>(malloc((n_ + 1) * sizeof(CharT)));
        if (p_ != nullptr) {
            if (n_ != 0)
                memcpy(p_, s, n_ * sizeof(CharT));
            p_[n_] = CharT(0);
        }
    }
    ~TerminatedCopy()
    {
        if (p_ != stack_)
            free(p_);
    }
    TerminatedCopy(const TerminatedCopy&) = delete;
    TerminatedCopy& operator=(const TerminatedCopy&) = delete;
    const CharT* get() const { return p_; }

private:
    size_t n_;
    CharT* p_;
    CharT stack_[N];
};

// Collation decides on whole strings (a later difference can outrank an
// earlier one), so the two ranges are compared in one call.
template <class CharT, class Coll>
int collateRanges(const CharT* s1, size_t n1, const CharT* s2, size_t n2, Coll coll)
{
    if (n1 == 0 && n2 == 0)
        return 0;
    const TerminatedCopy<CharT, 128> a(s1, n1);
    const TerminatedCopy<CharT, 128> b(s2, n2);
    if (a.get() == nullptr || b.get() == nullptr)
        return collateChunks(s1, n1, s2, n2, coll);
    return coll(a.get(), b.get());
}

}  // namespace

void KubLocale_init() {}
void KubLocale_final() {}

KubLocale_ctype* KubLocale_ctype_create(const char* nm, KubLocale_name_hint*, int* p_err_code)
{
    return createCategory<KubLocale_ctype>(LC_CTYPE_MASK, nm, p_err_code);
}
KubLocale_numeric* KubLocale_numeric_create(const char* nm, KubLocale_name_hint*, int* p_err_code)
{
    return createWithCharset<KubLocale_numeric>(LC_NUMERIC_MASK, LC_NUMERIC, nm, p_err_code);
}
KubLocale_time* KubLocale_time_create(const char* nm, KubLocale_name_hint*, int* p_err_code)
{
    return createWithCharset<KubLocale_time>(LC_TIME_MASK, LC_TIME, nm, p_err_code);
}
KubLocale_collate* KubLocale_collate_create(const char* nm, KubLocale_name_hint*, int* p_err_code)
{
    return createCategory<KubLocale_collate>(LC_COLLATE_MASK, nm, p_err_code);
}
KubLocale_monetary* KubLocale_monetary_create(const char* nm, KubLocale_name_hint*, int* p_err_code)
{
    return createWithCharset<KubLocale_monetary>(LC_MONETARY_MASK, LC_MONETARY, nm, p_err_code);
}
KubLocale_messages* KubLocale_messages_create(const char* nm, KubLocale_name_hint*, int* p_err_code)
{
    return createCategory<KubLocale_messages>(LC_MESSAGES_MASK, nm, p_err_code);
}
KubLocale_codecvt* KubLocale_codecvt_create(const char* nm, KubLocale_name_hint*, int* p_err_code)
{
    if (strcmp(nm, "C") == 0)
        return kCodecvtMarker;
    *p_err_code = 3;
    return nullptr;
}

void KubLocale_ctype_destroy(KubLocale_ctype* p_locale) { freelocale(platform(p_locale)); }
void KubLocale_numeric_destroy(KubLocale_numeric* p_locale) { freelocale(platform(p_locale)); }
void KubLocale_time_destroy(KubLocale_time* p_locale) { freelocale(platform(p_locale)); }
void KubLocale_collate_destroy(KubLocale_collate* p_locale) { freelocale(platform(p_locale)); }
void KubLocale_monetary_destroy(KubLocale_monetary* p_locale) { freelocale(platform(p_locale)); }
void KubLocale_messages_destroy(KubLocale_messages* p_locale) { freelocale(platform(p_locale)); }
void KubLocale_codecvt_destroy(KubLocale_codecvt*) {}

const char* KubLocale_ctype_name(const KubLocale_ctype* p_locale, char*)
{
    return categoryName(p_locale, LC_CTYPE);
}
const char* KubLocale_numeric_name(const KubLocale_numeric* p_locale, char*)
{
    return categoryName(p_locale, LC_NUMERIC);
}
const char* KubLocale_time_name(const KubLocale_time* p_locale, char*) { return categoryName(p_locale, LC_TIME); }
const char* KubLocale_collate_name(const KubLocale_collate* p_locale, char*)
{
    return categoryName(p_locale, LC_COLLATE);
}
const char* KubLocale_monetary_name(const KubLocale_monetary* p_locale, char*)
{
    return categoryName(p_locale, LC_MONETARY);
}
const char* KubLocale_messages_name(const KubLocale_messages* p_locale, char*)
{
    return categoryName(p_locale, LC_MESSAGES);
}
const char* KubLocale_codecvt_name(const KubLocale_codecvt*, char*) { return "C"; }

KubLocale_name_hint* KubLocale_get_ctype_hint(KubLocale_ctype*) { return nullptr; }
KubLocale_name_hint* KubLocale_get_numeric_hint(KubLocale_numeric*) { return nullptr; }
KubLocale_name_hint* KubLocale_get_time_hint(KubLocale_time*) { return nullptr; }
KubLocale_name_hint* KubLocale_get_collate_hint(KubLocale_collate*) { return nullptr; }
KubLocale_name_hint* KubLocale_get_monetary_hint(KubLocale_monetary*) { return nullptr; }
KubLocale_name_hint* KubLocale_get_messages_hint(KubLocale_messages*) { return nullptr; }

const char* KubLocale_aux_default(const char* LC, char*)
{
    const char* names[] = {"LC_ALL", LC, "LANG"};
    for (const char* name : names) {
        const char* value = getenv(name);
        if (value != nullptr && *value != '\0')
            return value;
    }
    return "C";
}

const char* KubLocale_ctype_default(char* nm) { return KubLocale_aux_default("LC_CTYPE", nm); }
const char* KubLocale_numeric_default(char* nm) { return KubLocale_aux_default("LC_NUMERIC", nm); }
const char* KubLocale_time_default(char* nm) { return KubLocale_aux_default("LC_TIME", nm); }
const char* KubLocale_collate_default(char* nm) { return KubLocale_aux_default("LC_COLLATE", nm); }
const char* KubLocale_monetary_default(char* nm) { return KubLocale_aux_default("LC_MONETARY", nm); }
const char* KubLocale_messages_default(char* nm) { return KubLocale_aux_default("LC_MESSAGES", nm); }

const char* __Extract_locale_name(const char* p_loc, const char* category, char* buf)
{
    if (strncmp(p_loc, "LC_", 3) != 0)
        return p_loc;
    const char* key = strstr(p_loc, category);
    if (key == nullptr)
        return nullptr;
    const char* name = key + strlen(category);
    size_t n = 0;
    for (; n < 255 && name[n] != '\0' && name[n] != ';'; ++n)
        buf[n] = name[n];
    buf[n] = '\0';
    return buf;
}

const char* KubLocale_extract_ctype_name(const char* p_loc, char* buf, KubLocale_name_hint*, int*)
{
    return __Extract_locale_name(p_loc, "LC_CTYPE=", buf);
}
const char* KubLocale_extract_numeric_name(const char* p_loc, char* buf, KubLocale_name_hint*, int*)
{
    return __Extract_locale_name(p_loc, "LC_NUMERIC=", buf);
}
const char* KubLocale_extract_time_name(const char* p_loc, char* buf, KubLocale_name_hint*, int*)
{
    return __Extract_locale_name(p_loc, "LC_TIME=", buf);
}
const char* KubLocale_extract_collate_name(const char* p_loc, char* buf, KubLocale_name_hint*, int*)
{
    return __Extract_locale_name(p_loc, "LC_COLLATE=", buf);
}
const char* KubLocale_extract_monetary_name(const char* p_loc, char* buf, KubLocale_name_hint*, int*)
{
    return __Extract_locale_name(p_loc, "LC_MONETARY=", buf);
}
const char* KubLocale_extract_messages_name(const char* p_loc, char* buf, KubLocale_name_hint*, int*)
{
    return __Extract_locale_name(p_loc, "LC_MESSAGES=", buf);
}

const KubLocale_mask_t* KubLocale_ctype_table(KubLocale_ctype* p_locale) { return platform(p_locale)->__ctype_b; }
int KubLocale_toupper(KubLocale_ctype* p_locale, int c) { return platform(p_locale)->__ctype_toupper[c]; }
int KubLocale_tolower(KubLocale_ctype* p_locale, int c) { return platform(p_locale)->__ctype_tolower[c]; }
size_t KubWLocale_decode(KubLocale_ctype* p_locale, const char* s, wchar_t* buf, size_t bufSize)
{
    return decodeText(p_locale, LC_CTYPE, s, buf, bufSize);
}
wint_t KubWLocale_toupper(KubLocale_ctype* p_locale, wint_t c) { return towupper_l(c, platform(p_locale)); }
wint_t KubWLocale_tolower(KubLocale_ctype* p_locale, wint_t c) { return towlower_l(c, platform(p_locale)); }

KubLocale_mask_t KubWLocale_ctype(KubLocale_ctype* p_locale, wint_t wc, KubLocale_mask_t __mask)
{
    static const struct {
        KubLocale_mask_t bit;
        int (*test)(wint_t, locale_t);
    } classes[] = {
        {_ISalpha, iswalpha_l}, {_IScntrl, iswcntrl_l}, {_ISdigit, iswdigit_l},
        {_ISprint, iswprint_l}, {_ISpunct, iswpunct_l}, {_ISspace, iswspace_l},
        {_ISxdigit, iswxdigit_l}, {_ISupper, iswupper_l}, {_ISlower, iswlower_l},
    };
    const locale_t loc = platform(p_locale);
    KubLocale_mask_t result = 0;
    for (const auto& c : classes) {
        if ((__mask & c.bit) != 0 && c.test(wc, loc) != 0)
            result = KubLocale_mask_t(result | c.bit);
    }
    return result;
}

int KubLocale_strcmp(KubLocale_collate* p_locale, const char* s1, size_t n1, const char* s2, size_t n2)
{
    const locale_t loc = platform(p_locale);
    return collateRanges(s1, n1, s2, n2, [loc](const char* a, const char* b) { return strcoll_l(a, b, loc); });
}

int KubWLocale_strcmp(KubLocale_collate* p_locale, const wchar_t* s1, size_t n1, const wchar_t* s2, size_t n2)
{
    const locale_t loc = platform(p_locale);
    return collateRanges(s1, n1, s2, n2,
                         [loc](const wchar_t* a, const wchar_t* b) { return wcscoll_l(a, b, loc); });
}

size_t KubLocale_strxfrm(KubLocale_collate* p_locale, char* dest, size_t dest_n, const char* src, size_t src_n)
{
    if (src_n == 0) {
        if (dest != nullptr)
            *dest = '\0';
        return 0;
    }
    char* copy = static_cast<char*>(malloc(src_n + 1));
    if (copy == nullptr)
        return size_t(-1);
    const size_t n = strnlen(src, src_n);
    memcpy(copy, src, n);
    copy[n] = '\0';
    const size_t key_n = strxfrm_l(dest, copy, dest_n, platform(p_locale));
    free(copy);
    return key_n;
}

size_t KubWLocale_strxfrm(KubLocale_collate* p_locale, wchar_t* dest, size_t dest_n, const wchar_t* src,
                          size_t src_n)
{
    if (src_n == 0) {
        if (dest != nullptr)
            *dest = L'\0';
        return 0;
    }
    wchar_t* copy = static_cast<wchar_t*>(malloc(src_n * 4 + 4));
    if (copy == nullptr)
        return size_t(-1);
    const size_t n = wcsnlen(src, src_n);
    wmemcpy(copy, src, n);
    copy[n] = L'\0';
    const size_t key_n = wcsxfrm_l(dest, copy, dest_n, platform(p_locale));
    free(copy);
    return key_n;
}

char KubLocale_decimal_point(KubLocale_numeric* p_locale) { return decimalPoint(p_locale, RADIXCHAR); }
char KubLocale_thousands_sep(KubLocale_numeric* p_locale) { return firstByte(p_locale, THOUSEP); }
const char* KubLocale_grouping(KubLocale_numeric* p_locale)
{
    return groupingIfSeparated(p_locale, THOUSEP, __GROUPING);
}
const char* KubLocale_true(KubLocale_numeric* p_locale) { return boolName(p_locale, __YESSTR, "true"); }
const char* KubLocale_false(KubLocale_numeric* p_locale) { return boolName(p_locale, __NOSTR, "false"); }
wchar_t KubWLocale_decimal_point(KubLocale_numeric* p_locale)
{
    return decodedPoint(p_locale, LC_NUMERIC, RADIXCHAR);
}
wchar_t KubWLocale_thousands_sep(KubLocale_numeric* p_locale)
{
    return decodedSeparator(p_locale, LC_NUMERIC, THOUSEP);
}
const char* KubWLocale_grouping(KubLocale_numeric* p_locale)
{
    return groupingIfOneCharacter(p_locale, LC_NUMERIC, THOUSEP, __GROUPING);
}
const wchar_t* KubWLocale_true(KubLocale_numeric* p_locale, wchar_t* buf, size_t bufSize)
{
    return decodedCopy(p_locale, LC_NUMERIC, KubLocale_true(p_locale), buf, bufSize);
}
const wchar_t* KubWLocale_false(KubLocale_numeric* p_locale, wchar_t* buf, size_t bufSize)
{
    return decodedCopy(p_locale, LC_NUMERIC, KubLocale_false(p_locale), buf, bufSize);
}

const char* KubLocale_int_curr_symbol(KubLocale_monetary* p_locale) { return item(p_locale, __INT_CURR_SYMBOL); }
const char* KubLocale_currency_symbol(KubLocale_monetary* p_locale) { return item(p_locale, __CURRENCY_SYMBOL); }
char KubLocale_mon_decimal_point(KubLocale_monetary* p_locale)
{
    return decimalPoint(p_locale, __MON_DECIMAL_POINT);
}
char KubLocale_mon_thousands_sep(KubLocale_monetary* p_locale) { return firstByte(p_locale, __MON_THOUSANDS_SEP); }
const char* KubLocale_mon_grouping(KubLocale_monetary* p_locale)
{
    return groupingIfSeparated(p_locale, __MON_THOUSANDS_SEP, __MON_GROUPING);
}
const char* KubLocale_positive_sign(KubLocale_monetary* p_locale) { return item(p_locale, __POSITIVE_SIGN); }
const char* KubLocale_negative_sign(KubLocale_monetary* p_locale) { return item(p_locale, __NEGATIVE_SIGN); }

namespace {

// A missing fraction count is marked CHAR_MAX (127, or 255 as the byte "C"
// holds) in "C", POSIX, C.UTF-8 and any locale that leaves it out: 0 instead.
char fracDigits(KubLocale_monetary* p_locale, nl_item it)
{
    const unsigned char n = static_cast<unsigned char>(firstByte(p_locale, it));
    return n == 127 || n == 255 ? 0 : char(n);
}

int positionItem(KubLocale_monetary* p_locale, nl_item it)
{
    return static_cast<unsigned char>(firstByte(p_locale, it));
}

}  // namespace

char KubLocale_int_frac_digits(KubLocale_monetary* p_locale) { return fracDigits(p_locale, __INT_FRAC_DIGITS); }
char KubLocale_frac_digits(KubLocale_monetary* p_locale) { return fracDigits(p_locale, __FRAC_DIGITS); }
int KubLocale_p_cs_precedes(KubLocale_monetary* p_locale) { return positionItem(p_locale, __P_CS_PRECEDES); }
int KubLocale_p_sep_by_space(KubLocale_monetary* p_locale) { return positionItem(p_locale, __P_SEP_BY_SPACE); }
int KubLocale_p_sign_posn(KubLocale_monetary* p_locale) { return positionItem(p_locale, __P_SIGN_POSN); }
int KubLocale_n_cs_precedes(KubLocale_monetary* p_locale) { return positionItem(p_locale, __N_CS_PRECEDES); }
int KubLocale_n_sep_by_space(KubLocale_monetary* p_locale) { return positionItem(p_locale, __N_SEP_BY_SPACE); }
int KubLocale_n_sign_posn(KubLocale_monetary* p_locale) { return positionItem(p_locale, __N_SIGN_POSN); }
wchar_t KubWLocale_mon_decimal_point(KubLocale_monetary* p_locale)
{
    return decodedPoint(p_locale, LC_MONETARY, __MON_DECIMAL_POINT);
}
wchar_t KubWLocale_mon_thousands_sep(KubLocale_monetary* p_locale)
{
    return decodedSeparator(p_locale, LC_MONETARY, __MON_THOUSANDS_SEP);
}
const char* KubWLocale_mon_grouping(KubLocale_monetary* p_locale)
{
    return groupingIfOneCharacter(p_locale, LC_MONETARY, __MON_THOUSANDS_SEP, __MON_GROUPING);
}
const wchar_t* KubWLocale_int_curr_symbol(KubLocale_monetary* p_locale, wchar_t* buf, size_t bufSize)
{
    return decodedCopy(p_locale, LC_MONETARY, KubLocale_int_curr_symbol(p_locale), buf, bufSize);
}
const wchar_t* KubWLocale_currency_symbol(KubLocale_monetary* p_locale, wchar_t* buf, size_t bufSize)
{
    return decodedCopy(p_locale, LC_MONETARY, KubLocale_currency_symbol(p_locale), buf, bufSize);
}
const wchar_t* KubWLocale_positive_sign(KubLocale_monetary* p_locale, wchar_t* buf, size_t bufSize)
{
    return decodedCopy(p_locale, LC_MONETARY, KubLocale_positive_sign(p_locale), buf, bufSize);
}
const wchar_t* KubWLocale_negative_sign(KubLocale_monetary* p_locale, wchar_t* buf, size_t bufSize)
{
    return decodedCopy(p_locale, LC_MONETARY, KubLocale_negative_sign(p_locale), buf, bufSize);
}

const char* KubLocale_abbrev_dayofweek(KubLocale_time* p_locale, int _d) { return item(p_locale, ABDAY_1 + _d); }
const char* KubLocale_full_dayofweek(KubLocale_time* p_locale, int _d) { return item(p_locale, DAY_1 + _d); }
const char* KubLocale_abbrev_monthname(KubLocale_time* p_locale, int _m) { return item(p_locale, ABMON_1 + _m); }
const char* KubLocale_full_monthname(KubLocale_time* p_locale, int _m) { return item(p_locale, MON_1 + _m); }
const char* KubLocale_am_str(KubLocale_time* p_locale) { return item(p_locale, AM_STR); }
const char* KubLocale_pm_str(KubLocale_time* p_locale) { return item(p_locale, PM_STR); }
const char* KubLocale_d_t_fmt(KubLocale_time* p_locale) { return item(p_locale, D_T_FMT); }
const char* KubLocale_d_fmt(KubLocale_time* p_locale) { return item(p_locale, D_FMT); }
const char* KubLocale_t_fmt(KubLocale_time* p_locale) { return item(p_locale, T_FMT); }
const char* KubLocale_long_d_fmt(KubLocale_time* p_locale) { return item(p_locale, ERA_D_FMT); }
const char* KubLocale_long_d_t_fmt(KubLocale_time* p_locale) { return item(p_locale, ERA_D_T_FMT); }
const wchar_t* KubWLocale_abbrev_dayofweek(KubLocale_time* p_locale, int _d, wchar_t* buf, size_t bufSize)
{
    return decodedCopy(p_locale, LC_TIME, KubLocale_abbrev_dayofweek(p_locale, _d), buf, bufSize);
}
const wchar_t* KubWLocale_full_dayofweek(KubLocale_time* p_locale, int _d, wchar_t* buf, size_t bufSize)
{
    return decodedCopy(p_locale, LC_TIME, KubLocale_full_dayofweek(p_locale, _d), buf, bufSize);
}
const wchar_t* KubWLocale_abbrev_monthname(KubLocale_time* p_locale, int _m, wchar_t* buf, size_t bufSize)
{
    return decodedCopy(p_locale, LC_TIME, KubLocale_abbrev_monthname(p_locale, _m), buf, bufSize);
}
const wchar_t* KubWLocale_full_monthname(KubLocale_time* p_locale, int _m, wchar_t* buf, size_t bufSize)
{
    return decodedCopy(p_locale, LC_TIME, KubLocale_full_monthname(p_locale, _m), buf, bufSize);
}
const wchar_t* KubWLocale_am_str(KubLocale_time* p_locale, wchar_t* buf, size_t bufSize)
{
    return decodedCopy(p_locale, LC_TIME, KubLocale_am_str(p_locale), buf, bufSize);
}
const wchar_t* KubWLocale_pm_str(KubLocale_time* p_locale, wchar_t* buf, size_t bufSize)
{
    return decodedCopy(p_locale, LC_TIME, KubLocale_pm_str(p_locale), buf, bufSize);
}
size_t KubWLocale_decode(KubLocale_time* p_locale, const char* s, wchar_t* buf, size_t bufSize)
{
    return decodeText(p_locale, LC_TIME, s, buf, bufSize);
}

kub_nl_catd_type KubLocale_catopen(KubLocale_messages*, const char* __cat_name) { return catopen(__cat_name, NL_CAT_LOCALE); }
const char* KubLocale_catgets(KubLocale_messages*, kub_nl_catd_type __cat, int __setid, int __msgid,
                              const char* dfault)
{
    return catgets(__cat, __setid, __msgid, dfault);
}
void KubLocale_catclose(KubLocale_messages*, kub_nl_catd_type __cat) { catclose(__cat); }

int KubWLocale_mb_cur_max(KubLocale_codecvt*) { return 1; }
int KubWLocale_mb_cur_min(KubLocale_codecvt*) { return 1; }
int KubWLocale_is_stateless(KubLocale_codecvt*) { return 1; }
size_t KubWLocale_mbtowc(KubLocale_codecvt*, wchar_t* to, const char* from, size_t, mbstate_t*)
{
    *to = wchar_t(static_cast<unsigned char>(*from));
    return 1;
}
size_t KubWLocale_wctomb(KubLocale_codecvt*, char* to, size_t, wchar_t c, mbstate_t*)
{
    if (c < 0 || c > 255)
        return size_t(-1);
    *to = char(c);
    return 1;
}
size_t KubWLocale_unshift(KubLocale_codecvt*, mbstate_t*, char* buf, size_t, char** next)
{
    *next = buf;
    return 0;
}
