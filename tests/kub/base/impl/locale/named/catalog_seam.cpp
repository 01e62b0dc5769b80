/*
 * Counts and diverts calls to the category catalog, the platform category creators and the locale
 * allocator. Each wrapper takes the linker's __wrap_ name of a function and reaches the real one
 * through its __real_ name, passing through acquire() or create() on the way. The counts, the one
 * armed failure and the replacement allocator are plain globals without a lock, so the tests must
 * drive them from one thread. A failure is armed after reset(), because reset() disarms it and
 * restarts the count it is matched against.
 */
#include "catalog_seam.h"

#include "kub/base/impl/locale/locale_catalog.h"
#include "kub/base/impl/locale/locale_impl.h"

namespace seam {
namespace {

Counts g_counts;
// kCategories lies one past the last real category, so no acquire() matches it; this value means
// that no failure is armed.
Category g_fail_cat = kCategories;
int g_fail_n = 0;
int g_fail_code = 0;
kub::allocator* g_allocator = nullptr;

typedef KubLocale_name_hint Hint;

template <class T, Category C, T* (*Real)(const char*&, char*, Hint*, int*), void (*Release)(T*)>
T* acquire(const char*& name, char* buf, Hint* hint, int* err)
{
    // Counted before the real call, so a failed acquisition counts too. The first one gets number
    // 1: with kNumeric and 2 armed, the first numeric acquisition passes and the second fails.
    const int n = ++g_counts.acquisitions[C];
    T* obj = Real(name, buf, hint, err);
    if (g_fail_cat == C && g_fail_n == n) {
        // The real call has already taken a holding. The caller gets null and has nothing to
        // release, so the holding must go back here or the catalog would keep one holder too many.
        Release(obj);
        *err = g_fail_code;
        return nullptr;
    }
    return obj;
}

template <class T, Category C, T* (*Real)(const char*, Hint*, int*)>
T* create(const char* nm, Hint* hint, int* err)
{
    T* obj = Real(nm, hint, err);
    // Counts objects really made, not attempts.
    if (obj != nullptr)
        ++g_counts.creations[C];
    return obj;
}

}  // namespace

const Counts& counts() { return g_counts; }

void reset()
{
    g_counts = Counts();
    // The category alone disarms the failure, so its number and code may stay. The replacement
    // allocator is left as it is and needs its own setLocaleAllocator(nullptr).
    g_fail_cat = kCategories;
}

void failAcquisition(Category cat, int n, int code)
{
    g_fail_cat = cat;
    g_fail_n = n;
    g_fail_code = code;
}

void setLocaleAllocator(kub::allocator* a) { g_allocator = a; }

}  // namespace seam

// The assembler labels bind the two functions to the linker symbols. The wrapper is declared first
// and defined afterwards because GCC takes such a label on a declaration, not on a definition.
#define SEAM_ACQUIRE(T, mangled, C, release)                                                               \
    T* real_##C(const char*&, char*, KubLocale_name_hint*, int*) __asm__("__real_" mangled);             \
    T* wrap_##C(const char*& n, char* b, KubLocale_name_hint* h, int* e) __asm__("__wrap_" mangled);    \
    T* wrap_##C(const char*& n, char* b, KubLocale_name_hint* h, int* e)                                  \
    {                                                                                                     \
        return seam::acquire<T, seam::C, real_##C, release>(n, b, h, e);                                  \
    }

// The mangled text encodes the function's name and parameter types, so a change of signature needs
// a change here as well.
SEAM_ACQUIRE(KubLocale_ctype, "_ZN3kub4impl12acquireCtypeERPKcPcP19KubLocale_name_hintPi", kCtype,
             kub::impl::releaseCtype)
SEAM_ACQUIRE(KubLocale_numeric, "_ZN3kub4impl14acquireNumericERPKcPcP19KubLocale_name_hintPi", kNumeric,
             kub::impl::releaseNumeric)
SEAM_ACQUIRE(KubLocale_time, "_ZN3kub4impl11acquireTimeERPKcPcP19KubLocale_name_hintPi", kTime,
             kub::impl::releaseTime)
SEAM_ACQUIRE(KubLocale_collate, "_ZN3kub4impl14acquireCollateERPKcPcP19KubLocale_name_hintPi", kCollate,
             kub::impl::releaseCollate)
SEAM_ACQUIRE(KubLocale_monetary, "_ZN3kub4impl15acquireMonetaryERPKcPcP19KubLocale_name_hintPi", kMonetary,
             kub::impl::releaseMonetary)
SEAM_ACQUIRE(KubLocale_messages, "_ZN3kub4impl15acquireMessagesERPKcPcP19KubLocale_name_hintPi", kMessages,
             kub::impl::releaseMessages)
SEAM_ACQUIRE(KubLocale_codecvt, "_ZN3kub4impl14acquireCodecvtERPKcPcP19KubLocale_name_hintPi", kCodecvt,
             kub::impl::releaseCodecvt)

#define SEAM_CREATE(T, mangled, C)                                                          \
    T* realCreate_##C(const char*, KubLocale_name_hint*, int*) __asm__("__real_" mangled);  \
    T* wrapCreate_##C(const char* n, KubLocale_name_hint* h, int* e) __asm__("__wrap_" mangled); \
    T* wrapCreate_##C(const char* n, KubLocale_name_hint* h, int* e)                         \
    {                                                                                       \
        return seam::create<T, seam::C, realCreate_##C>(n, h, e);                           \
    }

SEAM_CREATE(KubLocale_ctype, "_Z22KubLocale_ctype_createPKcP19KubLocale_name_hintPi", kCtype)
SEAM_CREATE(KubLocale_numeric, "_Z24KubLocale_numeric_createPKcP19KubLocale_name_hintPi", kNumeric)
SEAM_CREATE(KubLocale_time, "_Z21KubLocale_time_createPKcP19KubLocale_name_hintPi", kTime)
SEAM_CREATE(KubLocale_collate, "_Z24KubLocale_collate_createPKcP19KubLocale_name_hintPi", kCollate)
SEAM_CREATE(KubLocale_monetary, "_Z25KubLocale_monetary_createPKcP19KubLocale_name_hintPi", kMonetary)
SEAM_CREATE(KubLocale_messages, "_Z25KubLocale_messages_createPKcP19KubLocale_name_hintPi", kMessages)

kub::allocator& realLocaleAllocator() __asm__("__real__ZN3kub4impl6Locale16locale_allocatorEv");
kub::allocator& wrapLocaleAllocator() __asm__("__wrap__ZN3kub4impl6Locale16locale_allocatorEv");
kub::allocator& wrapLocaleAllocator()
{
    return seam::g_allocator != nullptr ? *seam::g_allocator : realLocaleAllocator();
}
