/*
 * Checks the thread layer's error texts, its deadline arithmetic and its lock objects. The core is
 * a table of operations, each with one expected result for single-threaded mode and one for
 * threaded mode. The same runner executes the table here after ThrIProcInit, and in a forked child
 * after ThrProcInit. The mode belongs to the whole process, so tests that switch to threaded mode
 * do it in a child, which hands its observations back as a vector of longs for the parent to
 * compare. The later tests put real threads on events, read/write locks, semaphores and recursive
 * mutexes, using atomics as stage markers and short sleeps to set the order of events.
 */
#include "kernel/krn/thr/thr_internal.h"
#include "kernel/krn/thr/thr_lock.h"
#include "kernel/krn/thr/thr_thread.h"

#include "support/fork_child.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <thread>

namespace {

TEST(ThrErrToStr, TextOfEveryCodeAndOfUnknownOnes)
{
    struct Row {
        int code;
        const char* text;
    };
    // The last two rows, 16 and -1, lie just outside the known codes 0 to 15 on either side, and
    // both must yield the fallback text instead of reading past a table.
    const Row rows[] = {
        {0, "Operation completed successfully."},
        {1, "Thread still alive."},
        {2, "Invalid parameter passed."},
        {3, "Attempt was made to initialize an item which already exists."},
        {4, "Thread library internal error."},
        {5, "Thread ID is invalid."},
        {6, "Thread specific data key is invalid."},
        {7, "Error occurred while attempting to allocate memory."},
        {8, "Thread library not yet initialized."},
        {9, "Attempt was made to unlock a critical section which is not currently locked."},
        {10, "Attempt was made to unlock a critical section owned by another thread."},
        {11, "Threads not supported on this platform."},
        {12, "Operating system error occurred."},
        {13, "Operation would cause the calling thread to deadlock."},
        {14, "Operation failed due to lack of resources."},
        {15, "Operation timed out."},
        {16, "Error code not defined by the thread library."},
        {-1, "Error code not defined by the thread library."},
    };
    for (const Row& row : rows)
        EXPECT_STREQ(row.text, ThrErrToStr(static_cast<THR_ERR_TYPE>(row.code))) << row.code;
}

TEST(ThrIDeadline, AddsMillisecondsWithCarryAndBorrow)
{
    struct Row {
        long sec, nsec, timeout;
        long want_sec, want_nsec;
    };
    // In the first row 1500 ms is 1 s and 500000000 ns. The nanoseconds add up to 1200000000, so
    // one second carries and the result is 12 s and 200000000 ns. Taking 1500 ms from 10.1 s needs
    // a borrow instead and gives 8.6 s. INT_MIN is -2147483.648 s, which ends at second -2147474
    // with a positive 352000005 ns.
    const Row rows[] = {
        {10, 700000000, 1500, 12, 200000000},
        {10, 0, 999, 10, 999000000},
        {10, 999999000, 1, 11, 999000},
        {10, 300000000, 700, 11, 0},
        {10, 700000000, 1, 10, 701000000},
        // Timeouts below -1 lie in the past, with nanoseconds kept in range.
        {10, 700000000, -1500, 9, 200000000},
        {10, 100000000, -1500, 8, 600000000},
        {10, 0, -2, 9, 998000000},
        // Below a microsecond: only the monotonic form has it.
        {10, 999999999, 1, 11, 999999},
        {10, 5, INT_MAX, 2147493, 647000005},
        {10, 5, INT_MIN, -2147474, 352000005},
    };
    for (const Row& row : rows) {
        auto check = [&row](const struct timespec& ts, const char* form) {
            EXPECT_EQ(row.want_sec, static_cast<long>(ts.tv_sec))
                << form << " " << row.sec << "." << row.nsec << " + " << row.timeout;
            EXPECT_EQ(row.want_nsec, ts.tv_nsec) << form << " " << row.sec << "." << row.nsec << " + " << row.timeout;
        };
        const struct timespec now = {row.sec, row.nsec};
        check(ThrIDeadline(now, row.timeout), "timespec");
        // A timeval holds whole microseconds, so a start such as 5 ns would be cut to 0 and could
        // not reach the wanted 647000005. Such rows check the timespec form alone.
        if (row.nsec % 1000 == 0) {
            const struct timeval now_us = {row.sec, row.nsec / 1000};
            check(ThrIDeadline(now_us, row.timeout), "timeval");
        }
    }
}

// Fresh lock objects for one row of the mode table.
struct Objects {
    THR_CS_TYPE cs;
    THR_MTX_TYPE mtx;
    THR_EVT_TYPE evt;
    THR_RWL_TYPE rwl;
    THR_SEM_TYPE sem;
    THR_RECMTX_TYPE rec;
    // Starts at 41 so that an increment shows as 42 and a decrement as 40.
    unsigned long counter = 41;
    Objects()
    {
        // The section is zeroed and not initialised, because several rows examine what the first
        // call does to an all-zero section.
        memset(&cs, 0, sizeof cs);
        ThrMtxInit(&mtx, "mtx");
        ThrEvtInit(&evt);
        ThrRwlInit(&rwl, "rwl");
        // A count of 1 lets one ThrSemDown by 1 succeed without blocking, and makes an up by 3
        // show as 4.
        ThrSemInit(&sem, 1, "sem");
        ThrRecMtxInit(&rec, "rec");
    }
    ~Objects()
    {
        // The tag is released with free, so userid must be null or heap memory when a row ends.
        free(rec.userid);
        // A threaded ThrCSDelete has already cleared both marker and tag. The tag is released here
        // only while the section still carries the marker, as it does after a delete in
        // single-threaded mode.
        if (cs.cs_init_done == THR_CS_MARKER)
            free(cs.userid);
    }
};

void* returnExitCode(void* arg)
{
    return arg;
}

void* sleepUntilCancelled(void*)
{
    // The loop has no exit of its own, so the thread ends only by cancellation, which takes effect
    // in the sleep.
    for (;;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return nullptr;
}

// The mutex is held by another thread, taken by POSIX directly.
long tryLockHeldElsewhere(Objects& o)
{
    // Stage 1 says the holder owns the mutex, stage 2 lets it go. Without this handshake the try
    // could run before the lock is taken or after it is released, and the answer would depend on
    // scheduling.
    std::atomic<int> stage{0};
    std::thread holder([&] {
        pthread_mutex_lock(&o.mtx);
        stage = 1;
        while (stage != 2)
            sched_yield();
        pthread_mutex_unlock(&o.mtx);
    });
    while (stage != 1)
        sched_yield();
    long rc = ThrMtxTryLock(&o.mtx);
    // In single-threaded mode the try is expected to answer OK although the other thread holds the
    // mutex, so an OK here does not prove ownership.
    if (rc == THR_ERR_OK)
        ThrMtxUnlock(&o.mtx);
    // Must follow the try and come before the join: the holder spins until it sees 2, and a join
    // before that would never return.
    stage = 2;
    holder.join();
    return rc;
}

// One operation and the results wanted from it in each mode. The operation folds what it observes
// into a single long, so that results can travel from the child as plain numbers.
struct ModeRow {
    const char* name;
    std::function<long(Objects&)> op;
    long single;
    long threaded;
};

const long OK = THR_ERR_OK;

std::vector<ModeRow> modeRows()
{
    // Operations that observe several things pack them into decimal digits, usually the return
    // code in the higher places and a state or depth in the last. A result of 1 from "rc * 10 +
    // state" thus means success with the state set. Results are matched to rows by index, so the
    // table must come out in the same order on each call.
    return {
        {"CSLock of an all-zero section", [](Objects& o) { return (long)ThrCSLock(&o.cs); }, OK, OK},
        {"CSLock initialises the section",
         [](Objects& o) {
             ThrCSLock(&o.cs);
             // A single-threaded lock leaves the section untouched, hence 0. A threaded one
             // initialises it on first use, with the marker set and no tag.
             return (long)(o.cs.cs_init_done == THR_CS_MARKER && o.cs.userid == nullptr);
         },
         0, 1},
        {"CSUnlock of an all-zero section", [](Objects& o) { return (long)ThrCSUnlock(&o.cs); }, OK,
         THR_ERR_NOT_INITED},
        {"CSLock twice, CSUnlock twice",
         [](Objects& o) {
             long rc = ThrCSLock(&o.cs) + ThrCSLock(&o.cs) + ThrCSUnlock(&o.cs) + ThrCSUnlock(&o.cs);
             return rc * 100 + o.cs.depth;
         },
         0, 0},
        {"CSInit2 after lazy initialisation",
         [](Objects& o) {
             // In threaded mode this lock has already initialised the section, so the later
             // ThrCSInit2 finds it existing. In single-threaded mode it did nothing and the init
             // succeeds.
             ThrCSLock(&o.cs);
             ThrCSUnlock(&o.cs);
             return (long)ThrCSInit2(&o.cs, "again");
         },
         OK, THR_ERR_EXISTS},
        {"CSInit2 twice",
         [](Objects& o) {
             // Unlike lazy initialisation, an explicit init takes effect in both modes, so the
             // second one is refused in both.
             ThrCSInit2(&o.cs, "tag");
             return (long)ThrCSInit2(&o.cs, "tag");
         },
         THR_ERR_EXISTS, THR_ERR_EXISTS},
        {"CSDelete of an all-zero section", [](Objects& o) { return (long)ThrCSDelete(&o.cs); }, OK,
         THR_ERR_NOT_INITED},
        {"CSDelete clears the marker",
         [](Objects& o) {
             ThrCSInit2(&o.cs, "tag");
             long rc = ThrCSDelete(&o.cs);
             // Hundreds hold the return code, tens the marker, units the tag. Single-threaded
             // delete reports OK but changes nothing, giving 10 + 1; the threaded one clears both
             // and gives 0.
             return rc * 100 + (o.cs.cs_init_done == THR_CS_MARKER) * 10 + (o.cs.userid != nullptr);
         },
         10 + 1, 0},
        {"MtxLock then MtxUnlock", [](Objects& o) { return (long)(ThrMtxLock(&o.mtx) + ThrMtxUnlock(&o.mtx)); },
         OK, OK},
        {"MtxTryLock of a mutex another thread holds", tryLockHeldElsewhere, OK, THR_ERR_NOT_OWNER},
        {"EvtWait 0 on a reset event", [](Objects& o) { return (long)ThrEvtWait(&o.evt, 0); }, OK,
         THR_ERR_TIMEOUT},
        {"EvtSet leaves the state set",
         [](Objects& o) { return ThrEvtSet(&o.evt) * 10L + o.evt.state; }, 0, 1},
        {"EvtWait 0 on a set event keeps it set",
         [](Objects& o) {
             // A plain wait does not consume the state, so in threaded mode it is still 1
             // afterwards. In single-threaded mode ThrEvtSet never raised it, and it stays 0.
             ThrEvtSet(&o.evt);
             return ThrEvtWait(&o.evt, 0) * 10L + o.evt.state;
         },
         0, 1},
        {"EvtWaitReset 0 on a set event resets it",
         [](Objects& o) {
             // The state is written by hand because ThrEvtSet leaves it at 0 in single-threaded
             // mode. This way both modes start from a set event, and only the threaded wait is
             // expected to clear it.
             o.evt.state = 1;
             return ThrEvtWaitReset(&o.evt, 0) * 10L + o.evt.state;
         },
         1, 0},
        {"EvtReset", [](Objects& o) {
             o.evt.state = 1;
             return ThrEvtReset(&o.evt) * 10L + o.evt.state;
         },
         1, 0},
        {"EvtWait -1500 ms on a reset event", [](Objects& o) { return (long)ThrEvtWait(&o.evt, -1500); }, OK,
         THR_ERR_TIMEOUT},
        {"SemDown by 2", [](Objects& o) { return (long)ThrSemDown(&o.sem, 2); }, THR_ERR_NOT_SUPPORTED,
         THR_ERR_NOT_SUPPORTED},
        {"SemDown by 1 takes the count",
         [](Objects& o) { return ThrSemDown(&o.sem, 1) * 10L + o.sem.count; }, 0, 0},
        {"SemUp by 3 adds it and sets the signal",
         [](Objects& o) { return ThrSemUp(&o.sem, 3) * 100L + o.sem.count * 10 + o.sem.signal.state; }, 40,
         41},
        {"RwlExclusiveLock 0 while a reader is inside",
         [](Objects& o) {
             // The read/write lock works in both modes. The writer with timeout 0 cannot join the
             // reader and gives up, and its place in writers_waiting must be taken back, so the
             // last digit is 0.
             ThrRwlSharedLock(&o.rwl, 0);
             return ThrRwlExclusiveLock(&o.rwl, 0) * 10L + o.rwl.writers_waiting;
         },
         THR_ERR_TIMEOUT * 10, THR_ERR_TIMEOUT * 10},
        {"RwlSharedLock 0 while a writer waits",
         [](Objects& o) {
             // The waiting writer is simulated by its counter alone. The lock itself is free, so
             // the refusal can only come from writers_waiting.
             o.rwl.writers_waiting = 1;
             return (long)ThrRwlSharedLock(&o.rwl, 0);
         },
         THR_ERR_TIMEOUT, THR_ERR_TIMEOUT},
        {"Rwl writer in, out, readers in",
         [](Objects& o) {
             long trace = ThrRwlExclusiveLock(&o.rwl, 0) * 1000L + (o.rwl.lock + 1) * 100;
             ThrRwlUnlock(&o.rwl);
             ThrRwlSharedLock(&o.rwl, 0);
             ThrRwlSharedLock(&o.rwl, 0);
             // Readers are counted upwards from 0, so two shared locks after the writer has left
             // give 2.
             return trace + o.rwl.lock;
         },
         2, 2},
        {"RecMtx counts its depth",
         [](Objects& o) {
             long rc = ThrRecMtxLock(&o.rec) + ThrRecMtxLock(&o.rec);
             // Read between the locks and the unlocks: the expected 20 is return codes of 0, a
             // depth of 2 while held and 0 at the end.
             long depth = o.rec.depth;
             rc += ThrRecMtxUnlock(&o.rec) + ThrRecMtxUnlock(&o.rec);
             return rc * 100 + depth * 10 + o.rec.depth;
         },
         20, 20},
        {"VarIncrement", [](Objects& o) { return (long)ThrVarIncrement(&o.counter); }, 42, 42},
        {"VarDecrement", [](Objects& o) { return (long)ThrVarDecrement(&o.counter); }, 40, 40},
        {"VarSet", [](Objects& o) { return (long)ThrVarSet(&o.counter, 7) * 10 + (long)o.counter; }, 77, 77},
        {"Create",
         [](Objects&) {
             THR_ID_TYPE id = 0;
             long rc = ThrCreate(returnExitCode, nullptr, &id);
             // A refused create must also leave THR_ID_NONE in id. That adds the 1 to the
             // single-threaded result, and no wait is tried on such an id.
             if (rc != THR_ERR_OK)
                 return rc * 10 + pthread_equal(id, THR_ID_NONE);
             unsigned long code = 99;
             return rc * 10 + ThrWait(id, &code);
         },
         THR_ERR_NOT_INITED * 10 + 1, 0},
        {"Wait for oneself",
         [](Objects&) {
             unsigned long code;
             // A thread that joined itself would never return, so threaded mode has to refuse this
             // at once.
             return (long)ThrWait(ThrGetCurrentId(), &code);
         },
         THR_ERR_NOT_INITED, THR_ERR_WOULD_DEADLK},
        {"ExitCode of oneself",
         [](Objects&) {
             unsigned long code;
             return (long)ThrExitCode(ThrGetCurrentId(), &code);
         },
         THR_ERR_NOT_INITED, THR_ERR_ALIVE},
        {"Kill oneself with signal 0", [](Objects&) { return (long)ThrKill(ThrGetCurrentId(), 0); },
         THR_ERR_NOT_INITED, OK},
        {"Cancel a thread outside the table",
         [](Objects&) {
             // Created by POSIX directly, so the layer's thread table has no entry for it.
             // Threaded ThrCancel must still reach it.
             pthread_t victim;
             if (pthread_create(&victim, nullptr, sleepUntilCancelled, nullptr) != 0)
                 return -1L;
             long rc = ThrCancel(victim);
             // When the layer refuses, as in single-threaded mode, the victim is cancelled here.
             // Otherwise the join below would wait forever on its endless loop.
             if (rc != THR_ERR_OK)
                 pthread_cancel(victim);
             pthread_join(victim, nullptr);
             return rc;
         },
         THR_ERR_NOT_INITED, OK},
        {"RwlUnlock of a free lock leaves it free",
         [](Objects& o) { return ThrRwlUnlock(&o.rwl) * 10L + o.rwl.lock; }, 0, 0},
        {"Detach a thread outside the table",
         [](Objects&) { return (long)ThrDetach(static_cast<THR_ID_TYPE>(12345)); }, THR_ERR_NOT_INITED,
         THR_ERR_INVALID_ID},
    };
}

std::vector<long> runRows()
{
    std::vector<long> results;
    for (const ModeRow& row : modeRows()) {
        // Built anew for each row, so that no lock, count or marker left by one operation can
        // reach the next.
        Objects objects;
        results.push_back(row.op(objects));
    }
    return results;
}

TEST(ThrLockModes, EveryObjectInSingleThreadedMode)
{
    // This initialises the layer without switching it to threaded mode, and the next assertion
    // confirms that. Rows expecting THR_ERR_NOT_INITED still get it here.
    ASSERT_EQ(THR_ERR_OK, ThrIProcInit());
    ASSERT_EQ(0, ThrIsThreaded());
    std::vector<ModeRow> rows = modeRows();
    std::vector<long> got = runRows();
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].single, got[i]) << rows[i].name;
}

