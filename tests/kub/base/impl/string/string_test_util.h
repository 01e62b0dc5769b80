// Helpers of the string tests: texts of n characters, a snapshot of a
// string's observable state, the block count, and the expectation of a string
// error (class, number, template, line in "kub/string", named arguments).
#ifndef TESTS_KUB_BASE_IMPL_STRING_TEST_UTIL_H
#define TESTS_KUB_BASE_IMPL_STRING_TEST_UTIL_H

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "kub/exception"
#include "kub/stdexcept"
#include "kub/string"

namespace string_test {

const int rvalue_no = 1000011;
const int outofrange_no = 1000003;
const int underflow_no = 1000017;
const int overflow_no = 1000024;

inline const char* rvalue_text() { return "RValue change: $STR$"; }
inline const char* outofrange_text() { return "Index $IDX$ out of range [$BEG$, $END$)"; }
inline const char* underflow_text() { return "kub::string integer underflow"; }
inline const char* overflow_text() { return "kub::string integer overflow"; }

// A count the compiler cannot see through, so that calls with counts the
// checks refuse do not draw warnings about the unreachable writes behind them.
inline size_t opaque(size_t v)
{
    volatile size_t x = v;
    return x;
}

// "abcdefghij..." of n characters (cycling over the 26 letters).
template <class CharT>
std::basic_string<CharT> letters(size_t n)
{
    std::basic_string<CharT> s;
    for (size_t i = 0; i < n; ++i)
        s.push_back(CharT('a' + i % 26));
    return s;
}

template <class CharT>
std::basic_string<CharT> text_of(const kub::basic_string<CharT>& s)
{
    return std::basic_string<CharT>(s.data(), s.size());
}

// The block count of a heap string (4 bytes before its characters).
template <class CharT>
uint32_t block_count(const kub::basic_string<CharT>& s)
{
    uint32_t c;
    std::memcpy(&c, reinterpret_cast<const char*>(s.data()) - 4, 4);
    return c;
}

template <class CharT>
struct Snapshot {
    explicit Snapshot(const kub::basic_string<CharT>& s)
        : text(s.data() == nullptr ? std::basic_string<CharT>() : text_of(s)), capacity(s.capacity()),
          data(s.data()), shared(s.shared()), rvalue(s.rvalue())
    {
    }
    bool operator==(const Snapshot& o) const
    {
        return text == o.text && capacity == o.capacity && data == o.data && shared == o.shared &&
               rvalue == o.rvalue;
    }
    std::basic_string<CharT> text;
    size_t capacity;
    const CharT* data;
    bool shared;
    bool rvalue;
};

struct Expected {
    const std::type_info* cls;
    int err_no;
    const char* what;
    int line;
    // Pairs of argument name and value that the exception must carry.
    std::vector<std::pair<const char*, std::string> > args;
};

inline Expected rvalue_at(int line, const std::string& str)
{
    return {&typeid(kub::rvalue_error), rvalue_no, rvalue_text(), line, {{"STR", str}}};
}
inline Expected range_at(int line, long idx, long end)
{
    return {&typeid(kub::out_of_range), outofrange_no, outofrange_text(), line,
            {{"IDX", std::to_string(idx)}, {"BEG", "0"}, {"END", std::to_string(end)}}};
}
inline Expected underflow_at(int line) { return {&typeid(kub::underflow_error), underflow_no, underflow_text(), line, {}}; }
inline Expected overflow_at(int line) { return {&typeid(kub::overflow_error), overflow_no, overflow_text(), line, {}}; }

// Runs op and checks that it raises exactly the expected string error.
inline ::testing::AssertionResult raises(const std::function<void()>& op, const Expected& x)
{
    try {
        op();
    } catch (const kub::exception& e) {
        e.mark_processed();
        std::string got = std::string(typeid(e).name()) + " " + std::to_string(e.error_no()) + " '" + e.what() + "' " +
                          (e.file().c_str() ? e.file().c_str() : "(null)") + ":" + std::to_string(e.line());
        if (typeid(e) != *x.cls || e.error_no() != x.err_no || std::strcmp(e.what(), x.what) != 0 || e.line() != x.line ||
            e.file().c_str() == nullptr || std::strcmp(e.file().c_str(), "kub/string") != 0)
            return ::testing::AssertionFailure() << "raised " << got;
        for (auto& a : x.args) {
            const char* v = e.get_msgarg_by_name(a.first);
            if (v == nullptr || a.second != v)
                return ::testing::AssertionFailure()
                       << "argument " << a.first << " is '" << (v ? v : "(none)") << "', expected '" << a.second
                       << "' (" << got << ")";
        }
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "nothing raised";
}

}  // namespace string_test

#endif
