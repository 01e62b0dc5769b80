// Field width of one printf conversion; -1 when none was given. The argument
// position fields exist for positional arguments, which the parser does not
// accept, so it never sets them.
#pragma once

#include "kernel/i18n/qoru16/u16_aux.h"

struct FieldWidth {
    int width__;
    u16_boolean isStatic__;
    int argPos__;
    int argValue__;
};

void FieldWidthCtor(FieldWidth* me);
void FieldWidthXtor(FieldWidth* me);
u16_boolean FieldWidth_isDefined(const FieldWidth* me);
int FieldWidth_getValue(const FieldWidth* me);
void FieldWidth_setValue(FieldWidth* me, int width);
u16_boolean FieldWidth_isStatic(const FieldWidth* me);
void FieldWidth_setArgumentPosition(FieldWidth* me, int pos);
void FieldWidth_setArgumentValue(FieldWidth* me, int value);
