/*
 * Holds the flags of one conversion, which the parser switches on while it reads the directive and
 * the output stage reads for sign, prefix and padding. Conflicts between flags are not settled
 * here: both stay on, and the reader decides which one wins.
 */
#include "kernel/i18n/qoru16/u16_OutFlg.h"

void OutputFlagsCtor(OutputFlags* me)
{
    *me = OutputFlags{u16_false, u16_false, u16_false, u16_false, u16_false};
}

void OutputFlagsXtor(OutputFlags*) {}

u16_boolean OutputFlags_isLeftJustifiedFlag(const OutputFlags* me) { return me->leftJustified__; }
u16_boolean OutputFlags_isSignConversionFlag(const OutputFlags* me) { return me->signConversion__; }
u16_boolean OutputFlags_isSpaceFlag(const OutputFlags* me) { return me->space__; }
u16_boolean OutputFlags_isAlternativeFormFlag(const OutputFlags* me) { return me->alternativeForm__; }
u16_boolean OutputFlags_isZeroFlag(const OutputFlags* me) { return me->zero__; }
// Flags are only ever switched on, so a repeated '-' changes nothing; the constructor alone turns
// them off.
void OutputFlags_switchOnLeftJustifiedFlag(OutputFlags* me) { me->leftJustified__ = u16_true; }
void OutputFlags_switchOnSignConversionFlag(OutputFlags* me) { me->signConversion__ = u16_true; }
void OutputFlags_switchOnSpaceFlag(OutputFlags* me) { me->space__ = u16_true; }
void OutputFlags_switchOnAlternativeFormFlag(OutputFlags* me) { me->alternativeForm__ = u16_true; }
void OutputFlags_switchOnZeroFlag(OutputFlags* me) { me->zero__ = u16_true; }
