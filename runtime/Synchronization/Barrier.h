// Synchronization::Barrier: hands one signal to one waiting execution
// context, without a lock.
//
// m_pContext is BARRIER_INITIAL (0), BARRIER_SIGNAL_BEFORE_WAIT (1),
// BARRIER_SIGNAL_AND_WAITED (2) or the waiting context; each change is one
// compare-and-swap. A signal before the wait costs the waiter nothing; a
// wait before the signal suspends the waiter in its context until the
// signaller, after storing 2, resumes it. One waiter and one signal per use;
// resetForReuse() starts a new use. Misuse (a second signal or wait, a reset
// or destruction while in use) raises Diagnose::AssertError
// "Invalid use of barrier: $msg$, context $ctx$ ($name$)", which ends the
// process.
#ifndef RUNTIME_SYNCHRONIZATION_BARRIER_H
#define RUNTIME_SYNCHRONIZATION_BARRIER_H

namespace Execution {
class Context;
}  // namespace Execution

namespace Synchronization {

class Barrier {
public:
    Barrier() : m_pContext(nullptr) {}
    ~Barrier();
    Barrier(const Barrier&) = delete;
    Barrier& operator=(const Barrier&) = delete;

    void wait();
    void wait(Execution::Context& context);
    void signal();
    void signal(Execution::Context& context);
    void resetForReuse();

private:
    static Execution::Context* const BARRIER_INITIAL;
    static Execution::Context* const BARRIER_SIGNAL_BEFORE_WAIT;
    static Execution::Context* const BARRIER_SIGNAL_AND_WAITED;

    Execution::Context* getCurrentContextPtr() const { return __atomic_load_n(&m_pContext, __ATOMIC_SEQ_CST); }
    // The signal side; source is looked up (null) only when a waiter is resumed.
    void signal_(Execution::Context* source);
    [[noreturn]] void reportError(const char* msg, Execution::Context* unexpectedCtx) const;

    Execution::Context* volatile m_pContext;
};

}  // namespace Synchronization

#endif
