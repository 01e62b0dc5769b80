// System error numbers: their texts, cut to a buffer, as exception arguments
// and on a stream.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "kub/exception"
#include "kub/ext/message_argument"
#include "kub/sstream"
#include "kub/string"
#include "runtime/Diagnose/SystemError.h"
#include "runtime/impl/RuntimeErrors.h"

namespace {

kub::allocator& heap() { return kub_extern::getKubMallocAllocator(); }

// Checks each call for two rules besides the text: the byte just after the given size stays 'X',
// and a terminator lies within the size. With size 4, "[no" and its terminator fill bytes 0 to 3,
// and byte 4 is the guard.
std::string message(int rc, unsigned size)
{
    std::vector<char> buffer(size + 1, 'X');
    Diagnose::getSystemErrorMessage(rc, buffer.data(), size);
    EXPECT_EQ('X', buffer[size]) << "wrote past the buffer for rc " << rc;
    EXPECT_NE(nullptr, std::memchr(buffer.data(), '\0', size)) << "unterminated for rc " << rc;
    return buffer.data();
}

TEST(SystemError, Message)
{
    // Size 11 is the exact fit for "[no error]", ten characters and the terminator, while size 1
    // leaves room for the terminator alone. The smallest int is written as a difference because
    // 2147483648 does not fit an int literal.
    struct Row {
        int rc;
        unsigned size;
        const char* expected;
    } rows[] = {
        {0, 256, "[no error]"},
        {ENOENT, 256, "No such file or directory"},
        {EACCES, 256, "Permission denied"},
        {-1, 256, "[unknown error code -1]"},
        {100000, 256, "[unknown error code 100000]"},
        {-2147483647 - 1, 256, "[unknown error code -2147483648]"},
        // Cut to size - 1 characters and terminated.
        {0, 4, "[no"},
        {ENOENT, 8, "No such"},
        {-1, 10, "[unknown "},
        {ENOENT, 1, ""},
        {0, 1, ""},
        {0, 11, "[no error]"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.expected, message(r.rc, r.size)) << r.rc << " in " << r.size;
}

TEST(SystemError, CurrentErrorIsTheThreadsErrno)
{
    // A value other than zero comes first, so that a function which just returned 0 would fail.
    errno = EEXIST;
    EXPECT_EQ(EEXIST, Diagnose::getSystemError());
    errno = 0;
    EXPECT_EQ(0, Diagnose::getSystemError());
}

// Expands only the first message of the exception, with its arguments put in place of the
// placeholders.
std::string expanded(const kub::exception& e)
{
    char buffer[512];
    e.begin()->expand(buffer, sizeof buffer);
    return buffer;
}

// Follows the linked list from its first node, so the result keeps the order in which the
// arguments were added. Names are copied by their stored length.
std::vector<std::pair<std::string, std::string> > arguments(const kub::exception& e)
{
    std::vector<std::pair<std::string, std::string> > out;
    for (const kub::msg_parameter* p = e.begin()->msg_node()->first(); p != nullptr; p = p->p_next_)
        out.emplace_back(std::string(p->name_, p->name_len_), p->value());
    return out;
}

TEST(SystemError, ExceptionArgumentsFollowInOrder)
{
    kub::exception e(heap(), __FILE__, __LINE__, System__ERR_SYS_MEMORYMAP_OPEN_ERR(),
                     kub::exception::CALLER_SUPPRESS_STACK_TRACE);
    // The operators return the exception itself, not a copy, which is what lets the arguments be
    // chained. The address comparison below checks this.
    kub::exception& chained = e << kub::msgarg_text("name", "/no/such/file") << kub::msgarg_sysrc(ENOENT);
    EXPECT_EQ(&e, &chained);

    // Two insertions give three arguments, because msgarg_sysrc adds both the number and its text.
    const std::vector<std::pair<std::string, std::string> > expected = {
        {"name", "/no/such/file"}, {"sysrc", "2"}, {"sysmsg", "No such file or directory"}};
    EXPECT_EQ(expected, arguments(e));
    EXPECT_EQ("Error open memory mapping /no/such/file, rc=2: No such file or directory", expanded(e));
}

TEST(SystemError, ExceptionArgumentsForUnknownAndNegativeNumbers)
{
    kub::exception e(heap(), __FILE__, __LINE__, Synchronization__ERR_SYS_MTX_LOCK(),
                     kub::exception::CALLER_SUPPRESS_STACK_TRACE);
    // The sign must survive in both places, the number and the text made from it.
    e << kub::msgarg_sysrc(-5);
    EXPECT_EQ("Error in SystemMutex lock: rc=-5: [unknown error code -5]", expanded(e));
}

std::string onStream(const kub::msgarg_sysrc& rc, int width)
{
    kub::ostringstream os(heap());
    // Set before the insertion, so the first field written uses it: 13 in width 5 gets three
    // blanks in front.
    os.width(width);
    os << rc;
    const kub::string s = os.str();
    return std::string(s.data(), s.length());
}

TEST(SystemError, OnStream)
{
    EXPECT_EQ("13 (Permission denied)", onStream(kub::msgarg_sysrc(EACCES), 0));
    EXPECT_EQ("0 ([no error])", onStream(kub::msgarg_sysrc(0), 0));
    EXPECT_EQ("-1 ([unknown error code -1])", onStream(kub::msgarg_sysrc(-1), 0));
    // Each piece is a field of its own: the width pads only the number.
    EXPECT_EQ("   13 (Permission denied)", onStream(kub::msgarg_sysrc(EACCES), 5));
}

}  // namespace
