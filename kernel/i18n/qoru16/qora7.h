// Conversions between 7-bit ASCII and the layer's byte character type.
//
// A byte is not 7-bit when its top bit is set. B8ToA7 and UcToA7 replace such
// a byte by '#' and count it in a process-wide error counter (read with
// UcsToA7s_ErrCnt, cleared with UcsToA7s_ErrReset); no other function here
// touches the counter. The `s` forms stop at the terminator; the `n` forms
// handle exactly noof_char bytes and add no terminator.
#pragma once

#include "kernel/flat/qortypes.h"

QOR_A7 B8ToA7(QOR_B8 a_char);
QOR_A7 UcToA7(QOR_UC a_uc);
int UcsToA7s_ErrCnt();
void UcsToA7s_ErrReset();

void A7sToUcs(QOR_UC* uc_dst, const QOR_A7* a7_src);
void A7nToUcn(QOR_UC* uc_dst, const QOR_A7* a7_src, int noof_char);

// 0 when all was 7-bit; 1 at the first byte that is not (the s form then
// terminates a7_dst in its place, the n form writes no terminator).
QORRETURN UcsToA7sCheck(QOR_A7* a7_dst, const QOR_UC* uc_src);
QORRETURN UcnToA7nCheck(QOR_A7* a7_dst, const QOR_UC* uc_src, int noof_char);

// subst replaces each byte that is not 7-bit; '#' when subst is not 7-bit.
void UcsToA7sSubst(QOR_A7* a7_dst, const QOR_UC* uc_src, QOR_UC subst);
void UcnToA7nSubst(QOR_A7* a7_dst, const QOR_UC* uc_src, int noof_char, QOR_UC subst);
void UcnToA7n(QOR_A7* a7_dst, const QOR_UC* uc_src, int noof_char);
