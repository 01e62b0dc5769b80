/*
 * Renders the argument of one printf conversion as text held by the record, leaving the sign and
 * the padding to the caller. OutputConversionSpec_setSymbol has to accept the conversion character
 * first, because OutputConversionSpec_toString picks the type it reads from that character.
 * Integers and pointers become digits in OutputConversionSpec_itoa__, floating values go through
 * libc's snprintf, and the text reaches the record by keep or keepBytes. Rendering sets
 * negativeValue__ but does not clear it, and may leave zeros__ as it was, so a record needs its
 * constructor again before another conversion.
 */
#include "kernel/i18n/qoru16/u16_OutCS.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kFile[] = "kernel/i18n/qoru16/u16_OutCS.cpp";
const char kValid[] = "%AEFGXacdefginopsux";
// The valid characters without '%', 'c', 'n', 'p' and 's', which therefore get neither a sign nor
// a '#' prefix.
const char kNumeric[] = "AEFGXadefgioux";
const char kLower[] = "0123456789abcdefghijklmnopqrstuvwxyz";
const char kUpper[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

bool oneOf(CHAR_T c, const char* set)
{
    // strchr also finds the terminator, so 0 is ruled out first. The 0x80 limit comes before the
    // narrowing cast: 0x0164 would otherwise become 0x64 and pass for 'd'.
    return c != 0 && c < 0x80 && std::strchr(set, static_cast<char>(c)) != nullptr;
}

// Takes n units into new memory as the record's text; false when memory is short.
bool keep(OutputConversionSpec* me, const CHAR_T* units, std::size_t n)
{
    // malloc(0) may return null, which would look like a lack of memory, so an empty text still
    // asks for one unit.
    CHAR_T* text = static_cast<CHAR_T*>(std::malloc((n > 0 ? n : 1) * sizeof(CHAR_T)));
    if (text == nullptr) {
        u16_malloc_error("vvfprintfU16", kFile, __LINE__);
        return false;
    }
    if (n > 0)
        std::memcpy(text, units, n * sizeof(CHAR_T));
    // The old text goes only once the new one is complete, so a failed allocation leaves the
    // record as it was.
    std::free(me->convertedValue__);
    me->convertedValue__ = text;
    me->size__ = static_cast<int>(n);
    return true;
}

// Like keep, but widens libc's bytes to one unit each.
bool keepBytes(OutputConversionSpec* me, const char* bytes, std::size_t n)
{
    CHAR_T* text = static_cast<CHAR_T*>(std::malloc((n > 0 ? n : 1) * sizeof(CHAR_T)));
    if (text == nullptr) {
        u16_malloc_error("vvfprintfU16", kFile, __LINE__);
        return false;
    }
    // Through unsigned char, a byte of 0x80 or more keeps its value instead of being sign-extended
    // to 0xFFxx.
    for (std::size_t i = 0; i < n; ++i)
        text[i] = static_cast<unsigned char>(bytes[i]);
    std::free(me->convertedValue__);
    me->convertedValue__ = text;
    me->size__ = static_cast<int>(n);
    return true;
}

// The smallest long double, 2^-16445, has the longest expansion of all
// doubles and long doubles: 16445 digits after the point. Past that many
// every 'f' text goes on in zeros only, and the 'e', 'g' and 'a' texts, whose
// expansions end sooner, in zeros before their exponent.
const int kExactDigits = LDBL_MANT_DIG - LDBL_MIN_EXP;

// The letter that starts the exponent of a text of the conversion, or 0.
char exponentMark(CHAR_T sym)
{
    switch (sym) {
    // 'e' can be a digit of a hexadecimal text, so only 'p' marks the exponent there.
    case 'a':
        return 'p';
    case 'A':
        return 'P';
    case 'e':
    case 'g':
        return 'e';
    case 'E':
    case 'G':
        return 'E';
    default:
        return 0;
    }
}

// libc renders the digits, at most kExactDigits of them (the rest are
// zeros__); the sign is the engine's own. -1 when libc fails (its errno) or
// memory is short (ENOMEM).
int renderFloat(OutputConversionSpec* me, va_list* ap, bool isLong, u16_boolean alt, int precision)
{
    // The type read must match what the caller passed, or later arguments are read from the wrong
    // place; a float arrives promoted to double.
    long double value = isLong ? va_arg(*ap, long double) : va_arg(*ap, double);
    if (value < 0) {
        value = -value;
        me->negativeValue__ = u16_true;
    } else {
        value = std::fabs(value); // -0.0 and NaNs show no sign either
    }
    const int wanted = precision >= 0 ? precision : 6;
    // With 16445 exact digits, a precision of 20000 has libc write 16445 and leaves 3555 for
    // zeros__.
    const int prec = wanted < kExactDigits ? wanted : kExactDigits;
    const CHAR_T sym = me->symbol__;
    std::size_t size = 336;
    if (sym == 'f' || sym == 'F') {
        // Each pair of limits keeps the text within 336 bytes: up to 1e305 with 16 decimals takes
        // 306 digits, the point and 16 more, 323 in all, plus the terminator. A NaN fails every
        // comparison and merely gets the larger size.
        if (!((prec <= 16 && value <= 1e305L) || (prec <= 40 && value < 1e280L) ||
              (prec <= 291 && value < 1e40L)))
            size = static_cast<std::size_t>(prec) + 640;
    } else if (prec > 320) {
        // These texts grow with the precision alone; the 16 extra bytes hold a "0x" prefix, the
        // leading digit, the point, the exponent and the terminator.
        size = static_cast<std::size_t>(prec) + 16;
    }
    // The longest format, such as "%#.*Lf", takes 7 bytes with its terminator.
    char format[8];
    int f = 0;
    format[f++] = '%';
    if (alt == u16_true)
        format[f++] = '#';
    format[f++] = '.';
    format[f++] = '*';
    if (isLong)
        format[f++] = 'L';
    format[f++] = static_cast<char>(sym);
    format[f] = 0;

    char local[336];
    char* buf = local;
    int n = -1;
    // The sizes above hold every ordinary value; a longer text (a long double
    // far past 1e305 in 'f') is made again whole in a buffer of its length.
    for (;;) {
        if (size > sizeof local) {
            buf = static_cast<char*>(std::malloc(size));
            if (buf == nullptr) {
                u16_malloc_error("vvfprintfU16", kFile, __LINE__);
                return -1;
            }
        }
        // Without 'L' in the format snprintf expects a double, so the value is cast back to the
        // type it was read as.
        n = isLong ? std::snprintf(buf, size, format, prec, value)
                   : std::snprintf(buf, size, format, prec, static_cast<double>(value));
        if (n < 0 || static_cast<std::size_t>(n) < size)
            break;
        if (buf != local)
            std::free(buf);
        buf = local;
        // snprintf returned the full length it needs, so the second pass fits and ends the loop.
        size = static_cast<std::size_t>(n) + 1;
    }
    const std::size_t len = n < 0 ? 0 : static_cast<std::size_t>(n);
    const bool ok = n >= 0 && keepBytes(me, buf, len);
    // %g drops trailing zeros unless '#' keeps them; infinities and NaNs have none.
    if (ok && wanted > prec && std::isfinite(value) &&
        (alt == u16_true || (sym != 'g' && sym != 'G'))) {
        const char mark = exponentMark(sym);
        const void* at = mark != 0 ? std::memchr(buf, mark, len) : nullptr;
        me->zeros__ = wanted - prec;
        // The extra zeros go before the exponent, or at the end when there is none. For 1.5 as 'e'
        // with precision 20000 that is at 16447, after "1." and 16445 digits.
        me->zerosAt__ = static_cast<int>(at != nullptr ? static_cast<const char*>(at) - buf : len);
    }
    if (buf != local)
        std::free(buf);
    return ok ? 0 : -1;
}

} // namespace

