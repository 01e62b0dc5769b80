// The encoding-aware printf of the legacy string layer.
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>

#include "Interfaces/MERVAK/impl/support/legacy_vsp77.h"
#include "Interfaces/MERVAK/impl/support/legacy_vsp78_0.h"
#include "Interfaces/MERVAK/impl/support/stringhandling_legacy.h"

namespace support {
namespace legacy {

namespace {

// The parser puts this into the precision when none is given. For the width it is only a starting
// value, since the parser then stores a number or an argument there.
const t_len kNone = 0xFFFF;     // width or precision not given
const t_len kFailed = 0xFFFF;   // result of a failed conversion
// The sign counts against this limit too, although it is kept outside the work buffer.
const t_len kWorkBuffer = 250;  // characters of a floating number's text

const char lowDigits[] = "0123456789abcdefx";
const char upDigits[] = "0123456789ABCDEFx";
const char nullText[] = "(null)";

unsigned char* at(void* p) { return static_cast<unsigned char*>(p); }

// Writes a single-byte literal through the output descriptor; false when nothing was written.
bool putLiteral(void** buf, t_len* bufLen, const t_sp77printfFormat* f, const char* text, t_len n)
{
    // The fixed-width copies report success for a literal they had to cut, so a partly written
    // text also gives true.
    return f->encoding->asciiCopy(buf, bufLen, text, n) == 0;
}

// Bytes of a string up to its terminator (a zero unit of the encoding's width).
t_len bytesToTerminator(const void* s, const tsp77encoding* e)
{
    // The variable-width encodings have size 0 and are searched byte by byte.
    const t_len width = e->fixedCharacterSize > 1 ? t_len(e->fixedCharacterSize) : 1;
    static const unsigned char zero[4] = {};
    t_len n = 0;
    // Steps by whole units, so zero bytes of two neighbouring units are not taken for a
    // terminator: the UCS-2 bytes 01 00 00 01 hold no zero unit.
    while (std::memcmp(at(const_cast<void*>(s)) + n, zero, width) != 0)
        n += width;
    return n;
}

// A conversion's result only tells success from failure; a count that
// happens to equal the failure value must not read as one.
t_len succeeded(t_len n)
{
    // Lowering the count by one does no harm, because the engine works out its byte count from the
    // output position and not from this result.
    return n == kFailed ? n - 1 : n;
}

// Converts n bytes of text in encoding `in` into the output; what fits stays
// written (added to *written), and false tells that not all of it did.
bool putText(void** buf, t_len* bufLen, const t_sp77printfFormat* f, const tsp77encoding* in, const void* text,
             t_len n, t_len* written)
{
    // Both counts start at zero so that a converter that stores nothing in them leaves the output
    // position where it was.
    t_len bytes = 0, parsed = 0;
    const t_sp78ConversionResult rc = sp78convertString(f->encoding, *buf, *bufLen, &bytes, 0, in, text, n, &parsed);
    *buf = at(*buf) + bytes;
    *bufLen -= bytes;
    *written += bytes;
    return rc == sp78_Ok;
}

// Measures the source text first, since the padding depends on its length and, unless
// left-justified, must be written before it. Width 5 and "abc" give two pad characters.
t_len sp77_PutPadded(void** buf, t_len* bufLen, const void* arg, t_len moveLen, t_sp77printfFormat* f)
{
    const tsp77encoding* in = f->flags.inputEncoding;
    t_len chars = 0, bytes = 0;
    cbool terminated, corrupted = 0, exhausted;
    // Corrupted input gives 0, which is not the failure value: the argument prints nothing and the
    // engine goes on with the format.
    if (in->stringInfo(arg, moveLen, 1, &chars, &bytes, &terminated, &corrupted, &exhausted) != 0 && corrupted)
        return 0;
    // The width is held against the source text's bytes or characters, not against the size the
    // text has in the output.
    const t_len length = f->flags.byteScale ? bytes : chars;
    const t_len pad = f->width > length ? f->width - length : 0;
    const char padChar = f->flags.zeros ? '0' : ' ';
    if (!f->flags.justifyLeft)
        f->encoding->fillString(buf, bufLen, pad, padChar);
    t_len written = 0;
    // Padding and the converted part already written are not taken back on failure; *buf and
    // *bufLen account for them.
    if (!putText(buf, bufLen, f, in, arg, moveLen, &written))
        return kFailed;
    if (f->flags.justifyLeft)
        f->encoding->fillString(buf, bufLen, pad, padChar);
    return succeeded(pad + written);
}

// A number's text: its prefix (sign or "0x"), `zeros` '0's, then its digits;
// the prefix is written first on its own when zero padding follows it, else
// put before the zeros. The zeros of a precision are never held in memory
// (a precision may ask for more of them than any work buffer holds): they go
// out in chunks, padded and converted as the whole text would be.
t_len putNumber(void** buf, t_len* bufLen, t_sp77printfFormat* f, const char* prefix, t_len zeros,
                const char* digits, t_len digitCount)
{
    f->flags.inputEncoding = sp77encodingAscii;
    t_len prefixLen = t_len(std::strlen(prefix));
    // Zeros belong between the sign and the digits. For -42 with width 6 and the '0' flag, "-"
    // goes out first, the width drops to 5, three zeros fill it and the result is "-00042".
    if (prefixLen != 0 && f->flags.zeros && !f->flags.justifyLeft) {
        if (!putLiteral(buf, bufLen, f, prefix, prefixLen))
            return kFailed;
        f->width = f->width > prefixLen ? f->width - prefixLen : 0;
        // With the length cleared, the prefix is neither counted again in the padding nor written
        // a second time.
        prefixLen = 0;
    }
    // Summed in 64 bits, because a precision may be so large that the sum would wrap in t_len and
    // call for padding that is not due.
    const unsigned long long length = 0ull + prefixLen + zeros + digitCount;
    const t_len pad = f->width > length ? t_len(f->width - length) : 0;
    const char padChar = f->flags.zeros ? '0' : ' ';
    if (!f->flags.justifyLeft)
        f->encoding->fillString(buf, bufLen, pad, padChar);
    // No room fails even for an empty text, as the converter answers.
    if (*bufLen == 0)
        return kFailed;
    static const char zeroChunk[] = "0000000000000000000000000000000000000000000000000000000000000000";
    t_len written = 0;
    if (prefixLen != 0 && !putText(buf, bufLen, f, sp77encodingAscii, prefix, prefixLen, &written))
        return kFailed;
    for (t_len left = zeros; left != 0;) {
        // The size of the array includes its closing zero byte, which must not get into the
        // output.
        const t_len n = left < sizeof zeroChunk - 1 ? left : t_len(sizeof zeroChunk - 1);
        if (!putText(buf, bufLen, f, sp77encodingAscii, zeroChunk, n, &written))
            return kFailed;
        left -= n;
    }
    // The value 0 printed with precision 0 has no digits at all, so this step can be skipped.
    if (digitCount != 0 && !putText(buf, bufLen, f, sp77encodingAscii, digits, digitCount, &written))
        return kFailed;
    if (f->flags.justifyLeft)
        f->encoding->fillString(buf, bufLen, pad, padChar);
    return succeeded(pad + written);
}

// Digits of v in base, lowercase or uppercase, most significant first (none
// for 0); *zeros is the count of '0's the precision puts before them.
t_len integerDigits(char* out, unsigned long long v, unsigned base, const char* table, t_len precision,
                    t_len* zeros)
{
    // 64 places hold a 64-bit value in any base from 2 up; octal, the longest used here, needs 22.
    char rev[64];
    t_len n = 0;
    // Division yields the lowest digit first, hence the reversal below.
    for (; v != 0; v /= base)
        rev[n++] = table[v % base];
    // The default precision of 1 is what makes 0 print as "0"; an explicit precision of 0 leaves
    // it empty. The value 42 with precision 5 has n = 2 and gets three zeros.
    if (precision == kNone)
        precision = 1;
    *zeros = precision > n ? precision - n : 0;
    for (t_len i = 0; i < n; ++i)
        out[i] = rev[n - 1 - i];
    return n;
}

// Stands in the tables for letters without a conversion. It takes no argument from the list, and
// the engine ends the call on its result.
t_len sp77_invalidChar(void**, t_len*, va_list*, t_sp77printfFormat*) { return kFailed; }

t_len sp77_signedConv(void** buf, t_len* bufLen, va_list* args, t_sp77printfFormat* f)
{
    // Only 'q' reads 64 bits. With 'h', 'l', 'L' or no size an int is taken, so the caller must
    // pass exactly that or the later arguments are misread.
    const long long v = f->argSize == 'q' ? va_arg(*args, long long) : va_arg(*args, int);
    // Negating in unsigned arithmetic also works for the smallest long long, whose magnitude does
    // not fit the signed type.
    const unsigned long long magnitude = v < 0 ? 0ull - static_cast<unsigned long long>(v) : v;
    char digits[64];
    t_len zeros;
    const t_len n = integerDigits(digits, magnitude, 10, lowDigits, f->precision, &zeros);
    // A minus wins over the flags, and '+' wins over the blank.
    const char* sign = v < 0 ? "-" : f->flags.sign ? "+" : f->flags.space ? " " : "";
    return putNumber(buf, bufLen, f, sign, zeros, digits, n);
}

t_len sp77_unsignedConv(void** buf, t_len* bufLen, va_list* args, t_sp77printfFormat* f)
{
    // As for signed numbers, only 'q' takes 64 bits from the list.
    const unsigned long long v = f->argSize == 'q' ? va_arg(*args, unsigned long long) : va_arg(*args, unsigned);
    const int c = f->argChar;
    const unsigned base = c == 'o' ? 8 : c == 'x' || c == 'X' ? 16 : 10;
    char digits[64];
    t_len zeros;
    const t_len n = integerDigits(digits, v, base, c == 'X' ? upDigits : lowDigits, f->precision, &zeros);
    const char* prefix = "";
    // For octal the mark is one leading zero, added only if the precision has not already put one
    // there: 8 has the digits "10" and becomes "010". For hexadecimal the prefix is handed over
    // separately so that zero padding can follow it.
    if (f->flags.alternate) {
        // A nonzero value's digits never start with '0': only the zeros can.
        if (c == 'o' && zeros == 0)
            zeros = 1;
        else if (base == 16)
            prefix = "0x";
    }
    return putNumber(buf, bufLen, f, prefix, zeros, digits, n);
}

t_len sp77_pConv(void** buf, t_len* bufLen, va_list* args, t_sp77printfFormat* f)
{
    const void* p = va_arg(*args, const void*);
    // From here on the pointer prints as a hexadecimal number, and the letter picks the digit
    // table. The "0x" appears only with the '#' flag.
    f->argChar = f->argChar == 'p' ? 'x' : 'X';
    f->argSize = 'l';
    const unsigned v = static_cast<unsigned>(reinterpret_cast<uintptr_t>(p));
    char digits[64];
    t_len zeros;
    const t_len n = integerDigits(digits, v, 16, f->argChar == 'X' ? upDigits : lowDigits, f->precision, &zeros);
    return putNumber(buf, bufLen, f, f->flags.alternate ? "0x" : "", zeros, digits, n);
}

t_len sp77_cConv(void** buf, t_len* bufLen, va_list* args, t_sp77printfFormat* f)
{
    // A char is promoted to int when passed through an ellipsis, so it must be fetched as one. It
    // then prints as a text of one byte, to which the width applies but the precision does not.
    const char c = static_cast<char>(va_arg(*args, int));
    return sp77_PutPadded(buf, bufLen, &c, 1, f);
}

// The string argument, or "(null)" in ASCII for a null pointer.
const void* stringArgument(va_list* args, t_sp77printfFormat* f)
{
    // For a null pointer this also replaces the input encoding, so callers must read
    // f->flags.inputEncoding after this call, not before.
    const void* s = va_arg(*args, const void*);
    if (s)
        return s;
    f->flags.inputEncoding = sp77encodingAscii;
    return nullText;
}

t_len sp77_stringConv(void** buf, t_len* bufLen, va_list* args, t_sp77printfFormat* f)
{
    const void* s = stringArgument(args, f);
    const tsp77encoding* in = f->flags.inputEncoding;
    t_len moveLen;
    // Without a precision the string must end in a zero unit of its encoding, since nothing else
    // bounds the search.
    if (f->precision == kNone) {
        moveLen = bytesToTerminator(s, in);
    } else {
        t_len chars, bytes;
        cbool terminated, corrupted, exhausted;
        // The precision bounds the measurement, in characters or, with byteScale, in bytes.
        // "abcdef" in ASCII with precision 3 gives 3 bytes to move.
        in->stringInfo(s, f->precision, f->flags.byteScale, &chars, &bytes, &terminated, &corrupted, &exhausted);
        moveLen = bytes;
    }
    return sp77_PutPadded(buf, bufLen, s, moveLen, f);
}

// Collects single-byte output and hands it to the output descriptor in chunks.
class ChunkedOutput {
public:
    // Keeps the caller's pointers, not copies of their values, so each flush moves the caller's
    // output position directly.
    ChunkedOutput(void** buf, t_len* bufLen, const tsp77encoding* e) : buf_(buf), bufLen_(bufLen), e_(e) {}
    void put(char c)
    {
        chunk_[n_++] = c;
        // Flushing as soon as the chunk is full keeps a free place for the next character.
        if (n_ == sizeof chunk_)
            flush();
    }
    // Must be called once after the last put, as nothing else sends out a partly filled chunk.
    void flush()
    {
        const t_len before = *bufLen_;
        if (n_ != 0)
            e_->asciiCopy(buf_, bufLen_, chunk_, n_);
        // A shrunken room shows that something was written. The copy's own result is not used, so
        // text beyond the room is dropped without failing.
        wrote_ = wrote_ || *bufLen_ != before;
        n_ = 0;
    }
    bool wrote() const { return wrote_; }

private:
    void** buf_;
    t_len* bufLen_;
    const tsp77encoding* e_;
    char chunk_[64];
    t_len n_ = 0;
    bool wrote_ = false;
};

// The width counts characters of the source. Each missing one is padded with two blanks, the room
// one dumped byte takes: three ASCII bytes with width 5 give four blanks and six digits, 10
// characters in all.
t_len sp77_PutHexPadded(void** buf, t_len* bufLen, const void* arg, t_len moveLen, t_sp77printfFormat* f)
{
    const int size = f->flags.inputEncoding->fixedCharacterSize;
    const t_len chars = size > 1 ? moveLen / t_len(size) : moveLen;
    const t_len pad = chars <= f->width ? f->width - chars : 0;
    const t_len total = 2 * pad + 2 * moveLen;
    // The variable-width outputs take the text whole or not at all.
    if (f->encoding->fixedCharacterSize == 0 && total > *bufLen)
        return 0;
    const char* digits = f->argChar == 'R' ? upDigits : lowDigits;
    const unsigned char* p = static_cast<const unsigned char*>(arg);
    ChunkedOutput out(buf, bufLen, f->encoding);
    // The loop conditions test justifyLeft in opposite ways, so blanks are written on one side
    // only.
    for (t_len i = 0; !f->flags.justifyLeft && i < 2 * pad; ++i)
        out.put(' ');
    for (t_len i = 0; i < moveLen; ++i) {
        // The high half of the byte comes first: 0x4A becomes "4a", or "4A" for 'R'.
        out.put(digits[p[i] >> 4]);
        out.put(digits[p[i] & 0x0F]);
    }
    for (t_len i = 0; f->flags.justifyLeft && i < 2 * pad; ++i)
        out.put(' ');
    out.flush();
    // The total is even, so it can never equal the odd failure value 0xFFFF.
    return out.wrote() ? total : 0;
}

t_len sp77_hexConv(void** buf, t_len* bufLen, va_list* args, t_sp77printfFormat* f)
{
    const void* s = stringArgument(args, f);
    const tsp77encoding* in = f->flags.inputEncoding;
    t_len moveLen;
    // With a precision no terminator is looked for: exactly that many units are dumped, zero bytes
    // included, and the argument must have them all. Precision 4 reads 4 bytes of ASCII but 8 of
    // UCS-2, unless the width and precision count bytes.
    if (f->precision == kNone)
        moveLen = bytesToTerminator(s, in);
    else if (in->fixedCharacterSize >= 2 && !f->flags.byteScale)
        moveLen = f->precision * t_len(in->fixedCharacterSize);
    else
        moveLen = f->precision;
    return sp77_PutHexPadded(buf, bufLen, s, moveLen, f);
}

// Takes the last decimal digit off m (an integral, finite double); a digit
// that rounding puts outside 0-9 is written as '0'.
char takeLastDigit(double* m)
{
    // For 123 the quotient is 12 and the digit 3, and 12 stays in *m for the next call.
    const double q = std::floor(*m / 10);
    const double d = *m - 10 * q;
    *m = q;
    // Above 2 to the 53rd a double no longer holds every integer, so the difference can fall
    // outside the digit range.
    return d >= 0 && d <= 9 ? char('0' + int(d)) : '0';
}

// Writes the decimal digits of m backwards from *pos, at least one; false
// when the buffer start is reached first.
bool integralDigits(char* start, char** pos, double m)
{
    // The test comes last so that 0 still yields one digit, as in the "0" of "0.05".
    do {
        if (*pos == start)
            return false;
        *--*pos = takeLastDigit(&m);
    } while (m > 0);
    return true;
}

// P digits after the point taken from m, right to left, then the point;
// returns m with those digits removed, or a negative value when out of room.
double fractionDigits(char* start, char** pos, double m, t_len P)
{
    // Runs P times even when m is used up, which supplies the zeros after the point: m = 5 with P
    // = 2 gives ".05".
    for (t_len i = 0; i < P; ++i) {
        if (*pos == start)
            return -1;
        *--*pos = takeLastDigit(&m);
    }
    // The point needs a place of its own after the digits.
    if (*pos == start)
        return -1;
    *--*pos = '.';
    return m;
}

// v times 10 to the P, rounded to an integer; not finite when that is beyond
// a double's range (which has no digits to take one by one).
double scaled(long double v, t_len P)
{
    // Adding one half before the floor rounds halves up, which is right only for values that are
    // not negative: 3.14159 with P = 2 becomes 314.
    const long double m = std::floor(v * std::pow(10.0L, (long double)P) + 0.5L);
    // A NaN, as from 0 times an infinite power of ten, fails the comparison too and comes back as
    // infinity, so callers need only one test.
    return m <= std::numeric_limits<double>::max() ? double(m) : std::numeric_limits<double>::infinity();
}

}  // namespace

// Scales the value to an integer and writes its digits from the end of the buffer backwards. For
// 3.14159 and precision 2 the integer is 314; "14", the point and "3" go down in that order and
// the result is 4. The value must not be negative, as no sign is written, and no terminator is
// added.
t_len sp77printDouble(char* tmpBuf, t_len tmpBuflen, t_len precision, double arg, cbool forceDecimalPoint)
{
    char* end = tmpBuf + tmpBuflen;
    char* pos = end;
    double m = scaled(arg, precision);
    // Beyond a double's range the text has over 308 digits: no work buffer
    // holds them, and an infinity has none to take.
    if (!std::isfinite(m))
        return tmpBuflen + 1;
    // Precision 0 leaves the point out unless it is forced.
    if (precision > 0 || forceDecimalPoint) {
        m = fractionDigits(tmpBuf, &pos, m, precision);
        if (m < 0)
            return tmpBuflen + 1;
    }
    if (!integralDigits(tmpBuf, &pos, m))
        return tmpBuflen + 1;
    return t_len(end - pos);
}

// Works backwards like sp77printDouble, so the exponent is written first, then the fraction, then
// the single digit before the point. The value must not be negative.
t_len sp77printExponentDouble(char* tmpBuf, t_len tmpBuflen, t_len precision, double arg, char ExponentChar,
                              cbool forceDecimalPoint)
{
    // An infinity would never leave the normalising loop.
    if (!std::isfinite(arg))
        return tmpBuflen + 1;
    long double v = arg;
    int exponent = 0;
    // Zero has to skip the loops, since no multiplication would bring it up to 1; its exponent
    // stays 0.
    if (v != 0) {
        // Brings the value into the range from 1 up to but not including 10, counting the steps:
        // 0.00123 becomes 1.23 with exponent -3.
        while (v >= 10) {
            v /= 10;
            ++exponent;
        }
        while (v < 1) {
            v *= 10;
            --exponent;
        }
    }
    double m = scaled(v, precision);
    // Rounding can carry into a second digit before the point. 9.996 with precision 2 scales to
    // 1000, and 1000 / 100 is 10; dividing once more gives 0.9996, which scales to 100, and the
    // text becomes "1.00e+01".
    if (m / double(std::pow(10.0L, (long double)precision)) >= 10) {
        v /= 10;
        ++exponent;
        m = scaled(v, precision);
    }
    // Even a small value overflows when the precision is large enough.
    if (!std::isfinite(m))
        return tmpBuflen + 1;
    char* end = tmpBuf + tmpBuflen;
    char* pos = end;
    char text[16];
    const unsigned magnitude = unsigned(exponent < 0 ? -exponent : exponent);
    int n = 0;
    // The exponent is collected lowest digit first and has at least two digits, so 7 is stored as
    // '7', '0'. The copy below, also running backwards, restores the order.
    for (unsigned e = magnitude; e != 0 || n < 2; e /= 10)
        text[n++] = char('0' + e % 10);
    text[n++] = exponent < 0 ? '-' : '+';
    text[n++] = ExponentChar;
    if (t_len(n) > tmpBuflen)
        return tmpBuflen + 1;
    for (int i = 0; i < n; ++i)
        *--pos = text[i];
    if (precision > 0 || forceDecimalPoint) {
        m = fractionDigits(tmpBuf, &pos, m, precision);
        if (m < 0)
            return tmpBuflen + 1;
    }
    // The fraction may have used up the buffer exactly, leaving no place for the leading digit.
    if (pos == tmpBuf)
        return tmpBuflen + 1;
    *--pos = m >= 0 && m <= 9 ? char('0' + int(m)) : '0';
    return t_len(end - pos);
}

namespace {

t_len sp77_doubleConv(void** buf, t_len* bufLen, va_list* args, t_sp77printfFormat* f)
{
    double v = va_arg(*args, double);
    f->flags.inputEncoding = sp77encodingAscii;
    const char* classText = nullptr;
    // Values without ordinary digits are replaced by a text of four characters, which keeps them
    // out of the digit routines.
    switch (std::fpclassify(v)) {
    case FP_NAN:
        classText = "NaNQ";
        break;
    case FP_INFINITE:
        classText = "+Inf";
        break;
    case FP_SUBNORMAL:
        classText = "+Den";
        break;
    case FP_ZERO:
    case FP_NORMAL:
        break;
    default:
        classText = "NaN?";
        break;
    }
    // Goes out as a string, so the width applies while the precision and the sign flags do not.
    if (classText)
        return sp77_PutPadded(buf, bufLen, classText, 4, f);
    // The digit routines take no negative values. The sign is kept apart and becomes the prefix in
    // putNumber, where zero padding can follow it.
    const char* sign = "";
    if (v < 0) {
        v = -v;
        sign = "-";
    } else if (f->flags.sign) {
        sign = "+";
    } else if (f->flags.space) {
        sign = " ";
    }
    char work[kWorkBuffer];
    t_len n;
    t_len P = f->precision;
    const int c = f->argChar;
    if (c == 'f' || c == 'F') {
        n = sp77printDouble(work, kWorkBuffer, P, v, f->flags.alternate);
    } else if (c == 'e' || c == 'E') {
        n = sp77printExponentDouble(work, kWorkBuffer, P, v, char(c), f->flags.alternate);
    } else {
        // The general form first finds the decimal exponent X, which then decides between the
        // fixed and the exponent notation.
        long double norm = v;
        int X = 0;
        if (norm != 0) {
            while (norm >= 10) {
                norm /= 10;
                ++X;
            }
            while (norm < 1) {
                norm *= 10;
                --X;
            }
        }
        if (scaled(norm, P) / double(std::pow(10.0L, (long double)P)) >= 10)
            ++X;
        // A precision of 0 counts as 1 in this form, as in C, so at least one significant digit is
        // left.
        if (P == 0)
            P = 1;
        // In 64 bits: a precision near INT_MAX must not overflow the count of
        // digits after the point (any count past the work buffer is refused).
        const long long after = static_cast<long long>(P) - 1 - X;
        // P counts significant digits here. With P = 6, 1234.5 has X = 3 and prints with two
        // decimals as "1234.50", while 1234567 has X = 6, which makes after -1, and prints as
        // "1.23457e+06".
        if (X >= -4 && after >= 0)
            n = sp77printDouble(work, kWorkBuffer, after > 0xFFFFFFFFll ? t_len(0xFFFFFFFF) : t_len(after), v,
                                f->flags.alternate);
        else
            n = sp77printExponentDouble(work, kWorkBuffer, P - 1, v, c == 'G' ? 'E' : 'e', f->flags.alternate);
    }
    // The digit routines report lack of room as 251, which fails this test as well. The result 0
    // is not a failure: the number is left out and the format goes on.
    if (n + std::strlen(sign) > kWorkBuffer)
        return 0;
    // The text ends at the last byte of the work buffer, so it begins n bytes before the end. No
    // extra zeros are asked for, as the precision is already in the digits.
    return putNumber(buf, bufLen, f, sign, 0, work + kWorkBuffer - n, n);
}

// Reads one conversion from just behind its '%' and returns the position after it. Values for '='
// and for '*' are taken from the list as they are met, so a caller passes the encoding first, then
// the width, the precision and finally the value to print.
const char* sp77_parseFormat(const char* format, t_sp77printfFormat* f, va_list* args)
{
    // The same record serves all conversions of a call, so every field is reset here except
    // encoding, which the engine sets once.
    f->width = kNone;
    f->precision = kNone;
    f->argSize = 0;
    f->argChar = 0;
    f->flags = {0, 0, 0, 0, 0, 0, nullptr};
    // Flags may come in any order and be repeated. A '0' is taken here before the width is read,
    // so "08" means zero padding and width 8.
    for (;; ++format) {
        const char c = *format;
        if (c == ' ')
            f->flags.space = 1;
        else if (c == '#')
            f->flags.alternate = 1;
        else if (c == '\'')
            f->flags.byteScale = 1;
        else if (c == '+')
            f->flags.sign = 1;
        else if (c == '-')
            f->flags.justifyLeft = 1;
        else if (c == '0')
            f->flags.zeros = 1;
        else if (c == '=')
            f->flags.inputEncoding = get_legacy_encoding(support::UC::char_encoding(va_arg(*args, int)));
        else
            break;
    }
    // Moves format along through the captured reference and gives 0 when there is no digit.
    const auto number = [&format]() {
        t_len n = 0;
        for (; *format >= '0' && *format <= '9'; ++format)
            n = n * 10 + t_len(*format - '0');
        return n;
    };
    if (*format == '*') {
        f->width = t_len(va_arg(*args, int));
        ++format;
    } else {
        // A width that is not given thus becomes 0, which asks for no padding.
        f->width = number();
    }
    if (*format == '.') {
        ++format;
        if (*format == '*') {
            // A negative precision from an argument is taken as none, as C has it.
            const int precision = va_arg(*args, int);
            f->precision = precision < 0 ? kNone : t_len(precision);
            ++format;
        } else {
            // A point without digits means precision 0, which differs from no precision at all.
            f->precision = number();
        }
    }
    // Takes a single size letter. In "%lld" the second 'l' would become the conversion letter,
    // which the table refuses.
    if (*format == 'h' || *format == 'l' || *format == 'L' || *format == 'q')
        f->argSize = *format++;
    f->argChar = static_cast<unsigned char>(*format);
    // A format that ends inside a conversion must not be read past its end. The letter is then 0,
    // which the engine treats as a failure.
    if (*format != '\0')
        ++format;
    // The letter chooses the encoding only if '=' has not set one.
    if (!f->flags.inputEncoding)
        f->flags.inputEncoding = f->argChar == 'S'   ? sp77encodingUCS2Swapped
                                 : f->argChar == 'U' ? sp77encodingUTF8
                                                     : sp77encodingAscii;
    const int c = f->argChar;
    if (c == 'e' || c == 'E' || c == 'f' || c == 'F' || c == 'g' || c == 'G') {
        // Six digits is the default of C as well. The floating conversions need a real number
        // here, since they use the precision without testing for kNone.
        if (f->precision == kNone)
            f->precision = 6;
    } else if (f->flags.byteScale && f->flags.inputEncoding->fixedCharacterSize >= 2) {
        // In a fixed-width encoding byte counts turn into character counts at once: width 10 for
        // UCS-2 becomes 5. The flag is then cleared so that nothing is scaled twice. For the
        // variable-width encodings no such factor exists, and the flag stays set.
        const t_len size = t_len(f->flags.inputEncoding->fixedCharacterSize);
        f->width /= size;
        if (f->precision != kNone)
            f->precision /= size;
        f->flags.byteScale = 0;
    }
    return format;
}

// The engine of all entries; terminated or not.
int engine(const tsp77encoding* encoding, void* buf, t_len buflen, const char* format, va_list* args,
           bool terminated)
{
    // Has to come before charTable is used, as the fields of a foreign record mean nothing here.
    if (!sp77isValidEncoding(encoding))
        return -1;
    t_sp77printfFormat f;
    std::memset(&f, 0, sizeof f);
    f.encoding = encoding;
    const t_len T = terminated ? t_len(encoding->charTable->terminator.byteCount) : 0;
    if (buflen < T)
        return -1;
    // The terminator's bytes are set aside from the start, so writing it at the end cannot overrun
    // the buffer. 10 bytes of UCS-2 output leave room for four characters.
    t_len room = buflen - T;
    void* pos = buf;
    bool failed = false;
    int conversions = 0;
    // A full buffer ends the loop without a failure: the rest of the format is not looked at, and
    // its arguments, those of 'n' included, are not touched.
    while (*format != '\0' && room != 0 && !failed) {
        if (*format != '%') {
            const char* run = format;
            while (*format != '\0' && *format != '%')
                ++format;
            // Fails only when nothing of the run could be written, for instance when the bytes
            // left are fewer than one character needs.
            failed = !putLiteral(&pos, &room, &f, run, t_len(format - run));
            continue;
        }
        format = sp77_parseFormat(format + 1, &f, args);
        const int c = f.argChar;
        // Handled here because it needs the start of the buffer, which conversion functions do not
        // get. It stores bytes, not characters, and refuses the sizes 'h' and 'L'.
        if (c == 'n') {
            const long long written = at(pos) - at(buf);
            if (f.argSize == 0 || f.argSize == 'l')
                *va_arg(*args, int*) = int(written);
            else if (f.argSize == 'q')
                *va_arg(*args, long long*) = written;
            else
                failed = true;
        } else if (c == '%') {
            failed = !putLiteral(&pos, &room, &f, "%", 1);
        } else if (c >= 'a' && c <= 'z') {
            // The function gets the addresses of the position and the room, so the output moves on
            // even when it fails partway.
            failed = sp77_convLower[c - 'a'](&pos, &room, args, &f) == kFailed;
        } else if (c >= 'A' && c <= 'Z') {
            failed = sp77_convUpper[c - 'A'](&pos, &room, args, &f) == kFailed;
        } else {
            failed = true;
        }
        // Literal runs leave through the continue above and are not counted; "%%" and 'n' are.
        if (!failed)
            ++conversions;
    }
    if (terminated) {
        // Also done after a failure, so the output kept so far is a terminated string.
        std::memcpy(pos, encoding->charTable->terminator.bytes, T);
        return failed ? -1 : int(at(pos) - at(buf));
    }
    // A failure before any conversion has completed gives 0, since there is no count to negate.
    return failed ? -conversions : int(at(pos) - at(buf));
}

#define INVALID sp77_invalidChar
}  // namespace

// Indexed by the letter's distance from 'a', so the position of each entry matters. The slot of
// 'n' is invalid because the engine deals with that letter before looking here.
const t_sp77ConvFunc sp77_convLower[26] = {
    INVALID,           INVALID,         sp77_cConv,        sp77_signedConv, sp77_doubleConv,   sp77_doubleConv,
    sp77_doubleConv,   INVALID,         sp77_signedConv,   INVALID,         INVALID,           INVALID,
    INVALID,           INVALID,         sp77_unsignedConv, sp77_pConv,      INVALID,           sp77_hexConv,
    sp77_stringConv,   INVALID,         sp77_unsignedConv, INVALID,         INVALID,           sp77_unsignedConv,
    INVALID,           INVALID};
// Not a mirror of the lowercase table: 'U' prints a string while 'u' prints a number, and 'C',
// 'D', 'I' and 'O' are refused.
const t_sp77ConvFunc sp77_convUpper[26] = {
    INVALID,         INVALID, INVALID, INVALID,         sp77_doubleConv, sp77_doubleConv, sp77_doubleConv,
    INVALID,         INVALID, INVALID, INVALID,         INVALID,         INVALID,         INVALID,
    INVALID,         sp77_pConv, INVALID, sp77_hexConv, sp77_stringConv, INVALID,         sp77_stringConv,
    INVALID,         INVALID, sp77_unsignedConv, INVALID, INVALID};
#undef INVALID

int sp77sprintf(char* buf, unsigned long buflen, const char* format, ...)
{
    // Tested here because the engine would answer -1 for a buffer smaller than the terminator.
    if (buflen == 0)
        return 0;
    va_list args;
    va_start(args, format);
    const int r = engine(sp77encodingAscii, buf, t_len(buflen), format, &args, true);
    va_end(args);
    return r;
}

int sp77vsprintf(char* buf, int buflen, const char* format, va_list args)
{
    return sp77vsprintfUnicode(sp77encodingAscii, buf, buflen, format, args);
}

int sp77sprintfUnicode(const tsp77encoding* encoding, void* buf, int buflen, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The length is passed on as it is; the function called deals with zero and negative values.
    const int r = sp77vsprintfUnicode(encoding, buf, buflen, format, args);
    va_end(args);
    return r;
}

int sp77vsprintfUnicode(const tsp77encoding* encoding, void* buf, int buflen, const char* format, va_list args)
{
    // Comes before the descriptor is checked, so an empty buffer gives 0 even with a foreign one.
    if (buflen <= 0)
        return 0;
    // The engine needs a pointer to a va_list. Where that type is an array, a parameter of it is
    // really a pointer and its address has the wrong type, so a local copy is made; it needs its
    // own va_end.
    va_list copy;
    va_copy(copy, args);
    const int r = engine(encoding, buf, t_len(buflen), format, &copy, true);
    va_end(copy);
    return r;
}

int sp77sprintfBuffer(char* buf, unsigned long buflen, const char* format, ...)
{
    if (buflen == 0)
        return 0;
    va_list args;
    va_start(args, format);
    // Without a terminator the whole buffer is available for text, and the caller must use the
    // returned length to find its end.
    const int r = engine(sp77encodingAscii, buf, t_len(buflen), format, &args, false);
    va_end(args);
    return r;
}

int sp77vsprintfBuffer(char* buf, int buflen, const char* format, va_list args)
{
    return sp77vsprintfUnicodeBuffer(sp77encodingAscii, buf, buflen, format, args);
}

int sp77sprintfUnicodeBuffer(const tsp77encoding* encoding, void* buf, int buflen, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int r = sp77vsprintfUnicodeBuffer(encoding, buf, buflen, format, args);
    va_end(args);
    return r;
}

int sp77vsprintfUnicodeBuffer(const tsp77encoding* encoding, void* buf, int buflen, const char* format,
                              va_list args)
{
    if (buflen <= 0)
        return 0;
    // Copied for the same reason as in sp77vsprintfUnicode: the address of the parameter itself
    // may not be a va_list pointer.
    va_list copy;
    va_copy(copy, args);
    const int r = engine(encoding, buf, t_len(buflen), format, &copy, false);
    va_end(copy);
    return r;
}

}  // namespace legacy
}  // namespace support
