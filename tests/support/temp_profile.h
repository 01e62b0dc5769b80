// A profile directory of its own for one test: a virtual host name unique to
// the test process and instance, so that tests (and their runs of the tool
// with -H) never share store files or shared trace files. The directory lies
// below the home that the password database answers in test builds, the test
// home (support/test_seams.h), where the code under test finds it. The
// destructor removes it and everything in it.
#ifndef TESTS_SUPPORT_TEMP_PROFILE_H
#define TESTS_SUPPORT_TEMP_PROFILE_H

#include <string>
#include <vector>

class TempProfileHost {
public:
    explicit TempProfileHost(const char* purpose);
    ~TempProfileHost();
    TempProfileHost(const TempProfileHost&) = delete;
    TempProfileHost& operator=(const TempProfileHost&) = delete;

    const std::string& host() const { return host_; }
    // <home>/.kvx/<host>, whether it exists yet or not.
    const std::string& path() const { return path_; }

private:
    std::string host_;
    std::string path_;
};

// The names in a directory, sorted, without "." and ".."; empty when it
// cannot be read.
std::vector<std::string> DirectoryNames(const std::string& dir);

#endif