void OutputConversionSpecCtor(OutputConversionSpec* me)
{
    *me = OutputConversionSpec{0, nullptr, 0, 0, 0, u16_false, nullptr};
}

void OutputConversionSpecXtor(OutputConversionSpec* me)
{
    // The pointer is cleared after the free, so finalizing twice does no harm.
    std::free(me->convertedValue__);
    me->convertedValue__ = nullptr;
    me->size__ = 0;
    me->zeros__ = 0;
    me->zerosAt__ = 0;
}

CHAR_T OutputConversionSpec_getSymbol(const OutputConversionSpec* me) { return me->symbol__; }

u16_boolean OutputConversionSpec_setSymbol(OutputConversionSpec* me, CHAR_T symbol)
{
    // A refused character leaves symbol__ unchanged; the parser relies on this result to reject a
    // directive, including one cut short by the terminator.
    if (!oneOf(symbol, kValid))
        return u16_false;
    me->symbol__ = symbol;
    return u16_true;
}

u16_boolean OutputConversionSpec_isValid(const OutputConversionSpec* me)
{
    // False after construction, as symbol__ is 0 until a character is accepted.
    return oneOf(me->symbol__, kValid) ? u16_true : u16_false;
}

u16_boolean OutputConversionSpec_isNumber(const OutputConversionSpec* me)
{
    return oneOf(me->symbol__, kNumeric) ? u16_true : u16_false;
}

u16_boolean OutputConversionSpec_isNegative(const OutputConversionSpec* me) { return me->negativeValue__; }
const CHAR_T* OutputConversionSpec_getConvertedValue(const OutputConversionSpec* me) { return me->convertedValue__; }
int OutputConversionSpec_getConvertedValueSize(const OutputConversionSpec* me) { return me->size__; }
void* OutputConversionSpec_getWriteCountPointer(const OutputConversionSpec* me) { return me->writeCountPointer; }

