/*
 * Builds a unique profile path without creating the directory; the destructor then deletes
 * whatever the test left there, using the same listing the tests can call.
 */
#include "temp_profile.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "test_seams.h"

TempProfileHost::TempProfileHost(const char* purpose)
{
    static int instance = 0;
    // The counter separates instances within one process: purpose "lock" in process 4321 gives
    // t_lock_4321_1 first.
    host_ = std::string("t_") + purpose + "_" + std::to_string(getpid()) + "_" + std::to_string(++instance);
    path_ = std::string(TestSeamHome()) + "/.kvx/" + host_;
}

TempProfileHost::~TempProfileHost()
{
    // The directory holds only plain files.
    for (const std::string& name : DirectoryNames(path_))
        std::remove((path_ + "/" + name).c_str());
    // rmdir takes only an empty directory, so the files go first; if none was ever created, this
    // fails harmlessly.
    rmdir(path_.c_str());
}

std::vector<std::string> DirectoryNames(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        // readdir64: the 32-bit readdir fails on file systems with 64-bit
        // inode numbers.
        while (const struct dirent64* e = readdir64(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}
