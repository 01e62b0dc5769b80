// Precision of one printf conversion; -1 when none was given. The argument
// position fields are never set by the parser (no positional arguments).
#pragma once

#include "kernel/i18n/qoru16/u16_aux.h"

struct OutputPrecision {
    int precision__;
    u16_boolean isStatic__;
    int argPos__;
    int argValue__;
};

void OutputPrecisionCtor(OutputPrecision* me);
void OutputPrecisionXtor(OutputPrecision* me);
u16_boolean OutputPrecision_isDefined(const OutputPrecision* me);
int OutputPrecision_getValue(const OutputPrecision* me);
void OutputPrecision_setValue(OutputPrecision* me, int precision);
u16_boolean OutputPrecision_isStatic(const OutputPrecision* me);
void OutputPrecision_setArgumentPosition(OutputPrecision* me, int pos);
void OutputPrecision_setArgumentValue(OutputPrecision* me, int value);
