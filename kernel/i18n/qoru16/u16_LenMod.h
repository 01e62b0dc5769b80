// Length modifier of one printf conversion, as a value: 0 none, 2 hh, 4 h,
// 8 l, 16 ll, 32 j, 64 z, 128 t, 256 L, 512 I64 (which the parser never
// produces). modifier__ is not filled by the parser.
#pragma once

#include "kernel/i18n/qoru16/u16_aux.h"

struct LengthModifier {
    CHAR_T modifier__[3];
    int value;
};

enum {
    LENMOD_NONE = 0,
    LENMOD_CHAR = 2,
    LENMOD_SHORT = 4,
    LENMOD_LONG = 8,
    LENMOD_LONGLONG = 16,
    LENMOD_INTMAX = 32,
    LENMOD_SIZE = 64,
    LENMOD_PTRDIFF = 128,
    LENMOD_LONGDOUBLE = 256,
    LENMOD_I64 = 512,
};

void LengthModifierCtor(LengthModifier* me);
void LengthModifierXtor(LengthModifier* me);
void LengthModifier_setValue(LengthModifier* me, int value);
int LengthModifier_getValue(const LengthModifier* me);
u16_boolean LengthModifier_isCharValue(const LengthModifier* me);
u16_boolean LengthModifier_isShortValue(const LengthModifier* me);
u16_boolean LengthModifier_isLongValue(const LengthModifier* me);
u16_boolean LengthModifier_isLongLong(const LengthModifier* me);
u16_boolean LengthModifier_isLongLongValue(const LengthModifier* me);
u16_boolean LengthModifier_isIntMaxValue(const LengthModifier* me);
u16_boolean LengthModifier_isSizeValue(const LengthModifier* me);
u16_boolean LengthModifier_isPrtDiffValue(const LengthModifier* me);
u16_boolean LengthModifier_isLongDoubleValue(const LengthModifier* me);
u16_boolean LengthModifier_isLongLongI64Value(const LengthModifier* me);
