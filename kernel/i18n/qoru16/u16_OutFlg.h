// Flags of one printf conversion: '-', '+', ' ', '#' and '0', all off at first.
#pragma once

#include "kernel/i18n/qoru16/u16_aux.h"

struct OutputFlags {
    // Overrides zero__: the padding then follows the text and is made of spaces.
    u16_boolean leftJustified__;
    u16_boolean signConversion__;
    // Matters only for a number that is not negative and has no '+' flag.
    u16_boolean space__;
    u16_boolean alternativeForm__;
    // Puts '0' padding after the sign and prefix, unless '-' is on or a given precision is below
    // the width.
    u16_boolean zero__;
};

void OutputFlagsCtor(OutputFlags* me);
void OutputFlagsXtor(OutputFlags* me);
u16_boolean OutputFlags_isLeftJustifiedFlag(const OutputFlags* me);
u16_boolean OutputFlags_isSignConversionFlag(const OutputFlags* me);
u16_boolean OutputFlags_isSpaceFlag(const OutputFlags* me);
u16_boolean OutputFlags_isAlternativeFormFlag(const OutputFlags* me);
u16_boolean OutputFlags_isZeroFlag(const OutputFlags* me);
void OutputFlags_switchOnLeftJustifiedFlag(OutputFlags* me);
void OutputFlags_switchOnSignConversionFlag(OutputFlags* me);
void OutputFlags_switchOnSpaceFlag(OutputFlags* me);
void OutputFlags_switchOnAlternativeFormFlag(OutputFlags* me);
void OutputFlags_switchOnZeroFlag(OutputFlags* me);