TEST(ThrLockModes, EveryObjectInThreadedMode)
{
    ChildRun run = RunInChild([] {
        // An empty vector reports a failed switch. The parent's size check catches it before the
        // loop indexes the results.
        if (ThrProcInit() != THR_ERR_OK || !ThrIsThreaded())
            return std::vector<long>();
        return runRows();
    });
    ASSERT_TRUE(run.completed) << run.how;
    std::vector<ModeRow> rows = modeRows();
    ASSERT_EQ(rows.size(), run.values.size()) << "the child did not reach threaded mode";
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].threaded, run.values[i]) << rows[i].name;
}

// Threads that all find the layer uninitialised start it once: the table gets
// one entry.
TEST(ThrLockModes, ConcurrentFirstUseStartsTheLayerOnce)
{
    ChildRun run = RunInChild([] {
        std::atomic<bool> go{false};
        std::atomic<long> failures{0};
        std::vector<std::thread> pool;
        for (int i = 0; i < 8; ++i)
            pool.emplace_back([&] {
                // All eight threads spin until released together, so that their first calls
                // overlap as closely as possible.
                while (!go)
                    sched_yield();
                if (ThrIProcInit() != THR_ERR_OK)
                    ++failures;
            });
        go = true;
        for (std::thread& t : pool)
            t.join();
        // Wanted are no failures, one table entry and the init flag at 1. A second start would
        // show as a count above 1.
        return std::vector<long>{failures, thr_id_count, thr_init_done};
    });
    ASSERT_TRUE(run.completed) << run.how;
    EXPECT_EQ((std::vector<long>{0, 1, 1}), run.values);
}

