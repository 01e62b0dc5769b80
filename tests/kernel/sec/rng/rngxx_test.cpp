// The public generator in fresh child processes: seeding and strength,
// output lengths, the complete update after 256 steps, and real random bytes.
// Seeding spins on processor time (up to 0.64 s for strength 128).
#include "kernel/sec/rng/rngxx.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include "support/fork_child.h"
#include "kernel/krn/dptrc/dptrc.h"
#include "kernel/sec/rng/rngxxi.h"

namespace {

// The body runs in another process, so only the longs it returns reach the parent, and the EXPECT
// macros stay on the parent's side.
ChildRun child(const std::function<std::vector<long>()>& body)
{
    return RunInChild(body, 300);
}

TEST(Rng, NotSeededWritesNothing)
{
    const ChildRun r = child([] {
        unsigned char buf[20];
        // The fill value marks bytes nobody wrote. The expected pair is the refusal code 1 and all
        // 20 marks still in place.
        memset(buf, 0x5a, sizeof buf);
        const long rc = Rng_PseudoRandom(buf, sizeof buf);
        long untouched = 0;
        for (unsigned char c : buf)
            untouched += c == 0x5a;
        return std::vector<long>{rc, untouched};
    });
    ASSERT_TRUE(r.completed) << r.how;
    EXPECT_EQ(r.values, (std::vector<long>{1, 20}));
}

TEST(Rng, StrengthIsClamped)
{
    const ChildRun r = child([] {
        std::vector<long> v;
        // The lower bound is 40 and the upper one 256: a request for 0 gives 40. The second
        // request is stronger than the first, so it takes effect without force.
        Rng_PseudoRandomInit(0, 0);
        v.push_back(iRng_GetPrngStrength());
        Rng_PseudoRandomInit(1000, 0);
        v.push_back(iRng_GetPrngStrength());
        return v;
    });
    ASSERT_TRUE(r.completed) << r.how;
    EXPECT_EQ(r.values, (std::vector<long>{40, 256}));
}

TEST(Rng, SecondSeedingOnlyWhenForcedOrStronger)
{
    const ChildRun r = child([] {
        std::vector<long> v;
        const uint32_t res = Rng_PseudoRandomInit(128, 0);
        unsigned char before[36];
        // A copy of the 36 state bytes shows whether a later call seeded again, which the return
        // value cannot tell because it stays equal to res in every case here.
        memcpy(before, RandomPoolPlusUINT, sizeof before);
        v.push_back(Rng_PseudoRandomInit(128, 0) == res);
        v.push_back(memcmp(before, RandomPoolPlusUINT, sizeof before) == 0);
        v.push_back(Rng_PseudoRandomInit(64, 0) == res);
        v.push_back(memcmp(before, RandomPoolPlusUINT, sizeof before) == 0);
        // The forced call returns the same value as before, but the state must differ, hence the
        // single 0 in the expected list.
        v.push_back(Rng_PseudoRandomInit(128, 1) == res);
        v.push_back(memcmp(before, RandomPoolPlusUINT, sizeof before) == 0);
        v.push_back(res != 0);
        return v;
    });
    ASSERT_TRUE(r.completed) << r.how;
    EXPECT_EQ(r.values, (std::vector<long>{1, 1, 1, 1, 1, 0, 1}));
}

TEST(Rng, OutputLengths)
{
    const ChildRun r = child([] {
        std::vector<long> v;
        unsigned char buf[40];
        memset(buf, 0x5a, sizeof buf);
        // No explicit seeding comes before this. A length of zero writes nothing, yet the call
        // leaves the generator seeded: the plain request for 17 bytes below returns 0, where an
        // unseeded generator answers 1.
        v.push_back(Rng_PseudoRandomConvenience(buf, 0));
        v.push_back(buf[0]);
        const uint32_t steps = numberof_getrandomness_calls;
        v.push_back(Rng_PseudoRandom(buf, 17));
        // Each step yields 16 bytes, so 17 bytes take two steps. The 15 surplus bytes of the
        // second block must not reach the buffer, which leaves 40 - 17 = 23 marks.
        v.push_back(numberof_getrandomness_calls - steps);
        long sentinels = 0;
        for (int i = 17; i < 40; ++i)
            sentinels += buf[i] == 0x5a;
        v.push_back(sentinels);
        // Two requests never repeat a block.
        unsigned char other[17];
        Rng_PseudoRandom(other, 17);
        v.push_back(memcmp(buf, other, 16) != 0);
        return v;
    });
    ASSERT_TRUE(r.completed) << r.how;
    EXPECT_EQ(r.values, (std::vector<long>{0, 0x5a, 0, 2, 23, 1}));
}

TEST(Rng, CompleteUpdateAfter256Steps)
{
    const ChildRun r = child([] {
        std::vector<long> v;
        Rng_PseudoRandomInit(128, 0);
        v.push_back(nValuesInEntropyPool);
        unsigned char buf[16];
        // Each 16-byte request is one step, and every second step puts its timer word into the
        // pool, so 256 steps leave 128 values there.
        for (int i = 0; i < 256; ++i)
            Rng_PseudoRandom(buf, 16);
        v.push_back(nValuesInEntropyPool);
        // Step 257 triggers the complete update, which folds the 128 pooled values into the state
        // and empties the pool. The strength therefore may not be below 128 afterwards.
        Rng_PseudoRandom(buf, 16);
        v.push_back(nValuesInEntropyPool);
        v.push_back(iRng_GetPrngStrength() >= 128);
        return v;
    });
    ASSERT_TRUE(r.completed) << r.how;
    EXPECT_EQ(r.values, (std::vector<long>{0, 128, 0, 1}));
}

TEST(Rng, RealRandomLeavesGeneratorAlone)
{
    const ChildRun r = child([] {
        std::vector<long> v;
        unsigned char buf[24];
        memset(buf, 0x5a, sizeof buf);
        v.push_back(Rng_RealRandom(buf, 0));
        v.push_back(buf[0]);
        v.push_back(Rng_RealRandom(buf, 20));
        long sentinels = 0;
        for (int i = 20; i < 24; ++i)
            sentinels += buf[i] == 0x5a;
        v.push_back(sentinels);
        // Fails only when bytes 0-3 equal both bytes 4-7 and bytes 16-19, so one chance match of
        // four bytes does not break the test.
        v.push_back(memcmp(buf, buf + 16, 4) != 0 || memcmp(buf, buf + 4, 4) != 0);
        // Still 0, as is the pool count: real random bytes neither seed the pseudo-random
        // generator nor leave values in its pool.
        v.push_back(iRng_GetPrngInitialized());
        v.push_back(nValuesInEntropyPool);
        return v;
    });
    ASSERT_TRUE(r.completed) << r.how;
    EXPECT_EQ(r.values, (std::vector<long>{0, 0x5a, 0, 4, 1, 0, 0}));
}

} // namespace

