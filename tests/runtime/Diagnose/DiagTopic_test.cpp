// Trace topics and their registry: the runtime's own topic, lookups, the
// registration rules, removal that waits for readers, and the misuse reports.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/Diagnose/DiagTopic.h"
#include "support/assert_capture.h"
#include "support/eventually.h"
#include "support/stderr_child.h"

namespace {

using Diagnose::DiagTopic;
using Diagnose::TRACE_BASIS;

typedef std::vector<std::pair<std::string, std::string> > Args;

// The result always has sixteen hex digits, so it can be compared whole with addresses inside
// report texts: 0x1000 becomes "0x0000000000001000". Prefix, digits and terminator take 19 of the
// 32 bytes.
std::string pointerText(const void* p)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(uintptr_t(p)));
    return text;
}

// A topic as a static definition would leave it: constants, then zeros.
DiagTopic freshTopic(const char* key)
{
    // The leading 3 is the level that getActiveLevel() reports until a test changes it. The null
    // pointers matter as well: init() still has the node and the lock to supply.
    DiagTopic t = {3, key, "test topic", DiagTopic::Kind_Trace, nullptr, nullptr, nullptr, {}};
    return t;
}

// Topics are compared by address and not by key, so two topics with equal keys are counted apart.
// The iterator counts as a reader until it is destroyed at the end of the loop.
int registeredTimes(const DiagTopic& topic)
{
    int n = 0;
    for (auto it = DiagTopic::begin(); it != DiagTopic::end(); ++it)
        n += &*it == &topic;
    return n;
}

Container::FastRegistry<DiagTopic>& theRegistry() { return Diagnose::DiagTopicSingleton::instance().m_Registry; }

// Each open iterator counts as one reader, so a count of zero at the end of a test shows that
// lookups and listings have all given up their hold.
uint32_t readers() { return theRegistry().readers(); }

// A writer has unlinked a topic and waits for the walks under way.
bool draining() { return (theRegistry().refCount() & Container::FastRegistry<DiagTopic>::DESTROY_BIT) != 0; }

TEST(DiagTopic, RuntimeTopicIsRegisteredAtStartUp)
{
    // The level expected below is 0, so a test that changes the level of this shared topic has to
    // put it back.
    const DiagTopic& basis = TRACE_BASIS.m_Topic;
    EXPECT_EQ(&basis, DiagTopic::findByKey("Basis"));
    EXPECT_EQ(&basis, DiagTopic::findByKeyNoCase("BASIS"));
    EXPECT_EQ(&basis, DiagTopic::findByKeyNoCase("basis"));
    EXPECT_EQ(nullptr, DiagTopic::findByKey("BASIS"));
    // The trailing blank must count: a key matches only as a whole.
    EXPECT_EQ(nullptr, DiagTopic::findByKey("Basis "));
    EXPECT_STREQ("Basis operations", basis.m_pTopicDescription);
    EXPECT_EQ(0, basis.getActiveLevel());
    EXPECT_NE(nullptr, basis.m_pRegister);
    EXPECT_NE(nullptr, basis.m_pLock);
    EXPECT_EQ(1, registeredTimes(basis));
    EXPECT_EQ(0u, readers());
}

TEST(DiagTopic, InitRegistersKeyedTopicsOnce)
{
    DiagTopic keyed = freshTopic("Test.Once");
    keyed.init();
    // The second call must find the topic complete and leave the registry alone. A second entry
    // would make registeredTimes() return 2.
    keyed.init();
    EXPECT_EQ(1, registeredTimes(keyed));
    EXPECT_EQ(&keyed, DiagTopic::findByKey("Test.Once"));
    EXPECT_EQ(3, keyed.getActiveLevel());

    // Without a key the topic still gets its node and its lock, but it is not entered in the
    // registry, where it could not be looked up.
    DiagTopic unkeyed = freshTopic(nullptr);
    unkeyed.init();
    EXPECT_NE(nullptr, unkeyed.m_pRegister);
    EXPECT_NE(nullptr, unkeyed.m_pLock);
    EXPECT_EQ(0, registeredTimes(unkeyed));

    keyed.destroy();
    EXPECT_EQ(nullptr, keyed.m_pTopicKey);
    EXPECT_EQ(nullptr, keyed.m_pRegister);
    EXPECT_EQ(nullptr, keyed.m_pLock);
    EXPECT_EQ(nullptr, DiagTopic::findByKey("Test.Once"));
    unkeyed.destroy();
    EXPECT_EQ(nullptr, unkeyed.m_pRegister);
    // The key and the node are already null here, so a repeated destroy() has to return without
    // searching the registry for the topic.
    keyed.destroy();
}

