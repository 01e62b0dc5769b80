// Helpers of the record store tests: a private store directory per test, the
// store's trace lines, and whole files as bytes.
#ifndef TESTS_INTERFACES_SECURESTORE_IMPL_STORE_TESTUTIL_H
#define TESTS_INTERFACES_SECURESTORE_IMPL_STORE_TESTUTIL_H

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Interfaces/SecureStore/impl/nuvodols_copy.h"
#include "Interfaces/SecureStore/impl/nuvodols_files.h"
#include "Interfaces/SecureStore/impl/nuvodols_trace.h"

namespace storetest {

typedef std::vector<unsigned char> Bytes;

inline Bytes readFile(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& name, const Bytes& content)
{
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

inline bool exists(const std::string& name)
{
    struct stat st;
    return stat(name.c_str(), &st) == 0;
}

inline Bytes bytesOf(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// A fresh directory, set as data and key directory of the store "KVX"; removed
// with everything in it when the test ends.
class StoreDir {
public:
    StoreDir()
    {
        char templ[] = "/tmp/storetest.XXXXXX";
        dir_ = mkdtemp(templ);
        TOVI_NUvoDOLsSetConfiguration("KVX", dir_.c_str(), dir_.c_str());
    }
    ~StoreDir()
    {
        const std::string cmd = "rm -rf '" + dir_ + "'";
        if (system(cmd.c_str()) != 0)
            ADD_FAILURE() << "cannot remove " << dir_;
    }
    StoreDir(const StoreDir&) = delete;
    StoreDir& operator=(const StoreDir&) = delete;

    const std::string& dir() const { return dir_; }
    std::string file(const char* ext) const { return dir_ + "/DOLS_KVX." + ext; }
    std::string data() const { return file("DAT"); }
    std::string key() const { return file("KEY"); }
    std::string lock() const { return file("LCK"); }

private:
    std::string dir_;
};

// The store's trace lines while it lives; the callback is removed at the end.
class TraceCapture {
public:
    explicit TraceCapture(int maxLevel = 3)
    {
        lines().clear();
        NUvoDOLsSetTraceCallback(&TraceCapture::record, maxLevel);
    }
    ~TraceCapture() { NUvoDOLsSetTraceCallback(nullptr, 0); }

    static std::vector<std::pair<int, std::string> >& lines()
    {
        static std::vector<std::pair<int, std::string> > all;
        return all;
    }

private:
    static void record(int level, const QOR_UC* text) { lines().emplace_back(level, text); }
};

// The error text the running call collected, then emptied as an exit would.
inline std::string takeErrorText()
{
    const QOR_UC* t = nuvodols_errorText();
    std::string s = t ? t : "";
    nuvodols_freeErrorText();
    return s;
}

}  // namespace storetest

#endif
