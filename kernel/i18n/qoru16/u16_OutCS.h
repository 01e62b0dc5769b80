// The conversion character of one printf conversion and its rendered text.
//
// The text lives in memory from malloc owned by the record (freed by the
// finalizer). Signs are not part of it: a negative number is rendered as its
// magnitude with negativeValue__ set. An empty string renders as the single
// unit 0, which the target does not count. The zeros a precision asks for
// beyond what a number can carry (leading digits, or the exact tail of a
// floating value) are not stored: zeros__ of them belong before the unit at
// zerosAt__, so a precision up to INT_MAX costs no memory.
#pragma once

#include "kernel/i18n/qoru16/u16_LenMod.h"

#include <cstdarg>

struct OutputConversionSpec {
    CHAR_T symbol__;
    CHAR_T* convertedValue__;
    int size__;
    int zeros__;
    int zerosAt__;
    u16_boolean negativeValue__;
    void* writeCountPointer;
};

void OutputConversionSpecCtor(OutputConversionSpec* me);
void OutputConversionSpecXtor(OutputConversionSpec* me);
CHAR_T OutputConversionSpec_getSymbol(const OutputConversionSpec* me);
// Stores only a valid conversion character; returns whether it was one.
u16_boolean OutputConversionSpec_setSymbol(OutputConversionSpec* me, CHAR_T symbol);
u16_boolean OutputConversionSpec_isValid(const OutputConversionSpec* me);
u16_boolean OutputConversionSpec_isNumber(const OutputConversionSpec* me);
u16_boolean OutputConversionSpec_isNegative(const OutputConversionSpec* me);
const CHAR_T* OutputConversionSpec_getConvertedValue(const OutputConversionSpec* me);
int OutputConversionSpec_getConvertedValueSize(const OutputConversionSpec* me);
void* OutputConversionSpec_getWriteCountPointer(const OutputConversionSpec* me);

// Reads the argument and renders it; -1 (errno ENOMEM, reported) when memory
// is short, or with libc's errno when libc cannot render a floating value.
int OutputConversionSpec_toString(OutputConversionSpec* me, va_list* ap, const LengthModifier* lenMod,
                                  u16_boolean alternativeForm, int precision);
// Digits of value in base (2 to 36), at least `precision` of them with the
// zeros (zeros__, at 0); see the rules for 0 and for 'o' in the source.
int OutputConversionSpec_itoa__(OutputConversionSpec* me, unsigned long long value, int base,
                                u16_boolean upperCase, int precision, u16_boolean alternativeForm);
