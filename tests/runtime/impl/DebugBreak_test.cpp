// The debug-break setting: the value table, which variable decides, and the
// setters' interplay with the lazy first read.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "runtime/impl/DebugBreak.h"

namespace {

using Basis::DebugConfiguration;
typedef DebugConfiguration::DebugBreakOption Option;

// In order of precedence. The position also links a name to its saved value in had_ and values_
// and to the columns of the variable table.
const char* const kVariables[] = {"KVX_DEBUG_BREAK", "VOSK_DEBUG_BREAK", "GALP_DEBUG_BREAK"};

// Saves the statics and the three variables and puts them back afterwards.
class DebugBreakTest : public ::testing::Test {
protected:
    // The statics belong to the whole process, so they are saved before a test changes them.
    // Removing the variables keeps the environment in which the tests are started from affecting
    // the results.
    void SetUp() override
    {
        saved_initialized_ = DebugConfiguration::s_IsInitialized;
        saved_option_ = DebugConfiguration::s_DebugBreakOption;
        saved_handle_ = DebugConfiguration::s_HandleDebuggerActive;
        for (int i = 0; i < 3; ++i) {
            const char* v = ::getenv(kVariables[i]);
            // Kept apart from the value because a variable set to "" differs from one that is not
            // set. The value is copied before unsetenv, which may invalidate the pointer that
            // getenv returned.
            had_[i] = v != nullptr;
            if (had_[i])
                values_[i] = v;
            ::unsetenv(kVariables[i]);
        }
    }
    void TearDown() override
    {
        // Assigned directly and not through the setters, since some of those read the environment
        // and would change the state being restored.
        DebugConfiguration::s_IsInitialized = saved_initialized_;
        DebugConfiguration::s_DebugBreakOption = saved_option_;
        DebugConfiguration::s_HandleDebuggerActive = saved_handle_;
        for (int i = 0; i < 3; ++i) {
            if (had_[i])
                ::setenv(kVariables[i], values_[i].c_str(), 1);
            else
                ::unsetenv(kVariables[i]);
        }
    }

    // The state before any read, with option `stored`.
    static void unread(Option stored)
    {
        // Clearing the flag makes the next query read the variables. The stored option still
        // matters: it remains in force when no variable is set or the deciding one is not
        // recognised.
        DebugConfiguration::s_IsInitialized = false;
        DebugConfiguration::s_DebugBreakOption = stored;
    }

