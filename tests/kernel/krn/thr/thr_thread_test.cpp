/*
 * Checks stack size selection, id formatting, thread specific keys, the thread table, and
 * creating, waiting for, detaching and cancelling threads. The table is process-wide state made of
 * a linked list with head and tail pointers and two counters, so tests that depend on its contents
 * run in a forked child and return what they saw as a vector of longs. Each expected vector lists
 * those values in the order they were pushed, so a new push needs a matching entry there. Key
 * tests run in this process and delete the keys they create.
 */
#include "kernel/krn/thr/thr_internal.h"
#include "kernel/krn/thr/thr_lock.h"
#include "kernel/krn/thr/thr_thread.h"

#include "support/fork_child.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdint.h>
#include <thread>

namespace {

const long OK = THR_ERR_OK;

TEST(ThrIStackSize, RaisesSmallSizes)
{
    struct Row {
        size_t requested, default_size, want;
    };
    // A nonzero request is raised to at least 16384 and otherwise kept, so 16385 stays as it is. A
    // request of 0 takes the default, raised to at least 512 KiB: 524287 becomes 524288, while 8
    // MiB is kept.
    const Row rows[] = {
        {4096, 8u << 20, 16384},
        {1, 0, 16384},
        {16383, 0, 16384},
        {16384, 0, 16384},
        {16385, 0, 16385},
        {1u << 20, 256u << 10, 1u << 20},
        {0, 256u << 10, 512u << 10},
        {0, 0, 512u << 10},
        {0, 524287, 524288},
        {0, 524288, 524288},
        {0, 8u << 20, 8u << 20},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.want, ThrIStackSize(row.requested, row.default_size))
            << row.requested << " with default " << row.default_size;
}

TEST(ThrId2Str, UnsignedDecimalWithoutPaddingOrSign)
{
    struct Row {
        unsigned long id;
        const char* text;
    };
    const Row rows[] = {
        {0, "0"},
        {7, "7"},
        {1000000, "1000000"},
        {2147483648ul, "2147483648"},
        {4294967295ul, "4294967295"},
    };
    for (const Row& row : rows) {
        // The filler shows that the terminator is written: without it "0" would be followed by
        // leftover x characters. The longest id here has 10 digits, which fits with room to spare.
        char buf[16] = "xxxxxxxxxxxxxxx";
        // The caller's own buffer must come back, so that the call can be used directly as a
        // string argument.
        EXPECT_EQ(buf, ThrId2Str(buf, static_cast<THR_ID_TYPE>(row.id)));
        EXPECT_STREQ(row.text, buf);
        EXPECT_STREQ(row.text, ThrPId2Str(buf, static_cast<THR_ID_TYPE>(row.id)));
    }
    EXPECT_EQ(1, ThrIdEqual(ThrGetCurrentId(), pthread_self()));
    EXPECT_EQ(0, ThrIdEqual(ThrGetCurrentId(), THR_ID_NONE));
}

// ---------------------------------------------------------------- keys

bool inDestructorTable(THR_KEY_TYPE key)
{
    // Follows prev from the entry thr_dest_table points to until the chain ends. An empty table
    // gives false.
    for (const THRI_DEST_ENTRY* e = thr_dest_table; e; e = e->prev)
        if (e->key == key)
            return true;
    return false;
}

TEST(ThrKey, CreateOnceThenExists)
{
    THR_KEY_TYPE key = THR_KEY_NONE;
    ASSERT_EQ(THR_ERR_OK, ThrKeyGet(&key, nullptr));
    ASSERT_NE(THR_KEY_NONE, key);
    EXPECT_TRUE(inDestructorTable(key));
    THR_KEY_TYPE first = key;
    // A key that already exists is reported and left as it was, so repeated calls do not use up
    // further keys.
    EXPECT_EQ(THR_ERR_EXISTS, ThrKeyGet(&key, nullptr));
    EXPECT_EQ(first, key);

    int value = 5;
    EXPECT_EQ(THR_ERR_OK, ThrKeyVarSet(&key, &value));
    EXPECT_EQ(&value, ThrKeyVarGet(&key));
    // Values belong to a thread: the same key reads as null in a thread that never set it.
    std::thread other([&] { EXPECT_EQ(nullptr, ThrKeyVarGet(&key)); });
    other.join();

    EXPECT_EQ(THR_ERR_OK, ThrKeyDel(&key));
    EXPECT_EQ(THR_KEY_NONE, key);
    EXPECT_FALSE(inDestructorTable(first));
    // The first delete reset the variable to THR_KEY_NONE, so a second one has no key to work on.
    EXPECT_EQ(THR_ERR_BAD_PARM, ThrKeyDel(&key));
}

// A value the layer never handed out, or a key deleted since, is stale: a new
// key is made in its place.
TEST(ThrKey, StaleValueGetsANewKey)
{
    THR_KEY_TYPE key = 5000;
    ASSERT_EQ(THR_ERR_OK, ThrKeyGet(&key, nullptr));
    EXPECT_NE(5000u, key);
    EXPECT_TRUE(inDestructorTable(key));

    // ThrKeyDel resets the variable it is given, so the old number has to be kept aside to play
    // the stale key.
    THR_KEY_TYPE copy = key;
    ASSERT_EQ(THR_ERR_OK, ThrKeyDel(&key));
    key = copy;
    // The new key is not compared with the old one, because POSIX may hand out the same number
    // again.
    EXPECT_EQ(THR_ERR_OK, ThrKeyGet(&key, nullptr));
    EXPECT_TRUE(inDestructorTable(key));
    EXPECT_EQ(THR_ERR_OK, ThrKeyDel(&key));
}

TEST(ThrKey, VarAccessCreatesTheKey)
{
    THR_KEY_TYPE get_key = THR_KEY_NONE;
    // Reading through THR_KEY_NONE creates the key on the way and returns null, as no value has
    // been set.
    EXPECT_EQ(nullptr, ThrKeyVarGet(&get_key));
    EXPECT_NE(THR_KEY_NONE, get_key);

    THR_KEY_TYPE set_key = THR_KEY_NONE;
    int value = 1;
    EXPECT_EQ(THR_ERR_OK, ThrKeyVarSet(&set_key, &value));
    EXPECT_NE(THR_KEY_NONE, set_key);
    EXPECT_EQ(&value, ThrPKeyVarGet(&set_key));

    EXPECT_EQ(THR_ERR_OK, ThrKeyDel(&get_key));
    EXPECT_EQ(THR_ERR_OK, ThrKeyDel(&set_key));
}

// A plain int suffices: the thread that raises it has been joined before the count is read.
int destructor_calls = 0;
void countDestructor(void*)
{
    ++destructor_calls;
}

TEST(ThrKey, DestructorRunsWhenAThreadEnds)
{
    THR_KEY_TYPE key = THR_KEY_NONE;
    ASSERT_EQ(THR_ERR_OK, ThrKeyGet(&key, countDestructor));
    destructor_calls = 0;
    int value = 0;
    // POSIX calls the destructor at thread end only for a non-null value. Just this thread sets
    // one, hence exactly one call.
    std::thread t([&] { ThrKeyVarSet(&key, &value); });
    t.join();
    EXPECT_EQ(1, destructor_calls);
    EXPECT_EQ(THR_ERR_OK, ThrKeyDel(&key));
}

TEST(ThrKey, PosixLayerTranslatesErrors)
{
    // The ThrP functions pass the key on without replacing a stale one, so the refusal by POSIX
    // comes back as THR_ERR_INVALID_KEY.
    THR_KEY_TYPE bad = 5000;
    EXPECT_EQ(THR_ERR_INVALID_KEY, ThrPKeyDel(&bad));
    EXPECT_EQ(THR_ERR_INVALID_KEY, ThrPKeyVarSet(&bad, &bad));
}

// ---------------------------------------------------------------- thread table

std::vector<long> tableShape()
{
    // Walks the list and sets its length beside the layer's own counters. The last number is 1
    // when the walk ends at thr_tail_ptr, which also holds for an empty list, where both are null.
    // With only the main thread entered the result is 1, 1, 0, 1.
    long length = 0;
    const THRI_HDL_ENTRY* last = nullptr;
    for (const THRI_HDL_ENTRY* e = thr_head_ptr; e; e = e->next) {
        ++length;
        last = e;
    }
    return {length, thr_id_count, thr_detached_count, last == thr_tail_ptr};
}

void append(std::vector<long>& to, const std::vector<long>& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

TEST(ThrTable, EntersAndRemovesEntries)
{
    ChildRun run = RunInChild([] {
        std::vector<long> v;
        ThrIProcInit();
        append(v, tableShape());   // the main thread
        // The first call removes the calling thread's entry. The second finds none and answers
        // THR_ERR_INVALID_ID.
        v.push_back(ThrCleanup());
        v.push_back(ThrCleanup());
        // These ids are plain numbers with no threads behind them, as only the table's bookkeeping
        // is tested. Id 2 is entered as detached, so the shape becomes 4, 4, 1, 1.
        for (unsigned long id = 1; id <= 4; ++id)
            ThrIIDSave(static_cast<THR_ID_TYPE>(id), static_cast<THR_OS_ID>(id), id == 2);
        append(v, tableShape());
        v.push_back(ThrIIDFree(static_cast<THR_ID_TYPE>(4)));   // the tail
        v.push_back(static_cast<long>(thr_tail_ptr->id));
        v.push_back(ThrIIDFree(static_cast<THR_ID_TYPE>(1)));   // the head
        v.push_back(static_cast<long>(thr_head_ptr->id));
        append(v, tableShape());
        // An id that is not in the table is refused. Entries 2 and 3 remain at this point.
        v.push_back(ThrIIDFree(static_cast<THR_ID_TYPE>(9)));
        // Appending after both ends were removed checks that head and tail were relinked properly.
        // The list is now 2, 3, 5, 6.
        for (unsigned long id = 5; id <= 6; ++id)
            ThrIIDSave(static_cast<THR_ID_TYPE>(id), static_cast<THR_OS_ID>(id), 0);
        append(v, tableShape());
        // THR_ID_NONE empties the whole table, detached count included. On an already empty table
        // the same call is an error.
        v.push_back(ThrIIDFree(THR_ID_NONE));
        append(v, tableShape());
        v.push_back(thr_head_ptr == nullptr && thr_tail_ptr == nullptr);
        v.push_back(ThrIIDFree(THR_ID_NONE));
        return v;
    });
    ASSERT_TRUE(run.completed) << run.how;
    EXPECT_EQ((std::vector<long>{1, 1, 0, 1, OK, THR_ERR_INVALID_ID, 4, 4, 1, 1,   //
                                 OK, 3, OK, 2, 2, 2, 1, 1, THR_ERR_INVALID_ID,      //
                                 4, 4, 1, 1, OK, 0, 0, 0, 1, 1, THR_ERR_INVALID_ID}),
              run.values);
}

// ---------------------------------------------------------------- real threads

void* returnArg(void* arg)
{
    return arg;
}

// Waits until the event at arg is set, then ends with exit code 3.
void* waitForEvent(void* arg)
{
    ThrEvtWait(static_cast<THR_EVT_TYPE*>(arg), -1);
    return reinterpret_cast<void*>(3);
}

// Goes through uintptr_t so that the number has pointer width before it becomes the thread's
// argument.
void* code(unsigned long c)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(c));
}

