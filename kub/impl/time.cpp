// Date and time values: calendar arithmetic, text and BCD forms, the text
// readers, and the digit tables they share.
#include "kub/ext/time"

#include <stdint.h>
#include <string.h>

#include <array>

#include "kub/ext/numconv"
#include "kub/stdexcept"

namespace kub {

namespace {

// Throw sites name the module as "kub/impl/time"; their lines are fixed.
const char kFile[] = "kub/impl/time";
// Reported in place of kFile by time_diff::chkOverflow and time_stamp::add_micros.
const char kExtFile[] = "kub/ext/time";

// --- Constant tables ---

// Day offsets of the months of a year that begins in March, then end marks.
const uint16_t mntTbl[14] = {0, 31, 61, 92, 122, 153, 184, 214, 245, 275, 306, 337, 367, 65535};

// Walks the days once while m moves forward with them: days 0 to 30 give 0, day 31 gives 1. Runs
// at compile time, so splitDate finds a month with one lookup instead of a search.
constexpr std::array<uint16_t, 368> makeMonthIndex()
{
    std::array<uint16_t, 368> t{};
    uint16_t m = 0;
    for (int d = 0; d < 368; ++d) {
        // The bound m < 11 keeps the last month for days 337 to 367, so the end marks of mntTbl
        // are not reached here.
        while (m < 11 && d >= mntTbl[m + 1])
            ++m;
        t[d] = m;
    }
    return t;
}
// Month index 0 ... 11 in mntTbl of each day of a March-based year.
constexpr std::array<uint16_t, 368> mtblIdx = makeMonthIndex();

// Entry i is i * step, computed at compile time.
template <typename T, int N>
constexpr std::array<T, N> multiples(T step)
{
    std::array<T, N> t{};
    for (int i = 0; i < N; ++i)
        t[i] = static_cast<T>(i * step);
    return t;
}
// Seconds of the full hours 0 to 24; minTbl holds those of the minutes 0 to 60.
constexpr std::array<uint32_t, 25> hourTbl = multiples<uint32_t, 25>(3600);
constexpr std::array<uint16_t, 61> minTbl = multiples<uint16_t, 61>(60);

// Monday first; date2string maps a day count to this order.
const char* const weekDay[7] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};

// --- Digit tables, filled before main ---

class GlbData {
public:
    // Runs during the dynamic initialisation of this file; initialize() may already have been
    // called by then through initializeTimeGlobalData(), in which case it does nothing.
    GlbData() { initialize(); }

    static void initialize()
    {
        if (done_)
            return;
        for (int b = 0; b < 256; ++b)
            top_nbl_[b] = static_cast<uint8_t>(b >> 4);
        // pow[k][j] receives j * 10^(k + 1). The largest entry, 9 * 10^8, still fits 32 bits.
        uint32_t* const pow[8] = {pow1_, pow2_, pow3_, pow4_, pow5_, pow6_, pow7_, pow8_};
        for (int n = 0; n < 100; ++n) {
            low_[n] = static_cast<uint8_t>(n % 10);
            high_[n] = static_cast<uint8_t>(n / 10);
            // The low digit moved to the upper nibble, ready to be ORed with a high_ value when
            // BCD digits straddle bytes.
            low4_[n] = static_cast<uint8_t>((n % 10) << 4);
            // Both digits packed in one byte: 47 becomes 0x47.
            byte_[n] = static_cast<uint8_t>((n / 10) << 4 | n % 10);
            if (n % 10 == 0) {
                uint32_t v = static_cast<uint32_t>(n / 10);
                // v starts as the digit j and is multiplied before each store, so the eight tables
                // are filled in one pass: for j = 3 they get 30, 300, 3000 and so on.
                for (int k = 0; k < 8; ++k)
                    pow[k][n / 10] = v *= 10;
            }
        }
        done_ = true;
    }

