/*
 * Holds the length modifier of one conversion as a single code and answers questions about it. A
 * new object starts at LENMOD_NONE, setValue replaces the code, and the predicates compare it with
 * one constant each through is().
 */
#include "kernel/i18n/qoru16/u16_LenMod.h"

namespace {

u16_boolean is(const LengthModifier* me, int value)
{
    return me->value == value ? u16_true : u16_false;
}

} // namespace

void LengthModifierCtor(LengthModifier* me)
{
    *me = LengthModifier{{0, 0, 0}, LENMOD_NONE};
}

void LengthModifierXtor(LengthModifier*) {}

// The code is stored unchecked; one that matches none of the tested constants makes every
// predicate false.
void LengthModifier_setValue(LengthModifier* me, int value) { me->value = value; }
int LengthModifier_getValue(const LengthModifier* me) { return me->value; }
u16_boolean LengthModifier_isCharValue(const LengthModifier* me) { return is(me, LENMOD_CHAR); }
u16_boolean LengthModifier_isShortValue(const LengthModifier* me) { return is(me, LENMOD_SHORT); }
u16_boolean LengthModifier_isLongValue(const LengthModifier* me) { return is(me, LENMOD_LONG); }
u16_boolean LengthModifier_isLongLong(const LengthModifier* me) { return is(me, LENMOD_LONGLONG); }
// Same test as LengthModifier_isLongLong; LENMOD_I64 has its own predicate below.
u16_boolean LengthModifier_isLongLongValue(const LengthModifier* me) { return is(me, LENMOD_LONGLONG); }
u16_boolean LengthModifier_isIntMaxValue(const LengthModifier* me) { return is(me, LENMOD_INTMAX); }
u16_boolean LengthModifier_isSizeValue(const LengthModifier* me) { return is(me, LENMOD_SIZE); }
u16_boolean LengthModifier_isPrtDiffValue(const LengthModifier* me) { return is(me, LENMOD_PTRDIFF); }
u16_boolean LengthModifier_isLongDoubleValue(const LengthModifier* me) { return is(me, LENMOD_LONGDOUBLE); }
u16_boolean LengthModifier_isLongLongI64Value(const LengthModifier* me) { return is(me, LENMOD_I64); }