TEST(ThrLockModes, ProcExitReturnsToSingleThreadedUninitialised)
{
    ChildRun run = RunInChild([] {
        std::vector<long> v;
        // Each push records one step in order: start, threaded, one entry for the main thread,
        // exit, then mode, init flag and entry count all back at 0.
        v.push_back(ThrProcInit());
        v.push_back(ThrIsThreaded());
        v.push_back(thr_id_count);
        v.push_back(ThrProcExit());
        v.push_back(ThrIsThreaded());
        v.push_back(thr_init_done);
        v.push_back(thr_id_count);
        THR_MTX_TYPE m;
        ThrMtxInit(&m, nullptr);
        // After the exit even a mutex delete answers THR_ERR_NOT_INITED, which shows that the
        // layer is uninitialised and not merely single-threaded.
        v.push_back(ThrMtxDelete(&m));
        return v;
    });
    ASSERT_TRUE(run.completed) << run.how;
    EXPECT_EQ((std::vector<long>{OK, 1, 1, OK, 0, 0, 0, THR_ERR_NOT_INITED}), run.values);
}

// More unlocks than locks end the process with a PANIC line naming the tag.
TEST(ThrLockDeathTest, UnlockBeyondLockPanics)
{
    struct Row {
        const char* tag;
        bool section;
        const char* line;
    };
    const Row rows[] = {
        {nullptr, true, "ThrCSUnlock: PANIC: #unlock > #lock, tag: \"not set\"\n"},
        {"rng", true, "ThrCSUnlock: PANIC: #unlock > #lock, tag: \"rng\"\n"},
        {nullptr, false, "ThrRecMtxUnlock: PANIC: #unlock > #lock, tag: \"not set\"\n"},
        {"trace", false, "ThrRecMtxUnlock: PANIC: #unlock > #lock, tag: \"trace\"\n"},
    };
    for (const Row& row : rows) {
        // The statement runs in a child process of its own, so ThrProcInit and the static section
        // do not affect other rows. If no unlock panics, the child reaches exit(0) and the demand
        // for SIGABRT fails. The caret requires the PANIC line to be the first thing on stderr.
        EXPECT_EXIT(
            {
                if (row.section) {
                    // Static storage makes it zero-filled, which the row without a tag needs:
                    // there the first lock initialises the section and the message says "not set".
                    static THR_CS_TYPE cs;
                    ThrProcInit();
                    if (row.tag)
                        ThrCSInit2(&cs, row.tag);
                    ThrCSLock(&cs);
                    ThrCSLock(&cs);
                    ThrCSUnlock(&cs);
                    ThrCSUnlock(&cs);
                    // Two locks and two unlocks have brought the depth to 0, so this third unlock
                    // is the one that must panic.
                    ThrCSUnlock(&cs);
                } else {
                    // The recursive mutex locks in single-threaded mode too.
                    THR_RECMTX_TYPE rec;
                    ThrRecMtxInit(&rec, row.tag);
                    ThrRecMtxLock(&rec);
                    ThrRecMtxUnlock(&rec);
                    ThrRecMtxUnlock(&rec);
                }
                exit(0);
            },
            testing::KilledBySignal(SIGABRT), std::string("^") + row.line)
            << row.line;
    }
}

