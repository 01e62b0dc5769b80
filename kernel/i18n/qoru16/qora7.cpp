/*
 * Moves text between the byte and 7-bit types by testing the top bit of each byte. The
 * single-character conversions share countedToA7 and its process-wide counter. The string
 * conversions either stop at the first byte that does not fit or replace it, and leave the counter
 * alone.
 */
#include "kernel/i18n/qoru16/qora7.h"

#include <atomic>
#include <cstring>

namespace {

const QOR_A7 kReplacement = '#';

// Shared by all threads without a lock; atomic so that counting is no data race.
std::atomic<long> errorCount{0};

inline bool is7bit(unsigned char c) { return c < 0x80; }

inline QOR_A7 substitute(QOR_UC subst) { return is7bit(static_cast<unsigned char>(subst)) ? subst : kReplacement; }

QOR_A7 countedToA7(unsigned char c)
{
    if (is7bit(c))
        return static_cast<QOR_A7>(c);
    // Relaxed order is enough because no other data is published through the count.
    errorCount.fetch_add(1, std::memory_order_relaxed);
    return kReplacement;
}

} // namespace

QOR_A7 B8ToA7(QOR_B8 a_char) { return countedToA7(a_char); }
QOR_A7 UcToA7(QOR_UC a_uc) { return countedToA7(static_cast<unsigned char>(a_uc)); }
int UcsToA7s_ErrCnt() { return static_cast<int>(errorCount.load(std::memory_order_relaxed)); }
void UcsToA7s_ErrReset() { errorCount.store(0, std::memory_order_relaxed); }

void A7sToUcs(QOR_UC* uc_dst, const QOR_A7* a7_src) { std::strcpy(uc_dst, a7_src); }

void A7nToUcn(QOR_UC* uc_dst, const QOR_A7* a7_src, int noof_char)
{
    // A negative count would turn into a huge size_t, so it copies nothing.
    if (noof_char > 0)
        std::memcpy(uc_dst, a7_src, static_cast<std::size_t>(noof_char));
}

QORRETURN UcsToA7sCheck(QOR_A7* a7_dst, const QOR_UC* uc_src)
{
    for (;; ++a7_dst, ++uc_src) {
        if (!is7bit(static_cast<unsigned char>(*uc_src))) {
            *a7_dst = 0;
            return 1;
        }
        *a7_dst = *uc_src;
        // The terminator is tested after it was copied, so a7_dst is complete on success.
        if (*uc_src == 0)
            return 0;
    }
}

QORRETURN UcnToA7nCheck(QOR_A7* a7_dst, const QOR_UC* uc_src, int noof_char)
{
    for (int i = 0; i < noof_char; ++i) {
        // On failure the bytes before position i are already in a7_dst.
        if (!is7bit(static_cast<unsigned char>(uc_src[i])))
            return 1;
        a7_dst[i] = uc_src[i];
    }
    return 0;
}

void UcsToA7sSubst(QOR_A7* a7_dst, const QOR_UC* uc_src, QOR_UC subst)
{
    const QOR_A7 replacement = substitute(subst);
    // The body runs before the test so that the terminator is copied too; being 7-bit, it is never
    // replaced.
    do
        *a7_dst++ = is7bit(static_cast<unsigned char>(*uc_src)) ? *uc_src : replacement;
    while (*uc_src++ != 0);
}

void UcnToA7nSubst(QOR_A7* a7_dst, const QOR_UC* uc_src, int noof_char, QOR_UC subst)
{
    const QOR_A7 replacement = substitute(subst);
    for (int i = 0; i < noof_char; ++i)
        a7_dst[i] = is7bit(static_cast<unsigned char>(uc_src[i])) ? uc_src[i] : replacement;
}

void UcnToA7n(QOR_A7* a7_dst, const QOR_UC* uc_src, int noof_char)
{
    UcnToA7nSubst(a7_dst, uc_src, noof_char, kReplacement);
}
