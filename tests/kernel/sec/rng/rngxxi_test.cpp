// The generator's internals from a fixed start: complete update and output
// steps against hashlib (tools/rng_step_golden.py), feeding of the timer word,
// the pool rules and the strength accessors. Each test runs in a child so
// that the process-wide state starts fresh.
#include "kernel/sec/rng/rngxxi.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "support/fork_child.h"

namespace {

const uint32_t* fed_words;
size_t fed_next;
uint32_t fed_timer() { return fed_words[fed_next++]; }

std::string hex(const unsigned char* p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// The child's result: a text packed into longs.
std::vector<long> pack(const std::string& s) { return std::vector<long>(s.begin(), s.end()); }

std::string unpack(const ChildRun& r) { return std::string(r.values.begin(), r.values.end()); }

void fixed_start()
{
    for (int i = 0; i < 36; ++i)
        RandomPoolPlusUINT[i] = static_cast<unsigned char>(i);
    for (uint32_t i = 1; i <= 40; ++i)
        EntropyPool[i - 1] = i * 0x01010101u;
    nValuesInEntropyPool = 40;
    ins_toepfchen = 0;
    bPrngInitialized = 1;
    PrngStrength = 40;
}

const uint32_t golden_words[4] = {0xdeadbeef, 0x01020304, 0xcafebabe, 0x0badf00d};

// Runs the fixed start, one complete update and four fed steps; returns the
// outputs, the state and the pool as text.
std::string run_steps(const uint32_t* words)
{
    fixed_start();
    fed_words = words;
    fed_next = 0;
    iRng_TimerWord = fed_timer;
    iRng_CompleteUpdate();
    std::string out;
    for (int i = 0; i < 4; ++i) {
        unsigned char block[16] = {};
        OctetString os = {99, block};
        if (iRng_RandomStep(&os) != 0 || os.noctets != 16)
            return "step failed";
        out += "output " + hex(block, 16) + "\n";
    }
    out += "state " + hex(RandomPoolPlusUINT, 36) + "\npool";
    for (uint32_t i = 0; i < nValuesInEntropyPool; ++i) {
        const unsigned char w[4] = {static_cast<unsigned char>(EntropyPool[i] >> 24),
                                    static_cast<unsigned char>(EntropyPool[i] >> 16),
                                    static_cast<unsigned char>(EntropyPool[i] >> 8),
                                    static_cast<unsigned char>(EntropyPool[i])};
        out += " " + hex(w, 4);
    }
    return out + "\n";
}

TEST(RngInternals, StepsMatchHashlibReference)
{
    const ChildRun r = RunInChild([] { return pack(run_steps(golden_words)); });
    ASSERT_TRUE(r.completed) << r.how;
    EXPECT_EQ(unpack(r),
              "output 5e73761753f73ad7bbe6d631beadaaa5\n"
              "output 44237a7af4329c9041e332c9a9bda717\n"
              "output 6c9d88f9ede58d7c9e67d0a50efa60c7\n"
              "output 6b92d4d6db6c98d6b5f2ead7473a8737\n"
              "state befcbc4949fc78efe6002fb1bf81b8364263c0296a65b4b12ef75727ab7bba6985d1707d\n"
              "pool 01020304 0badf00d\n");
}

// Words of odd steps go to the pool; flipping one that goes into the state
// changes every later output, flipping a pooled one changes none of them.
TEST(RngInternals, TimerWordsFeedTheState)
{
    const ChildRun same = RunInChild([] { return pack(run_steps(golden_words)); });
    const ChildRun state_word = RunInChild([] {
        static const uint32_t w[4] = {0xdeadbeee, 0x01020304, 0xcafebabe, 0x0badf00d};
        return pack(run_steps(w));
    });
    const ChildRun pool_word = RunInChild([] {
        static const uint32_t w[4] = {0xdeadbeef, 0x01020305, 0xcafebabe, 0x0badf00d};
        return pack(run_steps(w));
    });
    ASSERT_TRUE(same.completed && state_word.completed && pool_word.completed);
    auto outputs = [](const std::string& s) {
        std::vector<std::string> v;
        for (size_t p = 0; (p = s.find("output ", p)) != std::string::npos; p += 7)
            v.push_back(s.substr(p + 7, 32));
        return v;
    };
    const auto a = outputs(unpack(same)), b = outputs(unpack(state_word)), c = outputs(unpack(pool_word));
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[0], b[0]) << "the first output is taken before the word";
    for (int i = 1; i < 4; ++i)
        EXPECT_NE(a[i], b[i]) << i;
    EXPECT_EQ(a, c);
    EXPECT_NE(unpack(same), unpack(pool_word)) << "the pooled word is kept";
}

TEST(RngInternals, PoolRules)
{
    const ChildRun r = RunInChild([] {
        std::vector<long> v;
        v.push_back(iRng_AddRandomness(7, 0));  // no entropy: nothing added
        v.push_back(iRng_AddRandomness(7, 1));
        nValuesInEntropyPool = 256;
        EntropyPool[255] = 5;
        v.push_back(iRng_AddRandomness(9, 1));  // full
        v.push_back(EntropyPool[255]);
        // Without force a smaller request returns at once.
        nValuesInEntropyPool = 50;
        v.push_back(iRng_FillEntropyPool(40, 0));
        return v;
    });
    ASSERT_TRUE(r.completed) << r.how;
    EXPECT_EQ(r.values, (std::vector<long>{0, 1, 256, 5, 50}));
}

TEST(RngInternals, StrengthAccessors)
{
    const ChildRun r = RunInChild([] {
        std::vector<long> v;
        v.push_back(iRng_GetPrngStrength());     // 0 while not initialised
        v.push_back(iRng_SetPrngStrength(200));  // refused
        iRng_SetPrngInitialized(1);
        v.push_back(iRng_GetPrngStrength());     // the initial 128
        v.push_back(iRng_SetPrngStrength(200));
        v.push_back(iRng_GetPrngStrength());
        return v;
    });
    ASSERT_TRUE(r.completed) << r.how;
    EXPECT_EQ(r.values, (std::vector<long>{0, 1, 128, 0, 200}));
}

// A complete update raises the strength to the number of values folded in.
TEST(RngInternals, CompleteUpdateRaisesStrengthAndEmptiesPool)
{
    const ChildRun r = RunInChild([] {
        fixed_start();
        for (uint32_t i = 40; i < 150; ++i)
            EntropyPool[i] = i;
        nValuesInEntropyPool = 150;
        iRng_CompleteUpdate();
        long nonzero = 0;
        for (uint32_t w : EntropyPool)
            nonzero += w != 0;
        return std::vector<long>{static_cast<long>(PrngStrength), static_cast<long>(nValuesInEntropyPool),
                                 nonzero};
    });
    ASSERT_TRUE(r.completed) << r.how;
    EXPECT_EQ(r.values, (std::vector<long>{150, 0, 0}));
}

} // namespace
