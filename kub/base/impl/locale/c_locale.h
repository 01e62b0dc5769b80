// The platform locale adapter: the only code that touches the C library's
// POSIX locales. Plain functions over opaque category objects, one object per
// category, each a platform locale made for that one category (all other
// categories of it are the platform's "C"). The codecvt category is no
// platform object: its only object is the marker value 1.
//
// Contract:
// - nothing here keeps state, throws or allocates (except the temporary copy
//   of the strxfrm operations, and of ranges too long for the stack buffers
//   of the strcmp operations); failures are a null result with a code in
//   *p_err_code: 2 the platform could not create the category for the name
//   (written before every attempt, also a successful one), 3 no platform
//   support for a codecvt other than "C";
// - only the category catalog creates, names and destroys objects; callers
//   pass only objects it made, and indexes within the stated ranges;
// - const char* results point into the platform's locale data (valid while
//   the object lives), into the environment, or to a literal;
// - wide results are copied into the caller's buffer of bufSize (at least 1)
//   elements, cut to bufSize - 1 characters and NUL-ended; texts and
//   characters are decoded with the character set of the locale the object
//   was made for (a byte that begins no valid character comes out
//   zero-extended), except in the codecvt operations below.
#ifndef KUB_BASE_IMPL_LOCALE_C_LOCALE_H
#define KUB_BASE_IMPL_LOCALE_C_LOCALE_H

#include <ctype.h>
#include <nl_types.h>
#include <wchar.h>

#include <cstddef>

struct KubLocale_ctype;
struct KubLocale_numeric;
struct KubLocale_time;
struct KubLocale_collate;
struct KubLocale_monetary;
struct KubLocale_messages;
struct KubLocale_codecvt;
struct KubLocale_name_hint;

typedef unsigned short KubLocale_mask_t;
typedef nl_catd kub_nl_catd_type;

// Class masks use the platform's class bits (_ISupper 0x100 ... _ISalnum 0x8
// of <ctype.h>).

void KubLocale_init();
void KubLocale_final();

KubLocale_ctype* KubLocale_ctype_create(const char* nm, KubLocale_name_hint* hint, int* p_err_code);
KubLocale_numeric* KubLocale_numeric_create(const char* nm, KubLocale_name_hint* hint, int* p_err_code);
KubLocale_time* KubLocale_time_create(const char* nm, KubLocale_name_hint* hint, int* p_err_code);
KubLocale_collate* KubLocale_collate_create(const char* nm, KubLocale_name_hint* hint, int* p_err_code);
KubLocale_monetary* KubLocale_monetary_create(const char* nm, KubLocale_name_hint* hint, int* p_err_code);
KubLocale_messages* KubLocale_messages_create(const char* nm, KubLocale_name_hint* hint, int* p_err_code);
KubLocale_codecvt* KubLocale_codecvt_create(const char* nm, KubLocale_name_hint* hint, int* p_err_code);

void KubLocale_ctype_destroy(KubLocale_ctype* p_locale);
void KubLocale_numeric_destroy(KubLocale_numeric* p_locale);
void KubLocale_time_destroy(KubLocale_time* p_locale);
void KubLocale_collate_destroy(KubLocale_collate* p_locale);
void KubLocale_monetary_destroy(KubLocale_monetary* p_locale);
void KubLocale_messages_destroy(KubLocale_messages* p_locale);
void KubLocale_codecvt_destroy(KubLocale_codecvt* p_locale);

// The name the platform records for the object's one category; buf unused.
const char* KubLocale_ctype_name(const KubLocale_ctype* p_locale, char* buf);
const char* KubLocale_numeric_name(const KubLocale_numeric* p_locale, char* buf);
const char* KubLocale_time_name(const KubLocale_time* p_locale, char* buf);
const char* KubLocale_collate_name(const KubLocale_collate* p_locale, char* buf);
const char* KubLocale_monetary_name(const KubLocale_monetary* p_locale, char* buf);
const char* KubLocale_messages_name(const KubLocale_messages* p_locale, char* buf);
const char* KubLocale_codecvt_name(const KubLocale_codecvt* p_locale, char* buf);

// No hints are made here: all null.
KubLocale_name_hint* KubLocale_get_ctype_hint(KubLocale_ctype* p_locale);
KubLocale_name_hint* KubLocale_get_numeric_hint(KubLocale_numeric* p_locale);
KubLocale_name_hint* KubLocale_get_time_hint(KubLocale_time* p_locale);
KubLocale_name_hint* KubLocale_get_collate_hint(KubLocale_collate* p_locale);
KubLocale_name_hint* KubLocale_get_monetary_hint(KubLocale_monetary* p_locale);
KubLocale_name_hint* KubLocale_get_messages_hint(KubLocale_messages* p_locale);

