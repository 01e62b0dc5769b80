/*
 * Keeps the precision of one conversion, with -1 in precision__ as the mark for none, so no
 * separate flag has to be kept in step with it.
 */
#include "kernel/i18n/qoru16/u16_OutPrc.h"

void OutputPrecisionCtor(OutputPrecision* me)
{
    *me = OutputPrecision{-1, u16_true, -1, -1};
}

void OutputPrecisionXtor(OutputPrecision*) {}

u16_boolean OutputPrecision_isDefined(const OutputPrecision* me)
{
    // An explicit 0 counts as given, while a '*' argument of -1 reads as none.
    return me->precision__ != -1 ? u16_true : u16_false;
}

int OutputPrecision_getValue(const OutputPrecision* me) { return me->precision__; }
void OutputPrecision_setValue(OutputPrecision* me, int precision) { me->precision__ = precision; }
u16_boolean OutputPrecision_isStatic(const OutputPrecision* me) { return me->isStatic__; }

void OutputPrecision_setArgumentPosition(OutputPrecision* me, int pos)
{
    me->argPos__ = pos;
    me->isStatic__ = u16_false;
}

void OutputPrecision_setArgumentValue(OutputPrecision* me, int value) { me->argValue__ = value; }
