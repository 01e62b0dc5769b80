#include "kernel/i18n/qoru16/u16_OutCon.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace {

const char kFile[] = "kernel/i18n/qoru16/u16_OutCon.cpp";

bool isDigit(CHAR_T c)
{
    return c >= '0' && c <= '9';
}

// A decimal number that fits an int; false with *i at the first digit that
// takes it past INT_MAX (such a number is never read as another one).
bool readNumber(const CHAR_T* format, int* i, int* value)
{
    int v = 0;
    for (; isDigit(format[*i]); ++*i) {
        const int digit = format[*i] - '0';
        if (v > (INT_MAX - digit) / 10)
            return false;
        v = v * 10 + digit;
    }
    *value = v;
    return true;
}

int invalidAt(const CHAR_T* format, int i)
{
    u16_unknownFormatStr(format, static_cast<CHAR_B7_T>(format[i] & 0xFF), kFile, __LINE__);
    return -1;
}

int parseFlags(OutputFlags* flags, const CHAR_T* format)
{
    int i = 0;
    for (; i < 5; ++i) {
        const CHAR_T c = format[i];
        if (c == '-') {
            OutputFlags_switchOnLeftJustifiedFlag(flags);
        } else if (c == '+' && flags->signConversion__ == u16_false) {
            OutputFlags_switchOnSignConversionFlag(flags);
        } else if (c == ' ' && flags->space__ == u16_false) {
            OutputFlags_switchOnSpaceFlag(flags);
        } else if (c == '#' && flags->alternativeForm__ == u16_false) {
            OutputFlags_switchOnAlternativeFormFlag(flags);
        } else if (c == '0' && flags->zero__ == u16_false) {
            OutputFlags_switchOnZeroFlag(flags);
        } else {
            break;
        }
    }
    return i;
}

int parseLength(LengthModifier* lenMod, const CHAR_T* format)
{
    const CHAR_T c = format[0];
    // The unit after c exists only when c is not the terminator.
    const CHAR_T d = (c == 'h' || c == 'l') ? format[1] : 0;
    if (c == 'h')
        LengthModifier_setValue(lenMod, d == 'h' ? LENMOD_CHAR : LENMOD_SHORT);
    else if (c == 'l')
        LengthModifier_setValue(lenMod, d == 'l' ? LENMOD_LONGLONG : LENMOD_LONG);
    else if (c == 'j')
        LengthModifier_setValue(lenMod, LENMOD_INTMAX);
    else if (c == 'z')
        LengthModifier_setValue(lenMod, LENMOD_SIZE);
    else if (c == 't')
        LengthModifier_setValue(lenMod, LENMOD_PTRDIFF);
    else if (c == 'L')
        LengthModifier_setValue(lenMod, LENMOD_LONGDOUBLE);
    else
        return 0;
    return (c == d && (c == 'h' || c == 'l')) ? 2 : 1;
}

// '#' gives "0x" or "0X" to a value that is not zero (its digits hold one
// other than '0', whatever the precision), and "0" to an octal text that does
// not already begin with one: the precision's leading zeros (and the "0" of
// the value 0) count as the '0' of the '#' form, as printf has it.
int alternativePrefix(const OutputConversion* me, const CHAR_T** text)
{
    static const CHAR_T kHex[] = {'0', 'x'};
    static const CHAR_T kHexUpper[] = {'0', 'X'};
    const OutputConversionSpec* conv = &me->spec__;
    if (me->flags__.alternativeForm__ == u16_false || OutputConversionSpec_isNumber(conv) == u16_false)
        return 0;
    const int len = conv->size__;
    const CHAR_T sym = conv->symbol__;
    if (sym == 'x' || sym == 'X') {
        for (int i = 0; i < len; ++i) {
            if (conv->convertedValue__[i] != '0') {
                *text = sym == 'x' ? kHex : kHexUpper;
                return 2;
            }
        }
        return 0;
    }
    if (sym != 'o' || (conv->zeros__ > 0 && conv->zerosAt__ == 0) || len == 0 ||
        conv->convertedValue__[0] == '0')
        return 0;
    *text = kHex;
    return 1;
}

