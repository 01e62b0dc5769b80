/*
 * Wraps mbrtowc with a call counter and two switches that replace parts of its result. Two small
 * classes each raise one switch on construction and drop it on destruction. A switch is a plain
 * bool, not a depth, so with two objects of one class the first destructor ends the effect for
 * both.
 */
#include "converter_seam.h"

#include <wchar.h>

#include <atomic>
#include <cstring>

extern "C" size_t __real_mbrtowc(wchar_t* pwc, const char* s, size_t n, mbstate_t* ps);

namespace {

bool g_endless = false;
bool g_nulAsPattern = false;
std::atomic<unsigned long> g_calls(0);

bool initial(const mbstate_t* ps)
{
    const mbstate_t zero = mbstate_t();
    return std::memcmp(ps, &zero, sizeof zero) == 0;
}

}  // namespace

extern "C" size_t __wrap_mbrtowc(wchar_t* pwc, const char* s, size_t n, mbstate_t* ps)
{
    ++g_calls;
    if (g_nulAsPattern && pwc != nullptr && s != nullptr && n != 0 && *s == '\0') {
        const size_t r = __real_mbrtowc(pwc, s, n, ps);
        // Only the NUL itself: a held character comes first, taking no byte.
        if (r == 0 && *pwc == L'\0') {
            *pwc = wchar_t(0x2800);
            return 1;
        }
        return r;
    }
    if (!g_endless || ps == nullptr || s == nullptr)
        return __real_mbrtowc(pwc, s, n, ps);
    if (initial(ps)) {
        const size_t r = __real_mbrtowc(pwc, s, n, ps);
        // The raised count is what makes the next call fail the initial() test: after 'A', r is 1
        // and that call gives L'~'. Results 0, -1 and -2 leave the state as the library set it.
        if (r != 0 && r != size_t(-1) && r != size_t(-2))
            ++ps->__count;
        return r;
    }
    if (pwc != nullptr)
        *pwc = L'~';
    ++ps->__count;
    return 0;
}

EndlessConverter::EndlessConverter() { g_endless = true; }
EndlessConverter::~EndlessConverter() { g_endless = false; }

NulAsPattern::NulAsPattern() { g_nulAsPattern = true; }
NulAsPattern::~NulAsPattern() { g_nulAsPattern = false; }

unsigned long mbrtowcCalls() { return g_calls.load(); }