TEST(ThrThreads, CreateAndWaitForOne)
{
    ChildRun run = RunInChild([] {
        std::vector<long> v;
        ThrProcInit();
        THR_ID_TYPE id;
        v.push_back(ThrCreate(returnArg, code(42), &id));
        // Counts the main thread and the new one. The successful wait removes the latter, so the
        // later count is 1.
        v.push_back(thr_id_count);
        unsigned long exit_code = 0;
        v.push_back(ThrWait(id, &exit_code));
        v.push_back(static_cast<long>(exit_code));
        v.push_back(thr_id_count);

        // Scopes and stack sizes the platform refuses or raises still give a thread.
        const THR_ATTRIB attrs[] = {{1, 0, 4096}, {2, 1, 0}, {0, 0, 1u << 20}};
        for (const THR_ATTRIB& attr : attrs) {
            // The exit code with all 32 low bits set checks that none is lost on the way through
            // the void pointer.
            v.push_back(ThrCreate2(&attr, returnArg, code(0xFFFFFFFFul), &id));
            v.push_back(ThrWait(id, &exit_code));
            v.push_back(exit_code == 0xFFFFFFFFul);
        }
        return v;
    });
    ASSERT_TRUE(run.completed) << run.how;
    EXPECT_EQ((std::vector<long>{OK, 2, OK, 42, 1, OK, OK, 1, OK, OK, 1, OK, OK, 1}), run.values);
}

