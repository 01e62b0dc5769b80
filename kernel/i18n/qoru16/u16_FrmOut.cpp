#include "kernel/i18n/qoru16/u16_FrmOut.h"

#include "kernel/i18n/qoru16/u16_OutCon.h"
#include "kernel/i18n/qoru16/u16_str.h"

void FormattedOutputCtor(FormattedOutput* me, FILE* destStream, CHAR_T* destString, std::size_t maxLength,
                         const CHAR_T* formatString, u16_boolean isSecure, va_list args)
{
    OutputStreamCtor(&me->outStream, destStream, destString, maxLength);
    me->formatString = formatString;
    va_copy(me->args, args);
    me->isSecureCall = isSecure;
}

void FormattedOutputXtor(FormattedOutput* me)
{
    OutputStreamXtor(&me->outStream);
    va_end(me->args);
}

int FormattedOutput_parse(FormattedOutput* me)
{
    OutputStream* out = &me->outStream;
    const bool limited = out->targetStream == nullptr && out->maxLength != SIZE_MAX;
    const CHAR_T* format = me->formatString;
    const std::size_t length = strlenU16(format);
    std::size_t pos = 0;
    int failure = 0;
    while (pos < length) {
        failure = 0;
        std::size_t percent = pos;
        while (percent < length && format[percent] != '%')
            ++percent;
        const std::size_t asked = percent - pos;
        if (asked > 0) {
            const OutputPiece literal{PIECE_TEXT, format + pos, 0, asked};
            const int n = OutputStream_writePieces(out, &literal, 1, me->isSecureCall);
            if (n < 0) {
                failure = n;
                break;
            }
            // Only a cut ends the run here. A run that fills the array whole
            // leaves the next directive to be read: an invalid one still
            // fails and '%n' still stores its count.
            if (limited && static_cast<std::size_t>(n) < asked)
                break;
        }
        if (percent == length)
            break;
        pos = percent + 1;

        OutputConversion conv;
        OutputConversionCtor(&conv);
        const int specLength = OutputConversion_parse(&conv, format + pos, &me->args);
        if (specLength < 0) {
            OutputConversionXtor(&conv);
            failure = -1;
            break;
        }
        pos += static_cast<std::size_t>(specLength);
        // A conversion that could not be rendered fails the call: the rest
        // would report a shorter text as complete.
        const int r = OutputConversion_toString(&conv, &me->args) == 0
                          ? OutputConversion_output(&conv, out, me->isSecureCall)
                          : -1;
        OutputConversionXtor(&conv);
        if (r < 0) {
            failure = r;
            break;
        }
        // A full array cuts the rest of the format silently. Only normal mode
        // fills one: secure mode fails a write that would take the last place.
        if (limited && out->counter >= out->maxLength)
            break;
    }
    OutputStream_writeNullTermination(out);
    return failure < 0 ? failure : static_cast<int>(out->counter);
}