// ---------------------------------------------------------------- real threads

using Clock = std::chrono::steady_clock;

// Measured on the steady clock, which clock adjustments do not move, and cut to whole
// milliseconds.
long msSince(Clock::time_point start)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Gives other threads time to reach their blocking call. It is a delay and not a handshake, so
// nothing proves that they have arrived.
void settle()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

TEST(ThrEvent, OneSetWakesEveryWaiterButResetWaitersOneAtATime)
{
    ChildRun run = RunInChild([] {
        ThrProcInit();
        THR_EVT_TYPE evt;
        ThrEvtInit(&evt);
        std::vector<long> v;
        // The -1 marks a slot whose waiter has not stored its answer yet.
        std::atomic<long> wait_rc[2] = {{-1}, {-1}};
        {
            // The long timeout is only a bound: a waiter that misses the set ends with
            // THR_ERR_TIMEOUT after 20 s instead of hanging.
            std::thread a([&] { wait_rc[0] = ThrEvtWait(&evt, 20000); });
            std::thread b([&] { wait_rc[1] = ThrEvtWait(&evt, 20000); });
            settle();
            ThrEvtSet(&evt);
            a.join();
            b.join();
        }
        v.push_back(wait_rc[0]);
        v.push_back(wait_rc[1]);
        v.push_back(evt.state);
        // The set event stayed set through both waits, so it must be cleared or the next pair
        // would not block at all.
        ThrEvtReset(&evt);
        {
            // Shorter than above, because one of these two waiters is expected to run into its
            // timeout.
            std::thread a([&] { wait_rc[0] = ThrEvtWaitReset(&evt, 1500); });
            std::thread b([&] { wait_rc[1] = ThrEvtWaitReset(&evt, 1500); });
            settle();
            ThrEvtSet(&evt);
            a.join();
            b.join();
        }
        // one of the two takes the state, the other times out
        v.push_back(wait_rc[0] + wait_rc[1]);
        // The sum alone does not show how the codes were split. Together with one OK, a sum of
        // THR_ERR_TIMEOUT means exactly one success and one timeout.
        v.push_back(wait_rc[0] == THR_ERR_OK || wait_rc[1] == THR_ERR_OK);
        v.push_back(evt.state);
        return v;
    });
    ASSERT_TRUE(run.completed) << run.how;
    EXPECT_EQ((std::vector<long>{OK, OK, 1, THR_ERR_TIMEOUT, 1, 0}), run.values);
}