// An ended thread that nobody joined is no longer alive.
TEST(ThrThreads, ExitCodeSeesAnEndedThread)
{
    ChildRun run = RunInChild([] {
        std::vector<long> v;
        ThrProcInit();
        THR_EVT_TYPE evt;
        ThrEvtInit(&evt);
        THR_ID_TYPE id;
        v.push_back(ThrCreate(waitForEvent, &evt, &id));
        unsigned long exit_code = 0;
        // The thread is still blocked on the event, so it must be reported as alive.
        v.push_back(ThrExitCode(id, &exit_code));
        ThrEvtSet(&evt);
        THR_ERR_TYPE rc;
        // Polls because the thread ends at some time after the set. The limit of 2000 rounds of 5
        // ms stops the loop after about 10 s if it never does.
        for (int i = 0; (rc = ThrExitCode(id, &exit_code)) == THR_ERR_ALIVE && i < 2000; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        v.push_back(rc);
        v.push_back(static_cast<long>(exit_code));
        // Back to 1: fetching the code of the ended thread also took it out of the table.
        v.push_back(thr_id_count);
        return v;
    });
    ASSERT_TRUE(run.completed) << run.how;
    EXPECT_EQ((std::vector<long>{OK, THR_ERR_ALIVE, OK, 3, 1}), run.values);
}

TEST(ThrThreads, WaitAllReturnsTheThreadThatEnded)
{
    ChildRun run = RunInChild([] {
        std::vector<long> v;
        ThrProcInit();
        THR_ID_TYPE id;
        v.push_back(ThrCreate(returnArg, code(9), &id));
        THR_ID_TYPE ended = THR_ID_NONE;
        unsigned long exit_code = 0;
        v.push_back(ThrWaitAll(&ended, &exit_code));
        v.push_back(pthread_equal(ended, id) != 0);
        v.push_back(static_cast<long>(exit_code));
        v.push_back(thr_id_count);
        // Only the caller is left, so there is nothing to wait for. The call must refuse and
        // overwrite the id from the previous wait with THR_ID_NONE.
        v.push_back(ThrWaitAll(&ended, &exit_code));
        v.push_back(pthread_equal(ended, THR_ID_NONE) != 0);
        // A caller outside the table still finds the one joinable thread.
        ThrCleanup();
        v.push_back(ThrCreate(returnArg, code(4), &id));
        v.push_back(ThrWaitAll(&ended, &exit_code));
        v.push_back(pthread_equal(ended, id) != 0);
        v.push_back(static_cast<long>(exit_code));
        return v;
    });
    ASSERT_TRUE(run.completed) << run.how;
    EXPECT_EQ((std::vector<long>{OK, OK, 1, 9, 1, THR_ERR_WOULD_DEADLK, 1, OK, OK, 1, 4}), run.values);
}

TEST(ThrThreads, WaitAllWithOnlyDetachedThreadsWouldDeadlock)
{
    ChildRun run = RunInChild([] {
        std::vector<long> v;
        ThrProcInit();
        static THR_EVT_TYPE evt;   // detached threads may still read it after the body returns
        ThrEvtInit(&evt);
        THR_ATTRIB detached = {0, 2, 0};
        THR_ID_TYPE id;
        v.push_back(ThrCreate2(&detached, waitForEvent, &evt, &id));
        THR_ID_TYPE joinable;
        v.push_back(ThrCreate(waitForEvent, &evt, &joinable));
        v.push_back(ThrDetach(joinable));
        v.push_back(ThrDetach(joinable));   // already detached: POSIX refuses
        // One thread was created detached and one was detached later. The refused second detach
        // must not be counted, so the number is 2.
        v.push_back(thr_detached_count);
        THR_ID_TYPE ended = 0;
        unsigned long exit_code = 0;
        // Both threads are still blocked on the event, but neither can be joined, so waiting would
        // never end.
        v.push_back(ThrWaitAll(&ended, &exit_code));
        v.push_back(pthread_equal(ended, THR_ID_NONE) != 0);
        ThrEvtSet(&evt);
        return v;
    });
    ASSERT_TRUE(run.completed) << run.how;
    EXPECT_EQ((std::vector<long>{OK, OK, OK, THR_ERR_INVALID_ID, 2, THR_ERR_WOULD_DEADLK, 1}), run.values);
}

TEST(ThrThreads, WaitForAllOthersKeepsTheLastNonZeroCode)
{
    ChildRun run = RunInChild([] {
        std::vector<long> v;
        ThrProcInit();
        const unsigned long codes[] = {0, 5, 0};
        for (unsigned long c : codes) {
            THR_ID_TYPE id;
            v.push_back(ThrCreate(returnArg, code(c), &id));
        }
        unsigned long exit_code = 99;
        // The codes are 0, 5 and 0. The trailing 0 must not replace the 5, and the initial 99 must
        // be gone.
        v.push_back(ThrWait(THR_ID_NONE, &exit_code));
        v.push_back(static_cast<long>(exit_code));
        v.push_back(thr_id_count);
        // With no other threads left this succeeds at once and sets the code to 0, so the earlier
        // 5 does not linger.
        v.push_back(ThrWait(THR_ID_NONE, &exit_code));
        v.push_back(static_cast<long>(exit_code));
        // A caller outside the table, and then an empty table, end the wait too.
        ThrCleanup();
        THR_ID_TYPE id;
        ThrCreate(returnArg, code(6), &id);
        v.push_back(ThrWait(THR_ID_NONE, &exit_code));
        v.push_back(static_cast<long>(exit_code));
        // The caller has no entry of its own this time, so the table is empty after the wait,
        // where it held 1 before.
        v.push_back(thr_id_count);
        v.push_back(ThrWait(THR_ID_NONE, &exit_code));
        return v;
    });
    ASSERT_TRUE(run.completed) << run.how;
    EXPECT_EQ((std::vector<long>{OK, OK, OK, OK, 5, 1, OK, 0, OK, 6, 0, OK}), run.values);
}

void* sleepForever(void*)
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return nullptr;
}