    static uint32_t pow1_[10], pow2_[10], pow3_[10], pow4_[10], pow5_[10], pow6_[10], pow7_[10], pow8_[10];
    static uint8_t low_[100], high_[100], low4_[100], byte_[100];
    static uint8_t top_nbl_[256];

private:
    static bool done_;
};

// None of these definitions has a constructor to run. They are zero before any dynamic
// initialisation, so tables filled early by another file's static constructor are not cleared
// again later.
uint32_t GlbData::pow1_[10], GlbData::pow2_[10], GlbData::pow3_[10], GlbData::pow4_[10], GlbData::pow5_[10],
    GlbData::pow6_[10], GlbData::pow7_[10], GlbData::pow8_[10];
uint8_t GlbData::low_[100], GlbData::high_[100], GlbData::low4_[100], GlbData::byte_[100];
uint8_t GlbData::top_nbl_[256];
bool GlbData::done_ = false;

const GlbData glbData;

// --- Calendar arithmetic (d = days since 1970-01-01) ---

const uint32_t lastDayBefore2100 = 47481;

// Days from 1970-01-01 to 1 January of y, for y >= 1970; smaller years would wrap the unsigned
// arithmetic.
uint32_t daysBeforeYear(uint32_t y)
{
    // Up to 2099 each fourth year is a leap year, so a year averages 1461 / 4 days. 1970 gives 1
    // >> 2 = 0, 1972 gives 2923 >> 2 = 730 and 1973 gives 4384 >> 2 = 1096, which includes the
    // leap day of 1972.
    if (y <= 2099)
        return (1461 * y - 2878169) >> 2;
    // Counts complete years from a start that is aligned to the 400-year cycle, then adds whole
    // cycles, centuries, four-year groups and single years. For 2100, v is 6899: 17 * 146097 + 0 -
    // 2472326 + 3 * 365 + 24 * 1461 = 47482, the day after lastDayBefore2100.
    const uint32_t v = y + 4799;
    return (v / 400) * 146097 + ((v / 100) & 3) * 36524 - 2472326 + (v & 3) * 365 + ((v % 100) >> 2) * 1461;
}

// Inverse of daysBeforeYear for any day within the year; both switch formulas at the turn of 2099
// to 2100 and must stay in step.
uint32_t yearOf(uint32_t d)
{
    // The + 2 places the year boundaries correctly in the four-year cycle: day 364 gives 1458 /
    // 1461 = 0, so 1970, and day 365 gives 1462 / 1461 = 1, so 1971. Day 1095, the last of the
    // leap year 1972, still gives 2.
    if (d <= lastDayBefore2100)
        return (4 * d + 2) / 1461 + 1970;
    // Shifts the count to start on a 1 March that begins a 400-year cycle. With the year starting
    // in March, the leap day is the last day of its year and of its cycle.
    const uint32_t a = d + 2472632;
    const uint32_t q = a % 146097;
    // The last day of the 400-year cycle, q = 146096, would divide to 4; the cap keeps it in the
    // fourth century.
    const uint32_t c = q / 36524 < 3 ? q / 36524 : 3;
    const uint32_t r = q - 36524 * c;
    // The same cap for the four-year group: its leap day, 1460, would otherwise count as a fifth
    // year.
    const uint32_t k = (r % 1461) / 365 < 3 ? (r % 1461) / 365 : 3;
    const uint32_t e = (r % 1461) - 365 * k;
    // e is the day in the March-based year. (111 * e + 41) / 3395 is its month index, and adding 3
    // and dividing by 13 gives 1 for January and February, which belong to the next calendar year.
    // e = 305 gives 12 / 13 = 0, e = 306 gives 13 / 13 = 1.
    return 400 * (a / 146097) + 100 * c - 4800 + 4 * (r / 1461) + k + (((111 * e + 41) / 3395 + 3) / 13);
}

bool isLeap(uint32_t y)
{
    return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

// Calendar fields of one day; month, day and yday count from 1.
struct Ymd {
    uint32_t year, month, day, yday;
};

// Finds the year first, turns the rest into a day of the March-based year, and reads the month
// from mtblIdx. This way the leap day needs no case of its own.
Ymd splitDate(uint32_t d)
{
    const uint32_t y = yearOf(d);
    const uint32_t t = d - daysBeforeYear(y);
    // Zero-based day of the year on which 1 March falls.
    const uint32_t marchStart = isLeap(y) ? 60 : 59;
    // March to December take 306 days, so January and February follow from there. 29 February of a
    // leap year has t = 59 and becomes 365, month index 11, day 366 - 337 = 29.
    const uint32_t mb = t < marchStart ? t + 306 : t - marchStart;
    const uint32_t idx = mtblIdx[mb];
    // Indexes 0 to 9 are March to December; 10 and 11 are January and February.
    return {y, idx <= 9 ? idx + 3 : idx - 9, mb + 1 - mntTbl[idx], t + 1};
}

// Validated as wide values: narrowing first would let year 67560 pass as
// 2024 and day 0 wrap to 65,535 days. Days past the month's end run on into
// the following months.
uint32_t ymd2date(int64_t year, int64_t month, int64_t day)
{
    // Two-digit years belong to the 1900s: 99 becomes 1999, while 24 becomes 1924 and then fails
    // the range check below.
    if (year >= 0 && year <= 99)
        year += 1900;
    if (year < 1970 || year > 9999)
        throwOverflow(kFile, 353);
    if (month < 1 || month > 12 || day < 1 || day > 65535)
        throwOverflow(kFile, 355);
    const uint32_t y = static_cast<uint32_t>(year);
    const uint32_t m = static_cast<uint32_t>(month);
    uint32_t offset;
    // January and February sit at the end of mntTbl, so 306 is taken off again: February gives 337
    // - 306 = 31. Later months add the length of January and February, which depends on the leap
    // year.
    if (m <= 2)
        offset = mntTbl[m + 9] - 306u;
    else
        offset = mntTbl[m - 3] + (isLeap(y) ? 60u : 59u);
    return daysBeforeYear(y) + static_cast<uint32_t>(day - 1) + offset;
}

// --- Text forms ---

char* twoDigits(char* p, uint32_t n)
{
    *p++ = static_cast<char>('0' + GlbData::high_[n]);
    *p++ = static_cast<char>('0' + GlbData::low_[n]);
    return p;
}

// Writes the last four decimal digits of n with leading zeros. The % 100 on both halves keeps the
// indexes inside the 100-entry digit tables.
char* fourDigits(char* p, uint32_t n)
{
    return twoDigits(twoDigits(p, n / 100 % 100), n % 100);
}

// n must be below 1000000 for all its digits to appear; micros() supplies the value in c_str.
char* sixDigits(char* p, uint32_t n)
{
    return twoDigits(fourDigits(p, n / 100), n % 100);
}

// Stamps past the last valid second (only set_direct makes them, and the
// infinite one) print and pack as infinite: their year has no four digits.
bool beyondRange(uint64_t tm)
{
    // Compares whole seconds, so a fraction within the last valid second does not count as beyond.
    return (tm >> TIME_mnt_bit_sz) > TIME_max_sec;
}

// --- Text readers ---

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Length of the leading stretch of digits and separators. The NUL is not among them, so the scan
// ends with the text; the readers tell formats apart by this length.
size_t runLength(const char* p)
{
    const char* s = p;
    while (isDigit(*s) || *s == ':' || *s == '-' || *s == '.' || *s == '/')
        ++s;
    return static_cast<size_t>(s - p);
}

// An optional sign (counted in the width), then digits up to the remaining
// width; 0 reads all digits, a negative remainder reads nothing. Saturates at
// the 64-bit limits so that long digit runs cannot wrap into a valid range.
int64_t a2long(const char* p, int width)
{
    bool neg = false;
    if (*p == '+' || *p == '-') {
        neg = *p++ == '-';
        --width;
    }
    // An unbounded call, width 0, that met a sign arrives here with -1 and yields 0; digitRun
    // builds on that.
    if (width < 0)
        return 0;
    // The magnitude of INT64_MIN is one larger than that of INT64_MAX, so a negative number gets
    // one more.
    const uint64_t cap = static_cast<uint64_t>(INT64_MAX) + (neg ? 1 : 0);
    uint64_t mag = 0;
    for (int i = 0; (width == 0 || i < width) && isDigit(*p); ++i, ++p) {
        const unsigned dgt = static_cast<unsigned>(*p - '0');
        // The test is done by division, before multiplying, so mag * 10 + dgt stays within cap.
        // Once mag has reached cap, each further digit leaves it there.
        mag = mag > (cap - dgt) / 10 ? cap : mag * 10 + dgt;
    }
    // Negated as unsigned, because the magnitude 2^63 has no positive int64_t form.
    return neg ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
}

// A field at offset off of a run of length len; a field that would start
// beyond the run's end (past the text's NUL, perhaps) reads as 0.
int64_t fieldAt(const char* text, size_t len, size_t off, int width)
{
    // An offset equal to len is still inside the text: it is the character that ended the run.
    return off > len ? 0 : a2long(text + off, width);
}

// An unbounded field as the date readers take it: a sign gives 0 and takes one
// character. Returns the position after it.
const char* digitRun(const char* p, int64_t& value)
{
    value = a2long(p, 0);
    if (*p == '+' || *p == '-')
        return p + 1;
    while (isDigit(*p))
        ++p;
    return p;
}

const char* skipSeparator(const char* p)
{
    // Stays on the NUL, so a following reader sees an empty field and gets 0 rather than running
    // past the text.
    return *p ? p + 1 : p;
}

// Stands in for a sum that does not fit; the extreme value then fails the range checks of the
// callers.
int64_t saturate(bool negative)
{
    return negative ? INT64_MIN : INT64_MAX;
}

// The fields are not limited to 59: 1 hour and 90 minutes give (60 + 90) * 60 = 9000 seconds.
// Range checks are left to the callers.
int64_t hms(int64_t h, int64_t m, int64_t s)
{
    int64_t r;
    if (__builtin_mul_overflow(h, 60, &r) || __builtin_add_overflow(r, m, &r) || __builtin_mul_overflow(r, 60, &r) ||
        __builtin_add_overflow(r, s, &r))
        return saturate(h < 0);
    return r;
}

// Seconds since 1970-01-01 for a day count plus a time, saturated like hms.
int64_t dayTime(uint32_t date, int64_t seconds)
{
    int64_t r;
    if (__builtin_add_overflow(static_cast<int64_t>(date) * SEC_PER_DAY, seconds, &r))
        return saturate(seconds < 0);
    return r;
}

// Chooses the form by the length of the leading run: six characters are hhmmss, up to four a plain
// number, longer ones fields with a separator between them. The result may be negative or exceed a
// day; the constructors check it against their own range.
int64_t str2time(const char* text)
{
    if (!text)
        throwNullPointer(kFile, 494);
    const size_t len = runLength(text);
    if (len < 2)
        return 0;
    if (len == 6)
        return hms(a2long(text, 2), a2long(text + 2, 2), a2long(text + 4, 2));
    int n = 0;
    // Measures the hour field. The run has at least two characters here, so text[1] exists, and
    // the loop stops at the first non-digit. "12:34:56" gives n = 1 and w = 2, which puts the
    // minutes at offset 3 and the seconds at offset 6.
    while (n < 6 && isDigit(text[1 + n]))
        ++n;
    const int w = n == 6 ? 0 : 1 + n;
    const int64_t h = a2long(text, w);
    // Returned without the hour scaling: "90" means 90 seconds.
    if (len <= 4)
        return h;
    const int64_t m = fieldAt(text, len, static_cast<size_t>(w) + 1, 2);
    // No room for a seconds field: "12:34" gives 45240.
    if (len <= 7)
        return hms(h, m, 0);
    return hms(h, m, fieldAt(text, len, static_cast<size_t>(w) + 4, 2));
}

// D.M.Y or M/D/Y after a leading number n <= 1969; *yearField receives where
// the year field starts.
uint32_t dayFirstDate(const char* text, int64_t n, int line, const char* msg, const char** yearField)
{
    // Skips the whole leading number, which the caller has already read as n, to reach the
    // separator that decides between day first and month first.
    const char* p = text;
    if (*p == '+' || *p == '-')
        ++p;
    while (isDigit(*p))
        ++p;
    int64_t day, month;
    if (*p == '.') {
        day = n;
        p = digitRun(p + 1, month);
    } else if (*p == '/') {
        month = n;
        p = digitRun(p + 1, day);
    } else {
        // day and month are unset on this path, so tThrow must not return. The cast keeps
        // characters above 127 from being reported as negative.
        tThrow(time_conversion_error(kFile, line, msg, static_cast<unsigned char>(*p)));
    }
    *yearField = skipSeparator(p);
    // Reads at most four characters for the year, so a time behind it does not run in. "24.12.99"
    // takes the two-digit rule of ymd2date and becomes 1999.
    return ymd2date(a2long(*yearField, 4), month, day);
}

uint32_t str2date(const char* text)
{
    if (!text)
        throwNullPointer(kFile, 545);
    const int64_t n = a2long(text, 4);
    // Four characters can exceed 1969 only if all are digits, so text[4] is at worst the
    // terminating NUL and may be read.
    if (n > 1969) {
        if (text[4] == '-') {
            int64_t month, day;
            // The inner call reads the month, skipSeparator steps over whatever character follows,
            // and the outer call reads the day.
            digitRun(skipSeparator(digitRun(text + 5, month)), day);
            return ymd2date(n, month, day);
        }
        // Four more characters make the compact form: "20240131" is year 2024, month 01, day 31.
        if (runLength(text + 4) == 4)
            return ymd2date(n, a2long(text + 4, 2), a2long(text + 6, 2));
        // Neither date form: the number itself is the day count, so "2000" is day 2000 after
        // 1970-01-01.
        return static_cast<uint32_t>(n);
    }
    const char* yearField;
    return dayFirstDate(text, n, 595, "str2date: unknown format for a date", &yearField);
}

uint64_t str2datetime(const char* text)
{
    if (!text)
        throwNullPointer(kFile, 604);
    const int64_t n = a2long(text, 4);
    if (n > 1969) {
        if (text[4] == '-') {
            // Month, day, hours, minutes and seconds in this order. Fields the text does not reach
            // stay 0, which is fine for the time, while a month or day of 0 is rejected by
            // ymd2date.
            int64_t f[5] = {0, 0, 0, 0, 0};
            const char* p = text + 4;
            // Each round steps over one separator of any kind, then reads a number. The test of *p
            // before p + 1 keeps the reader from passing the NUL. "2024-01-31 12:30" fills 1, 31,
            // 12, 30 and leaves 0.
            for (int i = 0; i < 5 && *p; ++i)
                p = digitRun(p + 1, f[i]);
            return static_cast<uint64_t>(dayTime(ymd2date(n, f[0], f[1]), hms(f[2], f[3], f[4])));
        }
        const size_t r = runLength(text + 4);
        // After the year, MMDDhhmmss has ten characters, or eleven with a separator between date
        // and time. Other lengths give 0, the epoch, without an error.
        if (r != 10 && r != 11)
            return 0;
        const char* t = text + (r == 10 ? 8 : 9);
        const uint32_t date = ymd2date(n, a2long(text + 4, 2), a2long(text + 6, 2));
        return static_cast<uint64_t>(dayTime(date, hms(a2long(t, 2), a2long(t + 2, 2), a2long(t + 4, 2))));
    }
    const char* yearField;
    // Also sets yearField, from which the position of the time is counted.
    const uint32_t date = dayFirstDate(text, n, 681, "str2datetime: unknown format for a date", &yearField);
    // The time follows the year and one separator; a text that ends within
    // those places has no time (checked one by one: it may be shorter).
    for (int k = 0; k <= 4; ++k)
        if (yearField[k] == '\0')
            return static_cast<uint64_t>(dayTime(date, 0));
    // Four digits of the year and one separator are skipped; the loop above has shown that none of
    // these five characters is the NUL.
    return static_cast<uint64_t>(dayTime(date, str2time(yearField + 5)));
}

}  // namespace

// Lets static constructors in other files use the digit tables before glbData itself has been
// constructed. Repeated calls do nothing.
void initializeTimeGlobalData()
{
    GlbData::initialize();
}

namespace impl {

// The range checks rely on this not returning: the code after them uses the value as valid.
void timeOverflowError(const char* file, int line, const char* text, long long value)
{
    tThrow(time_overflow_error(file, line, text, value));
}

// Expects seconds >= 0, because the parts index the digit tables. Returns the position of the NUL
// so that a caller can append. 3725 gives "01:02:05" for ISO, "010205" for VELD and "01.02.05h"
// for WEUR.
char* time2string(int64_t seconds, char* buf, time_formats fmt)
{
    const int64_t h = seconds / 3600;
    const uint32_t m = static_cast<uint32_t>(seconds % 3600 / 60);
    const uint32_t s = static_cast<uint32_t>(seconds % 60);
    char* p = buf;
    if (h <= 99) {
        p = twoDigits(p, static_cast<uint32_t>(h));
    } else {
        // Hours of three or more digits do not fit twoDigits. Width 0 makes write_integer
        // terminate the text, which strlen needs to find its end.
        write_integer<long long>(h, p, FmtFlags_dec, 0);
        p += strlen(p);
    }
    const char sep = fmt == ISO ? ':' : '.';
    if (fmt != VELD)
        *p++ = sep;
    p = twoDigits(p, m);
    if (fmt != VELD)
        *p++ = sep;
    p = twoDigits(p, s);
    if (fmt == WEUR)
        *p++ = 'h';
    *p = '\0';
    return p;
}

// Returns the position of the NUL, like time2string; time_stamp::c_str puts the time there.
char* date2string(uint32_t date, char* buf, time_formats fmt)
{
    const Ymd d = splitDate(date);
    char* p = buf;
    switch (fmt) {
    case ISO:
    case JIS:
        p = fourDigits(p, d.year);
        *p++ = '-';
        p = twoDigits(p, d.month);
        *p++ = '-';
        p = twoDigits(p, d.day);
        break;
    case USA:
        p = twoDigits(p, d.month);
        *p++ = '/';
        p = twoDigits(p, d.day);
        *p++ = '/';
        p = fourDigits(p, d.year);
        break;
    case VELD:
        p = fourDigits(p, d.year);
        p = twoDigits(p, d.month);
        p = twoDigits(p, d.day);
        break;
    case WEUR:
        // Day 0, 1970-01-01, was a Thursday, hence the offset: (0 + 3) % 7 selects "Do". The two
        // letters go straight in front of the D.M.Y form below.
        memcpy(p, weekDay[(date + 3) % 7], 2);
        p += 2;
        [[fallthrough]];
    default:
        p = twoDigits(p, d.day);
        *p++ = '.';
        p = twoDigits(p, d.month);
        *p++ = '.';
        p = fourDigits(p, d.year);
        break;
    }
    *p = '\0';
    return p;
}

}  // namespace impl

// --- time_date ---

time_date::time_date(uint32_t year, uint32_t month, uint32_t day) : sc_(ymd2date(year, month, day))
{
    // ymd2date lets a day count run on into later months, so a date late in 9999 can still pass
    // the limit there and is caught here.
    if (sc_ > TIME_max_date)
        impl::timeOverflowError(kFile, 880, "time_date::time_date(int32_t, int32_t, int32_t)", sc_);
}

time_date::time_date(const char* text) : sc_(str2date(text))
{
    if (sc_ > TIME_max_date)
        impl::timeOverflowError(kFile, 1171, "time_date::time_date(const char*)", sc_);
}

time_date time_date::operator+(const time_date& o) const
{
    // Added in 64 bits, so that the sum cannot wrap before it is compared.
    const uint64_t r = static_cast<uint64_t>(sc_) + o.sc_;
    if (r > TIME_max_date)
        impl::timeOverflowError(kFile, __LINE__, "time_date::operator+(const time_date&)", static_cast<long long>(r));
    return time_date(static_cast<uint32_t>(r));
}

time_date time_date::operator-(const time_date& o) const
{
    // Tested before subtracting, as the unsigned difference would wrap to a large day count. The
    // value reported is the negative difference.
    if (o.sc_ > sc_)
        impl::timeOverflowError(kFile, __LINE__, "time_date::operator-(const time_date&)",
                                static_cast<long long>(sc_) - o.sc_);
    return time_date(sc_ - o.sc_);
}

time_stamp time_date::operator+(const time_day& t) const
{
    return time_stamp(*this, t);
}

char* time_date::c_str(char* buf, time_formats fmt) const
{
    impl::date2string(sc_, buf, fmt);
    return buf;
}

uint16_t time_date::month() const
{
    return static_cast<uint16_t>(splitDate(sc_).month);
}

uint16_t time_date::year() const
{
    return static_cast<uint16_t>(yearOf(sc_));
}

uint16_t time_date::day() const
{
    return static_cast<uint16_t>(splitDate(sc_).day);
}

int time_date::day_of_year() const
{
    return static_cast<int>(splitDate(sc_).yday);
}

void time_date::year_month_day(uint16_t& year, uint16_t& month, uint16_t& day) const
{
    const Ymd d = splitDate(sc_);
    year = static_cast<uint16_t>(d.year);
    month = static_cast<uint16_t>(d.month);
    day = static_cast<uint16_t>(d.day);
}

// --- time_day ---

namespace {

// The upper limit is inclusive: a full day, 24:00, is a valid time_day. Taking a 64-bit value lets
// callers pass sums and saturated results unnarrowed.
uint32_t daySeconds(int64_t v, int line, const char* text)
{
    if (v < 0 || v > SEC_PER_DAY)
        impl::timeOverflowError(kFile, line, text, v);
    return static_cast<uint32_t>(v);
}

}  // namespace

time_day::time_day(int32_t seconds) : sc_(daySeconds(seconds, __LINE__, "time_day::time_day(int32_t)")) {}

time_day::time_day(int32_t hours, int32_t minutes)
    : sc_(daySeconds(hms(hours, minutes, 0), __LINE__, "time_day::time_day(int32_t, int32_t)"))
{
}

time_day::time_day(int32_t hours, int32_t minutes, int32_t seconds)
    : sc_(daySeconds(hms(hours, minutes, seconds), __LINE__, "time_day::time_day(int32_t, int32_t, int32_t)"))
{
}

time_day::time_day(const char* text) : sc_(daySeconds(str2time(text), 1179, "time_day::time_day(const char*)")) {}

// The operators build their results here, so each passes the same range check, under the line and
// name of the operator.
time_day time_day::of_(int64_t seconds, int line, const char* text)
{
    time_day t;
    t.sc_ = daySeconds(seconds, line, text);
    return t;
}

time_day time_day::operator+(const time_day& o) const
{
    return of_(static_cast<int64_t>(sc_) + o.sc_, __LINE__, "time_day::operator+(const time_day&)");
}

time_day time_day::operator-(const time_day& o) const
{
    // Widened before subtracting: 1 hour minus 2 hours is -3600 and is rejected instead of
    // wrapping.
    return of_(static_cast<int64_t>(sc_) - o.sc_, __LINE__, "time_day::operator-(const time_day&)");
}

time_day time_day::operator*(int32_t n) const
{
    return of_(static_cast<int64_t>(sc_) * n, __LINE__, "time_day::operator*(int32_t)");
}

time_day time_day::operator/(int32_t n) const
{
    if (n == 0)
        impl::timeOverflowError(kFile, __LINE__, "time_day::operator/(int32_t)", 0);
    return of_(static_cast<int64_t>(sc_) / n, __LINE__, "time_day::operator/(int32_t)");
}

char* time_day::c_str(char* buf, time_formats fmt) const
{
    impl::time2string(sc_, buf, fmt);
    return buf;
}

// --- time_stamp ---

namespace {

// Turns seconds into the raw form, with whole seconds above TIME_mnt_bit_sz fraction bits. The
// check comes before the shift, which could otherwise push high bits out.
uint64_t stampOf(int64_t seconds, int line, const char* text)
{
    if (seconds < 0 || static_cast<uint64_t>(seconds) > TIME_max_sec)
        impl::timeOverflowError(kFile, line, text, seconds);
    return static_cast<uint64_t>(seconds) << TIME_mnt_bit_sz;
}

}  // namespace

time_stamp::time_stamp(time_stamp_lims lim)
{
    switch (lim) {
    case time_min:
        tm_ = TIME_min;
        break;
    case time_max:
        tm_ = TIME_max_val;
        break;
    case time_inf:
        tm_ = TIME_inf_val;
        break;
    default:
        impl::timeOverflowError(kFile, __LINE__, "time_stamp::time_stamp(time_stamp_lims)", lim);
    }
}

time_stamp::time_stamp(const char* text)
{
    const uint64_t s = str2datetime(text);
    // A negative number of seconds arrives as a huge unsigned value, so this one comparison covers
    // both ends.
    if (s > TIME_max_sec)
        impl::timeOverflowError(kFile, 964, "time_stamp::time_stamp(const char*)", static_cast<long long>(s));
    tm_ = s << TIME_mnt_bit_sz;
}

time_stamp::time_stamp(const char* date, const char* time) : tm_(0)
{
    const uint32_t d = str2date(date);
    tm_ = stampOf(dayTime(d, str2time(time)), 974, "time_stamp::time_stamp(const char*, const char*)");
}

time_stamp::time_stamp(uint32_t year, uint32_t month, uint32_t day)
    : tm_(static_cast<uint64_t>(time_date(year, month, day).days()) * SEC_PER_DAY << TIME_mnt_bit_sz)
{
}

time_stamp::time_stamp(uint32_t year, uint32_t month, uint32_t day, uint32_t seconds)
    : tm_(stampOf(dayTime(time_date(year, month, day).days(),
                          daySeconds(seconds, __LINE__, "time_stamp::time_stamp(uint32_t, uint32_t, uint32_t, uint32_t)")),
                  __LINE__, "time_stamp::time_stamp(uint32_t, uint32_t, uint32_t, uint32_t)"))
{
}

time_stamp::time_stamp(const time_date& date, const time_day& time)
    : tm_(stampOf(dayTime(date.days(), time.seconds()), __LINE__,
                  "time_stamp::time_stamp(const time_date&, const time_day&)"))
{
}

// Reads fourteen digits, YYYYMMDDhhmmss, from nibbles 1 to 14. Nibble 0 and the sign nibble 15 are
// neither used nor checked.
time_stamp::time_stamp(const BCDTimeStamp& bcd)
{
    uint32_t nib[16];
    bool digitsValid = true;
    for (int i = 0; i < 8; ++i) {
        nib[2 * i] = GlbData::top_nbl_[bcd.data_[i]];
        nib[2 * i + 1] = bcd.data_[i] & 0x0F;
    }
    for (int i = 1; i < 15; ++i)
        digitsValid = digitsValid && nib[i] <= 9;
    auto two = [&nib](int i) { return nib[i] * 10 + nib[i + 1]; };
    const uint32_t year = two(1) * 100 + two(3);
    const uint32_t month = two(5), day = two(7), hour = two(9), minute = two(11), second = two(13);
    // A nibble above 9 is no digit: the value is rejected like a bad field.
    if (digitsValid && year < 1970) {
        // Any year before 1970 becomes the epoch, whatever the month, day and time fields hold;
        // the range test below is not reached.
        tm_ = 0;
        return;
    }
    // Also guards the lookups in hourTbl and minTbl below. The day is tested against 31 for all
    // months, so 31 April passes and ymd2date turns it into 1 May.
    if (!digitsValid || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        tThrow(time_conversion_error(kFile, 406, second, minute, hour, day, month, year));
    const uint64_t s = static_cast<uint64_t>(ymd2date(year, month, day)) * SEC_PER_DAY + hourTbl[hour] +
                       minTbl[minute] + second;
    tm_ = s << TIME_mnt_bit_sz;
}

time_stamp::operator BCDTimeStamp() const
{
    BCDTimeStamp b;
    // Returns the default BCDTimeStamp, which stands for infinite.
    if (beyondRange(tm_))
        return b;
    const uint64_t s = seconds();
    const Ymd d = splitDate(static_cast<uint32_t>(s / SEC_PER_DAY));
    const uint32_t t = static_cast<uint32_t>(s % SEC_PER_DAY);
    const uint32_t h = t / 3600, mi = t / 60 % 60, sec = t % 60;
    const uint8_t* const lo4 = GlbData::low4_;
    const uint8_t* const hi = GlbData::high_;
    // The year starts in the second nibble, so most fields straddle two bytes: the tens digit goes
    // low in one, the units digit high in the next. 2024-01-31 12:30:45 gives 02 02 40 13 11 23
    // 04, then 5 with the sign nibble. The fraction of a second is dropped.
    b.data_[0] = static_cast<uint8_t>(d.year / 1000);
    b.data_[1] = GlbData::byte_[d.year / 10 % 100];
    b.data_[2] = static_cast<uint8_t>(lo4[d.year % 100] | hi[d.month]);
    b.data_[3] = static_cast<uint8_t>(lo4[d.month] | hi[d.day]);
    b.data_[4] = static_cast<uint8_t>(lo4[d.day] | hi[h]);
    b.data_[5] = static_cast<uint8_t>(lo4[h] | hi[mi]);
    b.data_[6] = static_cast<uint8_t>(lo4[mi] | hi[sec]);
    b.data_[7] = static_cast<uint8_t>(lo4[sec] | BCDTimeStamp::bcd_plus);
    return b;
}

void time_stamp::set_fraction(uint32_t f)
{
    // f must fit the fraction bits, or the OR below would alter the seconds.
    if (f > TIME_mnt_bit_msk)
        impl::timeOverflowError(kFile, __LINE__, "time_stamp::set_fraction(uint32_t)", f);
    tm_ = (tm_ & TIME_compl_msk) | f;
}

namespace {

// Adds raw values and rejects both a 64-bit wrap and a sum past TIME_max_val. The reported value
// is capped because it may not fit the signed parameter.
uint64_t checkedStamp(uint64_t base, uint64_t add, const char* file, int line, const char* text)
{
    uint64_t r;
    if (__builtin_add_overflow(base, add, &r) || r > TIME_max_val)
        impl::timeOverflowError(file, line, text, r > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : r);
    return r;
}

}  // namespace

void time_stamp::add_fraction(uint64_t f)
{
    // A sum larger than the fraction field carries into the seconds, unlike in set_fraction.
    tm_ = checkedStamp(tm_, f, kFile, __LINE__, "time_stamp::add_fraction(uint64_t)");
}

void time_stamp::set_micros(uint32_t mcs)
{
    // The limit keeps the rounded-up fraction below one second: with 24 fraction bits, 999999
    // gives 16777200 of 16777216. For 1 the result is 17, since 16 would read back as 0.
    if (mcs >= 1000000)
        impl::timeOverflowError(kFile, __LINE__, "time_stamp::set_micros(uint32_t)", mcs);
    // Rounded up: micros() truncates, so the smallest fraction that reads
    // back as mcs.
    tm_ = (tm_ & TIME_compl_msk) | (((static_cast<uint64_t>(mcs) << TIME_mnt_bit_sz) + 999999) / 1000000);
}

void time_stamp::add_micros(uint64_t mcs)
{
    // Split so that mcs * 2^24 never has to exist as a 64-bit value.
    const uint64_t whole = mcs / 1000000;
    // For mcs = 1500000, whole is 1 and part is 500000 * 2^24 / 1000000 = 8388608, half a second.
    const uint64_t part = ((mcs % 1000000) << TIME_mnt_bit_sz) / 1000000;
    // A count of seconds this large could lose bits in the shift and look valid, so the maximum is
    // passed instead and checkedStamp rejects it.
    const uint64_t add = whole > TIME_max_sec ? UINT64_MAX : (whole << TIME_mnt_bit_sz) + part;
    tm_ = checkedStamp(tm_, add, kExtFile, 861, "time_stamp::add_micros(uint64_t mcs)");
}

time_diff time_stamp::operator-(const time_stamp& o) const
{
    // If o is later, the unsigned difference wraps and the cast makes it the negative duration.
    return time_diff::raw(static_cast<int64_t>(tm_ - o.tm_));
}

namespace {

// Works in signed arithmetic because delta may be negative; a result before the epoch shows as r <
// 0 instead of wrapping to a late stamp.
uint64_t movedStamp(uint64_t tm, int64_t delta, int line, const char* text)
{
    int64_t r;
    if (__builtin_add_overflow(static_cast<int64_t>(tm), delta, &r) || r < 0 ||
        static_cast<uint64_t>(r) > TIME_max_val)
        impl::timeOverflowError(kFile, line, text, r);
    return static_cast<uint64_t>(r);
}

}  // namespace

time_stamp time_stamp::operator+(const time_diff& d) const
{
    time_stamp r;
    r.tm_ = movedStamp(tm_, d.td_, __LINE__, "time_stamp::operator+(const time_diff&)");
    return r;
}

time_stamp time_stamp::operator-(const time_diff& d) const
{
    time_stamp r;
    // INT64_MIN has no positive counterpart, so it must be caught before the negation below.
    if (d.td_ == INT64_MIN)
        impl::timeOverflowError(kFile, __LINE__, "time_stamp::operator-(const time_diff&)", d.td_);
    r.tm_ = movedStamp(tm_, -d.td_, __LINE__, "time_stamp::operator-(const time_diff&)");
    return r;
}

uint16_t time_stamp::year() const
{
    return static_cast<uint16_t>(yearOf(static_cast<uint32_t>(day_since_epoch())));
}

int time_stamp::day_of_year() const
{
    const uint32_t d = static_cast<uint32_t>(day_since_epoch());
    // Counts from 1, so 1 January is day 1.
    return static_cast<int>(d - daysBeforeYear(yearOf(d)) + 1);
}

char* time_stamp::c_str(char* buf, time_formats fmt) const
{
    if (beyondRange(tm_)) {
        strcpy(buf, "infinite-time");
        return buf;
    }
    const uint64_t s = seconds();
    // The pieces are chained by their end pointers: the date returns where the separator goes, and
    // the time follows it.
    char* p = impl::date2string(static_cast<uint32_t>(s / SEC_PER_DAY), buf, fmt);
    *p++ = fmt == ISO ? ' ' : '-';
    p = impl::time2string(static_cast<int64_t>(s % SEC_PER_DAY), p, fmt);
    const uint32_t us = micros();
    // The point overwrites the NUL written by time2string, so the text is terminated anew behind
    // the six digits. 500 microseconds print as ".000500"; whole seconds get no fraction.
    if (us > 0) {
        *p++ = '.';
        *sixDigits(p, us) = '\0';
    }
    return buf;
}

// --- time_diff ---

namespace {

bool durationInRange(int64_t v)
{
    return v >= TIMEDIF_min_val && v <= TIMEDIF_max_val;
}

// The duration raw value v, unless the operation overflowed or left the range.
int64_t checkedDuration(int64_t v, bool overflowed, int line, const char* text)
{
    if (overflowed || !durationInRange(v))
        impl::timeOverflowError(kFile, line, text, v);
    return v;
}

}  // namespace

// Has to run before seconds are multiplied by TIME_one_def, so that the product stays within the
// raw duration range.
void time_diff::chkOverflow(int64_t seconds, int line, const char* text)
{
    if (seconds < TIMEDIF_min_sec || seconds > TIMEDIF_max_sec)
        impl::timeOverflowError(kExtFile, line, text, seconds);
}

void time_diff::init(int64_t seconds)
{
    chkOverflow(seconds, __LINE__, "time_diff::time_diff(int64_t)");
    td_ = seconds * static_cast<int64_t>(TIME_one_def);
}

time_diff::time_diff(int32_t hours, int32_t minutes)
{
    init(hms(hours, minutes, 0));
}

time_diff::time_diff(int32_t hours, int32_t minutes, int32_t seconds)
{
    init(hms(hours, minutes, seconds));
}

time_diff::time_diff(int32_t days, int32_t hours, int32_t minutes, int32_t seconds)
{
    // Widened before the multiplication, since days * 24 can exceed 32 bits.
    init(hms(static_cast<int64_t>(days) * 24 + hours, minutes, seconds));
}

time_diff::time_diff(const char* text)
{
    // Checked here as well as in str2time, because the sign is read from the text first.
    if (!text)
        throwNullPointer(kFile, 529);
    const bool neg = *text == '-';
    // The sign is taken off so that it applies to the whole duration: "-1:30:00" becomes -(5400),
    // whereas a sign left to the hour field would give -3600 + 1800.
    if (*text == '+' || *text == '-')
        ++text;
    int64_t v = str2time(text);
    // Negating INT64_MIN would overflow; INT64_MAX is out of range too, so the check below still
    // reports it.
    if (neg)
        v = v == INT64_MIN ? INT64_MAX : -v;
    chkOverflow(v, 1134, "time_diff::time_diff( const char*)");
    td_ = v * static_cast<int64_t>(TIME_one_def);
}

time_diff::time_diff(time_diff_lims lim)
{
    switch (lim) {
    case duration_min:
        td_ = TIMEDIF_min_val;
        break;
    case duration_zero:
        td_ = 0;
        break;
    case duration_max:
        td_ = TIMEDIF_max_val;
        break;
    default:
        impl::timeOverflowError(kFile, __LINE__, "time_diff::time_diff(time_diff_lims)", lim);
    }
}

void time_diff::add_fraction(int64_t f)
{
    int64_t r;
    const bool o = __builtin_add_overflow(td_, f, &r);
    td_ = checkedDuration(r, o, __LINE__, "time_diff::add_fraction(int64_t)");
}

void time_diff::add_micros(int64_t mcs)
{
    // The exact sum is rounded away from zero: micros() truncates towards
    // zero, so this is the value nearest zero that reads as the sum, and mcs
    // added to whole seconds reads back whatever the signs.
    const int64_t whole = mcs / 1000000;
    // The remainder is below one million in magnitude, so the product fits easily. It carries the
    // sign of mcs, as do part and rest.
    const int64_t scaled = (mcs % 1000000) * static_cast<int64_t>(TIME_one_def);
    const int64_t part = scaled / 1000000, rest = scaled % 1000000;
    int64_t add, r;
    bool o = __builtin_mul_overflow(whole, static_cast<int64_t>(TIME_one_def), &add);
    // The call stands before || o so that it is carried out even after an earlier overflow; the
    // other order would skip it and leave its result unset.
    o = __builtin_add_overflow(add, part, &add) || o;
    o = __builtin_add_overflow(td_, add, &r) || o;
    // Adjusts only where the cut-off rest points away from zero. Adding -1 to a zero duration
    // gives part = -16 and rest < 0, so r becomes -17, which reads as -1; -16 would read as 0. If
    // r has the opposite sign to rest, it already lies on the far side of the exact sum.
    if (rest > 0 && r >= 0)
        o = __builtin_add_overflow(r, 1, &r) || o;
    else if (rest < 0 && r <= 0)
        o = __builtin_sub_overflow(r, 1, &r) || o;
    td_ = checkedDuration(r, o, __LINE__, "time_diff::add_micros(int64_t)");
}

time_diff& time_diff::div(int64_t n)
{
    if (n == 0)
        impl::timeOverflowError(kFile, __LINE__, "time_diff::div(int64_t)", 0);
    // The one quotient that does not fit 64 bits. The division is then skipped and 0 passed along,
    // with the flag making checkedDuration reject it.
    const bool o = td_ == INT64_MIN && n == -1;
    td_ = checkedDuration(o ? 0 : td_ / n, o, __LINE__, "time_diff::div(int64_t)");
    return *this;
}

time_diff time_diff::operator-() const
{
    const bool o = td_ == INT64_MIN;
    return raw(checkedDuration(o ? 0 : -td_, o, __LINE__, "time_diff::operator-()"));
}

time_diff time_diff::operator+(const time_diff& other) const
{
    int64_t r;
    const bool o = __builtin_add_overflow(td_, other.td_, &r);
    return raw(checkedDuration(r, o, __LINE__, "time_diff::operator+(const time_diff&)"));
}

time_diff time_diff::operator-(const time_diff& other) const
{
    int64_t r;
    const bool o = __builtin_sub_overflow(td_, other.td_, &r);
    return raw(checkedDuration(r, o, __LINE__, "time_diff::operator-(const time_diff&)"));
}

time_diff time_diff::operator*(int64_t n) const
{
    int64_t r;
    const bool o = __builtin_mul_overflow(td_, n, &r);
    return raw(checkedDuration(r, o, __LINE__, "time_diff::operator*(int64_t)"));
}

char* time_diff::c_str(char* buf, time_formats fmt) const
{
    // The lowest duration prints as a name instead of a number.
    if (td_ == TIMEDIF_min_val) {
        strcpy(buf, "duration_min");
        return buf;
    }
    int64_t s = seconds();
    char* p = buf;
    if (s < 0) {
        *p++ = '-';
        // time2string takes no negative values, so the sign is written first and the magnitude
        // passed on. Fractions of a second are not printed.
        s = -s;
    } else if (fmt == WEUR) {
        *p++ = '+';
    }
    impl::time2string(s, p, fmt);
    return buf;
}

}  // namespace kub
