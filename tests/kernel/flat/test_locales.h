// Locales for tests, built at test time with localedef into the build tree.
//
// testLocale() builds "<dir>/<name>" once (into a temporary name, then a
// rename, so parallel runs never see half a locale), points LOCPATH at the
// directory and returns a locale_t for it. It returns nullptr only when
// localedef is not installed; a failing build is a test failure.
//
// A test that needs a missing tool (localedef, gencat) ends with
// MISSING_TOOL: a skip on a developer's machine, a failure in the project's
// CI (support/ci_run.h), where ./dev has installed the tools and a skip would
// hide the test.
#pragma once

#include <gtest/gtest.h>

#include <locale.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "support/ci_run.h"

// Whether tool is on PATH; each call starts a shell.
inline bool testToolInstalled(const char* tool)
{
    return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

// Ends the test for want of tool (a string literal).
#define MISSING_TOOL(tool)                                                   \
    do {                                                                     \
        if (InProjectCi())                                                   \
            FAIL() << tool " is not installed, and MERVAK_CI=1 requires it"; \
        GTEST_SKIP() << tool " is not installed";                            \
    } while (0)

// Builds "<dir>/<name>" once: make(tmp) fills a temporary folder, which a
// rename then publishes, so that no reader sees a locale half made. Points
// LOCPATH at the directory and returns a locale_t for the name.
template <class Make>
locale_t publishedLocale(const char* name, Make make)
{
    const std::string dir = std::string(MERVAK_BINARY_DIR) + "/locales";
    const std::string target = dir + "/" + name;
    struct stat st;
    if (stat((target + "/LC_CTYPE").c_str(), &st) != 0) {
        ::mkdir(dir.c_str(), 0755);
        const std::string tmp = target + ".tmp" + std::to_string(getpid());
        make(tmp);
        if (std::rename(tmp.c_str(), target.c_str()) != 0)
            if (std::system(("rm -rf '" + tmp + "'").c_str()) != 0) {} // lost the race: fine
    }
    setenv("LOCPATH", dir.c_str(), 1);
    locale_t loc = newlocale(LC_ALL_MASK, name, nullptr);
    EXPECT_NE(nullptr, loc) << "cannot load " << target;
    return loc;
}

inline locale_t testLocale(const char* input, const char* charmap, const char* name)
{
    if (!testToolInstalled("localedef"))
        return nullptr;
    return publishedLocale(name, [&](const std::string& tmp) {
        // SHIFT_JISX0213 is not ASCII compatible: localedef says so and
        // exits 1 unless that warning is off.
        const std::string cmd = "localedef -c --no-warnings=ascii -i " + std::string(input) + " -f " + charmap +
                                " '" + tmp + "' >/dev/null 2>&1";
        EXPECT_EQ(0, std::system(cmd.c_str())) << cmd;
    });
}

// text as the C library decodes it under loc, the reference for a wide text
// of the locale; a text loc cannot decode fails the test and gives "".
// A byte may give several characters (up to four in TSCII): the first call
// only counts them.
inline std::wstring decodedUnder(const std::string& text, locale_t loc)
{
    const locale_t old = uselocale(loc);
    const char* p = text.c_str();
    mbstate_t state = mbstate_t();
    const size_t n = mbsrtowcs(nullptr, &p, 0, &state);
    std::wstring out;
    if (n != size_t(-1)) {
        out.assign(n + 1, L'\0');
        p = text.c_str();
        state = mbstate_t();
        EXPECT_EQ(n, mbsrtowcs(&out[0], &p, n + 1, &state)) << text;
        out.resize(n);
    }
    uselocale(old);
    EXPECT_NE(size_t(-1), n) << text;
    return out;
}

// Sets or clears environment variables for a scope, then puts them back.
class EnvScope {
public:
    void set(const char* name, const char* value)
    {
        saved_.push_back({name, getenv(name) != nullptr, getenv(name) != nullptr ? getenv(name) : ""});
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvScope()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->was_set)
                setenv(it->name.c_str(), it->value.c_str(), 1);
            else
                unsetenv(it->name.c_str());
        }
    }

private:
    struct Saved {
        std::string name;
        bool was_set;
        std::string value;
    };
    std::vector<Saved> saved_;
};

// Makes a locale current for this thread for the scope's lifetime.
class UseLocale {
public:
    explicit UseLocale(locale_t loc) : old_(uselocale(loc)), loc_(loc) {}
    ~UseLocale()
    {
        uselocale(old_);
        freelocale(loc_);
    }
    UseLocale(const UseLocale&) = delete;
    UseLocale& operator=(const UseLocale&) = delete;

private:
    locale_t old_;
    locale_t loc_;
};

#define USE_TEST_LOCALE(var, input, charmap, name)                        \
    locale_t var##_loc = testLocale(input, charmap, name);                \
    if (var##_loc == nullptr)                                             \
        MISSING_TOOL("localedef");                                        \
    UseLocale var(var##_loc)
