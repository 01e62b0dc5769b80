/*
 * Stores one conversion's width and where it comes from; -1 marks an undefined width, so setting
 * -1 undefines it again.
 */
#include "kernel/i18n/qoru16/u16_FldWd.h"

void FieldWidthCtor(FieldWidth* me)
{
    *me = FieldWidth{-1, u16_true, -1, -1};
}

void FieldWidthXtor(FieldWidth*) {}

u16_boolean FieldWidth_isDefined(const FieldWidth* me)
{
    return me->width__ != -1 ? u16_true : u16_false;
}

int FieldWidth_getValue(const FieldWidth* me) { return me->width__; }
void FieldWidth_setValue(FieldWidth* me, int width) { me->width__ = width; }
u16_boolean FieldWidth_isStatic(const FieldWidth* me) { return me->isStatic__; }

// Marks the width as coming from an argument; width__ itself keeps its former value.
void FieldWidth_setArgumentPosition(FieldWidth* me, int pos)
{
    me->argPos__ = pos;
    me->isStatic__ = u16_false;
}

void FieldWidth_setArgumentValue(FieldWidth* me, int value) { me->argValue__ = value; }