// One padding, sign, '#' prefix, and a text that may be split around its zeros.
const int kMaxPieces = 6;

// What the conversion writes, in order, with paddingLength units of padding:
// the one account of its units, for its padding and for the count check.
int pieces(const OutputConversion* me, OutputPiece* p)
{
    const OutputConversionSpec* conv = &me->spec__;
    const bool precBelowWidth = FieldWidth_isDefined(&me->width__) == u16_true &&
                                OutputPrecision_isDefined(&me->prec__) == u16_true &&
                                me->prec__.precision__ < me->width__.width__;
    const bool left = me->flags__.leftJustified__ == u16_true;
    const bool zeroPadded = me->flags__.zero__ == u16_true && !precBelowWidth && !left;
    const std::size_t pad = me->paddingLength > 0 ? static_cast<std::size_t>(me->paddingLength) : 0;
    const CHAR_T* alt = nullptr;
    const int altLength = alternativePrefix(me, &alt);
    int n = 0;
    if (pad > 0 && !left && !zeroPadded)
        p[n++] = OutputPiece{PIECE_PADDING, nullptr, ' ', pad};
    if (me->prefixLength > 0)
        p[n++] = OutputPiece{PIECE_TEXT, me->prefix, 0, static_cast<std::size_t>(me->prefixLength)};
    if (altLength > 0)
        p[n++] = OutputPiece{PIECE_TEXT, alt, 0, static_cast<std::size_t>(altLength)};
    if (pad > 0 && zeroPadded)
        p[n++] = OutputPiece{PIECE_PADDING, nullptr, '0', pad};
    const CHAR_T* text = conv->convertedValue__;
    const std::size_t size = static_cast<std::size_t>(conv->size__);
    if (conv->symbol__ == 'c') {
        p[n++] = OutputPiece{PIECE_UNIT, nullptr, text[0], 1};
    } else if (conv->zeros__ > 0) {
        const std::size_t at = static_cast<std::size_t>(conv->zerosAt__);
        if (at > 0)
            p[n++] = OutputPiece{PIECE_TEXT, text, 0, at};
        p[n++] = OutputPiece{PIECE_ZEROS, nullptr, '0', static_cast<std::size_t>(conv->zeros__)};
        if (size > at)
            p[n++] = OutputPiece{PIECE_TEXT, text + at, 0, size - at};
    } else {
        p[n++] = OutputPiece{PIECE_TEXT, text, 0, size};
    }
    if (pad > 0 && left)
        p[n++] = OutputPiece{PIECE_PADDING, nullptr, ' ', pad};
    return n;
}

// Stores the count through the type the modifier names, no wider: a
// narrow target is never written past, a wide one is written whole.
void storeCount(void* to, const LengthModifier* lenMod, std::size_t counter)
{
    const int count = static_cast<int>(counter); // the count check keeps it within INT_MAX
    switch (LengthModifier_getValue(lenMod)) {
    case LENMOD_CHAR:
        *static_cast<signed char*>(to) = static_cast<signed char>(count);
        break;
    case LENMOD_SHORT:
        *static_cast<short*>(to) = static_cast<short>(count);
        break;
    case LENMOD_LONG:
        *static_cast<long*>(to) = count;
        break;
    case LENMOD_LONGLONG:
        *static_cast<long long*>(to) = count;
        break;
    case LENMOD_INTMAX:
        *static_cast<std::intmax_t*>(to) = count;
        break;
    case LENMOD_SIZE:
        *static_cast<std::make_signed<std::size_t>::type*>(to) = count;
        break;
    case LENMOD_PTRDIFF:
        *static_cast<std::ptrdiff_t*>(to) = count;
        break;
    default:
        *static_cast<int*>(to) = count;
        break;
    }
}

} // namespace

