// Mode change and link of a held file, with /proc, without it, and without a
// link of the descriptor: a name swapped for a symlink to a file elsewhere,
// before the check by name or in the window between that check and the call,
// never leaves the change or the link on what the name led to.
#include "Interfaces/SecureStore/impl/DescriptorPath.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "support/temp_profile.h"
#include "support/test_seams.h"

namespace {

// Puts a symlink to `target` in place of `name`, as one who may rename
// entries of the folder does.
void swapForSymlink(const std::string& name, const std::string& target)
{
    const std::string swap = name + ".swap";
    ASSERT_EQ(0, symlink(target.c_str(), swap.c_str())) << name;
    ASSERT_EQ(0, rename(swap.c_str(), name.c_str())) << name;
}

mode_t modeOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A folder of the test with the held file `made` and a file `outside` that
// a swap points to, both 0644; removed when it goes.
class Folder {
public:
    Folder()
    {
        char templ[] = "/tmp/descriptorpath_XXXXXX";
        dir_ = mkdtemp(templ) != nullptr ? templ : "";
        for (const std::string& f : {made(), outside()}) {
            FILE* out = fopen(f.c_str(), "wb");
            EXPECT_NE(nullptr, out) << f;
            if (out != nullptr)
                fclose(out);
            EXPECT_EQ(0, chmod(f.c_str(), 0644)) << f;
        }
    }
    ~Folder()
    {
        const std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(0, system(cmd.c_str()));
    }
    std::string made() const { return dir_ + "/made"; }
    std::string outside() const { return dir_ + "/outside"; }
    std::string to() const { return dir_ + "/to"; }
    std::string dir() const { return dir_; }

private:
    std::string dir_;
};

enum class Swap { None, BeforeTheCheck, BeforeTheCall };

const char* swapName(Swap s)
{
    return s == Swap::None ? "no swap" : s == Swap::BeforeTheCheck ? "swap before the check" : "swap before the call";
}

// The mode is set on the file held, or the change answers ESTALE naming
// chmod: never "lstat", which did not fail.
TEST(DescriptorPath, ChmodReachesTheHeldFileOrSaysItDidNot)
{
    struct Row {
        bool noProc;
        Swap swap;
        int rc;
        mode_t heldMode;
    } rows[] = {
        {false, Swap::None, 0, 0600},
        {false, Swap::BeforeTheCheck, 0, 0600},  // through /proc: the name plays no part
        {true, Swap::None, 0, 0600},
        {true, Swap::BeforeTheCheck, ESTALE, 0644},
        {true, Swap::BeforeTheCall, ESTALE, 0644},
    };
    for (const Row& r : rows) {
        const std::string where = std::string(r.noProc ? "without /proc, " : "with /proc, ") + swapName(r.swap);
        Folder folder;
        const int fd = open(folder.made().c_str(), O_PATH | O_CLOEXEC);
        ASSERT_GE(fd, 0) << where;
        std::unique_ptr<SeamVariable> noProc(r.noProc ? new SeamVariable(kNoProcVariable, "1") : nullptr);
        if (r.swap == Swap::BeforeTheCheck)
            swapForSymlink(folder.made(), folder.outside());
        if (r.swap == Swap::BeforeTheCall)
            TestSeamBeforeNextCall("chmod", [&](const char* name) { swapForSymlink(name, folder.outside()); });
        const char* call = "none";
        const int rc = SecureStore::descriptorPathChmod(fd, folder.made().c_str(), 0600, &call);
        noProc.reset();
        TestSeamBeforeNextCall("", nullptr);
        struct stat held;
        ASSERT_EQ(0, fstat(fd, &held)) << where;
        close(fd);
        EXPECT_EQ(r.rc, rc) << where;
        EXPECT_EQ(std::string("chmod"), call) << where;
        EXPECT_EQ(r.heldMode, held.st_mode & 07777) << where;
        if (r.swap == Swap::BeforeTheCheck) {
            EXPECT_EQ(0644u, modeOf(folder.outside())) << where;
        }
    }
}

// The held file is linked, or nothing is: a name swapped before the check,
// or in the window between the check and the link by name, leaves no link
// to what it led to.
TEST(DescriptorPath, LinkPutsTheHeldFileInPlaceOrNothing)
{
    struct Row {
        bool noProc;
        bool descriptorLink;  // the kernel lets the process link a descriptor
        Swap swap;
        int rc;
        const char* call;
    } rows[] = {
        {false, true, Swap::None, 0, "linkat"},
        {true, true, Swap::None, 0, "linkat"},
        // A file whose one name was swapped away has none: it cannot be linked.
        {false, false, Swap::BeforeTheCheck, ENOENT, "linkat"},
        // The kernel's ENOENT is taken as a descriptor it does not link.
        {true, true, Swap::BeforeTheCheck, ESTALE, "link"},
        {true, false, Swap::None, 0, "link"},
        {true, false, Swap::BeforeTheCheck, ESTALE, "link"},
        {true, false, Swap::BeforeTheCall, ESTALE, "link"},
    };
    for (const Row& r : rows) {
        const std::string where = std::string(r.noProc ? "without /proc, " : "with /proc, ") +
            (r.descriptorLink ? "descriptor linked, " : "no descriptor link, ") + swapName(r.swap);
        Folder folder;
        const int fd = open(folder.made().c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << where;
        std::unique_ptr<SeamVariable> noProc(r.noProc ? new SeamVariable(kNoProcVariable, "1") : nullptr);
        std::unique_ptr<DescriptorLinkRefused> noDescriptorLink(r.descriptorLink ? nullptr
                                                                                 : new DescriptorLinkRefused);
        if (r.swap == Swap::BeforeTheCheck)
            swapForSymlink(folder.made(), folder.outside());
        if (r.swap == Swap::BeforeTheCall)
            TestSeamBeforeNextCall("link", [&](const char* name) { swapForSymlink(name, folder.outside()); });
        const char* call = "none";
        const int rc = SecureStore::descriptorPathLink(fd, folder.made().c_str(), folder.to().c_str(), &call);
        noProc.reset();
        noDescriptorLink.reset();
        TestSeamBeforeNextCall("", nullptr);
        EXPECT_EQ(r.rc, rc) << where;
        EXPECT_EQ(std::string(r.call), call) << where;
        struct stat held, to;
        ASSERT_EQ(0, fstat(fd, &held)) << where;
        close(fd);
        if (r.rc == 0) {
            ASSERT_EQ(0, lstat(folder.to().c_str(), &to)) << where;
            EXPECT_TRUE(to.st_dev == held.st_dev && to.st_ino == held.st_ino) << where;
            EXPECT_EQ(2u, held.st_nlink) << where;
        } else {
            EXPECT_NE(0, lstat(folder.to().c_str(), &to)) << where;
        }
        const std::vector<std::string> expected = r.rc == 0 ? std::vector<std::string>{"made", "outside", "to"}
                                                           : std::vector<std::string>{"made", "outside"};
        EXPECT_EQ(expected, DirectoryNames(folder.dir())) << where;
    }
}

}  // namespace
