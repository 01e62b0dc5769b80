// The profile directory: home from the password database (the test home the
// seam answers), the host, node name and override identifier choices,
// creation with mode 0700 set on what was created, and the failures 91001,
// 91002 and 91007 with their arguments. Then the test home seam itself.
#include "Interfaces/SecureStore/impl/UserProfilePath.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

#include "Interfaces/SecureStore/impl/ErrorRegistry.h"
#include "kub/exception"
#include "kub/memory"
#include "support/fd_capture.h"
#include "support/fork_child.h"
#include "support/program_run.h"
#include "support/test_seams.h"
#include "support/unprivileged_home.h"

// Runs once after the mkdir of hookPath succeeds, before the code that
// called mkdir goes on.
static std::function<void()> afterMkdir;
static std::string afterMkdirPath;

// Runs once before the mkdir of beforeMkdirPath: another process's work
// between the code's stat and its mkdir.
static std::function<void()> beforeMkdir;
static std::string beforeMkdirPath;

extern "C" int __real_mkdir(const char* path, mode_t mode);
extern "C" int __wrap_mkdir(const char* path, mode_t mode)
{
    if (beforeMkdir && beforeMkdirPath == path) {
        std::function<void()> hook;
        hook.swap(beforeMkdir);
        hook();
    }
    const int rc = __real_mkdir(path, mode);
    if (rc == 0 && afterMkdir && afterMkdirPath == path) {
        std::function<void()> hook;
        hook.swap(afterMkdir);
        hook();
    }
    return rc;
}