void OutputConversionCtor(OutputConversion* me)
{
    OutputFlagsCtor(&me->flags__);
    FieldWidthCtor(&me->width__);
    OutputPrecisionCtor(&me->prec__);
    LengthModifierCtor(&me->lenMod__);
    OutputConversionSpecCtor(&me->spec__);
    me->prefix[0] = me->prefix[1] = 0;
    me->prefixLength = 0;
    me->paddingLength = 0;
}

void OutputConversionXtor(OutputConversion* me)
{
    OutputFlagsXtor(&me->flags__);
    FieldWidthXtor(&me->width__);
    OutputPrecisionXtor(&me->prec__);
    LengthModifierXtor(&me->lenMod__);
    OutputConversionSpecXtor(&me->spec__);
    me->prefix[0] = me->prefix[1] = 0;
    me->prefixLength = 0;
    me->paddingLength = 0;
}

void OutputConversion_setArgs(OutputConversion*) {}

int OutputConversion_parse(OutputConversion* me, const CHAR_T* format, va_list* ap)
{
    int i = parseFlags(&me->flags__, format);
    int number = 0;
    if (format[i] == '*') {
        FieldWidth_setValue(&me->width__, va_arg(*ap, int));
        ++i;
    } else if (format[i] >= '1' && format[i] <= '9') {
        if (!readNumber(format, &i, &number))
            return invalidAt(format, i);
        FieldWidth_setValue(&me->width__, number);
    }
    if (format[i] == '.') {
        ++i;
        if (format[i] == '*') {
            OutputPrecision_setValue(&me->prec__, va_arg(*ap, int));
            ++i;
        } else if (isDigit(format[i])) {
            if (!readNumber(format, &i, &number))
                return invalidAt(format, i);
            OutputPrecision_setValue(&me->prec__, number);
        } else if (format[i] != 0) {
            OutputPrecision_setValue(&me->prec__, 0);
        }
    }
    i += parseLength(&me->lenMod__, format + i);
    if (OutputConversionSpec_setSymbol(&me->spec__, format[i]) == u16_false)
        return invalidAt(format, i);
    return i + 1;
}

int OutputConversion_toString(OutputConversion* me, va_list* ap)
{
    OutputConversionSpec* conv = &me->spec__;
    if (OutputConversionSpec_toString(conv, ap, &me->lenMod__, me->flags__.alternativeForm__,
                                      me->prec__.precision__) != 0)
        return -1;
    const CHAR_T sym = conv->symbol__;
    if (OutputConversionSpec_isNumber(conv) == u16_true && sym != 'u' && sym != 'x' && sym != 'X') {
        if (conv->negativeValue__ == u16_true)
            me->prefix[0] = '-';
        else if (me->flags__.signConversion__ == u16_true)
            me->prefix[0] = '+';
        else if (me->flags__.space__ == u16_true)
            me->prefix[0] = ' ';
        me->prefixLength = me->prefix[0] != 0 ? 1 : 0;
    }
    // The width pads what the other pieces leave of it; a negative width
    // (from an argument) pads nothing, and the subtraction cannot overflow.
    me->paddingLength = 0;
    const int width = me->width__.width__;
    if (FieldWidth_isDefined(&me->width__) == u16_true && width > 0) {
        OutputPiece p[kMaxPieces];
        const unsigned long long used = OutputStream_piecesUnits(p, pieces(me, p));
        me->paddingLength = static_cast<unsigned long long>(width) > used ? static_cast<int>(width - used) : 0;
    }
    return 0;
}

int OutputConversion_output(OutputConversion* me, OutputStream* outStream, u16_boolean isSecureCall)
{
    const OutputConversionSpec* conv = &me->spec__;
    if (conv->symbol__ == 'n') {
        storeCount(conv->writeCountPointer, &me->lenMod__, outStream->counter);
        return 0;
    }
    // All of it or, where the count could not report it, none of it.
    OutputPiece p[kMaxPieces];
    return OutputStream_writePieces(outStream, p, pieces(me, p), isSecureCall) < 0 ? -1 : 0;
}
