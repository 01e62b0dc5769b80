// The profile directory: home from the password database, the host, node
// name and override identifier choices, creation with mode 0700, and the
// failures 91001, 91002 and 91007 with their arguments.
#include "Interfaces/SecureStore/impl/UserProfilePath.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <string>

#include "Interfaces/SecureStore/impl/ErrorRegistry.h"
#include "kub/exception"
#include "kub/memory"
#include "support/fd_capture.h"

namespace {

std::string kvxDir()
{
    return std::string(getpwuid(geteuid())->pw_dir) + "/.kvx";
}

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
    return stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Removes the directories a test created below .kvx, and .kvx itself when
// the suite created it and nothing else lives there.
class ProfileDirs : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        struct stat st;
        kvxExisted_ = stat(kvxDir().c_str(), &st) == 0;
    }
    static void TearDownTestSuite()
    {
        if (!kvxExisted_)
            rmdir(kvxDir().c_str());
    }
    void TearDown() override
    {
        for (const std::string& name : created_) {
            const std::string cmd = "rm -rf '" + kvxDir() + "/" + name + "'";
            if (system(cmd.c_str()) != 0)
                ADD_FAILURE() << cmd;
        }
        unsetenv("KVX_USE_IDENT");
    }
    std::string created(const std::string& name)
    {
        created_.push_back(name);
        return name;
    }
    std::vector<std::string> created_;
    static bool kvxExisted_;
};

bool ProfileDirs::kvxExisted_ = true;

TEST_F(ProfileDirs, HostNameChoosesTheDirectoryAndItIsCreatedPrivate)
{
    const std::string host = created(uniqueName("host"));
    EXPECT_EQ(profilePath(host, false), kvxDir() + "/" + host);
    EXPECT_EQ(modeOf(kvxDir() + "/" + host), 0700u);
    // A second call finds what the first created.
    EXPECT_EQ(profilePath(host, false), kvxDir() + "/" + host);
}

TEST_F(ProfileDirs, WithoutHostTheNodeNameIsUsed)
{
    struct utsname u;
    uname(&u);
    const std::string nodeDir = kvxDir() + "/" + u.nodename;
    struct stat st;
    if (stat(nodeDir.c_str(), &st) != 0)
        created(u.nodename);
    EXPECT_EQ(profilePath("", false), nodeDir);
}

TEST_F(ProfileDirs, OverrideIdentifierIsTakenOnlyWhenAllowedAndValid)
{
    const std::string host = created(uniqueName("host"));
    const std::string ident = created(uniqueName("id") + "_1-x");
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
        EXPECT_EQ(profilePath(host, r.allowed), kvxDir() + "/" + (r.usesIdent ? ident : host))
            << (r.value ? r.value : "(unset)") << " allowed " << r.allowed;
    }
}

TEST_F(ProfileDirs, HomeVariableChangesNothing)
{
    const std::string host = created(uniqueName("host"));
    const char* home = getenv("HOME");
    const std::string saved = home ? home : "";
    setenv("HOME", "/nonexistent/elsewhere", 1);
    const std::string path = profilePath(host, false);
    if (home)
        setenv("HOME", saved.c_str(), 1);
    else
        unsetenv("HOME");
    EXPECT_EQ(path, kvxDir() + "/" + host);
}

TEST_F(ProfileDirs, ExistingDirectoryIsAcceptedAsItIs)
{
    const std::string host = created(uniqueName("host"));
    profilePath(host, false);
    const std::string dir = kvxDir() + "/" + host;
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    EXPECT_EQ(profilePath(host, false), dir);
    EXPECT_EQ(modeOf(dir), 0755u);
}

TEST_F(ProfileDirs, FileInPlaceOfTheDirectoryIsReportedOnOutputAndThrown)
{
    const std::string host = created(uniqueName("file"));
    profilePath(created(uniqueName("make_kvx")), false);  // .kvx exists from here on
    const std::string file = kvxDir() + "/" + host;
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    const FdCapture run = CaptureChildWrites([&]() {
        const Thrown t = thrownBy([&]() { profilePath(host, false); });
        fprintf(stderr, "%d|%s", t.number, t.text.c_str());
    });
    ASSERT_TRUE(run.completed) << run.how;
    EXPECT_EQ(run.textOf(1), file + "\n");
    EXPECT_EQ(run.textOf(2), "91002|File " + file + " exists and is not a directory, cannot read or store profile data");
}

TEST_F(ProfileDirs, FailingSystemCallsNameTheCallAndTheError)
{
    // A dangling link passes stat as missing, and mkdir cannot replace it.
    const std::string dangling = created(uniqueName("dangling"));
    profilePath(created(uniqueName("make_kvx")), false);
    ASSERT_EQ(symlink("/nonexistent/target", (kvxDir() + "/" + dangling).c_str()), 0);
    struct Row {
        std::string host;
        std::string prefix;
    } rows[] = {
        {std::string(300, 'n'), "System call 'stat' failed, rc=36:"},
        {dangling, "System call 'mkdir' failed, rc=17:"},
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
    profilePath(created(uniqueName("make_kvx")), false);
    const std::string home = getpwuid(geteuid())->pw_dir;
    const std::string u = uniqueName("escape");
    struct Row {
        std::string host;
        std::string wouldMake;  // what the name would have created, if anything
    } rows[] = {
        {".", ""},
        {"..", ""},
        {"/", ""},
        {"../" + u, home + "/" + u},
        {u + "/sub", kvxDir() + "/" + u},
        {u + "/", kvxDir() + "/" + u},
        {"/" + u, kvxDir() + "/" + u},
        {"../../" + u, home + "/../" + u},
    };
    for (const Row& r : rows) {
        const Thrown t = thrownBy([&]() { profilePath(r.host, false); });
        EXPECT_EQ(t.number, 91001) << r.host;
        const std::string prefix = "System call 'mkdir' failed, rc=22:";
        EXPECT_EQ(t.text.substr(0, prefix.size()), prefix) << r.host << ": " << t.text;
        struct stat st;
        if (!r.wouldMake.empty()) {
            EXPECT_NE(stat(r.wouldMake.c_str(), &st), 0) << r.host << " made " << r.wouldMake;
        }
    }
}

TEST_F(ProfileDirs, NewDirectoriesArePrivateWhateverTheUmask)
{
    const mode_t masks[] = {0, 022, 0277, 0777};
    for (mode_t mask : masks) {
        const std::string host = created(uniqueName("umask"));
        const mode_t old = umask(mask);
        const std::string path = profilePath(host, false);
        umask(old);
        EXPECT_EQ(modeOf(path), 0700u) << "umask " << std::oct << mask;
    }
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