// The name an empty name stands for: LC_ALL, the category's variable, LANG,
// the first set and not empty; else "C". nm unused.
const char* KubLocale_ctype_default(char* nm);
const char* KubLocale_numeric_default(char* nm);
const char* KubLocale_time_default(char* nm);
const char* KubLocale_collate_default(char* nm);
const char* KubLocale_monetary_default(char* nm);
const char* KubLocale_messages_default(char* nm);
const char* KubLocale_aux_default(const char* LC, char* nm);

// The category's name in a composite name ("LC_CTYPE=a;LC_TIME=b;..."),
// copied into buf (256 characters, the name cut to 255); a name that does not
// start with "LC_" is returned itself; null when the category is missing.
const char* KubLocale_extract_ctype_name(const char* p_loc, char* buf, KubLocale_name_hint* hint, int* p_err_code);
const char* KubLocale_extract_numeric_name(const char* p_loc, char* buf, KubLocale_name_hint* hint,
                                           int* p_err_code);
const char* KubLocale_extract_time_name(const char* p_loc, char* buf, KubLocale_name_hint* hint, int* p_err_code);
const char* KubLocale_extract_collate_name(const char* p_loc, char* buf, KubLocale_name_hint* hint,
                                           int* p_err_code);
const char* KubLocale_extract_monetary_name(const char* p_loc, char* buf, KubLocale_name_hint* hint,
                                            int* p_err_code);
const char* KubLocale_extract_messages_name(const char* p_loc, char* buf, KubLocale_name_hint* hint,
                                            int* p_err_code);
const char* __Extract_locale_name(const char* p_loc, const char* category, char* buf);

// Character classes and case.
const KubLocale_mask_t* KubLocale_ctype_table(KubLocale_ctype* p_locale);
int KubLocale_toupper(KubLocale_ctype* p_locale, int c);
int KubLocale_tolower(KubLocale_ctype* p_locale, int c);
// s decoded with the object's character set, as the other wide texts: its
// first bufSize - 1 characters go into buf with a NUL on the way (nothing when
// bufSize is 0), and the result is the number of characters the whole text
// decodes to (one byte may give several), as snprintf counts.
size_t KubWLocale_decode(KubLocale_ctype* p_locale, const char* s, wchar_t* buf = nullptr, size_t bufSize = 0);
wint_t KubWLocale_toupper(KubLocale_ctype* p_locale, wint_t c);
wint_t KubWLocale_tolower(KubLocale_ctype* p_locale, wint_t c);
// The classes of __mask that hold for wc; graph, blank and alnum never do.
KubLocale_mask_t KubWLocale_ctype(KubLocale_ctype* p_locale, wint_t wc, KubLocale_mask_t __mask);

// Collation of counted ranges (<0, 0, >0), each taken up to its first NUL and
// compared whole; transformation returns the full key length, (size_t)-1
// without memory.
int KubLocale_strcmp(KubLocale_collate* p_locale, const char* s1, size_t n1, const char* s2, size_t n2);
int KubWLocale_strcmp(KubLocale_collate* p_locale, const wchar_t* s1, size_t n1, const wchar_t* s2, size_t n2);
size_t KubLocale_strxfrm(KubLocale_collate* p_locale, char* dest, size_t dest_n, const char* src, size_t src_n);
size_t KubWLocale_strxfrm(KubLocale_collate* p_locale, wchar_t* dest, size_t dest_n, const wchar_t* src,
                          size_t src_n);

// Numeric punctuation. A decimal point of more than one byte answers '.', a
// separator that is empty or of more than one byte an empty grouping; empty
// boolean names (as every C library locale has) answer "true" and "false".
// The wide point and separator are their texts decoded: the one character
// of a one-character text (U+202F for the three bytes of a narrow no-break
// space), else '.' for a point and the first character for a separator.
// The wide grouping holds where the separator decodes to one character, of
// any number of bytes.
char KubLocale_decimal_point(KubLocale_numeric* p_locale);
char KubLocale_thousands_sep(KubLocale_numeric* p_locale);
const char* KubLocale_grouping(KubLocale_numeric* p_locale);
const char* KubLocale_true(KubLocale_numeric* p_locale);
const char* KubLocale_false(KubLocale_numeric* p_locale);
wchar_t KubWLocale_decimal_point(KubLocale_numeric* p_locale);
wchar_t KubWLocale_thousands_sep(KubLocale_numeric* p_locale);
const char* KubWLocale_grouping(KubLocale_numeric* p_locale);
const wchar_t* KubWLocale_true(KubLocale_numeric* p_locale, wchar_t* buf, size_t bufSize);
const wchar_t* KubWLocale_false(KubLocale_numeric* p_locale, wchar_t* buf, size_t bufSize);

