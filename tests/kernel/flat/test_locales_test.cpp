// The rule of the locale and catalog tests for a missing tool: a skip on a
// developer's machine, a failure under CI=true, where a skip would let the
// tests that need the tool pass unseen.
#include <stdlib.h>

#include <string>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "kernel/flat/test_locales.h"

namespace {

const char kNoSuchTool[] = "kub-no-such-tool";

// Sets CI (null: unsets it) for the scope; puts back what was there.
class CiScope {
public:
    explicit CiScope(const char* value) : had_(getenv("CI") != nullptr), old_(had_ ? getenv("CI") : "")
    {
        if (value != nullptr)
            setenv("CI", value, 1);
        else
            unsetenv("CI");
    }
    ~CiScope()
    {
        if (had_)
            setenv("CI", old_.c_str(), 1);
        else
            unsetenv("CI");
    }

private:
    bool had_;
    std::string old_;
};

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
        CiScope ci(r.ci);
        EXPECT_EQ(r.required, testToolsRequired()) << (r.ci != nullptr ? r.ci : "(unset)");
    }
}

TEST(TestLocales, AMissingToolFailsUnderCiTrue)
{
    CiScope ci("true");
    EXPECT_FATAL_FAILURE(NeedsAMissingTool(), "kub-no-such-tool is not installed, and CI=true requires it");
}

TEST(TestLocales, ToolsOnPathAreFound)
{
    EXPECT_TRUE(testToolInstalled("sh"));
    EXPECT_FALSE(testToolInstalled(kNoSuchTool));
}

}  // namespace
