// Environment variables with defaults, the global directory and the
// program's name.
#include <gtest/gtest.h>

#include <errno.h>
#include <stdlib.h>

#include <string>

#include "runtime/System/Environment.h"

namespace {

using System::Environment;

// Sets (value non-null) or removes a variable for the life of the object.
struct EnvSetting {
    // The old value is copied into old_ before anything is changed, because the pointer from
    // getenv may become invalid once setenv or unsetenv runs.
    EnvSetting(const char* name, const char* value) : name_(name)
    {
        const char* old = ::getenv(name);
        // Unset and set to an empty text are different states, so a flag records which one to
        // restore; old_ is empty in both.
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvSetting()
    {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // Only the pointer is kept, so the name must outlive the object. The callers here pass string
    // literals.
    const char* name_;
    bool had_;
    std::string old_;
};

TEST(Environment, GetenvWithDefault)
{
    {
        EnvSetting unset("RT_ENV_TEST", nullptr);
        EXPECT_STREQ("x", Environment::getenv("RT_ENV_TEST", "x"));
        EXPECT_EQ(nullptr, Environment::getenv("RT_ENV_TEST", nullptr));
    }
    {
        EnvSetting empty("RT_ENV_TEST", "");
        EXPECT_STREQ("", Environment::getenv("RT_ENV_TEST", "x"));
    }
    {
        EnvSetting set("RT_ENV_TEST", "value");
        EXPECT_STREQ("value", Environment::getenv("RT_ENV_TEST", "x"));
    }
}

TEST(Environment, GlobalDir)
{
    // An empty DIR_GLOBAL counts as unset, and QOR_DIR_GLOBAL is then returned just as it is: null
    // when unset, "" when empty. So {"", nullptr} gives null but {"", ""} gives "".
    struct Row {
        const char* dirGlobal;
        const char* qorDirGlobal;
        const char* expected;
    } rows[] = {
        {"/a", "/b", "/a"},    {"", "/b", "/b"},          {nullptr, "/b", "/b"},
        {"", nullptr, nullptr}, {nullptr, nullptr, nullptr}, {"", "", ""},
        {"/a", nullptr, "/a"},
    };
    for (const Row& r : rows) {
        // Both objects live for one pass of the loop, so each row starts from the variables as
        // they were before the test.
        EnvSetting a("DIR_GLOBAL", r.dirGlobal), b("QOR_DIR_GLOBAL", r.qorDirGlobal);
        const char* dir = Environment::getGlobalDir();
        if (r.expected == nullptr)
            EXPECT_EQ(nullptr, dir) << (r.dirGlobal ? r.dirGlobal : "(unset)");
        else
            EXPECT_STREQ(r.expected, dir) << (r.dirGlobal ? r.dirGlobal : "(unset)");
    }
}

TEST(Environment, PutenvKeepsTheCallersText)
{
    // The environment refers to this very array after the call, so it must be writable and outlive
    // the test body.
    static char text[] = "RT_ENV_PUT=one";
    EXPECT_TRUE(Environment::putenv(text));
    EXPECT_STREQ("one", Environment::getenv("RT_ENV_PUT", nullptr));
    // "RT_ENV_PUT=" takes indexes 0 to 10, so index 11 is the first character of the value and
    // "one" becomes "Xne" without another putenv.
    text[11] = 'X';
    EXPECT_STREQ("Xne", Environment::getenv("RT_ENV_PUT", nullptr));
    ::unsetenv("RT_ENV_PUT");
}

TEST(Environment, ExecutableIsArgumentZero)
{
    const std::string argv0 = ::testing::internal::GetArgvs()[0];
    EXPECT_EQ(argv0, Environment::getExecutable(false));
    const std::string::size_type slash = argv0.rfind('/');
    const std::string base = slash == std::string::npos ? argv0 : argv0.substr(slash + 1);
    const char* first = Environment::getExecutable(true);
    EXPECT_EQ(base, first);
    // Both sides are const char*, so this compares addresses: the second call must return the same
    // buffer, not an equal copy.
    EXPECT_EQ(first, Environment::getExecutable(true)) << "the base name is kept";
}

}  // namespace
