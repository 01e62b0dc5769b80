#include "temp_profile.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>

#include "test_seams.h"

TempProfileHost::TempProfileHost(const char* purpose)
{
    static int instance = 0;
    host_ = std::string("t_") + purpose + "_" + std::to_string(getpid()) + "_" + std::to_string(++instance);
    path_ = std::string(TestSeamHome()) + "/.kvx/" + host_;
}

TempProfileHost::~TempProfileHost()
{
    // The directory holds only plain files. readdir64: the 32-bit readdir
    // fails on file systems with 64-bit inode numbers.
    if (DIR* d = opendir(path_.c_str())) {
        while (const struct dirent64* e = readdir64(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                std::remove((path_ + "/" + name).c_str());
        }
        closedir(d);
    }
    rmdir(path_.c_str());
}