    bool saved_initialized_;
    Option saved_option_;
    bool saved_handle_;
    bool had_[3];
    std::string values_[3];
};

TEST_F(DebugBreakTest, OptionFromFirstCharacter)
{
    struct Row {
        const char* config;
        Option expected;
    };
    // Both cases of a letter are accepted: 0, d and f switch off; 1, e, t and y switch on; a
    // aborts. "no" is not a way to switch off: n selects DBR_ON_NOSTOP. Blanks are not skipped, so
    // " 1" is unknown.
    const Row rows[] = {
        {"0", DebugConfiguration::DBR_OFF},       {"disable", DebugConfiguration::DBR_OFF},
        {"Disable", DebugConfiguration::DBR_OFF}, {"false", DebugConfiguration::DBR_OFF},
        {"FALSE", DebugConfiguration::DBR_OFF},   {"1", DebugConfiguration::DBR_ON},
        {"enable", DebugConfiguration::DBR_ON},   {"Enable", DebugConfiguration::DBR_ON},
        {"true", DebugConfiguration::DBR_ON},     {"TRUE", DebugConfiguration::DBR_ON},
        {"yes", DebugConfiguration::DBR_ON},      {"Yes", DebugConfiguration::DBR_ON},
        {"abort", DebugConfiguration::DBR_ABORT}, {"ABORT", DebugConfiguration::DBR_ABORT},
        {"no", DebugConfiguration::DBR_ON_NOSTOP}, {"No", DebugConfiguration::DBR_ON_NOSTOP},
        // Not recognised: the stored option (DBR_ABORT below) stays.
        {"x", DebugConfiguration::DBR_ABORT},     {"", DebugConfiguration::DBR_ABORT},
        {"2", DebugConfiguration::DBR_ABORT},     {" 1", DebugConfiguration::DBR_ABORT},
        {nullptr, DebugConfiguration::DBR_ABORT},
    };
    DebugConfiguration::s_DebugBreakOption = DebugConfiguration::DBR_ABORT;
    for (const Row& r : rows)
        EXPECT_EQ(r.expected, DebugConfiguration::getDebugBreakOption(r.config)) << (r.config ? r.config : "(null)");
    // The conversion only returns its result; storing it is left to the caller.
    EXPECT_EQ(DebugConfiguration::DBR_ABORT, DebugConfiguration::s_DebugBreakOption);
}

TEST_F(DebugBreakTest, FirstSetVariableDecides)
{
    struct Row {
        const char* kvx;
        const char* vosk;
        const char* galp;
        Option stored;
        Option expected;
    };
    // The stored column is the option before the read. In the fourth row KVX is not set, so VOSK
    // decides with "abort", and the "0" in GALP has no effect. The last row shows that a
    // recognised value replaces the stored option.
    const Row rows[] = {
        {nullptr, nullptr, nullptr, DebugConfiguration::DBR_OFF, DebugConfiguration::DBR_OFF},
        {nullptr, nullptr, nullptr, DebugConfiguration::DBR_ON, DebugConfiguration::DBR_ON},
        {"1", nullptr, nullptr, DebugConfiguration::DBR_OFF, DebugConfiguration::DBR_ON},
        {nullptr, "abort", "0", DebugConfiguration::DBR_OFF, DebugConfiguration::DBR_ABORT},
        {nullptr, nullptr, "no", DebugConfiguration::DBR_OFF, DebugConfiguration::DBR_ON_NOSTOP},
        // Set but empty or unknown still decides: the later ones are not read.
        {"", "1", "1", DebugConfiguration::DBR_OFF, DebugConfiguration::DBR_OFF},
        {"x", "1", nullptr, DebugConfiguration::DBR_OFF, DebugConfiguration::DBR_OFF},
        {"0", "1", nullptr, DebugConfiguration::DBR_ON, DebugConfiguration::DBR_OFF},
    };
    for (const Row& r : rows) {
        const char* values[] = {r.kvx, r.vosk, r.galp};
        // All three are set or removed for each row, otherwise a value from the row before could
        // decide.
        for (int i = 0; i < 3; ++i) {
            if (values[i] != nullptr)
                ::setenv(kVariables[i], values[i], 1);
            else
                ::unsetenv(kVariables[i]);
        }
        unread(r.stored);
        // This query triggers the read, so it has to come before the checks of the statics, which
        // would otherwise see the state left by unread.
        const bool active = Basis::getDebugBreakActive();
        EXPECT_TRUE(DebugConfiguration::s_IsInitialized);
        EXPECT_EQ(r.expected, DebugConfiguration::s_DebugBreakOption)
            << (r.kvx ? r.kvx : "-") << " " << (r.vosk ? r.vosk : "-") << " " << (r.galp ? r.galp : "-");
        // Active means any option but DBR_OFF, so an aborting setting counts as active as well.
        EXPECT_EQ(r.expected != DebugConfiguration::DBR_OFF, active);
        EXPECT_EQ(r.expected == DebugConfiguration::DBR_ABORT, Basis::getDebugBreakAborts());
    }
}

TEST_F(DebugBreakTest, VariablesAreReadOnlyOnce)
{
    ::setenv("KVX_DEBUG_BREAK", "1", 1);
    unread(DebugConfiguration::DBR_OFF);
    EXPECT_TRUE(Basis::getDebugBreakActive());
    ::setenv("KVX_DEBUG_BREAK", "0", 1);
    // Still true: the first query set the initialised flag, so the new "0" is not looked at.
    EXPECT_TRUE(Basis::getDebugBreakActive());
}

TEST_F(DebugBreakTest, SetActive)
{
    struct Row {
        Option stored;
        bool setting;
        Option expected;
    };
    // Switching on keeps DBR_ABORT but turns DBR_ON_NOSTOP into plain DBR_ON. Switching off gives
    // DBR_OFF whatever was stored.
    const Row rows[] = {
        {DebugConfiguration::DBR_OFF, true, DebugConfiguration::DBR_ON},
        {DebugConfiguration::DBR_ON, true, DebugConfiguration::DBR_ON},
        {DebugConfiguration::DBR_ABORT, true, DebugConfiguration::DBR_ABORT},
        {DebugConfiguration::DBR_ON_NOSTOP, true, DebugConfiguration::DBR_ON},
        {DebugConfiguration::DBR_ABORT, false, DebugConfiguration::DBR_OFF},
        {DebugConfiguration::DBR_ON_NOSTOP, false, DebugConfiguration::DBR_OFF},
    };
    for (const Row& r : rows) {
        // Marks the variables as already read, so the result depends on the stored option and the
        // argument alone.
        DebugConfiguration::s_IsInitialized = true;
        DebugConfiguration::s_DebugBreakOption = r.stored;
        Basis::setDebugBreakActive(r.setting);
        EXPECT_EQ(r.expected, DebugConfiguration::s_DebugBreakOption) << r.stored << " " << r.setting;
    }
}

TEST_F(DebugBreakTest, SetActiveAgainstTheFirstRead)
{
    // true reads the environment first and then keeps an abort setting.
    ::setenv("KVX_DEBUG_BREAK", "abort", 1);
    unread(DebugConfiguration::DBR_OFF);
    Basis::setDebugBreakActive(true);
    EXPECT_TRUE(DebugConfiguration::s_IsInitialized);
    // The order shows in the result: the read turns DBR_OFF into DBR_ABORT, and switching on then
    // leaves that alone. Without the read, DBR_OFF would have become DBR_ON.
    EXPECT_EQ(DebugConfiguration::DBR_ABORT, DebugConfiguration::s_DebugBreakOption);

    // false does not read it, so the first query still may switch it on.
    ::setenv("KVX_DEBUG_BREAK", "1", 1);
    unread(DebugConfiguration::DBR_ON);
    Basis::setDebugBreakActive(false);
    EXPECT_FALSE(DebugConfiguration::s_IsInitialized);
    EXPECT_EQ(DebugConfiguration::DBR_OFF, DebugConfiguration::s_DebugBreakOption);
    // The earlier switch-off is lost: the flag was still false, so this query reads "1" and stores
    // DBR_ON. Code that needs the switch-off to last must let the first read happen before it.
    EXPECT_TRUE(Basis::getDebugBreakActive());
}

TEST_F(DebugBreakTest, SetOptionAndHandleDebugger)
{
    // The fixture has removed the variables, so even if the query below made the first read, it
    // would find nothing to replace this option with.
    DebugConfiguration::setDebugBreakOption(DebugConfiguration::DBR_ON_NOSTOP);
    EXPECT_EQ(DebugConfiguration::DBR_ON_NOSTOP, DebugConfiguration::s_DebugBreakOption);
    EXPECT_TRUE(Basis::getDebugBreakActive());
    EXPECT_FALSE(Basis::getDebugBreakAborts());

    ::setenv("KVX_DEBUG_BREAK", "a", 1);
    unread(DebugConfiguration::DBR_OFF);
    // This setter also triggers the first read, which is why the option becomes DBR_ABORT from the
    // single letter "a". The returned value matches the argument in both calls.
    EXPECT_TRUE(DebugConfiguration::setHandleDebuggerActive(true));
    EXPECT_TRUE(DebugConfiguration::s_HandleDebuggerActive);
    EXPECT_TRUE(DebugConfiguration::s_IsInitialized);
    EXPECT_EQ(DebugConfiguration::DBR_ABORT, DebugConfiguration::s_DebugBreakOption);
    EXPECT_FALSE(DebugConfiguration::setHandleDebuggerActive(false));
    EXPECT_FALSE(DebugConfiguration::s_HandleDebuggerActive);
}

// Looks at the flag as SetUp found it. TearDown puts it back after each test of this fixture, so
// the check does not depend on which of them ran earlier.
TEST_F(DebugBreakTest, ReadBeforeMain)
{
    // The crash unit's static initialiser read the setting before main.
    EXPECT_TRUE(saved_initialized_);
}

}  // namespace
