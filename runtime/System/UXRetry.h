// The retry and full-transfer rules behind the System::UX wrappers, as
// templates over the call so that they can be driven without the system.
//
// SafeCallAux<R, Again1, Again2>::run(call): calls call() until it returns
// something other than R's all-ones value; EINTR repeats at once without
// limit; errno Again1 or Again2 pauses (sleep(0)) and repeats, and the
// 10,000th such failure is returned; any other errno is returned at once.
// Again1 = Again2 = -1 repeats on EINTR only (no errno is -1).
//
// transferFull(step, nbyte): step(done) moves part of the rest starting at
// byte done; see readFull in UX.h for the result.
#ifndef RUNTIME_SYSTEM_UXRETRY_H
#define RUNTIME_SYSTEM_UXRETRY_H

#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <unistd.h>

#include <type_traits>

namespace System {
namespace UX {
namespace impl {

const unsigned MAX_PAUSED_ATTEMPTS = 10000;

template <class R>
inline R failureValue()
{
    if constexpr (std::is_pointer<R>::value)
        return reinterpret_cast<R>(~uintptr_t(0));
    else
        return static_cast<R>(~static_cast<typename std::make_unsigned<R>::type>(0));
}

// The pause between attempts; a hook so that tests can count the pauses.
typedef void (*PauseFunction)();
extern PauseFunction s_pause;

template <class R, int Again1, int Again2>
struct SafeCallAux {
    template <class Call>
    static R run(const Call& call)
    {
        unsigned paused = 0;
        for (;;) {
            const R result = call();
            if (result != failureValue<R>())
                return result;
            const int err = errno;
            if (err == EINTR)
                continue;
            if ((err != Again1 && err != Again2) || ++paused >= MAX_PAUSED_ATTEMPTS)
                return result;
            s_pause();
        }
    }
};

typedef SafeCallAux<ssize_t, ENOMEM, EAGAIN> TransferCall;
template <class R>
using GeneralCall = SafeCallAux<R, 0, 0>;
template <class R>
using InterruptCall = SafeCallAux<R, -1, -1>;

template <class Step>
ssize_t transferFull(const Step& step, size_t nbyte)
{
    size_t done = 0;
    while (done < nbyte) {
        const ssize_t n = step(done);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += size_t(n);
    }
    return ssize_t(done);
}

}  // namespace impl
}  // namespace UX
}  // namespace System

#endif
