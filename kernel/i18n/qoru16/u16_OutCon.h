// One '%' conversion of the UTF-16 printf engine: parsing its directive,
// rendering its argument with sign and padding, and writing it.
//
// Grammar after the '%': up to five flags ("-+ #0"; a repeated '+', ' ', '#'
// or '0' ends the run), a width ('*' or a number not starting with '0'), a
// precision ('.' then '*', digits, or nothing, which means 0), a length
// ("hh", "h", "ll", "l", "j", "z", "t", "L") and one conversion character.
// A width or precision written past INT_MAX makes the directive invalid; a
// negative width from '*' pads nothing and does not left-justify.
// 'j' reads an intmax_t as 'll' a long long; 'h', 'hh', 'z' and 't' read an
// int. 'n' stores the count as the type its modifier names (an int for 'L').
#pragma once

#include "kernel/i18n/qoru16/u16_FldWd.h"
#include "kernel/i18n/qoru16/u16_LenMod.h"
#include "kernel/i18n/qoru16/u16_OutCS.h"
#include "kernel/i18n/qoru16/u16_OutFlg.h"
#include "kernel/i18n/qoru16/u16_OutPrc.h"
#include "kernel/i18n/qoru16/u16_OutStr.h"

#include <cstdarg>

struct OutputConversion {
    OutputFlags flags__;
    FieldWidth width__;
    OutputPrecision prec__;
    LengthModifier lenMod__;
    OutputConversionSpec spec__;
    CHAR_T prefix[2];
    int prefixLength;
    int paddingLength;
};

void OutputConversionCtor(OutputConversion* me);
void OutputConversionXtor(OutputConversion* me);
void OutputConversion_setArgs(OutputConversion* me);
// The units of the directive, the conversion character included, or -1
// when it is invalid (reported through u16_unknownFormatStr).
int OutputConversion_parse(OutputConversion* me, const CHAR_T* format, va_list* ap);
// Renders the argument and works out sign and padding; -1 when it cannot
// (memory is short, or libc fails on a floating value).
int OutputConversion_toString(OutputConversion* me, va_list* ap);
// Writes padding, sign, '#' prefix and text, nothing of it when the count
// could not report it all; negative when a write failed.
int OutputConversion_output(OutputConversion* me, OutputStream* outStream, u16_boolean isSecureCall);
