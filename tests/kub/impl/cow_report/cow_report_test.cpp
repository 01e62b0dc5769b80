// The copy-on-write corruption report, seen by a host whose unhandled-exception
// handler is a test handler (so the report returns).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kub/exception"
#include "kub/import"
#include "kub/memory"
#include "kub/stdexcept"

namespace {

// Holds copies of the texts, so the checks can read them after the handler has returned.
struct Report {
    int calls = 0;
    int err_no = 0;
    std::string what, current, expect;
};

// Shared between handler and tests, since the handler is reached through the import provider and
// not passed in by a test.
Report report;

class RecordingHandler : public kub_extern::KubCrashHandlers {
public:
    void unhandled_exception(const kub::exception& e) override
    {
        ++report.calls;
        report.err_no = e.error_no();
        report.what = e.what();
        report.current = e.get_msgarg_by_name("CURRENT");
        report.expect = e.get_msgarg_by_name("EXPECT");
    }
    bool is_test_handler() override { return true; }
};

class TestProvider : public kub_extern::import_provider {
public:
    kub::allocator& emergency_allocator() override { return malloc_; }
    kub::allocator& global_allocator() override { return malloc_; }
    kub::allocator& composite_allocator() override { return malloc_; }
    kub::allocator& allocate_only_allocator() override { return malloc_; }
    kub::allocator& null_allocator() override { return malloc_; }
    kub::allocator& exception_allocator() override { return malloc_; }
    kub::allocator& emergency_exception_allocator() override { return malloc_; }
    kub::allocator& adp_allocator(const void*) override { return malloc_; }
    kub::allocator& locale_allocator() override { return malloc_; }
    kub_extern::unhandled& unhandled_callback() override { return hooks_; }
    kub_extern::out_of_memory& out_of_memory_callback() override { return hooks_; }
    kub_extern::forgotten& forgotten_callback() override { return hooks_; }
    kub_extern::caught& caught_callback() override { return hooks_; }
    kub_extern::stacktrace& stacktrace_callback() override { return hooks_; }
    kub_extern::standard_io& standard_io_callback() override { std::abort(); }
    size_t faultprot_strlen(const char* s) override { return std::strlen(s); }
    size_t faultprot_strncpy(char* dst, const char* src, size_t n) override
    {
        std::strncpy(dst, src, n);
        return n;
    }
    const void* get_aux_vector() override { return nullptr; }

    kub_extern::KubMallocAllocator malloc_{nullptr, "host", 0};
    RecordingHandler hooks_;
};

}  // namespace

// Stands outside the unnamed namespace, since a function with internal linkage could not be called
// from other source files. The local static is built on the first call and keeps the references it
// hands out valid until the program ends.
kub_extern::import_provider* get_kub_import()
{
    static TestProvider p;
    return &p;
}

namespace {

TEST(CopyOnWriteReport, CurrentAndExpectOfEachCase)
{
    const std::string same300(300, 'x');
    std::string firstDiffers = same300;
    firstDiffers[0] = 'y';
    // The first row differs at offset 16: the report keeps the first 12 characters, replaces
    // "mnop" with "..." and goes on from the differing byte. Once the "@x" marker appears, all
    // later bytes are in hex, so the plain 'z' shows as 7A. Texts holding a zero byte are given a
    // length, as a bare literal would end there.
    const struct {
        const char* name;
        std::string org, act;
        size_t sz;
        std::string current, expect;
    } rows[] = {
        {"difference in the 17th of 20", "abcdefghijklmnopXrst", "abcdefghijklmnopYrst", 20,
         "abcdefghijkl...Yrst", "abcdefghijkl...Xrst"},
        {"short texts", "abc", "abd", 3, "abd", "abc"},
        {"a zero byte shows as a blank", std::string("ab\0d", 4), "abcd", 4, "abcd", "ab d"},
        {"hex from the first high byte", "ab\xC3\xA9z", "ab\xC3\xA8z", 5, "ab@xC3A87A", "ab@xC3A97A"},
        {"300 equal bytes", same300, same300, 300, "xxxxxxxxxxxx...", "xxxxxxxxxxxx..."},
        {"first byte differs", same300, firstDiffers, 300, "y" + std::string(254, 'x'), std::string(255, 'x')},
        {"nothing scanned", "abc", "abd", 0, "", ""},
        {"both zero bytes write nothing", std::string("a\0b", 3), std::string("a\0c", 3), 3, "ac", "ab"},
        {"high differing byte starts hex", "a\x90", "a\x91", 2, "a@x91", "a@x90"},
    };
    for (const auto& r : rows) {
        // Clears the previous row's result, so calls counts this report alone and stale texts
        // cannot satisfy the checks.
        report = Report();
        // The original comes first and supplies EXPECT; the actual bytes come second and supply
        // CURRENT.
        kub::impl::reportCopyOnWriteProblem(r.org.data(), r.act.data(), r.sz);
        EXPECT_EQ(1, report.calls) << r.name;
        EXPECT_EQ(1000027, report.err_no) << r.name;
        EXPECT_EQ("Memory corruption: \"$CURRENT$\", expected: \"$EXPECT$\"", report.what) << r.name;
        EXPECT_EQ(r.current, report.current) << r.name;
        EXPECT_EQ(r.expect, report.expect) << r.name;
    }
}

// Hex pairs near the 255-character end: the second digit of a pair is dropped
// rather than running past the buffer, and the marker gives way to "!".
TEST(CopyOnWriteReport, HexTextsStopAtTheEnd)
{
    // The differing first byte prevents any shortening, so the first high byte falls at output
    // position 1 + lead, running from 241 to 256 across the limit.
    for (size_t lead = 240; lead < 256; ++lead) {
        std::string org(1, 'a');
        org += std::string(lead, 'b');
        std::string act(1, 'z');
        act += std::string(lead, 'b');
        org += std::string(40, '\xC4');
        act += std::string(40, '\xC4');
        report = Report();
        kub::impl::reportCopyOnWriteProblem(org.data(), act.data(), org.size());
        SCOPED_TRACE(lead);
        EXPECT_LE(report.current.size(), 255u);
        EXPECT_EQ(report.current.size(), report.expect.size());
        // From position 252 to 254 the marker and a full pair no longer fit. At 251 they just do:
        // 251 + 2 + 2 = 255. From 255 on, plain characters fill the whole text, so only the sizes
        // are checked.
        if (1 + lead > 251 && 1 + lead < 255) {
            EXPECT_EQ('!', report.current.back());
        } else if (1 + lead <= 251) {
            EXPECT_EQ(std::string::npos, report.current.find('!'));
            EXPECT_EQ(report.current.substr(1 + lead, 2), "@x");
        }
    }
}

}  // namespace
