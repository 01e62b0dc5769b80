// The rule of the locale and catalog tests for a missing tool: a skip on a
// developer's machine, a failure in the project's CI, where a skip would let
// the tests that need the tool pass unseen. Hosted services set CI=true for
// every job; only the project's own mark counts.
#include <string>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "kernel/flat/test_locales.h"

namespace {

const char kNoSuchTool[] = "kub-no-such-tool";

void NeedsAMissingTool()
{
    ASSERT_FALSE(testToolInstalled(kNoSuchTool));
    MISSING_TOOL("kub-no-such-tool");
}

TEST(TestLocales, OnlyTheProjectsCiMarkRequiresTheTools)
{
    const struct {
        const char* mark;  // MERVAK_CI
        const char* ci;    // CI, as hosted services set it
        bool required;
    } rows[] = {
        {"1", nullptr, true},
        {"1", "true", true},
        {nullptr, "true", false},
        {nullptr, nullptr, false},
        {"", "true", false},
        {"0", "true", false},
        {"true", nullptr, false},
        {"11", nullptr, false},
    };
    for (const auto& r : rows) {
        EnvScope env;
        env.set("MERVAK_CI", r.mark);
        env.set("CI", r.ci);
        EXPECT_EQ(r.required, InProjectCi()) << (r.mark != nullptr ? r.mark : "(unset)") << " "
                                             << (r.ci != nullptr ? r.ci : "(unset)");
    }
}

TEST(TestLocales, AMissingToolFailsInTheProjectsCi)
{
    EnvScope env;
    env.set("MERVAK_CI", "1");
    EXPECT_FATAL_FAILURE(NeedsAMissingTool(), "kub-no-such-tool is not installed, and MERVAK_CI=1 requires it");
}

TEST(TestLocales, ToolsOnPathAreFound)
{
    EXPECT_TRUE(testToolInstalled("sh"));
    EXPECT_FALSE(testToolInstalled(kNoSuchTool));
}

}  // namespace
