#include "unprivileged_home.h"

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

UnprivilegedHome::~UnprivilegedHome()
{
    if (base_.empty())
        return;
    // What a failed run left without the owner's bits is opened up first.
    const std::string cmd = "chmod -R u+rwx '" + base_ + "' && rm -rf '" + base_ + "'";
    if (system(cmd.c_str()) != 0) {
    }  // nothing more to do: a left directory below /tmp harms no later run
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

bool UnprivilegedHome::enterInChild(mode_t mask) const
{
    umask(mask);
    if (home_.empty() || setenv("MERVAK_TEST_HOME", home_.c_str(), 1) != 0 || chdir(home_.c_str()) != 0)
        return false;
    if (geteuid() == 0) {
        const uid_t id = kUnprivilegedId;
        if (setgroups(0, nullptr) != 0 || setresgid(id, id, id) != 0 || setresuid(id, id, id) != 0)
            return false;
    }
    return geteuid() != 0;
}
