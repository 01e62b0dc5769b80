// The rule of the locale and catalog tests for a missing tool: a skip on a
// developer's machine, a failure under CI=true, where a skip would let the
// tests that need the tool pass unseen.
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

TEST(TestLocales, OnlyCiTrueRequiresTheTools)
{
    const struct {
        const char* ci;
        bool required;
    } rows[] = {{"true", true}, {nullptr, false}, {"", false}, {"false", false}, {"1", false}, {"TRUE", false}};
    for (const auto& r : rows) {
        EnvScope env;
        env.set("CI", r.ci);
        EXPECT_EQ(r.required, testToolsRequired()) << (r.ci != nullptr ? r.ci : "(unset)");
    }
}

TEST(TestLocales, AMissingToolFailsUnderCiTrue)
{
    EnvScope env;
    env.set("CI", "true");
    EXPECT_FATAL_FAILURE(NeedsAMissingTool(), "kub-no-such-tool is not installed, and CI=true requires it");
}

TEST(TestLocales, ToolsOnPathAreFound)
{
    EXPECT_TRUE(testToolInstalled("sh"));
    EXPECT_FALSE(testToolInstalled(kNoSuchTool));
}

}  // namespace