TEST(ThrEvent, TimedWaitsEndByTheirDeadline)
{
    ChildRun run = RunInChild([] {
        ThrProcInit();
        THR_EVT_TYPE evt;
        ThrEvtInit(&evt);
        std::vector<long> v;
        Clock::time_point start = Clock::now();
        v.push_back(ThrEvtWait(&evt, 200));
        // Leaves 10 ms of slack under the 200 ms asked for, since the wait and this measurement
        // need not agree to the millisecond.
        v.push_back(msSince(start) >= 190);
        start = Clock::now();
        // A timeout below -1 is a deadline already past and not a wait without limit, so the call
        // has to return promptly.
        v.push_back(ThrEvtWaitReset(&evt, -1500));
        v.push_back(msSince(start) < 1000);
        return v;
    });
    ASSERT_TRUE(run.completed) << run.how;
    EXPECT_EQ((std::vector<long>{THR_ERR_TIMEOUT, 1, THR_ERR_TIMEOUT, 1}), run.values);
}

// A reader inside, then a writer waits: a second reader is kept out until the
// writer has been in and left.
TEST(ThrRwl, WaitingWriterGoesBeforeNewReaders)
{
    ChildRun run = RunInChild([] {
        ThrProcInit();
        THR_RWL_TYPE rwl;
        ThrRwlInit(&rwl, "rwl");
        std::vector<long> v;
        std::atomic<int> order{0};
        std::atomic<int> writer_at{0}, reader_at{0};
        v.push_back(ThrRwlSharedLock(&rwl, -1));
        std::thread writer([&] {
            if (ThrRwlExclusiveLock(&rwl, -1) == THR_ERR_OK) {
                writer_at = ++order;
                settle();
                ThrRwlUnlock(&rwl);
            }
        });
        while (rwl.writers_waiting == 0)
            sched_yield();
        // Only a reader is inside, so this lock would be granted if no writer were waiting.
        // Timeout 0 turns the refusal into an immediate answer.
        v.push_back(ThrRwlSharedLock(&rwl, 0));
        std::thread reader([&] {
            if (ThrRwlSharedLock(&rwl, -1) == THR_ERR_OK) {
                reader_at = ++order;
                ThrRwlUnlock(&rwl);
            }
        });
        settle();
        // Still 0 here: the first reader has not left, so neither the writer nor the second reader
        // can have entered.
        v.push_back(order);
        // Opens the way for both waiting threads. The writer must draw number 1 and the reader
        // number 2, and the lock and the waiting count both end at 0.
        v.push_back(ThrRwlUnlock(&rwl));
        writer.join();
        reader.join();
        v.push_back(writer_at);
        v.push_back(reader_at);
        v.push_back(rwl.lock);
        v.push_back(rwl.writers_waiting);
        return v;
    });
    ASSERT_TRUE(run.completed) << run.how;
    EXPECT_EQ((std::vector<long>{OK, THR_ERR_TIMEOUT, 0, OK, 1, 2, 0, 0}), run.values);
}

