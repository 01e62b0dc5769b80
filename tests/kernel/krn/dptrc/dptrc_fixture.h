// Shared fixture of the developer trace tests: a temporary directory, a
// stream whose text can be read back, and the process-wide trace settings
// put back after each test.
#pragma once

#include "kernel/krn/dptrc/dptrc.h"
#include "kernel/krn/dptrc/dptrc_int.h"
#include "kernel/krn/thr/thr_thread.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

// Heap requests of at least this many bytes from the library's objects fail
// while it is not 0 (the C library's own requests do not pass here).
extern std::size_t refused_from;

// A stream that is read back from its start.
class CapturedStream {
public:
    CapturedStream() : fp_(std::tmpfile()) {}
    ~CapturedStream()
    {
        if (fp_ != nullptr)
            std::fclose(fp_);
    }
    FILE* fp() const { return fp_; }
    std::string text() const
    {
        std::fflush(fp_);
        long end = std::ftell(fp_);
        std::string s(static_cast<std::size_t>(end), '\0');
        std::rewind(fp_);
        std::size_t n = std::fread(&s[0], 1, s.size(), fp_);
        s.resize(n);
        std::fseek(fp_, 0, SEEK_END);
        return s;
    }
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;

private:
    FILE* fp_;
};

inline std::string ReadFile(const std::string& path)
{
    std::string s;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return "<missing>";
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    std::fclose(f);
    return s;
}

// The lines of a text without their newlines; a last line without one is marked.
inline std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
        lines.push_back(text.substr(from, nl - from));
    if (from < text.size())
        lines.push_back(text.substr(from) + "<no newline>");
    return lines;
}

inline std::string ThreadTag()
{
    char id[32];
    ThrId2Str(id, ThrGetCurrentId());
    char tag[48];
    std::snprintf(tag, sizeof tag, "[Thr %2s] ", id);
    return tag;
}

class DpTrcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/dptrc_test_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir_ = tmpl;
        ct_level = 0;
        EntLev = 2;
        ct_time_res = 0;
        CTrcSetHiding(1);
    }
    void TearDown() override
    {
        if (ctrc_fp != nullptr)
            CTrcFileClose(ctrc_fp);
        next_free_comp = 1;
        ct_no_new_comps = 0;
        ct_level = 0;
        EntLev = 2;
        ct_time_res = 1;
        thr_spec_trace = 0;
        CTrcSetOutputMethod(nullptr, nullptr);
        CTrcSetContextInfoHook(nullptr, nullptr, 0);
        DpTrcRmAllPattern();
        DpTrcRmFileSizeHook();
        CTrcHookSysLog(nullptr, nullptr, nullptr);
        CTrcSetFpTf(nullptr);
        CTrcSetHiding(1);
        std::string cmd = "rm -rf '" + dir_ + "'";
        if (std::system(cmd.c_str()) != 0)
            ADD_FAILURE() << "could not remove " << dir_;
    }
    std::string Path(const char* name) const { return dir_ + "/" + name; }

    // Opens the process trace file `name` at `level` and returns its path.
    std::string OpenTrace(const char* name, int level)
    {
        std::string path = Path(name);
        EXPECT_NE(nullptr, CTrcInit(path.c_str(), 1, level));
        return path;
    }

    std::string dir_;
};