// Monetary punctuation; points and grouping as for numbers. A fraction count
// the platform marks as missing (127 or 255) answers 0.
const char* KubLocale_int_curr_symbol(KubLocale_monetary* p_locale);
const char* KubLocale_currency_symbol(KubLocale_monetary* p_locale);
char KubLocale_mon_decimal_point(KubLocale_monetary* p_locale);
char KubLocale_mon_thousands_sep(KubLocale_monetary* p_locale);
const char* KubLocale_mon_grouping(KubLocale_monetary* p_locale);
const char* KubLocale_positive_sign(KubLocale_monetary* p_locale);
const char* KubLocale_negative_sign(KubLocale_monetary* p_locale);
char KubLocale_int_frac_digits(KubLocale_monetary* p_locale);
char KubLocale_frac_digits(KubLocale_monetary* p_locale);
int KubLocale_p_cs_precedes(KubLocale_monetary* p_locale);
int KubLocale_p_sep_by_space(KubLocale_monetary* p_locale);
int KubLocale_p_sign_posn(KubLocale_monetary* p_locale);
int KubLocale_n_cs_precedes(KubLocale_monetary* p_locale);
int KubLocale_n_sep_by_space(KubLocale_monetary* p_locale);
int KubLocale_n_sign_posn(KubLocale_monetary* p_locale);
wchar_t KubWLocale_mon_decimal_point(KubLocale_monetary* p_locale);
wchar_t KubWLocale_mon_thousands_sep(KubLocale_monetary* p_locale);
const char* KubWLocale_mon_grouping(KubLocale_monetary* p_locale);
const wchar_t* KubWLocale_int_curr_symbol(KubLocale_monetary* p_locale, wchar_t* buf, size_t bufSize);
const wchar_t* KubWLocale_currency_symbol(KubLocale_monetary* p_locale, wchar_t* buf, size_t bufSize);
const wchar_t* KubWLocale_positive_sign(KubLocale_monetary* p_locale, wchar_t* buf, size_t bufSize);
const wchar_t* KubWLocale_negative_sign(KubLocale_monetary* p_locale, wchar_t* buf, size_t bufSize);

// Time names (day 0 Sunday to 6, month 0 January to 11) and formats.
const char* KubLocale_abbrev_dayofweek(KubLocale_time* p_locale, int _d);
const char* KubLocale_full_dayofweek(KubLocale_time* p_locale, int _d);
const char* KubLocale_abbrev_monthname(KubLocale_time* p_locale, int _m);
const char* KubLocale_full_monthname(KubLocale_time* p_locale, int _m);
const char* KubLocale_am_str(KubLocale_time* p_locale);
const char* KubLocale_pm_str(KubLocale_time* p_locale);
const char* KubLocale_d_t_fmt(KubLocale_time* p_locale);
const char* KubLocale_d_fmt(KubLocale_time* p_locale);
const char* KubLocale_t_fmt(KubLocale_time* p_locale);
const char* KubLocale_long_d_fmt(KubLocale_time* p_locale);
const char* KubLocale_long_d_t_fmt(KubLocale_time* p_locale);
const wchar_t* KubWLocale_abbrev_dayofweek(KubLocale_time* p_locale, int _d, wchar_t* buf, size_t bufSize);
const wchar_t* KubWLocale_full_dayofweek(KubLocale_time* p_locale, int _d, wchar_t* buf, size_t bufSize);
const wchar_t* KubWLocale_abbrev_monthname(KubLocale_time* p_locale, int _m, wchar_t* buf, size_t bufSize);
const wchar_t* KubWLocale_full_monthname(KubLocale_time* p_locale, int _m, wchar_t* buf, size_t bufSize);
const wchar_t* KubWLocale_am_str(KubLocale_time* p_locale, wchar_t* buf, size_t bufSize);
const wchar_t* KubWLocale_pm_str(KubLocale_time* p_locale, wchar_t* buf, size_t bufSize);
// A text of the object's locale, such as one of its formats, decoded as the
// names are; buf and the result as for the ctype object.
size_t KubWLocale_decode(KubLocale_time* p_locale, const char* s, wchar_t* buf = nullptr, size_t bufSize = 0);

// Message catalogs; the object is not consulted.
kub_nl_catd_type KubLocale_catopen(KubLocale_messages* p_locale, const char* __cat_name);
const char* KubLocale_catgets(KubLocale_messages* p_locale, kub_nl_catd_type __cat, int __setid, int __msgid,
                              const char* dfault);
void KubLocale_catclose(KubLocale_messages* p_locale, kub_nl_catd_type __cat);

// The one-byte multibyte conversion of the codecvt marker; wctomb refuses a
// character outside 0-255 with (size_t)-1.
int KubWLocale_mb_cur_max(KubLocale_codecvt* p_locale);
int KubWLocale_mb_cur_min(KubLocale_codecvt* p_locale);
int KubWLocale_is_stateless(KubLocale_codecvt* p_locale);
size_t KubWLocale_mbtowc(KubLocale_codecvt* p_locale, wchar_t* to, const char* from, size_t n, mbstate_t* shift_state);
size_t KubWLocale_wctomb(KubLocale_codecvt* p_locale, char* to, size_t n, wchar_t c, mbstate_t* shift_state);
size_t KubWLocale_unshift(KubLocale_codecvt* p_locale, mbstate_t* shift_state, char* buf, size_t n, char** next);

#endif