namespace {

// Runs body with the developer trace at `level` into a temporary file and
// returns what reached the file.
ChildRun traced(int level, const std::function<void()>& body)
{
    return child([level, body] {
        FILE* f = tmpfile();
        // Level and file must be set before the body runs, or its lines would miss the file.
        CTrcSetTraceLevelFct(level);
        Rng_SetTracefile(f);
        body();
        fflush(f);
        std::string text;
        rewind(f);
        // c is an int so that EOF stays distinct from a byte 0xFF.
        for (int c; (c = fgetc(f)) != EOF;)
            text += static_cast<char>(c);
        return std::vector<long>(text.begin(), text.end());
    });
}

std::string text(const ChildRun& r) { return std::string(r.values.begin(), r.values.end()); }

TEST(RngTrace, LinesByLevel)
{
    const auto not_seeded = [] {
        unsigned char b[4];
        Rng_PseudoRandom(b, 4);
    };
    const ChildRun quiet = traced(0, not_seeded);
    ASSERT_TRUE(quiet.completed) << quiet.how;
    EXPECT_EQ(text(quiet), "");

    const ChildRun err = traced(1, not_seeded);
    ASSERT_TRUE(err.completed) << err.how;
    // The search text ends before the source line number, so the message may move within its file.
    EXPECT_NE(text(err).find("*** ERROR => Rng_PseudoRandom() The Pseudo-RNG was not initialized. [rngxx.cpp"),
              std::string::npos)
        << text(err);

    const ChildRun seed = traced(2, [] { Rng_PseudoRandomInit(40, 0); });
    ASSERT_TRUE(seed.completed) << seed.how;
    const std::string dashes(59, '-');
    EXPECT_NE(text(seed).find(dashes + "\n"), std::string::npos) << text(seed);
    EXPECT_NE(text(seed).find("Rng_PseudoRandomInit() : Initialization of the Pseudo-RNG  (40/40/256)\n"),
              std::string::npos)
        << text(seed);
    // The text stops before the measured resolution, which differs between runs and machines.
    EXPECT_NE(text(seed).find("iRng_InitHighResTimer() :          Resolution of pfnanoclock-timer: "),
              std::string::npos)
        << text(seed);

    const ChildRun update = traced(3, [] {
        // Setting the flag, the pool count and the step count by hand puts the generator right
        // before a complete update, without seeding or 256 real requests.
        iRng_SetPrngInitialized(1);
        nValuesInEntropyPool = 128;
        numberof_getrandomness_calls = 256;
        unsigned char b[16];
        OctetString os = {0, b};
        iRng_RandomStep(&os);
    });
    ASSERT_TRUE(update.completed) << update.how;
    EXPECT_NE(text(update).find("RANDOM: Did CompleteUpdate after 256 calls, size: 256, values in entropy-pool = 0\n"),
              std::string::npos)
        << text(update);
}

} // namespace
