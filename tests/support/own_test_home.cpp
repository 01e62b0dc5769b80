/*
 * Makes a fresh directory under /tmp, passes its path to home_ and derives node_ from it.
 */
#include "own_test_home.h"

#include <ftw.h>
#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>

namespace {

std::string made()
{
    char dir[] = "/tmp/mervak_cons_home_XXXXXX";
    return mkdtemp(dir) != nullptr ? dir : "";
}

}  // namespace

OwnTestHome::OwnTestHome() : path_(made()), home_("MERVAK_TEST_HOME", path_.c_str())
{
    struct utsname node;
    uname(&node);
    node_ = path_ + "/.kvx/" + node.nodename;
}

void OwnTestHome::remove(const std::string& path)
{
    // Depth first, since a directory must be empty to be removed; FTW_PHYS removes links without
    // following them.
    if (!path.empty())
        nftw(path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
             FTW_DEPTH | FTW_PHYS);
}