TEST(ThrThreads, KillCancelAndTheirErrors)
{
    ChildRun run = RunInChild([] {
        std::vector<long> v;
        ThrProcInit();
        THR_ID_TYPE id;
        v.push_back(ThrCreate(sleepForever, nullptr, &id));
        // Signal 0 delivers nothing and only checks that the thread can be signalled. The next
        // call uses a number that is no signal.
        v.push_back(ThrKill(id, 0));
        v.push_back(ThrKill(id, 100000));
        v.push_back(ThrCancel(id));
        v.push_back(thr_id_count);
        void* result = nullptr;
        // ThrCancel has already dropped the table entry, leaving a count of 1, so the thread is
        // joined by POSIX directly to see that it was really cancelled.
        pthread_join(id, &result);
        v.push_back(result == PTHREAD_CANCELED);

        THR_ATTRIB detached = {0, 2, 0};
        v.push_back(ThrCreate2(&detached, returnArg, nullptr, &id));
        unsigned long exit_code;
        v.push_back(ThrPWait(id, &exit_code));
        return v;
    });
    ASSERT_TRUE(run.completed) << run.how;
    EXPECT_EQ((std::vector<long>{OK, OK, THR_ERR_BAD_PARM, OK, 1, 1, OK, THR_ERR_INVALID_ID}), run.values);
}

}   // namespace