// A writer whose wait times out still takes the lock when its last look finds
// it free, though nobody signalled.
TEST(ThrRwl, ExclusiveLockTakesTheLockInItsLastTest)
{
    ChildRun run = RunInChild([] {
        ThrProcInit();
        std::vector<long> v;
        THR_RWL_TYPE rwl;
        ThrRwlInit(&rwl, "rwl");
        // Stands in for a reader inside. No other thread exists yet, so the field can be written
        // without the mutex.
        rwl.lock = 1;
        v.push_back(ThrRwlExclusiveLock(&rwl, 150));
        v.push_back(rwl.writers_waiting);
        std::thread leaver([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // The lock word changes under the object's own mutex, as the waiting writer tests it
            // from another thread.
            pthread_mutex_lock(&rwl.mutex);
            rwl.lock = 0;   // the reader leaves without waking anyone
            pthread_mutex_unlock(&rwl.mutex);
        });
        // The lock becomes free after about 50 ms, but no signal follows, so the writer may sleep
        // its full 600 ms. The final test must then take the lock, leaving -1 for a writer inside
        // and no writer waiting.
        v.push_back(ThrRwlExclusiveLock(&rwl, 600));
        leaver.join();
        v.push_back(rwl.lock);
        v.push_back(rwl.writers_waiting);
        return v;
    });
    ASSERT_TRUE(run.completed) << run.how;
    EXPECT_EQ((std::vector<long>{THR_ERR_TIMEOUT, 0, OK, -1, 0}), run.values);
}

