// The runtime's error definitions: number, name and template of each, the
// registry link made on first use, and first use from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "kub/error_code"
#include "runtime/impl/RuntimeErrors.h"

namespace {

// The table holds functions, not error codes, so building it calls none of them. That keeps the
// first use of each definition for the tests to trigger.
typedef const kub::error_code& (*Accessor)();

struct Definition {
    Accessor accessor;
    int number;
    const char* name;
    // Words between dollar signs are placeholders, replaced when an exception carries an argument
    // of that name.
    const char* text;
};

// Names and texts are compared character by character, so a changed wording has to be changed here
// as well. The numbers ascend but have gaps. A new definition is covered by these tests only once
// it has a row.
const Definition kDefinitions[] = {
        {FileAccess__ERR_FILE_GENERIC_ERROR, 2000001, "ERR_FILE_GENERIC_ERROR", "Generic file error"},
        {Synchronization__ERR_SYS_MTX_GENERIC, 2010001, "ERR_SYS_MTX_GENERIC", "Error in SystemMutex generic: rc=$sysrc$: $sysmsg$"},
        {Synchronization__ERR_SYS_MTX_INIT, 2010002, "ERR_SYS_MTX_INIT", "Error in SystemMutex init: rc=$sysrc$: $sysmsg$"},
        {Synchronization__ERR_SYS_MTX_LOCK, 2010003, "ERR_SYS_MTX_LOCK", "Error in SystemMutex lock: rc=$sysrc$: $sysmsg$"},
        {Synchronization__ERR_SYS_MTX_UNLOCK, 2010004, "ERR_SYS_MTX_UNLOCK", "Error in SystemMutex unlock: rc=$sysrc$: $sysmsg$"},
        {Synchronization__ERR_SYS_MTX_LOCKED_BY_OTHER, 2010005, "ERR_SYS_MTX_LOCKED_BY_OTHER", "Error in SystemMutex locked by other thread/task $m_pOwner$ $m_lockCount$"},
        {Synchronization__ERR_SYS_MTX_TIMEDLOCK, 2010006, "ERR_SYS_MTX_TIMEDLOCK", "Error in TimedSystemMutex timedlock: rc=$sysrc$: $sysmsg$"},
        {Synchronization__ERR_SYS_MTX_RECURSIVELOCK, 2010007, "ERR_SYS_MTX_RECURSIVELOCK", "Error in TimedSystemMutex the mutex is already locked by this thread"},
        {Synchronization__ERR_SYS_SEM_GENERIC, 2010011, "ERR_SYS_SEM_GENERIC", "Error in SystemSemaphore generic: rc=$sysrc$: $sysmsg$"},
        {Synchronization__ERR_SYS_SEM_INIT, 2010012, "ERR_SYS_SEM_INIT", "Error in SystemSemaphore init: rc=$sysrc$: $sysmsg$"},
        {Synchronization__ERR_SYS_SEM_DESTROY, 2010013, "ERR_SYS_SEM_DESTROY", "Error in SystemSemaphore destroy: rc=$sysrc$: $sysmsg$"},
        {Synchronization__ERR_SYS_SEM_WAIT, 2010014, "ERR_SYS_SEM_WAIT", "Error in SystemSemaphore wait: rc=$sysrc$: $sysmsg$"},
        {Synchronization__ERR_SYS_SEM_SIGNAL, 2010015, "ERR_SYS_SEM_SIGNAL", "Error in SystemSemaphore signal: rc=$sysrc$: $sysmsg$"},
        {Synchronization__ERR_SYS_CONDVAR_INIT, 2010016, "ERR_SYS_CONDVAR_INIT", "Error in SystemCondVariable init: rc=$sysrc$: $sysmsg$"},
        {Synchronization__ERR_SYS_CONDVAR_DESTROY, 2010017, "ERR_SYS_CONDVAR_DESTROY", "Error in SystemCondVariable destroy: rc=$sysrc$: $sysmsg$"},
        {Synchronization__ERR_SYS_CONDVAR_WAIT, 2010018, "ERR_SYS_CONDVAR_WAIT", "Error in SystemCondVariable wait: rc=$sysrc$: $sysmsg$"},
        {Synchronization__ERR_SYS_CONDVAR_SIGNAL, 2010019, "ERR_SYS_CONDVAR_SIGNAL", "Error in SystemCondVariable signal: rc=$sysrc$: $sysmsg$"},
        {Synchronization__ERR_MUTEX_LOCKED_UNEXPECTED, 2010025, "ERR_MUTEX_LOCKED_UNEXPECTED", "Error in Mutex destructor: locked unexpected lockCount=$lockCount$ owner=$owner$ ownerName=$ownerName$"},
        {Synchronization__ERR_RWLOCK_NOTINTEND, 2010043, "ERR_RWLOCK_NOTINTEND", "Error in RWLock not locked intend"},
        {Synchronization__ERR_RWLOCK_NOTEXCLUSIVE, 2010044, "ERR_RWLOCK_NOTEXCLUSIVE", "Error in RWLock not locked exclusive"},
        {Synchronization__ERR_RWLOCK_LOCKED_UNEXPECTED, 2010046, "ERR_RWLOCK_LOCKED_UNEXPECTED", "Error in RWLock destructor: locked unexpected"},
        {Synchronization__ERR_RWLOCK_NOTENOUGH_SHARED, 2010047, "ERR_RWLOCK_NOTENOUGH_SHARED", "Error in RWLock not enough shared locks to unlock"},
        {Synchronization__ERR_RWLOCK_TOOMANY_SHARED, 2010048, "ERR_RWLOCK_TOOMANY_SHARED", "Error in RWLock too many shared locks, counter overflow"},
        {Synchronization__ERR_SYS_RW_LOCK, 2010080, "ERR_SYS_RW_LOCK", "Error in SystemReadWriteLock rc=$sysrc$: $sysmsg$"},
        {Synchronization__ERR_SYS_RW_LOCKED_UNEXPECTED, 2010081, "ERR_SYS_RW_LOCKED_UNEXPECTED", "Error in SystemReadWriteLock locked unexpected $m_pOwner$ $m_Counter$"},
        {Synchronization__ERR_SYS_EVENT_LOCK, 2010090, "ERR_SYS_EVENT_LOCK", "Error in SystemEvent rc=$sysrc$: $sysmsg$"},
        {Execution__ERR_EXEC_THREAD_JOIN_ERR, 2040002, "ERR_EXEC_THREAD_JOIN_ERR", "Thread join error: $reason$; $condition$"},
        {System__ERR_SYS_GENERIC, 2050001, "ERR_SYS_GENERIC", "System error: $msg$, rc=$sysrc$: $sysmsg$"},
        {System__ERR_SYS_MEMORYMAP_OPEN_ERR, 2050030, "ERR_SYS_MEMORYMAP_OPEN_ERR", "Error open memory mapping $name$, rc=$sysrc$: $sysmsg$"},
        {System__ERR_SYS_MEMORYMAP_FLUSH_ERR, 2050032, "ERR_SYS_MEMORYMAP_FLUSH_ERR", "Error flush memory mapping $base$ $length$, rc=$sysrc$: $sysmsg$"},
        {System__ERR_SYS_MEMORYMAP_FLUSHINVALID_ERR, 2050033, "ERR_SYS_MEMORYMAP_FLUSHINVALID_ERR", "Error try to flush private or not writeable memory mapping $base$ , $length$ , $flags$"},
        {Basis__ERR_BASE_CRASH, 2100002, "ERR_BASE_CRASH", "$reason$"},
        {Basis__ERR_BASE_CRASH_DETAIL, 2100003, "ERR_BASE_CRASH_DETAIL", "$reason$ ($detail$)"},
        {Basis__ERR_BASE_TIMESTAMP, 2100004, "ERR_BASE_TIMESTAMP", "Invaild or unknown timestamp format: $timestamp$"},
        {Diagnose__ERR_DIAGNOSE_FILE_CANNOT_OPEN, 2120002, "ERR_DIAGNOSE_FILE_CANNOT_OPEN", "Cannot open file $file$, rc=$sysrc$: $sysmsg$"},
        {Diagnose__ERR_DIAGNOSE_DUP_TOPIC_ERROR, 2120003, "ERR_DIAGNOSE_DUP_TOPIC_ERROR", "Duplicate Topic: $topic$"},
        {Diagnose__ERR_DIAGNOSE_UNKNOWN_TRACE_LEVEL_ERROR, 2120004, "ERR_DIAGNOSE_UNKNOWN_TRACE_LEVEL_ERROR", "Unknown TraceLevel: $level$"},
        {Diagnose__ERR_DIAGNOSE_UNKNOWN_TRACE_LEVEL_STR_ERROR, 2120005, "ERR_DIAGNOSE_UNKNOWN_TRACE_LEVEL_STR_ERROR", "Unknown TraceLevel String: $level$"},
        {Diagnose__ERR_DIAGNOSE_UNKNOWN_TRACE_TOPIC_ERROR, 2120006, "ERR_DIAGNOSE_UNKNOWN_TRACE_TOPIC_ERROR", "Unknown TraceTopic: $topic$"},
};

// The name is read through the implementation class. The cast is not checked at run time, so it
// may be used only on codes that really are ErrorCodeImpl objects, as those in the registry are.
const kub::impl::ErrorCodeImpl& asImpl(const kub::error_code& e)
{
    return static_cast<const kub::impl::ErrorCodeImpl&>(e);
}

// Compares addresses and not numbers, so another object with the same number does not count as a
// match.
bool inRegistry(const kub::error_code& e)
{
    const kub::error_registry& r = kub::error_registry::instance();
    for (kub::error_registry::iterator it = r.begin(); it != r.end(); ++it) {
        if (&*it == &e)
            return true;
    }
    return false;
}

TEST(RuntimeErrors, EveryDefinitionHasItsNumberNameAndTemplate)
{
    for (const Definition& d : kDefinitions) {
        // For most rows this is the first call, which creates the registry entry. It must
        // therefore come before the registry check and the lookup by number below.
        const kub::error_code& e = d.accessor();
        EXPECT_EQ(d.number, e.error_no()) << d.name;
        EXPECT_STREQ(d.text, e.message()) << d.name;
        EXPECT_STREQ(d.name, asImpl(e).name()) << d.name;
        // A second call has to return the same object. Callers can then keep the reference and
        // compare codes by address.
        EXPECT_EQ(&e, &d.accessor()) << d.name;
        EXPECT_TRUE(inRegistry(e)) << d.name;
        // The way back, from number to text, goes by the number alone, so it would show the text
        // of another definition if two shared one number.
        EXPECT_STREQ(d.text, kub::error_code::error_no_to_text(d.number)) << d.name;
    }
}

// The numbers are unique: a lookup by number must find each one's own text.
TEST(RuntimeErrors, NumbersAreDistinct)
{
    for (const Definition& a : kDefinitions) {
        for (const Definition& b : kDefinitions) {
            // Compares the addresses of the rows, so a row is left out only against itself. Two
            // different rows with equal contents are still compared, and fail.
            if (&a != &b) {
                EXPECT_NE(a.number, b.number) << a.name << " " << b.name;
            }
        }
    }
}

// A definition enters the registry on its accessor's first call, once, even
// when several threads make that call together. The first calls are made by
// a global environment, before any test can have called the accessor.
long registered(int number)
{
    long n = 0;
    // Counts all matches where a search would stop at the first, so a definition entered twice
    // gives 2. Each comparison adds 0 or 1.
    for (const kub::impl::ErrorCodeImpl& e : kub::error_registry::instance())
        n += e.error_no() == number;
    return n;
}

struct FirstUse {
    // -1 is a value no count can give. If the environment did not run, the test that reads these
    // fields fails and does not pass on leftover zeros.
    long before = -1;
    long after = -1;
    long same = -1;
};
// Global because the measurement is taken before the tests start and checked later, inside one of
// them.
FirstUse g_firstUse;

// GoogleTest runs SetUp of a registered environment before the first test, and it owns the object
// once it has been registered.
class ConcurrentFirstUse : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Only the address is taken here. A call would register the definition and spoil the
        // measurement.
        const Accessor accessor = Diagnose__ERR_DIAGNOSE_UNKNOWN_TRACE_TOPIC_ERROR;
        // The number is written out because asking the error code for it would need that first
        // call. It must be the number that the table gives for this accessor.
        g_firstUse.before = registered(2120006);
        std::atomic<int> ready(0);
        // Holds the threads back until all of them are running. Without it the first thread could
        // finish its call before the last one has started, and the calls would not overlap.
        std::atomic<bool> go(false);
        // Has its full size before any thread starts, so it is not reallocated while they write.
        // Each thread writes only its own element, which needs no lock.
        std::vector<const kub::error_code*> seen(8);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < seen.size(); ++i)
            threads.emplace_back([&, i] {
                // Reports this thread as started before it waits. The index is captured by value,
                // because the loop variable goes on changing while the thread runs.
                ++ready;
                while (!go)
                    std::this_thread::yield();
                seen[i] = &accessor();
            });
        // Go is given only when all eight threads have reported, so each of them is already in its
        // waiting loop or about to enter it.
        while (ready != int(seen.size()))
            std::this_thread::yield();
        go = true;
        // Joining makes the threads' writes to seen visible here, so the results are read only
        // afterwards.
        for (std::thread& t : threads)
            t.join();
        g_firstUse.after = registered(2120006);
        // Replaces the initial -1 before counting. Starting from that, eight equal addresses would
        // add up to 7.
        g_firstUse.same = 0;
        for (const kub::error_code* p : seen)
            g_firstUse.same += p == &accessor();
    }
};

::testing::Environment* const g_concurrentFirstUse = ::testing::AddGlobalTestEnvironment(new ConcurrentFirstUse);

// Expects no entry before the threads ran, one after all eight had called, and the same address in
// all eight results. The first check also fails if something calls this accessor during static
// initialisation.
TEST(RuntimeErrors, ConcurrentFirstUseRegistersOnce)
{
    EXPECT_EQ(0, g_firstUse.before);
    EXPECT_EQ(1, g_firstUse.after);
    EXPECT_EQ(8, g_firstUse.same);
}

}  // namespace
