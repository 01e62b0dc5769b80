// The platform locale adapter against the C library's own answers: the
// classification and case tables through isalpha_l and friends, punctuation
// through localeconv, names through strftime_l, collation through strcoll_l.
#include <langinfo.h>
#include <locale.h>
#include <nl_types.h>
#include <time.h>
#include <wctype.h>

#include <climits>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "converter_seam.h"
#include "kub/base/impl/locale/c_locale.h"
#include "kub/base/impl/locale/facets_byname.h"
#include "kub/base/impl/locale/fixtures/fixture_locales.h"
#include "platform_locales.h"
#include "support/fork_child.h"

namespace {

// The reference side of the comparisons: get() supplies the locale_t for the platform's _l
// functions and conv() the lconv. It is made apart from the adapter objects, so an expected value
// never comes out of the object being tested.
typedef fixture_locales::PlatformLocale FullLocale;

// The environment rows use null for a variable that is not set, and a null char pointer must not
// be streamed into a failure message.
std::string Str(const char* s) { return s != nullptr ? s : "(null)"; }

// Zero-extends each byte. The cast through unsigned char matters where char is signed: '\xE9' is
// -23 there and would widen to 0xFFFFFFE9 instead of 0xE9. The result equals a real decoding only
// for ASCII and Latin-1 text; tests with other character sets compare with decodedUnder or with
// literals.
std::wstring Widened(const std::string& s)
{
    std::wstring w;
    for (char c : s)
        w.push_back(wchar_t(static_cast<unsigned char>(c)));
    return w;
}

// The six platform categories through one shape.
struct CategoryOps {
    const char* what;
    // The object travels as void*, so one loop can drive six unrelated types. Whatever create
    // returns may go only to name and destroy of the same row, which cast it back to the type it
    // was made as.
    void* (*create)(const char*, int*);
    const char* (*name)(void*);
    void (*destroy)(void*);
};

// The three functions are template arguments and not parameters, so the lambdas capture nothing
// and convert to the plain function pointers that CategoryOps holds. T ties them together: a
// create of one category with a destroy of another does not compile.
template <class T, T* (*Create)(const char*, KubLocale_name_hint*, int*), const char* (*Name)(const T*, char*),
          void (*Destroy)(T*)>
CategoryOps Ops(const char* what)
{
    // The adapter's extra parameters are filled in here: a null hint for create and, below, a null
    // buffer for name, so the name has to come back without any storage from the caller.
    return CategoryOps{what, [](const char* nm, int* err) -> void* { return Create(nm, nullptr, err); },
                       [](void* p) { return Name(static_cast<T*>(p), nullptr); },
                       [](void* p) { Destroy(static_cast<T*>(p)); }};
}

// Codecvt has no row: its create accepts nothing but "C" and writes other error codes, so the
// shared loop would fail on it. It has a test of its own below.
const CategoryOps kCategories[] = {
    Ops<KubLocale_ctype, KubLocale_ctype_create, KubLocale_ctype_name, KubLocale_ctype_destroy>("ctype"),
    Ops<KubLocale_numeric, KubLocale_numeric_create, KubLocale_numeric_name, KubLocale_numeric_destroy>("numeric"),
    Ops<KubLocale_time, KubLocale_time_create, KubLocale_time_name, KubLocale_time_destroy>("time"),
    Ops<KubLocale_collate, KubLocale_collate_create, KubLocale_collate_name, KubLocale_collate_destroy>("collate"),
    Ops<KubLocale_monetary, KubLocale_monetary_create, KubLocale_monetary_name, KubLocale_monetary_destroy>(
        "monetary"),
    Ops<KubLocale_messages, KubLocale_messages_create, KubLocale_messages_name, KubLocale_messages_destroy>(
        "messages"),
};

// Runs one script over each row of kCategories: create, read the name back, destroy, then a name
// the platform does not know, then the "POSIX" alias.
TEST(PlatformAdapter, CreateNameAndDestroyEachCategory)
{
    NEED_PLATFORM_LOCALES();
    for (const CategoryOps& c : kCategories) {
        for (const char* name : {kFrench, kTestLocale, "C"}) {
            // -7 is a value no expectation here takes for an error code, so a write to err shows,
            // and so does a missing one.
            int err = -7;
            void* obj = c.create(name, &err);
            ASSERT_NE(nullptr, obj) << c.what << " " << name;
            // The code is 2 after a success as well as after a failure, so a caller has to look at
            // the returned pointer to tell the two apart; err alone says nothing.
            EXPECT_EQ(2, err) << "written before the attempt and left: " << c.what;
            EXPECT_STREQ(name, c.name(obj)) << c.what;
            c.destroy(obj);
        }
        int err = -7;
        // An unknown name gives null, and nothing is left to destroy.
        EXPECT_EQ(nullptr, c.create("xx_NOWHERE.nope", &err)) << c.what;
        EXPECT_EQ(2, err) << c.what;
        // The platform records "POSIX" as "C".
        void* posix = c.create("POSIX", &err);
        ASSERT_NE(nullptr, posix);
        EXPECT_STREQ("C", c.name(posix)) << c.what;
        c.destroy(posix);
    }
}

// Codecvt differs from the six categories in three ways checked here: success leaves err alone,
// the refusal code is 3 where they write 2, and even "POSIX", which they take as "C", is refused.
TEST(PlatformAdapter, CodecvtIsAMarkerForCOnly)
{
    int err = -7;
    KubLocale_codecvt* c = KubLocale_codecvt_create("C", nullptr, &err);
    // The result is the pointer value 1, a marker and not the address of an object. It must not be
    // dereferenced, and the conversion calls after the destroy below can still be given it, since
    // it stands for no storage.
    EXPECT_EQ(reinterpret_cast<KubLocale_codecvt*>(1), c);
    EXPECT_EQ(-7, err) << "untouched on success";
    EXPECT_STREQ("C", KubLocale_codecvt_name(c, nullptr));
    KubLocale_codecvt_destroy(c);
    // Every one of these is refused, including the empty name and "C.UTF-8": the comparison is
    // with the exact name "C", not with what a name would resolve to.
    for (const char* name : {"POSIX", "", kFrench, "C.UTF-8"}) {
        err = -7;
        EXPECT_EQ(nullptr, KubLocale_codecvt_create(name, nullptr, &err)) << name;
        EXPECT_EQ(3, err) << name;
    }

    // One byte is taken and one character given. The literal is a negative char where char is
    // signed, so the 0xE9 expected below also shows that it is not sign-extended.
    wchar_t w = 0;
    EXPECT_EQ(1u, KubWLocale_mbtowc(c, &w, "\xE9", 1, nullptr));
    EXPECT_EQ(wchar_t(0xE9), w) << "a byte is its unsigned value";
    // The refused characters are chosen for their low 8 bits: 0x1E9 would leave E9, 256 would
    // leave 00 and -1 would leave FF if the value were cut to a byte before the range check. The
    // destination must still hold '#' after each of them.
    const struct {
        wchar_t c;
        size_t want;
        char byte;  // what stays in the destination
    } rows[] = {
        {wchar_t(0xE9), 1, '\xE9'}, {wchar_t(0), 1, '\0'},     {wchar_t(255), 1, '\xFF'},
        {wchar_t(0x1E9), size_t(-1), '#'}, {wchar_t(256), size_t(-1), '#'}, {wchar_t(-1), size_t(-1), '#'},
    };
    for (const auto& r : rows) {
        // Set afresh for each row, so that an untouched destination can be told from one written
        // by the row before.
        char b = '#';
        EXPECT_EQ(r.want, KubWLocale_wctomb(c, &b, 1, r.c, nullptr)) << unsigned(r.c);
        EXPECT_EQ(r.byte, b) << "no low 8 bits of a character outside 0-255";
    }
    char out[4];
    char* next = nullptr;
    // There is no shift state to return from, so nothing is written and next is set to the start
    // of the buffer; it was null before the call, which shows that it is assigned.
    EXPECT_EQ(0u, KubWLocale_unshift(c, nullptr, out, sizeof out, &next));
    EXPECT_EQ(out, next);
    EXPECT_EQ(1, KubWLocale_mb_cur_max(c));
    EXPECT_EQ(1, KubWLocale_mb_cur_min(c));
    EXPECT_EQ(1, KubWLocale_is_stateless(c));
}

// Both objects that can be asked for a hint answer null, the same value these tests hand to create
// as its hint argument.
TEST(PlatformAdapter, NoHints)
{
    int err = 0;
    KubLocale_ctype* ct = KubLocale_ctype_create("C", nullptr, &err);
    KubLocale_time* tm = KubLocale_time_create("C", nullptr, &err);
    EXPECT_EQ(nullptr, KubLocale_get_ctype_hint(ct));
    EXPECT_EQ(nullptr, KubLocale_get_time_hint(tm));
    KubLocale_ctype_destroy(ct);
    KubLocale_time_destroy(tm);
}

// A converter that keeps giving characters without taking a byte, with a
// changing state, is reset after four in a row as one that repeats its state
// is: sizing and decoding end, and agree. In a child, which a hang would not
// outlast.
TEST(PlatformAdapter, DecodingEndsUnderAConverterThatNeverStopsGiving)
{
    const ChildRun run = RunInChild(
        [] {
            int err = 0;
            KubLocale_ctype* ct = KubLocale_ctype_create("C", nullptr, &err);
            // Nothing takes this object as an argument: being alive is what puts its converter in
            // place. It is made after ct, so the creation runs under the platform's own converter
            // and only the two decodings meet the endless one.
            const EndlessConverter endless;
            wchar_t buf[32];
            // Without a buffer the call only counts. The same text is then decoded into a buffer,
            // and both calls must return the same number, or a caller that sizes first would
            // allocate the wrong length.
            const size_t size = KubWLocale_decode(ct, "ab");
            // Each byte gives itself and five '~' before decoding moves on to the next: 2 bytes
            // times 6 characters is 12, which fits the 32 elements together with the terminator.
            const bool same = KubWLocale_decode(ct, "ab", buf, 32) == size && std::wcscmp(L"a~~~~~b~~~~~", buf) == 0;
            KubLocale_ctype_destroy(ct);
            // The findings go back as plain numbers, because a failed EXPECT inside a forked child
            // would not be recorded in the parent's test result.
            return std::vector<long>{long(size), same ? 1L : 0L};
        },
        20);
    // Checked before the values are read, since a child that did not finish has no findings to
    // compare.
    ASSERT_TRUE(run.completed) << run.how;
    EXPECT_EQ((std::vector<long>{12, 1}), run.values);
}

// The first half fixes the precedence with the time category, the second half shows that each
// category reads its own variable and no other category's.
TEST(PlatformAdapter, DefaultNamesFromTheEnvironment)
{
    // LC_ALL outranks LC_TIME, LC_TIME outranks LANG, and "C" is the answer when none of them
    // gives a name. An empty value counts as not set: with LC_ALL "", LC_TIME "fr_FR" and LANG
    // "de_DE" the result is "fr_FR".
    const struct {
        const char* lc_all;
        const char* lc_time;
        const char* lang;
        const char* want;
    } rows[] = {
        {nullptr, nullptr, nullptr, "C"},
        {nullptr, "", nullptr, "C"},
        {nullptr, "", "", "C"},
        {nullptr, nullptr, "de_DE", "de_DE"},
        {nullptr, "fr_FR", "de_DE", "fr_FR"},
        {"", "fr_FR", "de_DE", "fr_FR"},
        {"it_IT", "fr_FR", "de_DE", "it_IT"},
        {"it_IT", nullptr, nullptr, "it_IT"},
    };
    for (const auto& r : rows) {
        // One scope for each row, with all three variables set or, for null, taken out, so neither
        // the caller's environment nor an earlier row shows through.
        EnvScope env;
        env.set("LC_ALL", r.lc_all);
        env.set("LC_TIME", r.lc_time);
        env.set("LANG", r.lang);
        EXPECT_EQ(std::string(r.want), KubLocale_time_default(nullptr))
            << Str(r.lc_all) << " " << Str(r.lc_time) << " " << Str(r.lang);
    }

    const struct {
        const char* var;
        const char* (*dflt)(char*);
    } categories[] = {
        {"LC_CTYPE", KubLocale_ctype_default},       {"LC_NUMERIC", KubLocale_numeric_default},
        {"LC_TIME", KubLocale_time_default},         {"LC_COLLATE", KubLocale_collate_default},
        {"LC_MONETARY", KubLocale_monetary_default}, {"LC_MESSAGES", KubLocale_messages_default},
    };
    EnvScope env;
    // LC_ALL has to be out of the way, since it would outrank every variable tried below. The
    // categories' own variables are removed too, so that LANG alone answers for them.
    env.set("LC_ALL", nullptr);
    env.set("LANG", "lang_name");
    for (const auto& c : categories)
        env.set(c.var, nullptr);
    for (const auto& c : categories) {
        // The inner scope sets one variable and undoes that at the end of the iteration. The next
        // round relies on it, as it expects "lang_name" from this category again.
        EnvScope one;
        one.set(c.var, "own_name");
        EXPECT_STREQ("own_name", c.dflt(nullptr)) << c.var;
        for (const auto& other : categories) {
            // The default function identifies the row, so the category whose variable is set is
            // skipped and the other five must still follow LANG.
            if (other.dflt != c.dflt) {
                EXPECT_STREQ("lang_name", other.dflt(nullptr)) << c.var << " does not reach " << other.var;
            }
        }
    }
}

// A composite name lists KEY=value parts joined by semicolons. Extraction finds a part by its key,
// wherever it stands; a name without such parts applies to every category and is its own answer.
TEST(PlatformAdapter, CategoryNameOutOfACompositeName)
{
    const std::string long_part(300, 'x');
    const std::string long_name = "LC_CTYPE=a;LC_TIME=" + long_part;
    const struct {
        std::string name;
        const char* want;  // null: no such category
        // Where the result lives. A plain name comes back as the argument pointer itself and is
        // valid only as long as the argument; a part of a composite name is copied into the
        // caller's buffer. An empty value, as in "LC_TIME=", is a copied empty text and not null.
        bool in_buf;
    } rows[] = {
        {"de_DE", "de_DE", false},
        {"LC_CTYPE=a;LC_TIME=b;LC_NUMERIC=c", "b", true},
        {"LC_CTYPE=a;LC_NUMERIC=c;LC_TIME=f", "f", true},
        {"LC_CTYPE=a;LC_NUMERIC=c", nullptr, false},
        {"LC_TIME=", "", true},
        {"LC_TIME=;LC_CTYPE=a", "", true},
        {long_name, nullptr, true},
    };
    for (const auto& r : rows) {
        // The extractors are told no size, so the buffer's length is a silent agreement: the cut
        // row shows that they write up to 255 characters and a terminator, 256 bytes in all.
        char buf[256];
        const char* got = KubLocale_extract_time_name(r.name.c_str(), buf, nullptr, nullptr);
        // The long-name row is picked by its position and must stay the seventh: its null want
        // would otherwise be taken for a missing category. Its value of 300 characters comes back
        // as the first 255, in buf.
        if (&r == &rows[6]) {
            ASSERT_EQ(buf, got);
            EXPECT_EQ(std::string(255, 'x'), got) << "cut to 255";
            continue;
        }
        if (r.want == nullptr) {
            EXPECT_EQ(nullptr, got) << r.name;
            continue;
        }
        ASSERT_NE(nullptr, got) << r.name;
        EXPECT_STREQ(r.want, got) << r.name;
        EXPECT_EQ(r.in_buf, got == buf) << r.name;
        if (!r.in_buf) {
            EXPECT_EQ(r.name.c_str(), got) << "the argument itself";
        }
    }

    // The values are numbered after the table below and not after their place in the text: LC_TIME
    // stands second but holds 3. An extractor that went by position instead of by key would return
    // the wrong digit.
    const std::string composite =
        "LC_CTYPE=1;LC_TIME=3;LC_NUMERIC=2;LC_COLLATE=4;LC_MONETARY=5;LC_MESSAGES=6";
    const struct {
        const char* (*extract)(const char*, char*, KubLocale_name_hint*, int*);
        const char* want;
    } keys[] = {
        {KubLocale_extract_ctype_name, "1"},   {KubLocale_extract_numeric_name, "2"},
        {KubLocale_extract_time_name, "3"},    {KubLocale_extract_collate_name, "4"},
        {KubLocale_extract_monetary_name, "5"}, {KubLocale_extract_messages_name, "6"},
    };
    for (const auto& k : keys) {
        char buf[256];
        int err = -7;
        EXPECT_STREQ(k.want, k.extract(composite.c_str(), buf, nullptr, &err));
        EXPECT_EQ(-7, err) << "no error code is written";
    }
}

// Walks every field the numeric and monetary objects offer and compares it with the lconv of the
// same locale, allowing for the places where the adapter answers differently on purpose: grouping
// without a separator, missing counts and missing positions.
TEST(PlatformAdapter, NumericAndMonetaryMatchLocaleconv)
{
    NEED_PLATFORM_LOCALES();
    for (const char* name : {"C", kFrench, kTestLocale}) {
        const FullLocale full(name);
        ASSERT_NE(nullptr, full.get()) << name;
        const lconv want = full.conv();
        int err = 0;
        KubLocale_numeric* num = KubLocale_numeric_create(name, nullptr, &err);
        KubLocale_monetary* mon = KubLocale_monetary_create(name, nullptr, &err);
        ASSERT_NE(nullptr, num);
        ASSERT_NE(nullptr, mon);
        const bool is_c = std::string(name) == "C";

        EXPECT_EQ(want.decimal_point[0], KubLocale_decimal_point(num)) << name;
        EXPECT_EQ(want.thousands_sep[0], KubLocale_thousands_sep(num)) << name;
        // The grouping is dropped where the separator is empty, since groups could not be marked
        // off; only with a separator does the platform's grouping string come through unchanged.
        EXPECT_STREQ(want.thousands_sep[0] == '\0' ? "" : want.grouping, KubLocale_grouping(num)) << name;
        // Zero-extension is the expected wide form for the texts of these three locales.
        // Separators of several bytes and other character sets are covered by later tests.
        EXPECT_EQ(wchar_t(static_cast<unsigned char>(want.decimal_point[0])), KubWLocale_decimal_point(num));
        EXPECT_EQ(wchar_t(static_cast<unsigned char>(want.thousands_sep[0])), KubWLocale_thousands_sep(num));

        EXPECT_STREQ(want.int_curr_symbol, KubLocale_int_curr_symbol(mon)) << name;
        EXPECT_STREQ(want.currency_symbol, KubLocale_currency_symbol(mon)) << name;
        EXPECT_EQ(want.mon_decimal_point[0], KubLocale_mon_decimal_point(mon)) << name;
        EXPECT_EQ(want.mon_thousands_sep[0], KubLocale_mon_thousands_sep(mon)) << name;
        EXPECT_STREQ(want.mon_thousands_sep[0] == '\0' ? "" : want.mon_grouping, KubLocale_mon_grouping(mon));
        EXPECT_STREQ(want.positive_sign, KubLocale_positive_sign(mon)) << name;
        EXPECT_STREQ(want.negative_sign, KubLocale_negative_sign(mon)) << name;
        // "C" marks both counts as missing; the adapter answers 0.
        auto count = [](char v) { return v == CHAR_MAX ? 0 : static_cast<unsigned char>(v); };
        EXPECT_EQ(count(want.frac_digits), static_cast<unsigned char>(KubLocale_frac_digits(mon))) << name;
        EXPECT_EQ(count(want.int_frac_digits), static_cast<unsigned char>(KubLocale_int_frac_digits(mon))) << name;
        // Guards the comparison itself: "C" must be the one locale of the three whose count turns
        // into 0, so the other two really check a count above zero.
        EXPECT_EQ(is_c, count(want.frac_digits) == 0) << name;
        // The raw byte, zero-extended: where localeconv reports a missing
        // entry as CHAR_MAX, the platform's data holds 0xFF.
        auto position = [](char v) { return v == CHAR_MAX ? 255 : static_cast<unsigned char>(v); };
        // For "C", localeconv gives CHAR_MAX here and the adapter must answer 255, while an
        // ordinary 1 stays 1. Sign-extending the platform's 0xFF would give -1 instead of 255.
        EXPECT_EQ(position(want.p_cs_precedes), KubLocale_p_cs_precedes(mon)) << name;
        EXPECT_EQ(position(want.p_sep_by_space), KubLocale_p_sep_by_space(mon)) << name;
        EXPECT_EQ(position(want.p_sign_posn), KubLocale_p_sign_posn(mon)) << name;
        EXPECT_EQ(position(want.n_cs_precedes), KubLocale_n_cs_precedes(mon)) << name;
        EXPECT_EQ(position(want.n_sep_by_space), KubLocale_n_sep_by_space(mon)) << name;
        EXPECT_EQ(position(want.n_sign_posn), KubLocale_n_sign_posn(mon)) << name;
        EXPECT_EQ(wchar_t(static_cast<unsigned char>(want.mon_thousands_sep[0])),
                  KubWLocale_mon_thousands_sep(mon));
        EXPECT_EQ(wchar_t(static_cast<unsigned char>(want.mon_decimal_point[0])),
                  KubWLocale_mon_decimal_point(mon));
        // One buffer serves all the wide getters, because each result is compared before the next
        // call overwrites it.
        wchar_t wbuf[32];
        EXPECT_EQ(Widened(want.int_curr_symbol), KubWLocale_int_curr_symbol(mon, wbuf, 32));
        EXPECT_EQ(Widened(want.currency_symbol), KubWLocale_currency_symbol(mon, wbuf, 32));
        EXPECT_EQ(Widened(want.positive_sign), KubWLocale_positive_sign(mon, wbuf, 32));
        EXPECT_EQ(Widened(want.negative_sign), KubWLocale_negative_sign(mon, wbuf, 32));

        // They come from the numeric object, whose messages category is the
        // platform's "C", which leaves them empty.
        const FullLocale c("C");
        // A precondition: with no text from the platform, the words checked below are the
        // adapter's own defaults.
        ASSERT_STREQ("", nl_langinfo_l(__YESSTR, c.get()));
        EXPECT_STREQ("true", KubLocale_true(num));
        EXPECT_STREQ("false", KubLocale_false(num));
        EXPECT_EQ(std::wstring(L"true"), KubWLocale_true(num, wbuf, 32));
        EXPECT_EQ(std::wstring(L"false"), KubWLocale_false(num, wbuf, 32));
        // The size counts the terminator, so 3 elements hold "tr" and the closing zero.
        EXPECT_EQ(std::wstring(L"tr"), KubWLocale_true(num, wbuf, 3));
        KubLocale_numeric_destroy(num);
        KubLocale_monetary_destroy(mon);
    }
}

// The rule that the localeconv test applies by a condition, here with fixed values for the one
// locale that lists a grouping but no separator.
TEST(PlatformAdapter, EmptySeparatorMeansNoGrouping)
{
    NEED_PLATFORM_LOCALES();
    const FullLocale full(kTestLocale);
    // Without this the empty results below could simply be the platform's own answer and would
    // show nothing about the adapter.
    ASSERT_STREQ("\3", full.conv().grouping) << "the platform lists a grouping";
    int err = 0;
    KubLocale_numeric* num = KubLocale_numeric_create(kTestLocale, nullptr, &err);
    KubLocale_monetary* mon = KubLocale_monetary_create(kTestLocale, nullptr, &err);
    EXPECT_STREQ("", KubLocale_grouping(num));
    EXPECT_STREQ("", KubLocale_mon_grouping(mon));
    // The two counts differ in this locale, so getters that read each other's field would be
    // noticed.
    EXPECT_EQ(1, KubLocale_frac_digits(mon));
    EXPECT_EQ(3, KubLocale_int_frac_digits(mon));
    KubLocale_numeric_destroy(num);
    KubLocale_monetary_destroy(mon);
}

// Where the platform's text has no one-byte form, or marks a count missing.
TEST(PlatformAdapter, MultiByteSeparatorsAndMissingCounts)
{
    NEED_FIXTURE_LOCALES();
    // The wide point and separators are the texts decoded: one character;
    // the wide groupings hold where that character is the whole separator.
    const struct {
        const char* name;
        // The narrow point is a single char. A text of several bytes has no such form and becomes
        // '.', as for the two-byte points of kByname, while an empty text stays '\0', as for the
        // monetary point of "C.UTF-8".
        char point;
        // Empty where the narrow separator has no one-byte form. E2 80 AF is three bytes, so the
        // French and Russian rows have no narrow groups, although the platform lists a grouping
        // for them.
        const char* grouping;
        char mon_point;
        const char* mon_grouping;
        // Both kinds of missing count become 0: the kByname row holds 255 in one field and 127 in
        // the other.
        char frac, int_frac;
        // The wide side decodes the whole text, so what was lost in the narrow form is back: E2 80
        // AF is the one character U+202F, and the two-byte point is U+066B.
        wchar_t wide_point, wide_sep, wide_mon_point, wide_mon_sep;
        // Can be set where the narrow grouping is empty: "\x03" against "" in the French row,
        // because U+202F is a complete separator once decoded. Wide formatting therefore has to
        // ask the wide getter and not reuse the narrow answer.
        const char* wide_grouping;
        const char* wide_mon_grouping;
    } rows[] = {
        // Narrow no-break spaces (E2 80 AF) between the groups.
        {fixture_locales::kFrFRUtf8, ',', "", ',', "", 2, 2, L',', L'\u202F', L',', L'\u202F', "\x03", "\x03"},
        {fixture_locales::kRuRUUtf8, ',', "", ',', "", 2, 2, L',', L'\u202F', L',', L'\u202F', "\x03\x03",
         "\x03\x03"},
        // Two-byte points; 255 and 127 for the fraction counts.
        {fixture_locales::kByname, '.', "\xFF\x03", '.', "\xFF\x03", 0, 0, L'\u066B', L'.', L'\u066B', L',',
         "\xFF\x03", "\xFF\x03"},
        // Both counts missing, as 255.
        {"C.UTF-8", '.', "", '\0', "", 0, 0, L'.', L'\0', L'\0', L'\0', "", ""},
        {"POSIX", '.', "", '\0', "", 0, 0, L'.', L'\0', L'\0', L'\0', "", ""},
    };
    for (const auto& r : rows) {
        int err = 0;
        KubLocale_numeric* num = KubLocale_numeric_create(r.name, nullptr, &err);
        KubLocale_monetary* mon = KubLocale_monetary_create(r.name, nullptr, &err);
        ASSERT_NE(nullptr, num) << r.name;
        ASSERT_NE(nullptr, mon) << r.name;
        EXPECT_EQ(r.point, KubLocale_decimal_point(num)) << r.name;
        EXPECT_STREQ(r.grouping, KubLocale_grouping(num)) << r.name;
        EXPECT_EQ(r.mon_point, KubLocale_mon_decimal_point(mon)) << r.name;
        EXPECT_STREQ(r.mon_grouping, KubLocale_mon_grouping(mon)) << r.name;
        EXPECT_EQ(r.wide_point, KubWLocale_decimal_point(num)) << r.name;
        EXPECT_EQ(r.wide_sep, KubWLocale_thousands_sep(num)) << r.name;
        EXPECT_EQ(r.wide_mon_point, KubWLocale_mon_decimal_point(mon)) << r.name;
        EXPECT_EQ(r.wide_mon_sep, KubWLocale_mon_thousands_sep(mon)) << r.name;
        EXPECT_STREQ(r.wide_grouping, KubWLocale_grouping(num)) << r.name;
        EXPECT_STREQ(r.wide_mon_grouping, KubWLocale_mon_grouping(mon)) << r.name;
        EXPECT_EQ(r.frac, KubLocale_frac_digits(mon)) << r.name;
        EXPECT_EQ(r.int_frac, KubLocale_int_frac_digits(mon)) << r.name;
        KubLocale_numeric_destroy(num);
        KubLocale_monetary_destroy(mon);
    }
}

// Compares the adapter with the platform's functions over all 256 byte values, then over a handful
// of wide characters, among them some beyond the byte range.
TEST(PlatformAdapter, ClassesAndCaseMatchThePlatform)
{
    NEED_PLATFORM_LOCALES();
    for (const char* name : {"C", kFrench}) {
        const FullLocale full(name);
        int err = 0;
        KubLocale_ctype* ct = KubLocale_ctype_create(name, nullptr, &err);
        ASSERT_NE(nullptr, ct);
        // The table is indexed by the byte's unsigned value, as the loop from 0 to 255 below does.
        const KubLocale_mask_t* table = KubLocale_ctype_table(ct);
        // Pairs each mask bit with the narrow and the wide function that define it. _ISgraph,
        // _ISblank and _ISalnum are left out, since the wide query treats them differently; they
        // are checked apart below.
        const struct {
            KubLocale_mask_t bit;
            int (*narrow)(int, locale_t);
            int (*wide)(wint_t, locale_t);
        } classes[] = {
            {_ISalpha, isalpha_l, iswalpha_l}, {_IScntrl, iscntrl_l, iswcntrl_l},
            {_ISdigit, isdigit_l, iswdigit_l}, {_ISprint, isprint_l, iswprint_l},
            {_ISpunct, ispunct_l, iswpunct_l}, {_ISspace, isspace_l, iswspace_l},
            {_ISxdigit, isxdigit_l, iswxdigit_l}, {_ISupper, isupper_l, iswupper_l},
            {_ISlower, islower_l, iswlower_l},
        };
        for (int c = 0; c < 256; ++c) {
            // Both sides are reduced to a truth value first: the platform's functions promise only
            // a non-zero result, not 1 and not the mask bit.
            for (const auto& k : classes)
                EXPECT_EQ(k.narrow(c, full.get()) != 0, (table[c] & k.bit) != 0) << name << " " << c;
            EXPECT_EQ(toupper_l(c, full.get()), KubLocale_toupper(ct, c)) << name << " " << c;
            EXPECT_EQ(tolower_l(c, full.get()), KubLocale_tolower(ct, c)) << name << " " << c;
        }
        // ASCII samples of several classes, a Latin-1 letter, 0x100 as the first value past a
        // byte, and U+3000, U+0663 and U+1F600 from further out. A query that looked the character
        // up in the 256-entry table could not answer for the last four.
        for (wint_t wc : {wint_t('a'), wint_t('Z'), wint_t('5'), wint_t(' '), wint_t(0xE9), wint_t(0x100),
                          wint_t(0x3000), wint_t(0x663), wint_t(0x1F600)}) {
            // Gathers the bits of all rows, so that one query can ask for them together; its
            // answer must be exactly the bits whose own functions say yes, not merely some
            // non-zero value.
            KubLocale_mask_t all = 0;
            for (const auto& k : classes) {
                EXPECT_EQ(k.wide(wc, full.get()) != 0 ? k.bit : 0, KubWLocale_ctype(ct, wc, k.bit)) << wc;
                all = KubLocale_mask_t(all | k.bit);
            }
            KubLocale_mask_t want = 0;
            for (const auto& k : classes)
                want = KubLocale_mask_t(want | (k.wide(wc, full.get()) != 0 ? k.bit : 0));
            EXPECT_EQ(want, KubWLocale_ctype(ct, wc, all));
            // The wide query gives 0 for these three whatever the character is. For 'a', _ISalnum
            // gives 0 while _ISalpha gives its bit, so letters and digits have to be asked for as
            // _ISalpha and _ISdigit together.
            for (KubLocale_mask_t never : {KubLocale_mask_t(_ISgraph), KubLocale_mask_t(_ISblank),
                                           KubLocale_mask_t(_ISalnum)})
                EXPECT_EQ(0, KubWLocale_ctype(ct, wc, never)) << wc;
            EXPECT_EQ(towupper_l(wc, full.get()), KubWLocale_toupper(ct, wc));
            EXPECT_EQ(towlower_l(wc, full.get()), KubWLocale_tolower(ct, wc));
        }
        KubLocale_ctype_destroy(ct);
    }
}

// The expected names are produced by formatting a date, the expected formats are read directly
// through nl_langinfo_l.
TEST(PlatformAdapter, TimeNamesMatchStrftime)
{
    NEED_PLATFORM_LOCALES();
    for (const char* name : {"C", kFrench}) {
        const FullLocale full(name);
        int err = 0;
        KubLocale_time* t = KubLocale_time_create(name, nullptr, &err);
        ASSERT_NE(nullptr, t);
        // Only the weekday and the month are read by the four name conversions, so the two need
        // not belong to the same real date. The day of the month is 1 because 0 is outside its
        // range.
        auto strftime_of = [&](const char* fmt, int wday, int mon) {
            struct tm tm = {};
            tm.tm_wday = wday;
            tm.tm_mon = mon;
            tm.tm_mday = 1;
            char out[128];
            const size_t n = strftime_l(out, sizeof out, fmt, &tm, full.get());
            return std::string(out, n);
        };
        // The adapter numbers days and months as struct tm does: day 0 is Sunday and month 0 is
        // January.
        for (int d = 0; d < 7; ++d) {
            EXPECT_EQ(strftime_of("%a", d, 0), KubLocale_abbrev_dayofweek(t, d)) << name << d;
            EXPECT_EQ(strftime_of("%A", d, 0), KubLocale_full_dayofweek(t, d)) << name << d;
        }
        for (int m = 0; m < 12; ++m) {
            EXPECT_EQ(strftime_of("%b", 0, m), KubLocale_abbrev_monthname(t, m)) << name << m;
            EXPECT_EQ(strftime_of("%B", 0, m), KubLocale_full_monthname(t, m)) << name << m;
        }
        // The adapter's long date formats are the platform's ERA_D_FMT and ERA_D_T_FMT. The texts
        // are compared as they are, so an empty format has to come back as an empty string and not
        // as null.
        const struct {
            nl_item item;
            const char* (*get)(KubLocale_time*);
        } items[] = {
            {AM_STR, KubLocale_am_str},       {PM_STR, KubLocale_pm_str},   {D_T_FMT, KubLocale_d_t_fmt},
            {D_FMT, KubLocale_d_fmt},         {T_FMT, KubLocale_t_fmt},     {ERA_D_FMT, KubLocale_long_d_fmt},
            {ERA_D_T_FMT, KubLocale_long_d_t_fmt},
        };
        for (const auto& i : items)
            EXPECT_STREQ(nl_langinfo_l(i.item, full.get()), i.get(t)) << name << " " << i.item;
        KubLocale_time_destroy(t);
    }
}

// The wide getters fill the caller's buffer, cut to its size and always terminated; the rows go
// from ample room down to a single element, in ASCII, Latin-1 and KOI8-R.
TEST(PlatformAdapter, WideCopiesAreCutAndDecoded)
{
    NEED_PLATFORM_LOCALES();
    NEED_FIXTURE_LOCALES();
    int err = 0;
    KubLocale_time* c = KubLocale_time_create("C", nullptr, &err);
    KubLocale_time* fr = KubLocale_time_create(kFrench, nullptr, &err);
    KubLocale_time* ru = KubLocale_time_create(fixture_locales::kRuRU, nullptr, &err);
    const struct {
        KubLocale_time* obj;
        int month;
        // Counts elements with the terminator: "January" needs 8, at 7 it becomes "Januar", and at
        // 1 only the terminator is left.
        size_t size;
        const wchar_t* want;
    } rows[] = {
        {c, 0, 64, L"January"},       {c, 0, 8, L"January"},  {c, 0, 7, L"Januar"},
        {c, 0, 4, L"Jan"},            {c, 0, 1, L""},         {fr, 1, 64, L"f\u00e9vrier"},
        {fr, 1, 3, L"f\u00e9"},
        // KOI8-R: one byte a character, none of them Latin-1.
        {ru, 0, 64, L"\u044F\u043D\u0432\u0430\u0440\u044F"},
        {ru, 0, 3, L"\u044F\u043D"},
        {ru, 0, 1, L""},
    };
    for (const auto& r : rows) {
        // One element more than the call is told about. It is '#' beforehand and must still be '#'
        // afterwards, which catches a terminator written one place too far.
        std::vector<wchar_t> buf(r.size + 1, L'#');
        EXPECT_EQ(buf.data(), KubWLocale_full_monthname(r.obj, r.month, buf.data(), r.size));
        EXPECT_STREQ(r.want, buf.data()) << r.size;
        EXPECT_EQ(L'#', buf[r.size]) << "nothing beyond bufSize";
    }
    wchar_t day[16];
    EXPECT_STREQ(L"dim.", KubWLocale_abbrev_dayofweek(fr, 0, day, 16));
    EXPECT_STREQ(L"Sunday", KubWLocale_full_dayofweek(c, 0, day, 16));
    EXPECT_STREQ(L"Jan", KubWLocale_abbrev_monthname(c, 0, day, 16));
    EXPECT_STREQ(L"PM", KubWLocale_pm_str(c, day, 16));
    EXPECT_STREQ(L"AM", KubWLocale_am_str(c, day, 16));
    // Any text of the object, such as a format, decodes the same way.
    EXPECT_EQ(5u, KubWLocale_decode(ru, "%d\xC4%m", day, 16));
    EXPECT_STREQ(L"%d\u0434%m", day);
    // The return value is the length of the whole text, 5, even though 4 elements hold only three
    // characters and the terminator. A result not smaller than the size tells the caller that the
    // text was cut.
    EXPECT_EQ(5u, KubWLocale_decode(ru, "%d\xC4%m", day, 4));
    EXPECT_STREQ(L"%d\u0434", day);
    EXPECT_EQ(3u, KubWLocale_decode(fr, "%d\xE9", day, 16));
    EXPECT_STREQ(L"%d\u00E9", day);
    KubLocale_time_destroy(c);
    KubLocale_time_destroy(fr);
    KubLocale_time_destroy(ru);
}

// An object decodes with the character set it took when it was made: with
// its locale out of reach afterwards, its wide texts and characters are
// still the locale's, not bytes zero-extended.
TEST(PlatformAdapter, DecodingNeedsNoLocaleAfterCreation)
{
    NEED_FIXTURE_LOCALES();
    int err = 0;
    // All three objects have to be made before LOCPATH is changed; that order is what the test is
    // about.
    KubLocale_numeric* num = KubLocale_numeric_create(fixture_locales::kRuRU, nullptr, &err);
    KubLocale_monetary* mon = KubLocale_monetary_create(fixture_locales::kRuRU, nullptr, &err);
    KubLocale_time* time = KubLocale_time_create(fixture_locales::kRuRU, nullptr, &err);
    ASSERT_NE(nullptr, num);
    ASSERT_NE(nullptr, mon);
    ASSERT_NE(nullptr, time);
    {
        EnvScope env;
        env.set("LOCPATH", "/nonexistent");
        // Shows that the locale really cannot be opened any more. If it still could, an object
        // that reopened it by name would pass the checks below as well.
        ASSERT_EQ(locale_t(0), newlocale(LC_CTYPE_MASK, fixture_locales::kRuRU, locale_t(0)));
        wchar_t buf[16];
        // In KOI8-R the no-break space is byte 0x9A, so a decoder that had lost the character set
        // would answer 0x9A here and not U+00A0.
        EXPECT_EQ(L'\u00A0', KubWLocale_thousands_sep(num));
        EXPECT_EQ(L'\u00A0', KubWLocale_mon_thousands_sep(mon));
        EXPECT_STREQ(L"\u0440\u0443\u0431", KubWLocale_currency_symbol(mon, buf, 16));
        EXPECT_STREQ(L"\u044F\u043D\u0432\u0430\u0440\u044F", KubWLocale_full_monthname(time, 0, buf, 16));
    }
    KubLocale_numeric_destroy(num);
    KubLocale_monetary_destroy(mon);
    KubLocale_time_destroy(time);
}

// Text is decoded as mbrtowc does; a byte that begins no character, or an
// unfinished one at the end, stays zero-extended and decoding goes on after
// it. The buffer is cut by characters, not bytes.
TEST(PlatformAdapter, DecodingKeepsBadBytesZeroExtended)
{
    NEED_FIXTURE_LOCALES();
    int err = 0;
    KubLocale_ctype* utf8 = KubLocale_ctype_create(fixture_locales::kEnUSUtf8, nullptr, &err);
    KubLocale_ctype* koi8 = KubLocale_ctype_create(fixture_locales::kRuRU, nullptr, &err);
    KubLocale_ctype* latin1 = KubLocale_ctype_create(fixture_locales::kDeDE, nullptr, &err);
    ASSERT_NE(nullptr, utf8);
    ASSERT_NE(nullptr, koi8);
    ASSERT_NE(nullptr, latin1);
    const struct {
        KubLocale_ctype* obj;
        // "x\xE2\x82" ends inside a three-byte character: E2 and 82 each stay as they are, which
        // gives three characters. In "\xC3(" the C3 is kept and the parenthesis is not swallowed.
        // The literal "a\xFF" "b" is split because the b would otherwise be read as a further hex
        // digit.
        const char* text;
        // Limits what is written but not what is counted: two euro signs with size 2 give one
        // character and the count 2, and one euro sign with size 1 gives an empty text and the
        // count 1.
        size_t size;
        const wchar_t* want;
        size_t chars;  // of the whole text
    } rows[] = {
        {utf8, "caf\xC3\xA9", 64, L"caf\u00E9", 4},
        {utf8, "\xE2\x82\xAC", 64, L"\u20AC", 1},
        {utf8, "a\xFF" "b", 64, L"a\u00FFb", 3},
        {utf8, "\xC3(", 64, L"\u00C3(", 2},
        {utf8, "\xA9\xC3\xA9", 64, L"\u00A9\u00E9", 2},
        {utf8, "x\xE2\x82", 64, L"x\u00E2\u0082", 3},
        {utf8, "\xE2\x82\xAC\xE2\x82\xAC", 2, L"\u20AC", 2},
        {utf8, "\xE2\x82\xAC", 1, L"", 1},
        {utf8, "", 64, L"", 0},
        {koi8, "\xF7\xD3 \x9A", 64, L"\u0412\u0441 \u00A0", 4},
        {koi8, "abc", 3, L"ab", 3},
        {latin1, "caf\xC3\xA9", 64, L"caf\u00C3\u00A9", 5},
    };
    for (const auto& r : rows) {
        std::vector<wchar_t> buf(r.size + 1, L'#');
        EXPECT_EQ(r.chars, KubWLocale_decode(r.obj, r.text, buf.data(), r.size)) << r.text << " " << r.size;
        EXPECT_EQ(std::wstring(r.want), std::wstring(buf.data())) << r.text << " " << r.size;
        EXPECT_EQ(L'#', buf[r.size]) << "nothing beyond bufSize";
    }
    KubLocale_ctype_destroy(utf8);
    KubLocale_ctype_destroy(koi8);
    KubLocale_ctype_destroy(latin1);
}

// TCVN5712-1 gives each character one byte late (a combining mark may still
// follow) and the last one only at the text's end: decoding runs on until the
// converter holds nothing, and no element is handed out unwritten. Its
// control bytes 0x01-0x17 are partly letters. Checked against mbstowcs too.
TEST(PlatformAdapter, DecodingGivesUpWhatTheConverterHoldsBack)
{
    NEED_FIXTURE_LOCALES();
    // A locale opened on the side, under which decodedUnder gives the reference decoding for the
    // checks in the loop.
    const FullLocale vi(fixture_locales::kViVN);
    ASSERT_NE(nullptr, vi.get());
    int err = 0;
    KubLocale_ctype* tcvn = KubLocale_ctype_create(fixture_locales::kViVN, nullptr, &err);
    ASSERT_NE(nullptr, tcvn);
    const struct {
        // In "n\xB3" the n is held until the accent arrives and the two become U+0144. A second B3
        // finds no letter to join and comes out as U+0301 by itself, as it does when it stands
        // alone. "\xAE" is a single byte that appears only once the end of the text is reached.
        const char* text;
        size_t size;
        const wchar_t* want;
    } rows[] = {
        {"Th\xF8 n\xA8m", 64, L"Th\u1EE9 n\u0103m"},
        {"\xAE", 64, L"\u0111"},
        {"n\xB3", 64, L"\u0144"},
        {"n\xB3\xB3", 64, L"\u0144\u0301"},
        {"\xB3", 64, L"\u0301"},
        {"\x01-\x17\t", 64, L"\u00DA-\u1EF4\t"},
        {"ab", 64, L"ab"},
        {"Th\xF8 n\xA8m", 4, L"Th\u1EE9"},
        {"Th\xF8 n\xA8m", 7, L"Th\u1EE9 n\u0103"},
        {"\xAE", 1, L""},
    };
    for (const auto& r : rows) {
        std::vector<wchar_t> buf(r.size + 1, L'#');
        // The count is compared with the length of the whole reference, also in the rows whose
        // buffer is too small. This call fills buf, so it has to stay ahead of the checks on the
        // text.
        EXPECT_EQ(decodedUnder(r.text, vi.get()).size(), KubWLocale_decode(tcvn, r.text, buf.data(), r.size));
        EXPECT_EQ(std::wstring(r.want), std::wstring(buf.data())) << r.text << " " << r.size;
        // The literal above says what is expected of the fixture, this line that the platform
        // agrees; the text is cut to size - 1 because the terminator takes one element.
        EXPECT_EQ(decodedUnder(r.text, vi.get()).substr(0, r.size - 1), std::wstring(buf.data())) << r.text;
        EXPECT_EQ(L'#', buf[r.size]) << "nothing beyond bufSize";
    }
    KubLocale_ctype_destroy(tcvn);
}

// text decodes to want through a ctype and a time object of locale: the
// count of the whole at every buffer size, and every cut a beginning of it.
void expectDecodedAtEveryCut(const char* locale, const char* text, const std::wstring& want)
{
    int err = 0;
    KubLocale_ctype* ctype = KubLocale_ctype_create(locale, nullptr, &err);
    KubLocale_time* time = KubLocale_time_create(locale, nullptr, &err);
    ASSERT_NE(nullptr, ctype);
    ASSERT_NE(nullptr, time);
    // The form without a buffer is what a caller uses to size one, so it has to agree with the
    // counts returned by the cut decodings below.
    EXPECT_EQ(want.size(), KubWLocale_decode(ctype, text));
    EXPECT_EQ(want.size(), KubWLocale_decode(time, text));
    // Size 0 is left out, as size - 1 would wrap around. For a text of two characters the sizes
    // run from 1 to 4: nothing, one character, the whole with its terminator, and the whole with
    // one element to spare.
    for (size_t size = 1; size <= want.size() + 2; ++size) {
        std::vector<wchar_t> buf(size + 1, L'#');
        EXPECT_EQ(want.size(), KubWLocale_decode(ctype, text, buf.data(), size));
        EXPECT_EQ(want.substr(0, size - 1), std::wstring(buf.data())) << size;
        EXPECT_EQ(L'#', buf[size]) << "nothing beyond bufSize";
        std::vector<wchar_t> tbuf(size + 1, L'#');
        EXPECT_EQ(want.size(), KubWLocale_decode(time, text, tbuf.data(), size));
        EXPECT_EQ(want.substr(0, size - 1), std::wstring(tbuf.data())) << size;
        EXPECT_EQ(L'#', tbuf[size]) << "nothing beyond bufSize";
    }
    KubLocale_time_destroy(time);
    KubLocale_ctype_destroy(ctype);
}

// In ISO_11548-1 every byte is a Braille pattern, and so is the NUL that
// ends a text (U+2800): the NUL ends it whatever it decodes to, so each byte
// is one character, at every cut, and a point or separator of one byte is
// one character.
TEST(PlatformAdapter, TheNulEndsATextWhateverItDecodesTo)
{
    NEED_FIXTURE_LOCALES();
    // A byte b decodes to U+2800 + b: 'a' is 0x61 and gives U+2861, '%' is 0x25 and gives U+2825.
    // The end therefore has to be found at the NUL byte itself, since waiting for a decoded L'\0'
    // would run past the text.
    const struct {
        const char* text;
        const wchar_t* want;
    } rows[] = {
        {"ab", L"\u2861\u2862"},
        {"", L""},
        {"\x01\xFF", L"\u2801\u28FF"},
        {" %Y", L"\u2820\u2825\u2859"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        expectDecodedAtEveryCut(fixture_locales::kBraille, r.text, r.want);
    }
    int err = 0;
    KubLocale_numeric* num = KubLocale_numeric_create(fixture_locales::kBraille, nullptr, &err);
    KubLocale_monetary* mon = KubLocale_monetary_create(fixture_locales::kBraille, nullptr, &err);
    ASSERT_NE(nullptr, num);
    ASSERT_NE(nullptr, mon);
    // U+2832 is the single byte 0x32 and U+2804 the byte 0x04. Zero-extended bytes would give
    // those small values instead, and a NUL counted as a character would make the separator two
    // characters long and cost the grouping.
    EXPECT_EQ(wchar_t(0x2832), KubWLocale_decimal_point(num));
    EXPECT_EQ(wchar_t(0x2804), KubWLocale_thousands_sep(num));
    EXPECT_STREQ("\3", KubWLocale_grouping(num));
    EXPECT_EQ(wchar_t(0x2832), KubWLocale_mon_decimal_point(mon));
    // An empty separator is no character, so there are no groups.
    EXPECT_EQ(L'\0', KubWLocale_mon_thousands_sep(mon));
    EXPECT_STREQ("", KubWLocale_mon_grouping(mon));
    KubLocale_monetary_destroy(mon);
    KubLocale_numeric_destroy(num);
}

// What a converter held back comes before it takes the NUL and belongs to
// the text; what the NUL itself decodes to does not. TCVN5712-1, whose last
// character comes out only at the text's end, under a seam that decodes the
// NUL as ISO_11548-1 does.
TEST(PlatformAdapter, OnlyWhatTheConverterHeldBackComesWithTheNul)
{
    NEED_FIXTURE_LOCALES();
    int err = 0;
    KubLocale_ctype* tcvn = KubLocale_ctype_create(fixture_locales::kViVN, nullptr, &err);
    ASSERT_NE(nullptr, tcvn);
    // In force while it lives and made after tcvn, so only the decodings meet the changed NUL and
    // not the creation.
    const NulAsPattern nul;
    const struct {
        // In "n\xB3" the accented letter is still held when the text ends and must come out, while
        // the pattern made of the NUL must not follow it. The empty text has nothing held back, so
        // it stays empty.
        const char* text;
        const wchar_t* want;
    } rows[] = {
        {"ab", L"ab"},
        {"Th\xF8 n\xA8m", L"Th\u1EE9 n\u0103m"},
        {"n\xB3", L"\u0144"},
        {"", L""},
    };
    for (const auto& r : rows) {
        const std::wstring want(r.want);
        // Room for the terminator and two elements more, so a pattern added from the NUL would
        // appear in the text and not be hidden by the cut.
        std::vector<wchar_t> buf(want.size() + 3, L'#');
        EXPECT_EQ(want.size(), KubWLocale_decode(tcvn, r.text, buf.data(), buf.size())) << r.text;
        EXPECT_EQ(want, std::wstring(buf.data())) << r.text;
        EXPECT_EQ(want.size(), KubWLocale_decode(tcvn, r.text)) << r.text;
    }
    KubLocale_ctype_destroy(tcvn);
}

// A text is sized by what decoding yields: a TSCII byte gives up to four
// characters, and the JIS X 0213 converters hand a double byte's second
// character out without taking a byte, and would hand it out again and
// again. Every cut is a beginning of the whole decoding, and the size is
// that of the whole; ctype and time objects decode alike.
TEST(PlatformAdapter, DecodingSizesBySequencesOfSeveralCharacters)
{
    NEED_FIXTURE_LOCALES();
    const struct {
        const char* locale;
        // The first text has 4 bytes and 12 characters: 0x87 gives three, 0x8C four, 0x82 four and
        // the 'a' one. A buffer sized by the byte count would be far too short. In the Shift_JIS
        // rows even single ASCII bytes change: the backslash becomes U+00A5 and the tilde U+203E.
        const char* text;
        const wchar_t* want;
    } rows[] = {
        {fixture_locales::kTaIN, "\x87\x8C\x82" "a",
         L"\u0B95\u0BCD\u0BB7\u0B95\u0BCD\u0BB7\u0BCD\u0BB8\u0BCD\u0BB0\u0BC0a"},
        {fixture_locales::kTaIN, "\x8C", L"\u0B95\u0BCD\u0BB7\u0BCD"},
        {fixture_locales::kJaJPEuc, "k\xA4\xF7\xA4\xF8", L"k\u304B\u309A\u304D\u309A"},
        {fixture_locales::kJaJPEuc, "\xA4\xF7", L"\u304B\u309A"},
        {fixture_locales::kJaJPSjis, "\x82\xF5\x82\xF6\\~", L"\u304B\u309A\u304D\u309A\u00A5\u203E"},
        {fixture_locales::kJaJPSjis, "%Y\\", L"%Y\u00A5"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.locale << " " << r.text);
        const FullLocale full(r.locale);
        ASSERT_NE(nullptr, full.get());
        // Tests the row's literal against the platform before the adapter is involved, so a
        // failure here points at the locale data and not at the decoding.
        EXPECT_EQ(std::wstring(r.want), decodedUnder(r.text, full.get())) << "mbstowcs";
        expectDecodedAtEveryCut(r.locale, r.text, r.want);
    }
}

// A facet's wide text is decoded and counted in one pass while it decodes to
// at most 127 characters, the room on the stack, and decoded once more into
// a string of its size from 128 on; the boundary lies in decoded characters,
// of which one byte may give several. ctype and time objects alike.
TEST(PlatformAdapter, WideTextsAroundTheRoomOfOnePass)
{
    NEED_FIXTURE_LOCALES();
    const struct {
        const char* locale;
        const char* piece;
        const wchar_t* wide;  // what one piece decodes to
    } rows[] = {
        {fixture_locales::kEnUSUtf8, "a", L"a"},
        {fixture_locales::kEnUSUtf8, "\xC3\xA9", L"\u00E9"},
        {fixture_locales::kEnUSUtf8, "\xE2\x82\xAC", L"\u20AC"},
        {fixture_locales::kRuRU, "\xC4", L"\u0434"},
        {fixture_locales::kTaIN, "\x8C", L"\u0B95\u0BCD\u0BB7\u0BCD"},
        {fixture_locales::kJaJPEuc, "\xA4\xF7", L"\u304B\u309A"},
    };
    kub::allocator& ma = kub_extern::getKubMallocAllocator();
    for (const auto& r : rows) {
        int err = 0;
        KubLocale_ctype* ctype = KubLocale_ctype_create(r.locale, nullptr, &err);
        KubLocale_time* time = KubLocale_time_create(r.locale, nullptr, &err);
        ASSERT_NE(nullptr, ctype) << r.locale;
        ASSERT_NE(nullptr, time) << r.locale;
        // Characters per piece, which may be more or fewer than its bytes. The lengths below are
        // built from it, so that the boundary is met in decoded characters.
        const size_t per = std::wcslen(r.wide);
        // The last length that fits one pass, the first that needs two, and one beyond it.
        for (const size_t count : {size_t(127), size_t(128), size_t(129)}) {
            SCOPED_TRACE(::testing::Message() << r.locale << " " << r.piece << " to " << count);
            // Whole pieces, then ASCII up to the count.
            std::string text;
            std::wstring want;
            // With four characters to a piece, 127 takes 31 pieces for 124 characters and the
            // three missing ones are filled up with x, which decodes to itself in each of these
            // locales.
            for (size_t i = 0; i < count / per; ++i) {
                text += r.piece;
                want += r.wide;
            }
            text.append(count % per, 'x');
            want.append(count % per, L'x');
            // The counter keeps running through the whole test, so only differences are
            // meaningful. The sizing call decodes the text exactly once and gives the cost of one
            // pass for this text, whatever number of calls its locale needs.
            const unsigned long before = mbrtowcCalls();
            ASSERT_EQ(count, KubWLocale_decode(ctype, text.c_str()));
            const unsigned long pass = mbrtowcCalls() - before;
            const unsigned long passes = count < 128 ? 1 : 2;
            {
                kub::basic_string<wchar_t> out(ma);
                const unsigned long start = mbrtowcCalls();
                kub::impl::assignDecoded(out, ctype, text.c_str());
                // Comparing multiples of the measured pass shows whether the text was decoded once
                // or twice, without fixing how many converter calls a single character takes.
                EXPECT_EQ(passes * pass, mbrtowcCalls() - start);
                EXPECT_EQ(want, std::wstring(out.c_str(), out.size()));
            }
            {
                // The string starts with a text of its own, which has to be replaced and not
                // appended to.
                kub::basic_string<wchar_t> out(L"something there before", ma);
                kub::impl::assignDecoded(out, time, text.c_str());
                EXPECT_EQ(want, std::wstring(out.c_str(), out.size()));
            }
        }
        KubLocale_time_destroy(time);
        KubLocale_ctype_destroy(ctype);
    }
}

// Every wide text of the three locales equals mbstowcs of its narrow text.
TEST(PlatformAdapter, WideTextsOfSequencesOfSeveralCharactersEqualMbstowcs)
{
    NEED_FIXTURE_LOCALES();
    for (const char* name : {fixture_locales::kTaIN, fixture_locales::kJaJPEuc, fixture_locales::kJaJPSjis}) {
        SCOPED_TRACE(name);
        const FullLocale full(name);
        ASSERT_NE(nullptr, full.get());
        int err = 0;
        KubLocale_numeric* num = KubLocale_numeric_create(name, nullptr, &err);
        KubLocale_monetary* mon = KubLocale_monetary_create(name, nullptr, &err);
        KubLocale_time* time = KubLocale_time_create(name, nullptr, &err);
        ASSERT_NE(nullptr, num);
        ASSERT_NE(nullptr, mon);
        ASSERT_NE(nullptr, time);
        wchar_t buf[256];
        // The expected wide text is made from the adapter's own narrow text by the platform's
        // conversion, so only the decoding is being compared here; the narrow texts are checked in
        // other tests.
        auto decoded = [&](const char* s) { return decodedUnder(s, full.get()); };
        EXPECT_EQ(decoded(KubLocale_true(num)), KubWLocale_true(num, buf, 256));
        EXPECT_EQ(decoded(KubLocale_false(num)), KubWLocale_false(num, buf, 256));
        EXPECT_EQ(decoded(KubLocale_int_curr_symbol(mon)), KubWLocale_int_curr_symbol(mon, buf, 256));
        EXPECT_EQ(decoded(KubLocale_currency_symbol(mon)), KubWLocale_currency_symbol(mon, buf, 256));
        EXPECT_EQ(decoded(KubLocale_positive_sign(mon)), KubWLocale_positive_sign(mon, buf, 256));
        EXPECT_EQ(decoded(KubLocale_negative_sign(mon)), KubWLocale_negative_sign(mon, buf, 256));
        // The separator's text is read from the platform, because the narrow getter returns one
        // char and cannot carry a separator of several bytes. An empty text gives L'\0' through
        // c_str()[0], which is also what the wide getter answers for no separator.
        EXPECT_EQ(decoded(nl_langinfo_l(THOUSEP, full.get())).c_str()[0], KubWLocale_thousands_sep(num));
        EXPECT_EQ(decoded(nl_langinfo_l(__MON_THOUSANDS_SEP, full.get())).c_str()[0],
                  KubWLocale_mon_thousands_sep(mon));
        for (int d = 0; d < 7; ++d) {
            EXPECT_EQ(decoded(KubLocale_abbrev_dayofweek(time, d)), KubWLocale_abbrev_dayofweek(time, d, buf, 256));
            EXPECT_EQ(decoded(KubLocale_full_dayofweek(time, d)), KubWLocale_full_dayofweek(time, d, buf, 256));
        }
        for (int m = 0; m < 12; ++m) {
            EXPECT_EQ(decoded(KubLocale_abbrev_monthname(time, m)), KubWLocale_abbrev_monthname(time, m, buf, 256));
            EXPECT_EQ(decoded(KubLocale_full_monthname(time, m)), KubWLocale_full_monthname(time, m, buf, 256));
        }
        EXPECT_EQ(decoded(KubLocale_am_str(time)), KubWLocale_am_str(time, buf, 256));
        EXPECT_EQ(decoded(KubLocale_pm_str(time)), KubWLocale_pm_str(time, buf, 256));
        for (const char* fmt : {KubLocale_d_t_fmt(time), KubLocale_d_fmt(time), KubLocale_t_fmt(time),
                                KubLocale_long_d_fmt(time), KubLocale_long_d_t_fmt(time)}) {
            // Formats go through the general decode call, and the count is checked both with a
            // buffer and without one.
            EXPECT_EQ(decoded(fmt).size(), KubWLocale_decode(time, fmt, buf, 256));
            EXPECT_EQ(decoded(fmt), buf);
            EXPECT_EQ(decoded(fmt).size(), KubWLocale_decode(time, fmt));
        }
        KubLocale_time_destroy(time);
        KubLocale_monetary_destroy(mon);
        KubLocale_numeric_destroy(num);
    }
}

// Reduces a collation result to its sign, the only part the C library defines. It is needed where
// the arguments are swapped, since the two results need not be equal in size.
int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// A later difference can outrank an earlier one (case counts only where the
// letters are equal): the ranges are collated whole, never chunk by chunk.
TEST(PlatformAdapter, CollationOfWholeRanges)
{
    NEED_PLATFORM_LOCALES();
    NEED_FIXTURE_LOCALES();
    // 129 characters are more than two runs of 63, so a difference behind them lies in the third
    // run and one before them in the first.
    const std::string base(129, 'm');
    const struct {
        std::string a;
        std::string b;
        // An explicit 0 is used where the answer is known beforehand. The texts with a NUL inside
        // are built with a length of 3, as a plain literal would end at the NUL.
        int want;  // -2: as strcoll_l of the whole texts
    } rows[] = {
        {"", "", 0},
        {"\xE9", "f", -2},  // é sorts before f here, after it by bytes
        {"abc", "abd", -2},
        {"abc", "abc", -2},
        {"ab", "abc", -2},
        {base + "a", base + "b", -2},
        {"a" + base, "b" + base, -2},
        {std::string("a\0b", 3), std::string("a\0c", 3), 0},  // text after a NUL plays no part
        {std::string(63, 'x') + "a", std::string(63, 'x') + "b", -2},
        {std::string(63, 'x'), std::string(63, 'x') + "b", -2},
        // Chunks of 63 put these in the wrong order.
        {"a" + std::string(62, 'x') + "z", "A" + std::string(62, 'x') + "a", -2},
        {"a" + std::string(300, 'x') + "z", "A" + std::string(300, 'x') + "a", -2},
    };
    for (const char* name : {kFrench, fixture_locales::kEnUSUtf8}) {
        const FullLocale full(name);
        int err = 0;
        KubLocale_collate* coll = KubLocale_collate_create(name, nullptr, &err);
        ASSERT_NE(nullptr, coll);
        for (const auto& r : rows) {
            // The reference sees the whole texts as C strings, while the adapter gets pointer and
            // length; the results are compared exactly and not just by sign.
            const int want = r.want != -2 ? r.want : strcoll_l(r.a.c_str(), r.b.c_str(), full.get());
            EXPECT_EQ(want, KubLocale_strcmp(coll, r.a.data(), r.a.size(), r.b.data(), r.b.size()))
                << name << " " << r.a.size() << " " << r.b.size();
            EXPECT_EQ(-Sign(want), Sign(KubLocale_strcmp(coll, r.b.data(), r.b.size(), r.a.data(), r.a.size())));
            // The wide form of byte E9 is the letter é in both locales, whereas the lone byte is
            // that letter only in the French one, so the accent row tests more here than in its
            // narrow form.
            const std::wstring wa = Widened(r.a), wb = Widened(r.b);
            const int wwant = r.want != -2 ? r.want : wcscoll_l(wa.c_str(), wb.c_str(), full.get());
            EXPECT_EQ(wwant, KubWLocale_strcmp(coll, wa.data(), wa.size(), wb.data(), wb.size())) << name;
        }
        // Taken by runs of 63, the first run would differ only in a against A and settle the order
        // there. Over the whole range the last letters, z against a, outrank the case, so the
        // result has to be above zero.
        const std::string a = "a" + std::string(62, 'x') + "z", b = "A" + std::string(62, 'x') + "a";
        EXPECT_GT(KubLocale_strcmp(coll, a.data(), a.size(), b.data(), b.size()), 0) << name;
        // An empty range at null is the empty text, on either side.
        EXPECT_EQ(0, KubLocale_strcmp(coll, nullptr, 0, nullptr, 0));
        EXPECT_EQ(strcoll_l("", "b", full.get()), KubLocale_strcmp(coll, nullptr, 0, "b", 1)) << name;
        EXPECT_EQ(strcoll_l("b", "", full.get()), KubLocale_strcmp(coll, "b", 1, nullptr, 0)) << name;
        EXPECT_EQ(0, KubWLocale_strcmp(coll, nullptr, 0, nullptr, 0));
        EXPECT_EQ(wcscoll_l(L"", L"b", full.get()), KubWLocale_strcmp(coll, nullptr, 0, L"b", 1)) << name;
        EXPECT_EQ(wcscoll_l(L"b", L"", full.get()), KubWLocale_strcmp(coll, L"b", 1, nullptr, 0)) << name;
        KubLocale_collate_destroy(coll);
    }
}

// The keys must equal those of strxfrm_l and wcsxfrm_l for the prefix alone, with the same return
// value, although the source is not terminated where the range ends.
TEST(PlatformAdapter, TransformationOfCountedRanges)
{
    NEED_PLATFORM_LOCALES();
    const FullLocale full(kFrench);
    int err = 0;
    KubLocale_collate* coll = KubLocale_collate_create(kFrench, nullptr, &err);
    const std::string text = "caf\xE9s";
    // With lengths 1 and 4 more letters follow directly in memory, so a transformation that read
    // on to the terminator would give a longer key than the one for "c" or "caf\xE9".
    for (size_t n : {size_t(1), size_t(4), text.size()}) {
        const std::string prefix = text.substr(0, n);
        char want[256];
        const size_t want_n = strxfrm_l(want, prefix.c_str(), sizeof want, full.get());
        char got[256];
        EXPECT_EQ(want_n, KubLocale_strxfrm(coll, got, sizeof got, text.data(), n)) << n;
        EXPECT_STREQ(want, got) << "only the range is read: " << n;
        // Reuses got and so has to come after the comparison of the full key. As with strxfrm, the
        // result is the length the whole key needs, and a value not below the size means the
        // buffer does not hold it.
        EXPECT_EQ(want_n, KubLocale_strxfrm(coll, got, 2, text.data(), n)) << "the full length when cut";

        const std::wstring wtext = Widened(text);
        wchar_t wwant[256];
        const size_t wwant_n = wcsxfrm_l(wwant, wtext.substr(0, n).c_str(), 256, full.get());
        wchar_t wgot[256];
        EXPECT_EQ(wwant_n, KubWLocale_strxfrm(coll, wgot, 256, wtext.data(), n));
        // One element more than the length is compared, so the terminator is checked too.
        EXPECT_EQ(0, wmemcmp(wwant, wgot, wwant_n + 1));
    }
    // Filled beforehand, so the terminator written for an empty range can be seen. The source
    // pointer is valid but its length is 0, so nothing of "abc" may enter the key.
    char dest[4] = "xyz";
    EXPECT_EQ(0u, KubLocale_strxfrm(coll, dest, sizeof dest, "abc", 0));
    EXPECT_EQ('\0', dest[0]);
    // With size 0 the destination may be null; the call then only reports the length.
    EXPECT_EQ(0u, KubLocale_strxfrm(coll, nullptr, 0, "abc", 0));
    wchar_t wdest[2] = {L'x', 0};
    EXPECT_EQ(0u, KubWLocale_strxfrm(coll, wdest, 2, L"abc", 0));
    EXPECT_EQ(L'\0', wdest[0]);
    KubLocale_collate_destroy(coll);
}

// Builds a small catalog with gencat and reads it back through the adapter: a message that is
// there, one that is not, and a file that does not exist.
TEST(PlatformAdapter, MessageCatalogs)
{
    if (!testToolInstalled("gencat"))
        MISSING_TOOL("gencat");
    const std::string dir = std::string(MERVAK_BINARY_DIR) + "/catalogs";
    // The process id keeps test runs that share the build directory from writing each other's
    // files.
    const std::string msg = dir + "/adapter" + std::to_string(getpid()) + ".msg";
    const std::string cat = dir + "/adapter" + std::to_string(getpid()) + ".cat";
    ::mkdir(dir.c_str(), 0755);
    // The result of mkdir is not looked at: a directory left from an earlier run is fine, and one
    // that could not be made shows here as a null f.
    FILE* f = fopen(msg.c_str(), "w");
    ASSERT_NE(nullptr, f);
    fputs("$set 1\n1 first text\n2 second text\n", f);
    fclose(f);
    // gencat takes the output first and the source second; the quotes keep a build path with
    // spaces in one argument.
    ASSERT_EQ(0, std::system(("gencat '" + cat + "' '" + msg + "'").c_str()));

    int err = 0;
    KubLocale_messages* m = KubLocale_messages_create("C", nullptr, &err);
    const kub_nl_catd_type cd = KubLocale_catopen(m, cat.c_str());
    // A failed open is the value -1 cast to the descriptor type and not null, so a null check
    // would miss it.
    ASSERT_NE(reinterpret_cast<kub_nl_catd_type>(-1), cd);
    EXPECT_STREQ("second text", KubLocale_catgets(m, cd, 1, 2, "fallback"));
    // Set 1 has no message 9, so the default passed by the caller is what comes back.
    EXPECT_STREQ("fallback", KubLocale_catgets(m, cd, 1, 9, "fallback"));
    KubLocale_catclose(m, cd);
    EXPECT_EQ(reinterpret_cast<kub_nl_catd_type>(-1), KubLocale_catopen(m, (dir + "/missing.cat").c_str()));
    KubLocale_messages_destroy(m);
    std::remove(msg.c_str());
    std::remove(cat.c_str());
}

}  // namespace
