/*
 * Runs the UTF-16 wrappers of system and C library calls against the real file system,
 * environment, loader and shell. Arguments are built as UTF-16 from UTF-8 literals, and the effect
 * is then checked through the plain byte calls, so an error in the conversion cannot hide behind
 * the same error on the way back. Names hold non-ASCII characters to make the conversion matter.
 * Trace messages are checked through TraceCapture at a chosen level. Environment, working
 * directory and umask belong to the whole process, so tests that change them have to mind what
 * they leave behind.
 */
#include "kernel/i18n/qoru16/u16_nls.h"

#include "kernel/i18n/qoru16/u16_utf8.h"
#include "u16_test_util.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// UTF-16 of a UTF-8 literal, terminated.
Units u16(const std::string& utf8)
{
    // UTF-16 never takes more units than UTF-8 takes bytes, so the byte length plus one for the
    // terminator is always enough.
    Units u(utf8.size() + 1);
    EXPECT_NE(Utf8sToU2s(u.data(), utf8.c_str(), u.size()), SIZE_MAX);
    return u;
}

// A fresh directory with a non-ASCII name, removed with what it holds.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp writes the generated name over the X's, so the template has to be a writable
        // array.
        char tmpl[] = "/tmp/u16nls_XXXXXX";
        base_ = mkdtemp(tmpl);
        // Only base_ exists after construction. path_ is just a name, and a test that needs the
        // directory makes it itself, either through the wrapper or with plain mkdir.
        path_ = base_ + "/d\xC3\xA9";
    }
    // Removing base_ takes path_ and its contents along, whether or not path_ was ever made.
    ~TempDir() { std::system(("rm -rf '" + base_ + "'").c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string base_;
    std::string path_;
};

bool exists(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

TEST(U16Nls, PathWrappersReachTheUtf8Names)
{
    const TempDir dir;
    ASSERT_EQ(mkdirU16(u16(dir.path()).data(), 0700), 0);
    EXPECT_TRUE(exists(dir.path()));
    // 0750 differs from the 0700 given to mkdirU16, so the mode read back below can only come from
    // this call.
    EXPECT_EQ(chmodU16(u16(dir.path()).data(), 0750), 0);
    struct stat st;
    ASSERT_EQ(stat(dir.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    EXPECT_EQ(accessU16(u16(dir.path()).data(), F_OK), 0);

    const std::string file = dir.path() + "/\xE2\x82\xAC.txt";
    FILE* f = fopenU16(u16(file).data(), units(u"w").data());
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(exists(file));
    const std::string moved = dir.path() + "/n\xC3\xBC";
    EXPECT_EQ(renameU16(u16(file).data(), u16(moved).data()), 0);
    EXPECT_TRUE(exists(moved));
    EXPECT_EQ(removeU16(u16(moved).data()), 0);
    EXPECT_FALSE(exists(moved));

    // errno is cleared first because a successful call need not reset it; otherwise an older value
    // could pass for this one.
    errno = 0;
    EXPECT_EQ(accessU16(u16(dir.path() + "/none").data(), F_OK), -1);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    // A null path is reported as EFAULT, the way the system reports a bad address.
    EXPECT_EQ(mkdirU16(nullptr, 0700), -1);
    EXPECT_EQ(errno, EFAULT);
}

TEST(U16Nls, ChdirAndGetcwd)
{
    const TempDir dir;
    ASSERT_EQ(mkdir(dir.path().c_str(), 0700), 0);
    // The working directory is restored at the end; otherwise later tests would run in a directory
    // that the destructor of dir has deleted.
    char saved[PATH_MAX];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdirU16(u16(dir.path()).data()), 0);
    // The expected text comes from getcwd and not from dir.path(), since the system resolves
    // symbolic links and the two may differ.
    char real[PATH_MAX];
    ASSERT_NE(getcwd(real, sizeof real), nullptr);
    const Units expect = u16(real);
    const std::size_t len = text(expect.data()).size();

    // len + 1 units hold the path and its terminator exactly; with len the terminator has no place
    // and the call gives ERANGE.
    Units buf(len + 1, 0x7777);
    EXPECT_EQ(getcwdU16(buf.data(), len + 1), buf.data());
    EXPECT_EQ(text(buf.data()), text(expect.data()));
    errno = 0;
    EXPECT_EQ(getcwdU16(buf.data(), len), nullptr);
    EXPECT_EQ(errno, ERANGE);

    // With a null buffer the wrapper allocates the result, which the caller releases with free.
    // The size still limits it, as the ERANGE case below shows.
    QOR_UTF16* fresh = getcwdU16(nullptr, len + 1);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(text(fresh), text(expect.data()));
    std::free(fresh);
    errno = 0;
    EXPECT_EQ(getcwdU16(nullptr, len), nullptr);
    EXPECT_EQ(errno, ERANGE);
    ASSERT_EQ(chdir(saved), 0);
}

TEST(U16Nls, TooLongArgumentsFailWithoutCallingTheSystem)
{
    const TraceCapture trace(low);
    const TempDir dir;
    // More than 5,000 bytes do not fit the wrapper's path buffer, so the wrapper itself sets
    // ENAMETOOLONG and traces which array was too small.
    const Units longPath = u16(dir.path() + "/" + std::string(5000, 'p'));
    errno = 0;
    EXPECT_EQ(mkdirU16(longPath.data(), 0700), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_TRUE(TraceCapture::saw("Function mkdirU16 :\nArray cpath length MAX_PATH_LN is too small."));
    EXPECT_FALSE(exists(dir.path()));

    // Mode, symbol name and command each have a limit of their own, and the trace names the one
    // that was exceeded.
    const Units longMode = u16(std::string(64, 'r'));
    errno = 0;
    EXPECT_EQ(fopenU16(units(u"/dev/null").data(), longMode.data()), nullptr);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_TRUE(TraceCapture::saw("Array cmode length MAX_MODE_LN"));

    const Units longName = u16(std::string(256, 'N'));
    EXPECT_EQ(getenvU16(longName.data()), nullptr);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(dlsymU16(nullptr, longName.data()), nullptr);
    EXPECT_TRUE(TraceCapture::saw("Array cname length MAX_SYM_LN"));
    EXPECT_EQ(systemU16(u16(std::string(2048, 'c')).data()), -1);
    EXPECT_TRUE(TraceCapture::saw("Array cstring length MAX_COMMAND_LN"));
    errno = 0;
    EXPECT_EQ(openU16(longPath.data(), O_RDONLY), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_TRUE(TraceCapture::saw("Function openU16 :"));
    // A path of 4,096 bytes still fits its buffer.
    EXPECT_EQ(accessU16(u16("/" + std::string(4095, 'q')).data(), F_OK), -1);
    // Linux counts the terminator within its limit of 4,096, so a path of 4,096 bytes is one too
    // long for the system although the wrapper could convert it.
    EXPECT_EQ(errno, ENAMETOOLONG); // now the system's own answer
}

TEST(U16Nls, OpenTakesItsModeOnlyWithCreate)
{
    const TempDir dir;
    ASSERT_EQ(mkdir(dir.path().c_str(), 0700), 0);
    const std::string file = dir.path() + "/f";
    // The umask would clear bits of the requested mode, so it is 0 during the call and restored
    // straight after, before an assertion can leave the test.
    const mode_t saved = umask(0);
    const int fd = openU16(u16(file).data(), O_CREAT | O_WRONLY, 0640);
    umask(saved);
    ASSERT_GE(fd, 0);
    close(fd);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Without O_CREAT no third argument is passed, and the wrapper must manage without one.
    const int again = openU16(u16(file).data(), O_RDONLY);
    EXPECT_GE(again, 0);
    close(again);
}

TEST(U16Nls, SuccessfulOpensAreTracedAtHighLevel)
{
    const TempDir dir;
    ASSERT_EQ(mkdir(dir.path().c_str(), 0700), 0);
    const std::string file = dir.path() + "/t";
    {
        // The block ends this capture before the one at level high begins. At medium a successful
        // open leaves no trace.
        const TraceCapture trace(medium);
        FILE* f = fopenU16(u16(file).data(), units(u"w").data());
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        EXPECT_TRUE(TraceCapture::texts().empty());
    }
    const TraceCapture trace(high);
    FILE* f = fopenU16(u16(file).data(), units(u"r").data());
    ASSERT_NE(f, nullptr);
    char expect[64];
    // The descriptor number has to be read before fclose, after which the stream may no longer be
    // used. The text starts with the quote that closes the path.
    std::snprintf(expect, sizeof expect, "\" (fileno 0x%x)", static_cast<unsigned>(fileno(f)));
    std::fclose(f);
    ASSERT_EQ(TraceCapture::texts().size(), 1u);
    // The trace shows each unit's low byte: U+00E9 becomes the byte 0xE9.
    std::string low;
    const Units wfile = u16(file);
    for (const QOR_UTF16* p = wfile.data(); *p != 0; ++p)
        low.push_back(static_cast<char>(*p & 0xFF));
    EXPECT_TRUE(TraceCapture::saw("fopenU16 \"" + low + expect));
    const int fd = openU16(u16(file).data(), O_RDONLY);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_TRUE(TraceCapture::saw("openU16 \""));
    EXPECT_EQ(openU16(u16(file + "x").data(), O_RDONLY), -1);
    // One text from fopenU16 and one from the first openU16; the failed open adds none.
    EXPECT_EQ(TraceCapture::texts().size(), 2u);
}

TEST(U16Nls, TraceFopenShowsTheLast80UnitsAsLowBytes)
{
    const TraceCapture trace(none);
    Units path(100, u'a');
    // Of 100 units the last 80 start at index 20. The shown path is therefore 'C' followed by 79
    // 'a', and the 'B' at index 19 must be missing.
    path[19] = 0x0142; // low byte 'B', the 81st unit from the end
    path[20] = 0x0143; // low byte 'C', the first shown
    path.push_back(0);
    nlsui_traceFopen(path.data(), 5, "fopenU16", "f", 1);
    ASSERT_EQ(TraceCapture::texts().size(), 1u);
    EXPECT_TRUE(TraceCapture::saw("fopenU16 \"C" + std::string(79, 'a') + "\" (fileno 0x5)"));
}

TEST(U16Nls, GetenvCopiesValues)
{
    setenv("U16NLS_VALUE", "h\xC3\xA9!", 1);
    setenv("U16NLS_EMPTY", "", 1);
    // 0xFF cannot occur in UTF-8, so this value exists but cannot be converted; the wrapper then
    // returns null and traces why.
    setenv("U16NLS_BAD", "a\xFF", 1);
    unsetenv("U16NLS_UNSET");
    const QOR_UTF16* v = getenvU16(units(u"U16NLS_VALUE").data());
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(text(v), u"h\u00e9!");
    const QOR_UTF16* e1 = getenvU16(units(u"U16NLS_EMPTY").data());
    ASSERT_NE(e1, nullptr);
    EXPECT_EQ(e1[0], 0);
    // Asking again for an empty value gives the same pointer as before.
    EXPECT_EQ(getenvU16(units(u"U16NLS_EMPTY").data()), e1);
    EXPECT_EQ(getenvU16(units(u"U16NLS_UNSET").data()), nullptr);
    EXPECT_EQ(getenvU16(nullptr), nullptr);
    {
        const TraceCapture trace(low);
        EXPECT_EQ(getenvU16(units(u"U16NLS_BAD").data()), nullptr);
        EXPECT_TRUE(TraceCapture::saw("getenvU16 encountered invalid UTF-8"));
    }
    // Copies live until the table of 128 starts again; every call still works.
    const TraceCapture trace(high);
    // 300 calls go past the 128 places twice. Each copy is compared at once, since a later call
    // may release it. None of the copies belongs to the environment, so the clean-up keeps 0
    // entries.
    for (int i = 0; i < 300; ++i) {
        const QOR_UTF16* c = getenvU16(units(u"U16NLS_VALUE").data());
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(text(c), u"h\u00e9!");
    }
    EXPECT_TRUE(TraceCapture::saw("Entering cleanup_putenv_table(). \nAllocated table lines = 128\n"));
    EXPECT_TRUE(TraceCapture::saw("Entries after shrinking: 0\n"));
}

TEST(U16Nls, PutenvHandsUtf8ToTheEnvironment)
{
    ASSERT_EQ(putenvU16(u16("U16NLS_PUT=v\xC3\xA9").data()), 0);
    ASSERT_NE(getenv("U16NLS_PUT"), nullptr);
    EXPECT_STREQ(getenv("U16NLS_PUT"), "v\xC3\xA9");
    errno = 0;
    EXPECT_EQ(putenvU16(nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    // Replaced strings are freed once the table is full; those the
    // environment still uses are kept.
    const TraceCapture trace(high);
    // i % 3 cycles through three names, so each string soon gets replaced and only a handful are
    // in use at any time. Clean-up therefore finds room and the table must not grow.
    for (int i = 0; i < 300; ++i) {
        const std::string s = "U16NLS_PUT" + std::to_string(i % 3) + "=" + std::to_string(i);
        ASSERT_EQ(putenvU16(u16(s).data()), 0);
    }
    // 299 % 3 is 2, so the last string written belongs to U16NLS_PUT2. U16NLS_PUT was set before
    // the loop and has to survive every clean-up.
    EXPECT_STREQ(getenv("U16NLS_PUT2"), "299");
    EXPECT_STREQ(getenv("U16NLS_PUT"), "v\xC3\xA9");
    EXPECT_TRUE(TraceCapture::saw("Entering cleanup_putenv_table()"));
    EXPECT_FALSE(TraceCapture::saw("Enlarging table"));
    for (int i = 0; i < 3; ++i)
        unsetenv(("U16NLS_PUT" + std::to_string(i)).c_str());
    // Strings that stay in the environment make the table grow.
    for (int i = 0; i < 130; ++i)
        ASSERT_EQ(putenvU16(u16("U16NLS_KEEP" + std::to_string(i) + "=x").data()), 0);
    // 130 different names all stay in use, which is more than 128 places, so clean-up cannot help
    // and the table doubles.
    EXPECT_TRUE(TraceCapture::saw("Enlarging table to 256\n"));
    for (int i = 0; i < 130; ++i)
        unsetenv(("U16NLS_KEEP" + std::to_string(i)).c_str());
}

TEST(U16Nls, Strftime)
{
    struct tm t = {};
    // tm_year counts from 1900 and tm_mon from 0, so this is 2 January 2024.
    t.tm_year = 124;
    t.tm_mon = 0;
    t.tm_mday = 2;
    Units out(16, 0x7777);
    // Ten units of date, a blank and one unit for U+00E9 make 12, although that character takes
    // two bytes in UTF-8. With room for only 12 the terminator does not fit and the result is 0.
    EXPECT_EQ(strftimeU16(out.data(), 16, units(u"%Y-%m-%d \u00e9").data(), &t), 12u);
    EXPECT_EQ(text(out.data()), u"2024-01-02 \u00e9");
    EXPECT_EQ(strftimeU16(out.data(), 12, units(u"%Y-%m-%d \u00e9").data(), &t), 0u);
    // An empty format gives 0 as well, so 0 alone does not tell a failure from an empty result.
    EXPECT_EQ(strftimeU16(out.data(), 16, units(u"").data(), &t), 0u);
    EXPECT_EQ(strftimeU16(nullptr, 16, units(u"%Y").data(), &t), 0u);
}

TEST(U16Nls, LoaderWrappers)
{
    // A null path asks dlopen for the running program itself, through which strlen can be found.
    void* self = dlopenU16(nullptr, RTLD_NOW);
    ASSERT_NE(self, nullptr);
    EXPECT_NE(dlsymU16(self, units(u"strlen").data()), nullptr);
    EXPECT_EQ(dlopenU16(units(u"/nonexistent/lib\u00e9.so").data(), RTLD_NOW), nullptr);
    const QOR_UTF16* msg = dlerrorU16();
    ASSERT_NE(msg, nullptr);
    EXPECT_NE(text(msg).find(u"lib\u00e9.so"), std::u16string::npos);
    // Reading the message clears it, so a second call without a new error returns null.
    EXPECT_EQ(dlerrorU16(), nullptr);
    dlclose(self);
}

TEST(U16Nls, SystemRunsTheCommand)
{
    // The result is a wait status, not the exit code, and has to be taken apart with the W macros.
    const int status = systemU16(units(u"exit 3").data());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
}

TEST(U16Nls, StringArrays)
{
    char a[] = "a";
    char b[] = "\xC3\xA9x";
    char bad[] = "\xFF";
    char* argv[] = {a, b, nullptr};
    QOR_UTF16** w = nlsui_alloc_wcsar(2, argv);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(text(w[0]), u"a");
    EXPECT_EQ(text(w[1]), u"\u00e9x");
    EXPECT_EQ(w[2], nullptr);
    EXPECT_EQ(nlsui_freeenvironU(w), 1);

    // The entry that is not valid UTF-8 is left out and the next one moves up, so b lands at index
    // 1 and the array still ends with null.
    char* env[] = {a, bad, b, nullptr};
    {
        const TraceCapture trace(none);
        w = nlsui_alloc_env(env);
    }
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(text(w[0]), u"a");
    EXPECT_EQ(text(w[1]), u"\u00e9x");
    EXPECT_EQ(w[2], nullptr);
    EXPECT_EQ(nlsui_freeenvironU(w), 1);
    EXPECT_EQ(nlsui_alloc_env(nullptr), nullptr);
    // Freeing null is allowed and reports 1, as freeing a real array does.
    EXPECT_EQ(nlsui_freeenvironU(nullptr), 1);

    setenv("U16NLS_ENV", "\xC3\xA9", 1);
    w = nlsui_getenvironU();
    bool found = false;
    for (QOR_UTF16** p = w; *p != nullptr; ++p)
        found = found || text(*p) == u"U16NLS_ENV=\u00e9";
    EXPECT_TRUE(found);
    nlsui_freeenvironU(w);
}

TEST(U16NlsDeathTest, BadCommandLineEndsTheProcess)
{
    char bad[] = "\xFF";
    char* argv[] = {bad, nullptr};
    // Unlike an environment entry, a bad argument is not skipped: the process exits with 255.
    // EXPECT_EXIT runs the call in a child process, so the test program goes on.
    EXPECT_EXIT(nlsui_alloc_wcsar(1, argv), ::testing::ExitedWithCode(255), "invalid UTF-8");
}

TEST(U16NlsDeathTest, OddCastsAreReported)
{
    // The alignment makes buf an even address, so buf + 1 is certain to be odd.
    alignas(4) static char buf[8];
    const Units file = units(u"src/x\u00e9.cpp");
    EXPECT_EQ(nlsui_cast_raw2uc(buf, file.data(), 5), reinterpret_cast<QOR_UTF16*>(buf));

    // With the value "0" an odd address is only reported on stderr, and the pointer comes back
    // unchanged.
    setenv("QORCASTRAW2UCCHK", "0", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(nlsui_cast_raw2uc(buf + 1, file.data(), 5), reinterpret_cast<QOR_UTF16*>(buf + 1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: Casting an odd adress to QOR_UTF16* in file src/x\xC3\xA9.cpp, line 5\n");

    // "00" does not count as "0": the process ends after the message, just as it does when the
    // variable is not set.
    setenv("QORCASTRAW2UCCHK", "00", 1);
    EXPECT_DEATH(nlsui_cast_raw2uc(buf + 1, file.data(), 5), "odd adress");
    unsetenv("QORCASTRAW2UCCHK");
    EXPECT_DEATH(nlsui_cast_raw2uc(buf + 1, file.data(), 5), "line 5");
}

} // namespace