TEST(ThrSem, OneUpByTwoLetsTwoWaitersThrough)
{
    ChildRun run = RunInChild([] {
        ThrProcInit();
        THR_SEM_TYPE sem;
        ThrSemInit(&sem, 0, "sem");
        std::atomic<long> rc[2] = {{-1}, {-1}};
        std::thread a([&] { rc[0] = ThrSemDown(&sem, 1); });
        std::thread b([&] { rc[1] = ThrSemDown(&sem, 1); });
        settle();
        // A single call supplies two units, so the wake-up must reach both sleepers and not just
        // the first. Both take one, and the count returns to 0.
        long up = ThrSemUp(&sem, 2);
        a.join();
        b.join();
        return std::vector<long>{up, rc[0], rc[1], sem.count};
    }, 30);
    ASSERT_TRUE(run.completed) << run.how;
    EXPECT_EQ((std::vector<long>{OK, OK, OK, 0}), run.values);
}

// Another thread holds the recursive mutex once; it lets go `release_ms`
// after the timed lock is called, or (at -1) only once that call has
// answered. A lock it lets go is taken no earlier than its release, which it
// reads on the monotonic clock itself: a waiter scheduled late must not make
// the wait look short.
TEST(ThrRecMtx, TimedLockWaitsAtMostItsTimeout)
{
    struct Row {
        QOR_INT timeout;
        long release_ms;
        long rc;
        long min_ms, max_ms;   // the time the call took
    };
    // Timeouts 0, -5 and INT_MIN must give up at once, while -1 and INT_MAX wait for the release
    // 50 ms later. The 150 ms row allows 10 ms below its timeout, and the upper bounds are wide to
    // tolerate a busy machine.
    const Row rows[] = {
        {0, -1, THR_ERR_TIMEOUT, 0, 1000},
        {-5, -1, THR_ERR_TIMEOUT, 0, 1000},
        {INT_MIN, -1, THR_ERR_TIMEOUT, 0, 1000},
        {150, -1, THR_ERR_TIMEOUT, 140, 5000},
        {INT_MAX, 50, OK, 0, 5000},
        {-1, 50, OK, 0, 5000},
    };
    for (const Row& row : rows) {
        THR_RECMTX_TYPE rec;
        ASSERT_EQ(THR_ERR_OK, ThrRecMtxInit(&rec, "timed"));
        std::atomic<int> stage{0};
        // Not atomic: the holder writes it before it unlocks and ends, and this thread reads it
        // only after the join.
        Clock::time_point released;
        std::thread holder([&] {
            ThrRecMtxLock(&rec);
            stage = 1;
            while (stage < 2)
                sched_yield();
            if (row.release_ms >= 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(row.release_ms));
            else
                while (stage < 3)
                    sched_yield();
            released = Clock::now();
            ThrRecMtxUnlock(&rec);
        });
        while (stage != 1)
            sched_yield();
        const Clock::time_point start = Clock::now();
        // Set after the start time is taken, so the holder's release delay falls inside the
        // measured span.
        stage = 2;
        const long rc = ThrRecMtxTimedLock(&rec, row.timeout);
        const Clock::time_point answered = Clock::now();
        const long took = msSince(start);
        // Our own depth once taken, the holder's untouched otherwise.
        EXPECT_EQ(1, rec.depth) << row.timeout;
        if (rc == THR_ERR_OK)
            ThrRecMtxUnlock(&rec);
        // Lets go the holders that wait for the answer. It must come before the join, or both
        // threads would wait for each other.
        stage = 3;
        holder.join();
        EXPECT_EQ(row.rc, rc) << row.timeout;
        EXPECT_LE(row.min_ms, took) << row.timeout;
        EXPECT_GT(row.max_ms, took) << row.timeout;
        if (row.release_ms >= 0) {
            EXPECT_LE(released, answered) << row.timeout << ": taken before the holder let go";
        }
        EXPECT_EQ(0, rec.depth) << row.timeout;
        free(rec.userid);
    }
}