int OutputConversionSpec_itoa__(OutputConversionSpec* me, unsigned long long value, int base,
                                u16_boolean upperCase, int precision, u16_boolean alternativeForm)
{
    const char* digits = upperCase == u16_true ? kUpper : kLower;
    const bool octal = me->symbol__ == 'o';
    // Base 2 is the longest case: a 64-bit value has at most 64 digits.
    CHAR_T buf[64];
    int start = 64;
    // As in printf, 0 with precision 0 has no digits at all, except that '#' with 'o' still shows
    // one '0'.
    if (value == 0 && precision == 0) {
        if (octal && alternativeForm == u16_true)
            buf[--start] = '0';
    } else {
        do {
            // Digits come out lowest first, so the buffer is filled from its end. The loop runs at
            // least once, which gives 0 its single '0'.
            buf[--start] = static_cast<CHAR_T>(digits[value % static_cast<unsigned>(base)]);
            value /= static_cast<unsigned>(base);
        } while (value != 0);
    }
    const int n = 64 - start;
    if (!keep(me, buf + start, static_cast<std::size_t>(n)))
        return -1;
    // For 'o' the output stage adds the leading '0' of the '#' form where the
    // precision's zeros do not already begin the text.
    const int minDigits = octal && alternativeForm == u16_false ? 0 : precision;
    // For 'd', 42 with precision 5 has 2 digits and so 3 zeros. A precision of -1 is below any
    // digit count and adds none.
    me->zeros__ = minDigits > n ? minDigits - n : 0;
    me->zerosAt__ = 0;
    return 0;
}

// The list comes by pointer so that each read also advances the caller's, ready for the next
// conversion.
int OutputConversionSpec_toString(OutputConversionSpec* me, va_list* ap, const LengthModifier* lenMod,
                                  u16_boolean alternativeForm, int precision)
{
    static const CHAR_T kNil[] = {'(', 'n', 'i', 'l', ')'};
    // Terminated, unlike kNil, because the scan for 's' looks for the 0; a precision of 3 cuts it
    // to "(nu".
    static const CHAR_T kNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
    // Both read 8 bytes; any other modifier reads an int's 4.
    static_assert(sizeof(std::intmax_t) == sizeof(long long), "'j' reads as 'll' does");
    const bool wide = LengthModifier_isLongLongValue(lenMod) == u16_true ||
                      LengthModifier_isIntMaxValue(lenMod) == u16_true;
    const CHAR_T sym = me->symbol__;
    switch (sym) {
    case '%': {
        const CHAR_T percent = '%';
        return keep(me, &percent, 1) ? 0 : -1;
    }
    case 'c': {
        // A char or a 16-bit unit is passed as an int; the mask keeps its low 16 bits. A 0 here is
        // real output: the output stage writes 'c' as a single counted unit.
        const CHAR_T unit = static_cast<CHAR_T>(va_arg(*ap, int) & 0xFFFF);
        return keep(me, &unit, 1) ? 0 : -1;
    }
    case 'd':
    case 'i': {
        const long long v = wide ? va_arg(*ap, long long) : va_arg(*ap, int);
        unsigned long long magnitude = static_cast<unsigned long long>(v);
        if (v < 0) {
            // Negating as unsigned avoids overflow for the smallest long long, whose magnitude
            // 9223372036854775808 does not fit the signed type.
            magnitude = 0ULL - magnitude;
            me->negativeValue__ = u16_true;
        }
        return OutputConversionSpec_itoa__(me, magnitude, 10, u16_false, precision, alternativeForm);
    }
    case 'u':
    case 'o':
    case 'x':
    case 'X': {
        const unsigned long long v = wide ? va_arg(*ap, unsigned long long) : va_arg(*ap, unsigned int);
        const int base = sym == 'u' ? 10 : (sym == 'o' ? 8 : 16);
        return OutputConversionSpec_itoa__(me, v, base, sym == 'X' ? u16_true : u16_false, precision,
                                           alternativeForm);
    }
    case 'p': {
        const void* p = va_arg(*ap, void*);
        if (p == nullptr)
            return keep(me, kNil, 5) ? 0 : -1;
        // Precision -1 and no alternative form: a pointer shows as bare lowercase hexadecimal
        // digits.
        return OutputConversionSpec_itoa__(me, reinterpret_cast<std::uintptr_t>(p), 16, u16_false, -1,
                                           u16_false);
    }
    case 's': {
        const CHAR_T* s = va_arg(*ap, const CHAR_T*);
        if (s == nullptr)
            s = kNull;
        std::size_t n = 0;
        // The precision is tested before the unit is read, so an array of exactly that many units
        // needs no terminator.
        while ((precision < 0 || n < static_cast<std::size_t>(precision)) && s[n] != 0)
            ++n;
        if (n == 0) {
            const CHAR_T zero = 0;
            return keep(me, &zero, 1) ? 0 : -1;
        }
        return keep(me, s, n) ? 0 : -1;
    }
    case 'n':
        // Only the address is taken here; the output stage stores the count through it, and no
        // text is made.
        me->writeCountPointer = va_arg(*ap, void*);
        return 0;
    default:
        // The cases above leave only the floating conversions among the valid characters.
        return renderFloat(me, ap, LengthModifier_isLongDoubleValue(lenMod) == u16_true, alternativeForm,
                           precision);
    }
}