namespace {

const char kHomeVariable[] = "MERVAK_TEST_HOME";

std::string uniqueName(const char* what)
{
    static int n = 0;
    return std::string("storetest_") + what + "_" + std::to_string(getpid()) + "_" + std::to_string(++n);
}

// What a call threw: number and the first message expanded.
struct Thrown {
    int number = 0;
    std::string text;
};

template <class F>
Thrown thrownBy(F call)
{
    Thrown t;
    try {
        call();
    } catch (const kub::exception& e) {
        char buffer[512];
        e.begin()->expand(buffer, sizeof buffer);
        t.number = e.error_no();
        t.text = buffer;
        const_cast<kub::exception&>(e).mark_processed();
    }
    return t;
}

std::string profilePath(const std::string& host, bool allowOverride)
{
    kub::string path(kub::allocator::internal_global_allocator());
    kub::string vhost(host.c_str(), kub::allocator::internal_global_allocator());
    SecureStore::UserProfile::getUserProfilePath(path, vhost, allowOverride);
    return path.c_str();
}

mode_t modeOf(const std::string& p)
{
    struct stat st;
    return lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

bool exists(const std::string& p)
{
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// A new directory below the test run's home; empty when mkdtemp failed.
std::string newDirBelowTestHome(const char* prefix)
{
    std::string name = std::string(TestSeamHome()) + "/" + prefix + "_XXXXXX";
    return mkdtemp(&name[0]) != nullptr ? name : std::string();
}

void removeTree(const std::string& p)
{
    const std::string cmd = "rm -rf '" + p + "'";
    EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
}

void writeFile(const std::string& p, mode_t mode)
{
    std::ofstream(p) << "x";
    chmod(p.c_str(), mode);
}

// Every test gets a home of its own, made fresh below the test run's home:
// the seam answers it as the effective user's home, and nothing of it stays.
class ProfileDirs : public ::testing::Test {
protected:
    void SetUp() override
    {
        runHome_ = TestSeamHome();
        base_ = newDirBelowTestHome("profile");
        ASSERT_FALSE(base_.empty());
        home_ = freshHome("home");
    }
    void TearDown() override
    {
        afterMkdir = nullptr;
        beforeMkdir = nullptr;
        TestSeamSetPasswdAnswer(TestPasswdAnswer::Real);
        unsetenv("KVX_USE_IDENT");
        setenv(kHomeVariable, runHome_.c_str(), 1);
        removeTree(base_);
    }
    // A new, empty home that the seam answers from now on.
    std::string freshHome(const std::string& name)
    {
        const std::string home = base_ + "/" + name;
        EXPECT_EQ(__real_mkdir(home.c_str(), 0700), 0) << home;
        setenv(kHomeVariable, home.c_str(), 1);
        return home;
    }
    // A place beside the home, for what a test links to.
    std::string outside(const std::string& name) const { return base_ + "/" + name; }
    std::string kvxDir() const { return home_ + "/.kvx"; }

    std::string runHome_;
    std::string base_;
    std::string home_;
};

const mode_t kMasks[] = {0, 022, 077, 0277, 0477, 0777};

// With /proc and without it (the seam hides it; test_seams.h).
TEST_F(ProfileDirs, HomeWithoutKvxGetsBothDirectoriesPrivateWhateverTheUmask)
{
    for (const bool noProc : {false, true}) {
        for (mode_t mask : kMasks) {
            std::ostringstream where;
            where << "umask " << std::oct << mask << (noProc ? " without /proc" : "");
            const std::string home = freshHome("umask" + std::to_string(mask) + (noProc ? "p" : ""));
            if (noProc)
                setenv(kNoProcVariable, "1", 1);
            const mode_t old = umask(mask);
            const std::string path = profilePath("h", false);
            umask(old);
            unsetenv(kNoProcVariable);
            EXPECT_EQ(path, home + "/.kvx/h") << where.str();
            EXPECT_EQ(modeOf(home + "/.kvx"), 0700u) << where.str();
            EXPECT_EQ(modeOf(path), 0700u) << where.str();
        }
    }
}

// The same for a user who is not root, whom a directory without the owner's
// read bit (umask 0477 makes 0300) would lock out: it cannot open that for
// reading, and without /proc its mode is changed by the name checked.
TEST(ProfileDirsUnprivileged, HomeWithoutKvxGetsBothDirectoriesPrivateWhateverTheUmask)
{
    for (const bool noProc : {false, true}) {
        for (mode_t mask : kMasks) {
            std::ostringstream where;
            where << "umask " << std::oct << mask << (noProc ? " without /proc" : "");
            UnprivilegedHome home;
            ASSERT_NE("", home.path());
            const ChildRun run = RunInChild([&]() -> std::vector<long> {
                if (!home.enterInChild(mask))
                    return {-1};
                if (noProc)
                    setenv(kNoProcVariable, "1", 1);
                const Thrown t = thrownBy([&]() { profilePath("h", false); });
                return {t.number, long(modeOf(home.path() + "/.kvx")), long(modeOf(home.path() + "/.kvx/h"))};
            });
            ASSERT_TRUE(run.completed) << where.str() << ": " << run.how;
            EXPECT_EQ(run.values, (std::vector<long>{0, 0700, 0700})) << where.str();
        }
    }
}

// Without /proc a user who may not read the new folder changes its mode by
// its name, checked before and after: a folder swapped for a symlink to
// another of the user's folders in the window before the change is told
// (the step not taken is named, with ESTALE) and keeps the mode it was made
// with.
TEST(ProfileDirsUnprivileged, AFolderSwappedDuringItsModeChangeIsTold)
{
    UnprivilegedHome home;
    ASSERT_NE("", home.path());
    const ChildRun run = RunInChild([&]() -> std::vector<long> {
        if (!home.enterInChild(0477))
            return {-1};
        setenv(kNoProcVariable, "1", 1);
        const std::string kvx = home.path() + "/.kvx", moved = home.path() + "/moved", other = home.path() + "/other";
        if (mkdir(other.c_str(), 0700) != 0)
            return {-2};
        TestSeamBeforeNextCall("chmod", [&](const char* name) {
            if (kvx != name || rename(name, moved.c_str()) != 0 || symlink(other.c_str(), name) != 0)
                _exit(3);
        });
        const Thrown t = thrownBy([&]() { profilePath("h", false); });
        return {t.number, t.text == "System call 'chmod' failed, rc=116:Stale file handle" ? 1L : 0L,
                long(modeOf(moved))};
    });
    ASSERT_TRUE(run.completed) << run.how;
    EXPECT_EQ(run.values, (std::vector<long>{91001, 1, 0300}));
}

TEST_F(ProfileDirs, HostNameChoosesTheDirectoryAndASecondCallFindsIt)
{
    EXPECT_EQ(profilePath("h1", false), kvxDir() + "/h1");
    EXPECT_EQ(profilePath("h1", false), kvxDir() + "/h1");
    EXPECT_EQ(profilePath("h2", false), kvxDir() + "/h2");
    EXPECT_TRUE(exists(kvxDir() + "/h1"));
}

TEST_F(ProfileDirs, HomeIsThePasswordDatabasesNotTheVariable)
{
    const std::string other = freshHome("other");
    setenv(kHomeVariable, home_.c_str(), 1);
    const char* home = getenv("HOME");
    const std::string saved = home ? home : "";
    setenv("HOME", other.c_str(), 1);
    const std::string path = profilePath("h", false);
    if (home)
        setenv("HOME", saved.c_str(), 1);
    else
        unsetenv("HOME");
    EXPECT_EQ(path, home_ + "/.kvx/h");
    EXPECT_FALSE(exists(other + "/.kvx"));
    // The database's answer changes: so does the directory.
    setenv(kHomeVariable, other.c_str(), 1);
    EXPECT_EQ(profilePath("h", false), other + "/.kvx/h");
}

TEST_F(ProfileDirs, NoPasswordEntryIsAFailedGetpwuidAndMakesNothing)
{
    struct Row {
        TestPasswdAnswer answer;
        int error;
        const char* text;
    } rows[] = {
        {TestPasswdAnswer::Missing, 0, "System call 'getpwuid' failed, rc=0:[no error]"},
        {TestPasswdAnswer::Failing, EIO, "System call 'getpwuid' failed, rc=5:Input/output error"},
        {TestPasswdAnswer::Failing, EMFILE, "System call 'getpwuid' failed, rc=24:Too many open files"},
    };
    for (const Row& r : rows) {
        TestSeamSetPasswdAnswer(r.answer, r.error);
        kub::string path("before", kub::allocator::internal_global_allocator());
        const Thrown t = thrownBy([&]() {
            SecureStore::UserProfile::getUserProfilePath(path, kub::string(kub::allocator::internal_global_allocator()),
                                                         false);
        });
        EXPECT_EQ(t.number, 91001) << r.text;
        EXPECT_EQ(t.text, r.text);
        EXPECT_STREQ(path.c_str(), "before") << "nothing built yet";
    }
    EXPECT_FALSE(exists(kvxDir()));
}

TEST_F(ProfileDirs, WithoutHostTheNodeNameIsUsed)
{
    struct utsname u;
    ASSERT_EQ(uname(&u), 0);
    EXPECT_EQ(profilePath("", false), kvxDir() + "/" + u.nodename);
    EXPECT_EQ(modeOf(kvxDir() + "/" + u.nodename), 0700u);
}

TEST_F(ProfileDirs, OverrideIdentifierIsTakenOnlyWhenAllowedAndValid)
{
    const std::string ident = "abc_1-x";
    struct Row {
        const char* value;  // null: unset
        bool allowed;
        bool usesIdent;
    } rows[] = {
        {ident.c_str(), true, true},   {ident.c_str(), false, false}, {"a.b", true, false},
        {"a/b", true, false},          {"", true, false},             {nullptr, true, false},
    };
    for (const Row& r : rows) {
        if (r.value)
            setenv("KVX_USE_IDENT", r.value, 1);
        else
            unsetenv("KVX_USE_IDENT");
        EXPECT_EQ(profilePath("h", r.allowed), kvxDir() + "/" + (r.usesIdent ? ident : "h"))
            << (r.value ? r.value : "(unset)") << " allowed " << r.allowed;
    }
}

TEST_F(ProfileDirs, ExistingDirectoriesAndTheUsersLinksAreTakenAsTheyAre)
{
    // The user's own links: .kvx of one home and a profile of another lead
    // to directories elsewhere, with modes of the user's choosing.
    const std::string kvxTarget = outside("kvx_elsewhere");
    const std::string profileTarget = outside("profile_elsewhere");
    ASSERT_EQ(__real_mkdir(kvxTarget.c_str(), 0750), 0);
    ASSERT_EQ(__real_mkdir(profileTarget.c_str(), 0750), 0);
    ASSERT_EQ(chmod(kvxTarget.c_str(), 0750), 0);
    ASSERT_EQ(chmod(profileTarget.c_str(), 0750), 0);

    const std::string linkedKvx = freshHome("linked_kvx");
    ASSERT_EQ(symlink(kvxTarget.c_str(), (linkedKvx + "/.kvx").c_str()), 0);
    EXPECT_EQ(profilePath("h", false), linkedKvx + "/.kvx/h");
    EXPECT_EQ(modeOf(kvxTarget + "/h"), 0700u) << "made through the link";
    EXPECT_EQ(modeOf(kvxTarget), 0750u);

    const std::string linkedProfile = freshHome("linked_profile");
    profilePath("first", false);  // .kvx exists from here on
    ASSERT_EQ(symlink(profileTarget.c_str(), (linkedProfile + "/.kvx/h").c_str()), 0);
    EXPECT_EQ(profilePath("h", false), linkedProfile + "/.kvx/h");
    EXPECT_EQ(modeOf(profileTarget), 0750u);

    const std::string plain = freshHome("plain");
    profilePath("h", false);
    ASSERT_EQ(chmod((plain + "/.kvx/h").c_str(), 0755), 0);
    EXPECT_EQ(profilePath("h", false), plain + "/.kvx/h");
    EXPECT_EQ(modeOf(plain + "/.kvx/h"), 0755u);
}

TEST_F(ProfileDirs, WhatReplacesANewDirectoryIsRefusedAndKeepsItsMode)
{
    // Between the mkdir and the mode change, someone who may rename entries
    // in the parent puts something else where the new directory was: a link
    // to a thing of theirs choosing, or the thing itself.
    struct Row {
        const char* what;
        bool directory;  // the thing is a directory, else a file
        bool linked;     // a link to it is put in place, else it is moved there
        bool foreign;    // it belongs to another user
        const char* prefix;
    } rows[] = {
        {"a link to a directory", true, true, false, "System call 'open' failed, rc=20:"},
        {"a link to a file", false, true, false, "System call 'open' failed, rc=20:"},
        {"a file", false, false, false, "System call 'open' failed, rc=20:"},
        {"another user's directory", true, false, true, "System call 'fchmod' failed, rc=1:"},
    };
    int n = 0;
    for (const Row& r : rows) {
        if (r.foreign && geteuid() != 0)
            continue;  // only root can give a directory away; CI runs as root
        for (const bool atKvx : {true, false}) {
            const std::string where = std::string(r.what) + (atKvx ? " at .kvx" : " at the profile");
            const std::string home = freshHome("swap" + std::to_string(++n));
            if (!atKvx)
                profilePath("first", false);
            const std::string place = atKvx ? home + "/.kvx" : home + "/.kvx/h";
            const std::string thing = outside("thing" + std::to_string(n));
            const mode_t mode = r.directory ? 0755 : 0644;
            if (r.directory)
                __real_mkdir(thing.c_str(), mode);
            else
                writeFile(thing, mode);
            ASSERT_EQ(chmod(thing.c_str(), mode), 0) << where;
            if (r.foreign) {
                ASSERT_EQ(chown(thing.c_str(), 65534, 65534), 0);
            }
            afterMkdirPath = place;
            afterMkdir = [&]() {
                ASSERT_EQ(rename(place.c_str(), (place + ".moved").c_str()), 0);
                const int rc = r.linked ? symlink(thing.c_str(), place.c_str()) : rename(thing.c_str(), place.c_str());
                ASSERT_EQ(rc, 0) << where;
            };
            const Thrown t = thrownBy([&]() { profilePath("h", false); });
            EXPECT_FALSE(afterMkdir) << where << ": the swap ran";
            EXPECT_EQ(t.number, 91001) << where;
            EXPECT_EQ(t.text.substr(0, std::string(r.prefix).size()), r.prefix) << where << ": " << t.text;
            const std::string now = r.linked ? thing : place;
            struct stat st;
            ASSERT_EQ(lstat(now.c_str(), &st), 0) << where;
            EXPECT_EQ(st.st_mode & 07777, mode) << where;
            EXPECT_EQ(st.st_uid, r.foreign ? 65534u : geteuid()) << where;
        }
    }
}

TEST_F(ProfileDirs, WhatAnotherProcessMakesBeforeOurMkdirIsJudgedAsFound)
{
    // The loser of two processes creating the same directory finds the
    // winner's directory, as a later call would.
    struct Row {
        const char* what;
        bool atKvx;
        bool directory;  // the other process makes a directory, else a file
        int number;      // 0: the path is answered
    } rows[] = {
        {"directory at .kvx", true, true, 0},
        {"directory at the profile", false, true, 0},
        {"file at .kvx", true, false, 91002},
        {"file at the profile", false, false, 91002},
    };
    int n = 0;
    for (const Row& r : rows) {
        const std::string home = freshHome("race" + std::to_string(++n));
        const std::string place = r.atKvx ? home + "/.kvx" : home + "/.kvx/h";
        if (!r.atKvx) {
            ASSERT_EQ(__real_mkdir((home + "/.kvx").c_str(), 0700), 0);
        }
        beforeMkdirPath = place;
        beforeMkdir = [&]() {
            if (r.directory) {
                // Its mode whatever the umask, so that keeping it shows.
                ASSERT_EQ(__real_mkdir(place.c_str(), 0750), 0) << r.what;
                ASSERT_EQ(chmod(place.c_str(), 0750), 0) << r.what;
            } else
                writeFile(place, 0600);
        };
        // In a child: a refusal also writes the path to standard output.
        const FdCapture run = CaptureChildWrites([&]() {
            std::string path;
            const Thrown t = thrownBy([&]() { path = profilePath("h", false); });
            fprintf(stderr, "%d|%d|%s", beforeMkdir ? 0 : 1, t.number, path.c_str());
        });
        beforeMkdir = nullptr;
        ASSERT_TRUE(run.completed) << r.what << ": " << run.how;
        const std::string answered = r.number == 0 ? home + "/.kvx/h" : "";
        EXPECT_EQ(run.textOf(2), "1|" + std::to_string(r.number) + "|" + answered) << r.what;
        if (r.directory) {  // the winner's directory is taken as it is
            EXPECT_EQ(modeOf(place), 0750u) << r.what;
        }
    }
}

TEST_F(ProfileDirs, ProcessesCreatingTheSameDirectoriesAtOnceAllSucceed)
{
    const int kProcesses = 16;
    for (int round = 0; round < 10; ++round) {
        const std::string home = freshHome("at_once" + std::to_string(round));
        int gate[2];
        ASSERT_EQ(pipe(gate), 0);
        pid_t pids[kProcesses];
        for (pid_t& pid : pids) {
            pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                close(gate[1]);
                char c;
                while (read(gate[0], &c, 1) < 0 && errno == EINTR) {
                }
                int failed = 1;
                try {
                    failed = profilePath("h", false) == home + "/.kvx/h" ? 0 : 2;
                } catch (const kub::exception&) {
                    failed = 3;
                }
                _exit(failed);
            }
        }
        close(gate[0]);
        close(gate[1]);  // lets every child go at once
        for (pid_t pid : pids) {
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << " status " << status;
        }
        EXPECT_EQ(modeOf(home + "/.kvx"), 0700u);
        EXPECT_EQ(modeOf(home + "/.kvx/h"), 0700u);
    }
}

TEST_F(ProfileDirs, FileInPlaceOfTheDirectoryIsReportedOnOutputAndThrown)
{
    profilePath("first", false);  // .kvx exists from here on
    const std::string file = kvxDir() + "/h";
    writeFile(file, 0644);
    const FdCapture run = CaptureChildWrites([&]() {
        const Thrown t = thrownBy([&]() { profilePath("h", false); });
        fprintf(stderr, "%d|%s", t.number, t.text.c_str());
    });
    ASSERT_TRUE(run.completed) << run.how;
    EXPECT_EQ(run.textOf(1), file + "\n");
    EXPECT_EQ(run.textOf(2), "91002|File " + file + " exists and is not a directory, cannot read or store profile data");
}

TEST_F(ProfileDirs, FailingSystemCallsNameTheCallAndTheError)
{
    // A dangling link passes stat as missing, and mkdir cannot replace it.
    profilePath("first", false);
    ASSERT_EQ(symlink("/nonexistent/target", (kvxDir() + "/dangling").c_str()), 0);
    struct Row {
        std::string host;
        std::string prefix;
    } rows[] = {
        {std::string(300, 'n'), "System call 'stat' failed, rc=36:"},
        {"dangling", "System call 'mkdir' failed, rc=17:"},
    };
    for (const Row& r : rows) {
        const Thrown t = thrownBy([&]() { profilePath(r.host, false); });
        EXPECT_EQ(t.number, 91001) << r.host;
        EXPECT_EQ(t.text.substr(0, r.prefix.size()), r.prefix) << r.host << ": " << t.text;
        EXPECT_GT(t.text.size(), r.prefix.size()) << "the system's text follows";
    }
}

TEST_F(ProfileDirs, HostNamesThatLeaveTheirPlaceAreRefusedBeforeAnythingIsMade)
{
    const std::string u = uniqueName("escape");
    struct Row {
        std::string host;
        std::string wouldMake;  // what the name would have created, if anything
        std::string shownAs;    // the name in the text (a long one is cut)
    } rows[] = {
        {".", "", "."},
        {"..", "", ".."},
        {"/", "", "/"},
        {"../" + u, home_ + "/" + u, "../" + u},
        {u + "/sub", kvxDir() + "/" + u, u + "/sub"},
        {u + "/", kvxDir() + "/" + u, u + "/"},
        {"/" + u, kvxDir() + "/" + u, "/" + u},
        {"../../" + u, home_ + "/../" + u, "../../" + u},
        {std::string(159, 'y') + "/", kvxDir() + "/" + std::string(159, 'y'), std::string(159, 'y') + "/"},
        {std::string(160, 'y') + "/", kvxDir() + "/" + std::string(160, 'y'), std::string(160, 'y') + "..."},
    };
    for (const Row& r : rows) {
        const Thrown t = thrownBy([&]() { profilePath(r.host, false); });
        EXPECT_EQ(t.number, 91005) << r.host;
        EXPECT_EQ(t.text, "Secure store call failed: invalid profile directory name '" + r.shownAs + "'") << r.host;
        if (!r.wouldMake.empty()) {
            EXPECT_FALSE(exists(r.wouldMake)) << r.host << " made " << r.wouldMake;
        }
    }
    EXPECT_FALSE(exists(kvxDir())) << "refused before .kvx is made";
}

// A refused name over 160 bytes is shown cut between characters: a UTF-8
// sequence is kept whole or left out, and so is the longest start of one that
// a bad sequence holds; any other bad byte is a character of its own.
TEST_F(ProfileDirs, ALongRefusedNameIsCutBetweenCharacters)
{
    struct Row {
        size_t before;      // 'y's before the bytes
        std::string bytes;  // then these, then "/", then 'z's to 200 bytes in all
        size_t kept;        // of the bytes, the ones shown
    } rows[] = {
        {158, "\xC3\xA9", 2},             // U+00E9 ending at byte 160
        {159, "\xC3\xA9", 0},             // straddling
        {157, "\xE2\x82\xAC", 3},         // U+20AC
        {158, "\xE2\x82\xAC", 0},
        {159, "\xE2\x82\xAC", 0},
        {156, "\xF0\x9F\x98\x80", 4},     // U+1F600
        {157, "\xF0\x9F\x98\x80", 0},
        {159, "\xF0\x9F\x98\x80", 0},
        {159, "\xC0\x80", 0},             // the two-byte U+0000
        // Bad bytes: lone continuation bytes, bytes no sequence starts with,
        // and the starts of sequences cut short or leading to no character.
        {159, "\x80\x80", 1},
        {159, "\xFF\xFE", 1},
        {159, "\xC0\xAF", 1},             // an overlong "/"
        {159, "\xE2y", 1},
        {159, "\xE2\x82y", 0},
        {158, "\xF0\x9F\x98y", 0},
        {157, "\xF0\x9F\x98y", 3},
        {159, "\xED\xA0\x80", 1},         // a surrogate
        {159, "\xE0\x82\xAF", 1},         // an overlong three-byte form
        {159, "\xF4\x90\x80\x80", 1},     // above U+10FFFF
        // The ends of the second byte's range after the leads that narrow it:
        // the first and last characters of their rows kept whole or left out,
        // one step further a bad lead of its own.
        {157, "\xE0\xA0\x80", 3},         // U+0800
        {159, "\xE0\xA0\x80", 0},
        {159, "\xE0\x9F\xBF", 1},         // an overlong U+07FF
        {156, "\xF0\x90\x80\x80", 4},     // U+10000
        {159, "\xF0\x90\x80\x80", 0},
        {159, "\xF0\x8F\xBF\xBF", 1},     // an overlong U+FFFF
        {156, "\xF4\x8F\xBF\xBF", 4},     // U+10FFFF
        {159, "\xF4\x8F\xBF\xBF", 0},
        {159, "\xED\x9F\xBF", 0},         // U+D7FF, below the surrogates
        {159, "\xC2\x80", 0},             // U+0080, the first two-byte form
        {159, "\xC1\xBF", 1},             // an overlong U+007F
    };
    for (const Row& r : rows) {
        std::string host = std::string(r.before, 'y') + r.bytes + "/";
        host.resize(200, 'z');
        const Thrown t = thrownBy([&]() { profilePath(host, false); });
        const std::string shown = std::string(r.before, 'y') + r.bytes.substr(0, r.kept);
        ASSERT_LE(shown.size(), 160u);
        EXPECT_EQ(t.number, 91005) << r.before << " " << r.bytes;
        EXPECT_EQ(t.text, "Secure store call failed: invalid profile directory name '" + shown + "...'")
            << r.before << " " << r.bytes;
    }
    // At 160 bytes nothing is cut.
    const std::string whole = std::string(155, 'y') + "/\xF0\x9F\x98\x80";
    EXPECT_EQ(thrownBy([&]() { profilePath(whole, false); }).text,
              "Secure store call failed: invalid profile directory name '" + whole + "'");
    EXPECT_FALSE(exists(kvxDir()));
}

// The seam every test build carries: what the rule above was tested against.
TEST(TestHomeSeam, EntryIsTheRealOneWithTheTestHome)
{
    char buf[4096];
    struct passwd seen;
    struct passwd* got = nullptr;
    ASSERT_EQ(getpwuid_r(geteuid(), &seen, buf, sizeof buf, &got), 0);
    ASSERT_EQ(got, &seen);
    // getpwnam_r has no seam: the database's own answer.
    char realBuf[4096];
    struct passwd real;
    struct passwd* realGot = nullptr;
    ASSERT_EQ(getpwnam_r(seen.pw_name, &real, realBuf, sizeof realBuf, &realGot), 0);
    ASSERT_EQ(realGot, &real);
    EXPECT_EQ(seen.pw_uid, real.pw_uid);
    EXPECT_EQ(seen.pw_gid, real.pw_gid);
    EXPECT_STREQ(seen.pw_passwd, real.pw_passwd);
    EXPECT_STREQ(seen.pw_gecos, real.pw_gecos);
    EXPECT_STREQ(seen.pw_shell, real.pw_shell);
    EXPECT_STREQ(seen.pw_dir, TestSeamHome());
    EXPECT_STRNE(real.pw_dir, TestSeamHome());
    // The kernel layer's getpwuid looks up through the same seam.
    const struct passwd* pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_STREQ(pw->pw_dir, TestSeamHome());
}

TEST(TestHomeSeam, TooSmallABufferForTheHomeAnswersRange)
{
    // The smallest buffer that takes the real entry is too small once the
    // test home is longer than the real one; growing it step by step ends at
    // a buffer that holds every string of the entry.
    char buf[4096];
    struct passwd pw;
    struct passwd* got = nullptr;
    size_t len = 1;
    int rc = ERANGE;
    for (; len <= sizeof buf && rc == ERANGE; ++len) {
        got = &pw;
        rc = getpwuid_r(geteuid(), &pw, buf, len, &got);
        if (rc == ERANGE) {
            EXPECT_EQ(got, nullptr) << len;
        }
    }
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(got, &pw);
    --len;
    EXPECT_STREQ(pw.pw_dir, TestSeamHome());
    EXPECT_LE(pw.pw_dir + strlen(pw.pw_dir) + 1, buf + len) << "the home lies in the caller's buffer";
    EXPECT_GE(pw.pw_dir, buf);
    got = &pw;
    EXPECT_EQ(getpwuid_r(geteuid(), &pw, buf, len - 1, &got), ERANGE);
}

// link, linkat by name and linkat of a descriptor (AT_EMPTY_PATH) answer
// alike: as the kernel does on a file system without hard links while a
// refusal is asked, looking the old name up first, then the new one; and
// the real call otherwise.
TEST(TestHomeSeam, LinkAndLinkatAnswerAsTheKernelWithoutHardLinks)
{
    const std::string dir = newDirBelowTestHome("link");
    ASSERT_FALSE(dir.empty());
    writeFile(dir + "/from", 0600);
    writeFile(dir + "/taken", 0600);
    ASSERT_EQ(symlink("nowhere", (dir + "/dangling").c_str()), 0);
    const struct {
        const char* name;
        bool byDescriptor;  // linked with CAP_DAC_READ_SEARCH only
        std::function<int(const std::string&, const std::string&)> call;
    } calls[] = {
        {"link", false, [](const std::string& from, const std::string& to) { return link(from.c_str(), to.c_str()); }},
        {"linkat", false,
         [](const std::string& from, const std::string& to) {
             return linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0);
         }},
        {"linkat of a descriptor", true,
         [](const std::string& from, const std::string& to) {
             const int fd = open(from.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
             if (fd < 0)
                 return -1;
             const int rc = linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH);
             const int e = errno;
             close(fd);
             errno = e;
             return rc;
         }},
    };
    struct Row {
        const char* value;  // null: unset
        const char* from;
        const char* to;
        int error;  // 0: linked
    } rows[] = {
        {"1", "from", "to", EPERM},
        {"95", "from", "to", EOPNOTSUPP},
        {"38", "from", "to", ENOSYS},
        {"1", "from", "taken", EEXIST},
        {"1", "from", "from", EEXIST},
        {"1", "from", "dangling", EEXIST},
        {"1", "missing", "to", ENOENT},
        {"1", "missing", "taken", ENOENT},
        {"1", "from", "no/to", ENOENT},
        {"1", "from", "taken/to", ENOTDIR},
        {nullptr, "from", "to", 0},
        {"", "from", "to", 0},
        {"0", "from", "to", 0},
        {"x", "from", "to", 0},
        {"1x", "from", "to", 0},
        {nullptr, "from", "taken", EEXIST},
    };
    for (const auto& c : calls) {
        for (const Row& r : rows) {
            const std::string label = std::string(c.name) + ", " + (r.value ? r.value : "(unset)") + ": " + r.from +
                                      " to " + r.to;
            if (c.byDescriptor && geteuid() != 0)
                continue;
            if (r.value)
                setenv("MERVAK_TEST_LINK_ERRNO", r.value, 1);
            else
                unsetenv("MERVAK_TEST_LINK_ERRNO");
            errno = 0;
            const int rc = c.call(dir + "/" + r.from, dir + "/" + r.to);
            const int err = errno;
            unsetenv("MERVAK_TEST_LINK_ERRNO");
            EXPECT_EQ(rc, r.error ? -1 : 0) << label;
            EXPECT_EQ(err, r.error) << label;
            EXPECT_EQ(exists(dir + "/to"), r.error == 0 && std::string(r.to) == "to") << label;
            unlink((dir + "/to").c_str());
        }
    }
    removeTree(dir);
}

TEST(TestHomeSeam, ToolRunsTakeTheHomeOfTheirTest)
{
    const std::string runHome = TestSeamHome();
    const std::string home = newDirBelowTestHome("tool");
    ASSERT_FALSE(home.empty());
    const std::string host = uniqueName("tool");
    struct Row {
        const char* home;  // null: no home variable for the tool run
        std::string profile;
    } rows[] = {
        {home.c_str(), home + "/.kvx/" + host},
        {nullptr, std::string(MERVAK_BINARY_DIR) + "/test-home/.kvx/" + host},
    };
    for (const Row& r : rows) {
        if (r.home)
            setenv(kHomeVariable, r.home, 1);
        else
            unsetenv(kHomeVariable);
        const ProgramRun run = RunProgram(ToolProgramPath(), {"-H", host, "CONFIG", "TRACE", "SQL", "ON"});
        setenv(kHomeVariable, runHome.c_str(), 1);
        EXPECT_TRUE(run.exited && run.status == 0) << r.profile << ": " << run.out << run.err;
        EXPECT_TRUE(exists(r.profile)) << r.profile;
        removeTree(r.profile);
    }
    removeTree(home);
}

TEST(TestHomeSeam, TheShippedToolHasNone)
{
    const auto contents = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string shipped = contents(BuiltProgramPath("mervak_cons"));
    const std::string testBuild = contents(ToolProgramPath());
    ASSERT_FALSE(shipped.empty());
    EXPECT_NE(testBuild.find(kHomeVariable), std::string::npos);
    EXPECT_EQ(shipped.find(kHomeVariable), std::string::npos);
    EXPECT_EQ(shipped.find("MERVAK_TEST_LINK_ERRNO"), std::string::npos);
    EXPECT_NE(testBuild.find(kNoProcVariable), std::string::npos);
    EXPECT_EQ(shipped.find(kNoProcVariable), std::string::npos);
}

TEST(ProfileImpersonation, IsRefusedOnThisPlatform)
{
    kub::allocator& a = kub::allocator::internal_global_allocator();
    kub::string path(a), user("other", a), host("h", a);
    const Thrown calls[] = {
        thrownBy([&]() { SecureStore::UserProfile::openUserProfilePath(path, user, host, true); }),
        thrownBy([&]() { SecureStore::UserProfile::closeUserProfilePath(user, host, false); }),
        thrownBy([&]() { SecureStore::UserProfile::setOwner(path, user); }),
    };
    for (const Thrown& t : calls) {
        EXPECT_EQ(t.number, 91007);
        EXPECT_EQ(t.text, "Impersonation not supported, use sudo on this platform");
    }
}

}  // namespace