// Free, or held by the caller: taken at once whatever the timeout, one level
// deeper each time.
TEST(ThrRecMtx, TimedLockTakesAFreeOrOwnMutexAtOnce)
{
    THR_RECMTX_TYPE rec;
    ASSERT_EQ(THR_ERR_OK, ThrRecMtxInit(&rec, nullptr));
    const QOR_INT timeouts[] = {INT_MIN, -2, 0, 1, INT_MAX};
    for (QOR_INT t : timeouts)
        EXPECT_EQ(THR_ERR_OK, ThrRecMtxTimedLock(&rec, t)) << t;
    // Five timeouts, each taken by the owner, make five levels, and as many unlocks are needed to
    // free the mutex.
    EXPECT_EQ(5, rec.depth);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(THR_ERR_OK, ThrRecMtxUnlock(&rec));
    EXPECT_EQ(0, rec.depth);
    // Free again, the mutex must be granted even with the most negative timeout: the deadline
    // matters only when the lock has to be waited for.
    EXPECT_EQ(THR_ERR_OK, ThrRecMtxTimedLock(&rec, INT_MIN));
    EXPECT_EQ(THR_ERR_OK, ThrRecMtxUnlock(&rec));
}

TEST(ThrLockStress, CriticalSectionAndCountersUnderContention)
{
    ChildRun run = RunInChild([] {
        ThrProcInit();
        static THR_CS_TYPE cs;   // zero-filled: initialised lazily under contention
        unsigned long counter = 0;
        long plain = 0;
        // Four threads of 2000 rounds give the 8000 expected in both counters.
        const int threads = 4, rounds = 2000;
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&] {
                for (int i = 0; i < rounds; ++i) {
                    ThrVarIncrement(&counter);
                    ThrCSLock(&cs);
                    ThrCSLock(&cs);
                    // A plain increment, exact only if the section keeps the other threads out.
                    // The nested lock also checks that the inner unlock does not release it early.
                    ++plain;
                    ThrCSUnlock(&cs);
                    ThrCSUnlock(&cs);
                }
            });
        for (std::thread& t : pool)
            t.join();
        // A braced list is evaluated from left to right, so the depth is read before ThrCSDelete
        // runs.
        return std::vector<long>{static_cast<long>(counter), plain, cs.depth, ThrCSDelete(&cs)};
    });
    ASSERT_TRUE(run.completed) << run.how;
    EXPECT_EQ((std::vector<long>{8000, 8000, 0, OK}), run.values);
}

}   // namespace
