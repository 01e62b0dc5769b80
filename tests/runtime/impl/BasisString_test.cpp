// Bounded byte-string functions: cut, termination, abort texts, case folding
// and the list scan rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/impl/BasisString.h"
#include "support/stderr_child.h"

namespace {

// The return value is the number of characters copied, without the terminator. Size is the whole
// buffer: {"abcdef", 4} leaves room for three characters and the zero, so it returns 3. A null
// source counts as an empty string.
TEST(BasisString, Strncpy)
{
    struct Row {
        const char* src;
        size_t size;
        const char* expected;
        size_t copied;
    } rows[] = {
        {"abcdef", 4, "abc", 3},
        {"abcdef", 1, "", 0},
        {"abcdef", 7, "abcdef", 6},
        {"abcdef", 100, "abcdef", 6},
        {"", 4, "", 0},
        {nullptr, 4, "", 0},
    };
    for (const Row& r : rows) {
        char buffer[128];
        std::memset(buffer, 'X', sizeof buffer);
        EXPECT_EQ(r.copied, Basis::strncpy(buffer, r.src, r.size)) << r.size;
        EXPECT_STREQ(r.expected, buffer) << r.size;
        // The terminator sits at index copied, so the next byte must still hold the fill. For size
        // 100 that is index 7: unlike the C function, this one does not pad the rest with zeros.
        EXPECT_EQ('X', buffer[r.copied + 1]) << "wrote past the terminator, size " << r.size;
    }
    // With size 0 there is no room even for a terminator, so nothing may be written.
    char untouched[2] = {'X', 'Y'};
    EXPECT_EQ(0u, Basis::strncpy(untouched, "abc", 0));
    EXPECT_EQ('X', untouched[0]);
}

TEST(BasisString, Strncat)
{
    // Size is the whole destination, including the text already there and the terminator, not the
    // number of characters to append as in the C function. "abc" in 5 bytes leaves 5 - 3 - 1 = 1
    // character, giving "abcd"; in 4 bytes nothing fits and the text stays as it was, without an
    // abort.
    struct Row {
        const char* dest;
        const char* src;
        size_t size;
        const char* expected;
    } rows[] = {
        {"abc", "def", 5, "abcd"},
        {"abc", "def", 4, "abc"},
        {"abc", "def", 7, "abcdef"},
        {"abc", "def", 64, "abcdef"},
        {"", "def", 3, "de"},
    };
    for (const Row& r : rows) {
        char buffer[128];
        std::memset(buffer, 'X', sizeof buffer);
        std::strcpy(buffer, r.dest);
        Basis::strncat(buffer, r.src, r.size);
        EXPECT_STREQ(r.expected, buffer) << r.dest << "+" << r.src << " in " << r.size;
        EXPECT_EQ('X', buffer[r.size]) << "wrote past the destination, size " << r.size;
    }
}

TEST(BasisString, StrncatOnAFullDestinationAborts)
{
    // Both sizes leave no place for the terminator of "abc", which needs 4 bytes. Size 3 is the
    // boundary case.
    for (size_t size : {size_t(3), size_t(2)}) {
        StderrRun run = RunCapturingStderr([size] {
            char buffer[8] = "abc";
            Basis::strncat(buffer, "def", size);
            return 0;
        });
        EXPECT_FALSE(run.exited) << size;
        EXPECT_NE(std::string::npos, run.err.find("]: Basis::strncat: invalid destSize\n")) << run.err;
        // Position 0 requires the abort text to come first in the output. The line number after
        // the colon is left out, so edits to the source do not break the test.
        EXPECT_EQ(0u, run.err.find("ABORT[runtime/impl/BasisString.cpp:")) << run.err;
    }
}

TEST(BasisString, Snprintf)
{
    char buffer[16];
    // The result is the stored length, not the length the full text would have had: ten digits in
    // 8 bytes return 7, where the C function returns 10.
    EXPECT_EQ(7u, Basis::snprintf(buffer, 8, "%s", "0123456789"));
    EXPECT_STREQ("0123456", buffer);
    EXPECT_EQ(10u, Basis::snprintf(buffer, 11, "%d-%s", 12345, "abcd"));
    EXPECT_STREQ("12345-abcd", buffer);
    EXPECT_EQ(0u, Basis::snprintf(buffer, 1, "%s", "x"));
    EXPECT_STREQ("", buffer);
    EXPECT_EQ(0u, Basis::snprintf(buffer, sizeof buffer, "%s", ""));
    EXPECT_STREQ("", buffer);
}

// A va_list can only be started inside a variadic function, so the tests reach vsnprintf through
// this one.
size_t callVsnprintf(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const size_t n = Basis::vsnprintf(buffer, size, format, args);
    va_end(args);
    return n;
}

TEST(BasisString, VsnprintfInvalidArgumentsAbortInOrder)
{
    // Arguments after the one named are bad too, except in the last row, so the message shows
    // which check comes first: buffer, then size, then format.
    struct Row {
        bool nullBuffer;
        size_t size;
        bool nullFormat;
        const char* message;
    } rows[] = {
        {true, 0, true, "Basis::vsnprintf: invalid buffer"},
        {false, 0, true, "Basis::vsnprintf: invalid buffer size"},
        {false, 4, true, "Basis::vsnprintf: invalid format"},
    };
    for (const Row& r : rows) {
        StderrRun run = RunCapturingStderr([&r] {
            char buffer[4];
            callVsnprintf(r.nullBuffer ? nullptr : buffer, r.size, r.nullFormat ? nullptr : "%d", 1);
            return 0;
        });
        EXPECT_FALSE(run.exited) << r.message;
        EXPECT_NE(std::string::npos, run.err.find(std::string("]: ") + r.message + "\n")) << run.err;
    }
}

TEST(BasisString, Strcasecmp)
{
    // Only ASCII letters fold. "[" and "{", like "@" and "`", differ by 0x20 just as "A" and "a"
    // do, so folding by that bit alone would wrongly make them equal. The bytes 0xC4 and 0xE4 also
    // stay distinct.
    struct Row {
        const char* a;
        const char* b;
        bool equal;
    } rows[] = {
        {"Basis", "BASIS", true},  {"", "", true},        {"a[", "a{", false}, {"@", "`", false},
        {"abc", "abcd", false},    {"abcd", "abc", false}, {"Zz", "zZ", true},  {"\xC4", "\xE4", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.equal, Basis::strcasecmp(r.a, r.b) == 0) << r.a << " / " << r.b;
}

TEST(BasisString, Listscan)
{
    // Without WC, "*" and "!" are ordinary characters. With it, a trailing "*" matches a prefix
    // and "!" excludes. A matching "!Trace*" wins even over a later exact "Trace1", and a list of
    // exclusions alone accepts nothing: "!a" rejects "b" too. An empty item, as in "a,,b", matches
    // the empty value.
    const int IC = Basis::LSFLAG_IGNORECASE, WC = Basis::LSFLAG_WILDCARD;
    struct Row {
        const char* list;
        const char* value;
        int flags;
        bool expected;
    } rows[] = {
        {nullptr, "x", IC | WC, false},
        {"SQL,PACKET", "sql", IC, true},
        {"SQL,PACKET", "sql", 0, false},
        {"SQL,PACKET", "PACKET", 0, true},
        {"SQL,PACKET", "PACK", 0, false},
        {"Trace*,!TraceX", "TraceX", WC, false},
        {"Trace*,!TraceX", "TraceY", WC, true},
        {"!Trace*,Trace1", "Trace1", WC, false},
        {"a*", "a*", 0, true},
        {"a*", "ab", 0, false},
        {"a*", "ab", WC, true},
        {"!a", "a", 0, false},
        {"!a", "!a", 0, true},
        {"!a", "a", WC, false},
        {"!a", "b", WC, false},
        {"a,,b", "", 0, true},
        {"a,b", "", 0, false},
        {"*", "anything", WC, true},
        {"*", "", WC, true},
        {"!*", "x", WC, false},
        {"TRACE*", "trace1", WC, false},
        {"TRACE*", "trace1", WC | IC, true},
        {"x,Trace*", "Tr", WC, false},
        // A later exact entry decides before a remembered prefix.
        {"Trace*,!Trace2", "Trace2", WC, false},
        {"!", "", WC, false},
        {"!", "!", 0, true},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.expected, Basis::listscan(r.list, r.value, r.flags))
            << (r.list ? r.list : "(null)") << " / " << r.value << " / " << r.flags;
}

}  // namespace
