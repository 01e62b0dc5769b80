// The registry churned by several writers while readers walk and search it
// without pause: an object is never seen once its removal has returned
// (under ASan a late reader is a use of freed memory), the objects that stay
// are always found, and every reader has counted out at the end. A writer
// waits only for the walks under way at its unlink, so walks that keep
// overlapping hold up neither it nor a writer queued behind it.
#include <gtest/gtest.h>

#include <stdint.h>

#include <atomic>
#include <deque>
#include <set>
#include <thread>
#include <vector>

#include "runtime/Container/FastRegistry.h"
#include "support/eventually.h"

namespace {

const uint32_t kAlive = 0x600DF00Du;
const uint32_t kRemoved = 0xDEADDEADu;

struct Item {
    explicit Item(int id) : id(id), state(kAlive) {}
    Container::FastRegistryDefaultObjectBase<Item> node;
    const int id;
    std::atomic<uint32_t> state;
};

}  // namespace

namespace Container {
template <>
struct FastRegistryTraits<Item> {
    static FastRegistryDefaultObjectBase<Item>& next(Item& item) { return item.node; }
};
}  // namespace Container

namespace {

TEST(FastRegistry, ChurnedBySeveralWritersWhileReadersWalk)
{
    const int writers = 3, readers = 4, rounds = 300, staying = 4;
    Container::FastRegistry<Item> registry;
    std::deque<Item> stay;
    for (int i = 0; i < staying; ++i) {
        stay.emplace_back(i);
        registry.registerObject(stay.back());
    }

    std::atomic<bool> stop(false);
    std::atomic<long> lateSightings(0), staysMissed(0), walks(0);
    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r) {
        threads.emplace_back([&, r] {
            while (!stop) {
                int stayedSeen = 0;
                for (Container::FastRegistry<Item>::iterator it = registry.begin(); it != registry.end(); ++it) {
                    if (it->state.load() != kAlive)
                        ++lateSightings;
                    if (it->id < staying)
                        ++stayedSeen;
                    std::this_thread::yield();  // hold the walk open across the writers' work
                }
                if (stayedSeen != staying)
                    ++staysMissed;
                const int wanted = r % staying;
                if (registry.find([&](Item& item) { return item.id == wanted; }) != &stay[wanted])
                    ++staysMissed;
                ++walks;
            }
        });
    }
    std::vector<std::thread> churners;
    for (int w = 0; w < writers; ++w) {
        churners.emplace_back([&, w] {
            for (int i = 0; i < rounds; ++i) {
                Item* item = new Item(1000 + w * rounds + i);
                registry.registerObject(*item);
                if (i % 2 == 0)
                    std::this_thread::yield();
                registry.unregisterObject(*item);
                item->state = kRemoved;
                delete item;
            }
        });
    }
    for (std::thread& t : churners)
        t.join();
    stop = true;
    for (std::thread& t : threads)
        t.join();

    EXPECT_EQ(0, lateSightings.load());
    EXPECT_EQ(0, staysMissed.load());
    EXPECT_LT(0, walks.load());
    EXPECT_EQ(0u, registry.readers());
    std::set<int> left;
    for (Container::FastRegistry<Item>::iterator it = registry.begin(); it != registry.end(); ++it)
        left.insert(it->id);
    EXPECT_EQ((std::set<int>{0, 1, 2, 3}), left);
    EXPECT_EQ(0u, registry.readers());
}

// Walks that overlap without a gap: each writer returns once the walk under
// way at its unlink has ended, while a walk begun later is still open, and
// the writer queued behind it on the mutex does the same.
TEST(FastRegistry, WritersWaitOnlyForWalksUnderWayAtTheirUnlink)
{
    typedef Container::FastRegistry<Item> Registry;
    Registry registry;
    std::deque<Item> items;
    for (int i = 0; i < 4; ++i) {
        items.emplace_back(i);
        registry.registerObject(items.back());
    }
    const auto draining = [&] { return (registry.refCount() & Registry::DESTROY_BIT) != 0; };
    const auto ids = [&](Registry::iterator& it) {
        std::vector<int> seen;
        for (; it != registry.end(); ++it) {
            EXPECT_EQ(kAlive, it->state.load());
            seen.push_back(it->id);
        }
        return seen;
    };

    Registry::iterator first = registry.begin();
    ASSERT_EQ(3, first->id);
    std::atomic<bool> firstOut(false), secondOut(false);
    std::thread firstWriter([&] {
        registry.unregisterObject(items[3]);
        firstOut = true;
    });
    EXPECT_TRUE(eventually(draining));
    std::thread secondWriter([&] {
        registry.unregisterObject(items[1]);
        secondOut = true;
    });
    Registry::iterator second = registry.begin();
    EXPECT_EQ(2, second->id);
    ++second;  // onto the object the second writer unlinks
    EXPECT_EQ(2u, registry.readers());
    // The walk under way reads the unlinked object and walks on through its
    // old link; the second writer is still behind the mutex.
    EXPECT_EQ((std::vector<int>{3, 2, 1, 0}), ids(first));
    EXPECT_FALSE(firstOut);
    first.release();
    EXPECT_TRUE(eventually([&] { return firstOut.load(); }));

    EXPECT_TRUE(eventually(draining));
    Registry::iterator third = registry.begin();
    EXPECT_EQ((std::vector<int>{1, 0}), ids(second));
    EXPECT_FALSE(secondOut);
    second.release();
    EXPECT_TRUE(eventually([&] { return secondOut.load(); }));
    EXPECT_EQ((std::vector<int>{2, 0}), ids(third));
    third.release();

    firstWriter.join();
    secondWriter.join();
    EXPECT_EQ(0u, registry.readers());
    EXPECT_FALSE(draining());
}

}  // namespace
