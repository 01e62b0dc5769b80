// The one-word spin lock: exclusion under contention, tryLock, and an unlock
// of a free lock that must neither hang nor free another thread's lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "runtime/Synchronization/SpinLock.h"

namespace {

using Synchronization::impl::SpinLock;

TEST(SpinLock, TryLockOnAHeldLockFailsAtOnce)
{
    SpinLock lock;
    EXPECT_TRUE(lock.tryLock());
    EXPECT_FALSE(lock.tryLock());
    bool other = true;
    std::thread([&] { other = lock.tryLock(); }).join();
    EXPECT_FALSE(other);
    lock.unlock();
    EXPECT_TRUE(lock.tryLock());
    lock.unlock();
}

TEST(SpinLock, LockWaitsForTheHolder)
{
    SpinLock lock;
    lock.lock();
    std::atomic<bool> acquired(false);
    std::thread waiter([&] {
        lock.lock();
        acquired = true;
        lock.unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(acquired);
    lock.unlock();
    waiter.join();
    EXPECT_TRUE(acquired);
}

TEST(SpinLock, ExcludesUnderContention)
{
    SpinLock lock;
    long counter = 0;
    const int threads = 4, rounds = 20000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < rounds; ++i) {
                lock.lock();
                const long seen = counter;
                counter = seen + 1;
                lock.unlock();
            }
        });
    for (std::thread& w : workers)
        w.join();
    EXPECT_EQ(long(threads) * rounds, counter);
}

TEST(SpinLock, UnlockOfAFreeLockChangesNothing)
{
    SpinLock lock;
    lock.unlock();  // returns instead of waiting for someone to take the lock
    EXPECT_TRUE(lock.tryLock());
    EXPECT_FALSE(lock.tryLock());
    lock.unlock();
    lock.unlock();
    EXPECT_TRUE(lock.tryLock());
    lock.unlock();
}

}  // namespace