TEST(DiagTopic, InitWithKindAndKey)
{
    DiagTopic t = freshTopic("ignored");
    // Set to something other than null so that the reset by init() can be seen. This form of
    // init() also replaces the level 3 by 0 and uses the key as the description.
    t.m_pUserData = &t;
    t.init(DiagTopic::Kind_Trace, "Test.Kind");
    EXPECT_EQ(0, t.getActiveLevel());
    EXPECT_STREQ("Test.Kind", t.m_pTopicKey);
    EXPECT_STREQ("Test.Kind", t.m_pTopicDescription);
    EXPECT_EQ(nullptr, t.m_pUserData);
    EXPECT_EQ(&t, DiagTopic::findByKeyNoCase("test.kind"));
    t.destroy();
}

TEST(DiagTopic, LatestOfTwoEqualKeysIsFound)
{
    DiagTopic first = freshTopic("Test.Twice");
    DiagTopic second = freshTopic("Test.Twice");
    first.init();
    second.init();
    // New topics go to the front of the list and a lookup stops at its first match, so the later
    // one hides the earlier one until it is removed.
    EXPECT_EQ(&second, DiagTopic::findByKey("Test.Twice"));
    second.destroy();
    EXPECT_EQ(&first, DiagTopic::findByKey("Test.Twice"));
    first.destroy();
    EXPECT_EQ(nullptr, DiagTopic::findByKey("Test.Twice"));
}

TEST(DiagTopic, SetGlobalLevelReturnsThePreviousLevel)
{
    const int8_t old = TRACE_BASIS.m_Topic.setGlobalLevel(5);
    EXPECT_EQ(0, old);
    EXPECT_EQ(5, TRACE_BASIS.m_Topic.getActiveLevel());
    EXPECT_EQ(5, TRACE_BASIS.m_Topic.setGlobalLevel(old));

    // A topic not yet initialised is completed first.
    DiagTopic lazy = freshTopic("Test.Lazy");
    // The level returned is the 3 from the static definition, which shows that completing the
    // topic does not reset it. Negative levels are stored as they are.
    EXPECT_EQ(3, lazy.setGlobalLevel(-2));
    EXPECT_EQ(-2, lazy.getActiveLevel());
    EXPECT_EQ(&lazy, DiagTopic::findByKey("Test.Lazy"));
    lazy.destroy();
}

// A listing stands on the topic when destroy() unlinks it: the listing still
// reads the topic whole and walks on through its old link, and destroy()
// returns once that listing ends, while a listing begun after the unlink,
// which cannot meet the topic, is still open.
TEST(DiagTopic, RemovalWaitsOnlyForTheWalkUnderWay)
{
    // Registered first, so it stands behind the second topic in the list. The walk below needs it
    // as the next stop after the removed topic.
    DiagTopic older = freshTopic("Test.Older");
    older.init();
    DiagTopic t = freshTopic("Test.Drain");
    t.init();
    auto walk = DiagTopic::begin();
    ASSERT_EQ(&t, &*walk);
    std::atomic<bool> destroyed(false);
    // destroy() blocks until the walk is released, and this thread owns the walk, so calling it
    // here would never return.
    std::thread writer([&] {
        t.destroy();
        destroyed = true;
    });
    // Once the bit is set the topic is out of the list but not yet cleared. The checks up to the
    // release of the walk depend on being made in that interval.
    EXPECT_TRUE(eventually(draining));
    EXPECT_EQ(nullptr, DiagTopic::findByKey("Test.Drain"));
    auto later = DiagTopic::begin();
    EXPECT_EQ(&older, &*later);
    // The two are walk and later. The lookup just above has already ended its own hold.
    EXPECT_EQ(2u, readers());

    // The key and the lock are still there because destroy() clears the fields only after the walk
    // has ended.
    EXPECT_STREQ("Test.Drain", walk->m_pTopicKey);
    EXPECT_STREQ("test topic", walk->m_pTopicDescription);
    EXPECT_EQ(3, walk->getActiveLevel());
    EXPECT_NE(nullptr, walk->m_pLock);
    ++walk;
    EXPECT_EQ(&older, &*walk);
    // Stops at the runtime's own topic or at the end. The check after the loop tells which, and so
    // whether the old link still leads through the rest of the list.
    while (walk != DiagTopic::end() && &*walk != &TRACE_BASIS.m_Topic)
        ++walk;
    EXPECT_TRUE(walk != DiagTopic::end());
    EXPECT_FALSE(destroyed);
    walk.release();

    EXPECT_TRUE(eventually([&] { return destroyed.load(); }));
    EXPECT_EQ(1u, readers());
    // This must come before older.destroy() below: that call would wait for this iterator, which
    // the same thread holds.
    later.release();
    writer.join();
    EXPECT_EQ(nullptr, t.m_pTopicKey);
    EXPECT_EQ(nullptr, t.m_pRegister);
    EXPECT_EQ(0u, readers());
    EXPECT_FALSE(draining());
    older.destroy();
}

