// The registry churned by several writers while readers walk and search it:
// an object is never seen once its removal has returned (under ASan a late
// reader is a use of freed memory), the objects that stay are always found,
// and every reader has counted out at the end.
#include <gtest/gtest.h>

#include <stdint.h>

#include <atomic>
#include <deque>
#include <set>
#include <thread>
#include <vector>

#include "runtime/Container/FastRegistry.h"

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
    const int writers = 3, readers = 3, rounds = 300, staying = 4;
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
                // Walks are counted in during a drain too, so readers that
                // keep overlapping would keep a writer waiting for ever: a
                // reader that sees a drain lets it end before its next walk.
                while (!stop && (registry.refCount() & Container::FastRegistry<Item>::DESTROY_BIT) != 0)
                    std::this_thread::yield();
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
                std::this_thread::yield();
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
    EXPECT_EQ(0u, registry.refCount());
    std::set<int> left;
    for (Container::FastRegistry<Item>::iterator it = registry.begin(); it != registry.end(); ++it)
        left.insert(it->id);
    EXPECT_EQ((std::set<int>{0, 1, 2, 3}), left);
    EXPECT_EQ(0u, registry.refCount());
}

}  // namespace
