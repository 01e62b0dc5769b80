// The store's checked allocator: the guard byte past each block, the list
// that finds leaks and bad releases, and the low-memory flag that a failed
// system allocation sets.
#include "Interfaces/SecureStore/impl/nuvodols_memory.h"

#include <gtest/gtest.h>

#include "store_testutil.h"

namespace {

using storetest::FailingSystemAllocation;

class NuvodolsMemory : public ::testing::Test {
protected:
    void SetUp() override { nuvodols_clearMemoryFlags(); }
    void TearDown() override { nuvodols_activateMemoryCheck(0); }
};

TEST_F(NuvodolsMemory, OverwrittenGuardIsReportedAndTheBlockStillFreed)
{
    struct Row {
        QOR_BOOL isU;
        size_t offset;  // the byte written: the asked size touches the guard
        bool error;
    } rows[] = {{1, 9, false}, {1, 10, true}, {0, 9, false}, {0, 10, true}};
    for (const Row& r : rows) {
        nuvodols_activateMemoryCheck(1);
        char* p = static_cast<char*>(nuvodols_alloc(r.isU, r.isU ? 0 : 10, r.isU ? 10 : 0, "f", 1));
        ASSERT_NE(p, nullptr);
        p[r.offset] = 'Y';
        nuvodols_free(p, "f", 2);
        EXPECT_EQ(nuvodols_checkMemoryState() != 0, r.error) << "isU " << int(r.isU) << " offset " << r.offset;
    }
}

TEST_F(NuvodolsMemory, MemoryCheckFindsLeaksAndBadReleases)
{
    nuvodols_activateMemoryCheck(1);
    void* a = nuvodols_alloc(0, 4, 0, "f", 1);
    nuvodols_free(a, "f", 2);
    EXPECT_EQ(nuvodols_checkMemoryState(), 0);

    void* leaked = nuvodols_alloc(0, 4, 0, "f", 3);
    EXPECT_EQ(nuvodols_checkMemoryState(), 1);
    nuvodols_activateMemoryCheck(1);
    EXPECT_EQ(nuvodols_checkMemoryState(), 0);

    nuvodols_free(nullptr, "f", 4);
    EXPECT_EQ(nuvodols_checkMemoryState(), 1);
    nuvodols_activateMemoryCheck(1);

    // The block left the list: its release is foreign now and is refused.
    nuvodols_free(leaked, "f", 5);
    EXPECT_EQ(nuvodols_checkMemoryState(), 1);
    nuvodols_activateMemoryCheck(0);
    nuvodols_free(leaked, "f", 6);
}

// With the check on, a block takes two system allocations (block, node);
// either failing makes the allocation fail, so no block is handed out that
// could never be released.
TEST_F(NuvodolsMemory, AFailedSystemAllocationHandsOutNoBlock)
{
    struct Row {
        QOR_BOOL check;
        int failing;  // the system allocation that fails, from 1
        bool block;
    } rows[] = {{1, 1, false}, {1, 2, false}, {0, 1, false}, {0, 2, true}};
    for (const Row& r : rows) {
        nuvodols_activateMemoryCheck(r.check);
        void* p;
        {
            FailingSystemAllocation fail(r.failing);
            p = nuvodols_alloc(1, 0, 8, "f", 1);
        }
        EXPECT_EQ(p != nullptr, r.block) << "check " << int(r.check) << " failing " << r.failing;
        EXPECT_EQ(nuvodols_isLowMemory(), r.block ? 0 : 1) << "check " << int(r.check) << " failing " << r.failing;
        if (p != nullptr)
            nuvodols_free(p, "f", 2);
        EXPECT_EQ(nuvodols_checkMemoryState(), 0) << "check " << int(r.check) << " failing " << r.failing;
    }
}

}  // namespace
