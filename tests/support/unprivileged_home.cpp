#include "unprivileged_home.h"

#include <ftw.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

UnprivilegedHome::UnprivilegedHome()
{
    std::string base = "/tmp/mervak_unprivileged_XXXXXX";
    if (mkdtemp(&base[0]) == nullptr || chmod(base.c_str(), 0755) != 0)
        return;
    base_ = base;
    const std::string home = base + "/home";
    if (mkdir(home.c_str(), 0700) != 0 || chmod(home.c_str(), 0700) != 0)
        return;
    if (geteuid() == 0 && chown(home.c_str(), kUnprivilegedId, kUnprivilegedId) != 0)
        return;
    home_ = home;
}

namespace {

// Folders a failed run left without the owner's bits are opened up, so that
// what they hold can be read and removed; the walk does not enter a folder
// it could not read, so it goes again while it opens one up.
int openedUp = 0;

int openUp(const char* path, const struct stat* st, int type, struct FTW*)
{
    if (type == FTW_DNR && chmod(path, (st->st_mode & 07777) | S_IRWXU) == 0)
        ++openedUp;
    return 0;
}

int removeOne(const char* path, const struct stat*, int type, struct FTW*)
{
    // A left entry below /tmp harms no later run: the walk goes on.
    if (type == FTW_DP)
        rmdir(path);
    else
        unlink(path);
    return 0;
}

}  // namespace

UnprivilegedHome::~UnprivilegedHome()
{
    if (base_.empty())
        return;
    for (int round = 0; round < 16; ++round) {
        openedUp = 0;
        nftw(base_.c_str(), openUp, 16, FTW_PHYS);
        if (openedUp == 0)
            break;
    }
    nftw(base_.c_str(), removeOne, 16, FTW_PHYS | FTW_DEPTH);
}

std::string UnprivilegedHome::copyOf(const std::string& program) const
{
    if (base_.empty())
        return std::string();
    const std::string copy = base_ + "/" + program.substr(program.rfind('/') + 1);
    {
        std::ifstream in(program, std::ios::binary);
        std::ofstream out(copy, std::ios::binary | std::ios::trunc);
        if (!(out << in.rdbuf()) || !out.flush())
            return std::string();
    }
    return chmod(copy.c_str(), 0755) == 0 ? copy : std::string();
}

bool UnprivilegedHome::enterInChild(mode_t mask, bool asRoot) const
{
    umask(mask);
    if (home_.empty() || setenv("MERVAK_TEST_HOME", home_.c_str(), 1) != 0 || chdir(home_.c_str()) != 0)
        return false;
    if (asRoot)
        return geteuid() == 0;
    if (geteuid() == 0) {
        const uid_t id = kUnprivilegedId;
        if (setgroups(0, nullptr) != 0 || setresgid(id, id, id) != 0 || setresuid(id, id, id) != 0)
            return false;
    }
    return geteuid() != 0;
}
