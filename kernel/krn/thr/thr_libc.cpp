// Thread-safe replacements of non-reentrant libc calls, and the explicit-buffer
// wrappers beside them.
#include "kernel/krn/thr/thr_lock.h"

THR_ERR_TYPE ThrPModInit()
{
    return THR_ERR_OK;
}

THR_ERR_TYPE ThrPModExit()
{
    return THR_ERR_OK;
}