TEST(DiagTopic, RemovalWithoutReadersDoesNotWait)
{
    DiagTopic t = freshTopic("Test.NoReader");
    t.init();
    const auto start = std::chrono::steady_clock::now();
    t.destroy();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(0u, readers());
}

TEST(DiagTopic, ManyReadersAgainstRemovals)
{
    std::atomic<bool> stop(false);
    std::vector<std::thread> finders;
    for (int i = 0; i < 2; ++i) {
        finders.emplace_back([&] {
            while (!stop)
                EXPECT_EQ(&TRACE_BASIS.m_Topic, DiagTopic::findByKeyNoCase("basis"));
        });
    }
    // Listings without pause, each key written out.
    for (int i = 0; i < 2; ++i) {
        // A topic cleared while a listing stands on it would hand append() a null key, so the loop
        // also exercises the wait in destroy().
        finders.emplace_back([&] {
            while (!stop) {
                std::string listing;
                for (auto it = DiagTopic::begin(); it != DiagTopic::end(); ++it)
                    listing.append(it->m_pTopicKey).push_back('\n');
                EXPECT_NE(std::string::npos, listing.find("Basis\n"));
            }
        });
    }
    // The topic is a local of the loop body. destroy() may return only when no walk can still
    // stand on it, since its memory is reused in the next round.
    for (int round = 0; round < 200; ++round) {
        DiagTopic t = freshTopic("Test.Churn");
        t.init();
        t.destroy();
    }
    stop = true;
    for (std::thread& f : finders)
        f.join();
    EXPECT_EQ(0u, readers());
}

TEST(FastRegistry, LastReaderBeforeTheWriterWaits)
{
    Container::impl::FastRegistryLockEvent event;
    event.setBarrier(&event);
    // The barrier was set before the wait begins, so the wait must return at once. If it missed
    // the earlier signal, this single thread would hang.
    event.waitOnBarrier(&event);
    EXPECT_EQ(nullptr, event.m_pBarrier);
}

TEST(FastRegistry, MisuseReports)
{
    Container::impl::FastRegistryLockEvent event;
    event.setBarrier(&event);
    // The first call left the marker value 1 in place of a barrier. A second call finds that
    // marker and raises the report instead of signalling twice.
    const RaisedAssert twice = raised([&] { event.setBarrier(&event); });
    EXPECT_EQ(1000000, twice.number);
    EXPECT_EQ("Invalid registry " + pointerText(&event) +
                  " state, expected unset or set barrier, found cleaned barrier"
                  "; $condition$=barrier != (Synchronization::SimpleSystemEvent*) 1",
              twice.message);
    EXPECT_EQ((Args{{"reg", pointerText(&event)},
                    {"condition", "barrier != (Synchronization::SimpleSystemEvent*) 1"}}),
              twice.args);

    DiagTopic stranger = freshTopic("Test.Stranger");
    // Gives the topic a node in its own storage without entering it in the registry, so that
    // unregistering gets as far as the search and fails there.
    stranger.m_pRegister = reinterpret_cast<Diagnose::DiagTopicRegistryBaseObject*>(&stranger.m_Storage[0]);
    stranger.m_pRegister->m_pNext = nullptr;
    const void* reg = &Diagnose::DiagTopicSingleton::instance().m_Registry;
    const RaisedAssert unknown = raised([&] { DiagTopic::unregisterDiagTopic(stranger); });
    EXPECT_EQ(1000000, unknown.number);
    EXPECT_EQ("Object " + pointerText(&stranger) + " not found in registry " + pointerText(reg), unknown.message);
    EXPECT_EQ((Args{{"object", pointerText(&stranger)}, {"reg", pointerText(reg)}}), unknown.args);
}

TEST(FastRegistry, TopicWithoutNodeEndsTheProcess)
{
    // Run in a child because the missing node ends the process. The topic never went through
    // init(), so there is no node to hold the link to the next entry.
    const StderrRun run = RunCapturingStderr([] {
        DiagTopic bare = freshTopic("Test.Bare");
        DiagTopic::registerDiagTopic(bare);
        return 0;
    });
    EXPECT_FALSE(run.exited);
    EXPECT_NE(std::string::npos, run.err.find("]: FastRegistryTraits<Diagnose::DiagTopic>::next: zero registry pointer\n"))
        << run.err;
    // Position 0 means that nothing else was printed ahead of the abort line.
    EXPECT_EQ(0u, run.err.find("ABORT[")) << run.err;
}

}  // namespace
