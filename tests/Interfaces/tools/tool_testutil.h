// Helpers of the tool's tests: a command line shown in a failure message,
// a file's bytes read and written whole, and the trace flags record of a
// profile read and written as the tool does.
#ifndef TESTS_INTERFACES_TOOLS_TOOL_TESTUTIL_H
#define TESTS_INTERFACES_TOOLS_TOOL_TESTUTIL_H

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Interfaces/tools/Configuration.h"

namespace tooltest {

// Each word in brackets, so that an empty one shows.
inline std::string joined(const std::vector<std::string>& args)
{
    std::string s;
    for (const std::string& a : args)
        s += "[" + a + "]";
    return s;
}

// Every byte of a file; empty when it cannot be read.
inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The TRACEFLAGS record of section MERVAK in the profile of host.
inline std::string storedFlags(const std::string& host)
{
    char buffer[1024];
    char error[512] = "";
    EXPECT_EQ(0, MERVAK::Configuration::getTraceFlags(nullptr, "MERVAK", host.c_str(), buffer, sizeof(buffer), error,
                                                      sizeof(error)))
        << error;
    return buffer;
}

inline void storeFlags(const std::string& host, const char* text)
{
    char error[512] = "";
    ASSERT_EQ(0, MERVAK::Configuration::setTraceFlags(nullptr, "MERVAK", host.c_str(), text, error, sizeof(error)))
        << error;
}

}  // namespace tooltest

#endif
