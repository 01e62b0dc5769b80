// The long and short texts of an exception, its throw location and the
// fallback text, with the built-in hooks (no stack is ever captured).
#include <gtest/gtest.h>

#include <string>

#include "kub/exception"
#include "kub/ext/message_argument"
#include "kub/sstream"
#include "kub/stdexcept"
#include "kub/string"
#include "support/failing_allocator.h"

namespace {

using test_support::FailingAllocator;

// Passed as the caller argument of a constructor. The throw location then prints as the
// kSuppressed line, whereas kCapture leads to the kSystemError line.
const void* const kSuppress = kub::exception::CALLER_SUPPRESS_STACK_TRACE;
// A caller the built-in capture finds no frames for: status 8.
const void* const kCapture = nullptr;

const char kSystemError[] = "NO exception throw location recorded. Stack generation system error.\n";
const char kSuppressed[] = "NO exception throw location recorded. Stack generation suppressed.\n";

struct Def : kub::error_code {
    Def(int n, const char* t) : kub::error_code(n, t) {}
};

kub::allocator& heap() { return kub_extern::getKubMallocAllocator(); }

std::string text(const kub::ostringstream& os)
{
    // The copy goes by data and length, so a zero byte in the text would not cut it short.
    const kub::string s = os.str();
    return std::string(s.data(), s.length());
}

template <class Print>
std::string printed(Print print)
{
    // A new stream for every call, so no fill, width or flags carry over from one printed text to
    // the next.
    kub::ostringstream os(heap());
    print(os);
    return text(os);
}

// Index 5 out of range [0, 3) for error 1000003 at x/y:12.
struct IndexError {
    IndexError() : e_(heap(), "x/y", 12, def_, kCapture)
    {
        // Each argument replaces the placeholder of the same name: $IDX$ becomes 5, $BEG$ 0 and
        // $END$ 3.
        e_ << kub::msgarg_int("IDX", 5) << kub::msgarg_int("BEG", 0) << kub::msgarg_int("END", 3);
    }
    // Declared before e_, so it is built before the constructor of e_ takes it and destroyed after
    // e_.
    Def def_{1000003, "Index $IDX$ out of range [$BEG$, $END$)"};
    kub::exception e_;
};

TEST(ExceptionText, LongFormOfOneMessage)
{
    IndexError x;
    EXPECT_FALSE(x.e_.is_processed());
    // The number after "exception" is the place in the chain, set right-aligned in a field three
    // wide, hence the two spaces before 1.
    EXPECT_EQ(std::string("exception  1: no.1000003  (x/y:12)\n"
                          "    Index 5 out of range [0, 3)\n") +
                  kSystemError,
              printed([&](kub::ostream& os) { os << x.e_; }));
    EXPECT_TRUE(x.e_.is_processed());
}

TEST(ExceptionText, ShortForm)
{
    IndexError x;
    const std::string head = "exception 1000003: Index 5 out of range [0, 3)\n";
    // The flag leaves out the throw location: false keeps the line, true ends the text after the
    // message.
    const kub::string with = x.e_.what(heap(), false);
    const kub::string without = x.e_.what(heap(), true);
    EXPECT_EQ(head + kSystemError, std::string(with.data(), with.length()));
    EXPECT_EQ(head, std::string(without.data(), without.length()));
    // The string is built with the allocator passed in and keeps it.
    EXPECT_EQ(&heap(), &with.get_allocator());
}

// a (two messages, stack suppressed) -> b (capture found nothing) -> c.
struct Chain {
    Chain() : a_(heap(), "f/a", 1, da_, kSuppress), b_(heap(), "f/b", 3, db_, kCapture), c_(heap(), "f/c", 4, dc_, kSuppress)
    {
        // A second message of the same exception, not a new link: both of its messages print under
        // chain number 1, while b_ gets 2 and c_ gets 3.
        a_.append_message("f/a2", 2, 11, "first again");
        a_ << b_;
        a_ << c_;
    }
    Def da_{1, "first"}, db_{2, "second"}, dc_{3, "third"};
    kub::exception a_, b_, c_;
};

TEST(ExceptionText, ChainOfThreeWithTheSuppressFlags)
{
    const std::string first = "exception  1: no.1  (f/a:1)\n    first\n"
                              "exception  1: no.11  (f/a2:2)\n    first again\n";
    const std::string second = "exception  2: no.2  (f/b:3)\n    second\n";
    const std::string third = "exception  3: no.3  (f/c:4)\n    third\n";
    // suppress_nested removes the location lines of b_ and c_ but keeps the one of a_.
    // suppress_stack removes all three, so the nested flag changes nothing in the last two rows.
    struct Row {
        bool suppress_stack, suppress_nested;
        std::string expected;
    } rows[] = {
        {false, false, first + kSuppressed + second + kSystemError + third + kSuppressed},
        {false, true, first + kSuppressed + second + third},
        {true, false, first + second + third},
        {true, true, first + second + third},
    };
    // Each row builds its own chain, since printing sets the processed marks and old ones would
    // satisfy the checks below. Only a_ is printed, yet b_ and c_ must be marked too.
    for (const Row& r : rows) {
        Chain c;
        EXPECT_EQ(r.expected, printed([&](kub::ostream& os) { c.a_.print_default(os, r.suppress_stack, r.suppress_nested); }))
            << r.suppress_stack << r.suppress_nested;
        EXPECT_TRUE(c.a_.is_processed());
        EXPECT_TRUE(c.b_.is_processed());
        EXPECT_TRUE(c.c_.is_processed());
    }
}

TEST(ExceptionText, StatusSuffixAndItsThrowLocation)
{
    // Request 1 is the body, request 2 the argument.
    FailingAllocator a(2);
    Def def(7, "boom");
    kub::exception e(a, "x/y", 12, def, kSuppress);
    // The argument's allocation fails here without an exception. The failure is kept as status 1,
    // which appears as the suffix after "boom" and replaces the suppressed text in the throw
    // location.
    e << kub::msgarg_int("N", 1);
    EXPECT_EQ("exception  1: no.7  (x/y:12)\n    boom; \"Bad allocation in exception parameter\" (code:1)\n"
              "NO exception throw location recorded. Bad alloc.code: 1\n",
              printed([&](kub::ostream& os) { e.print(os); }));
    // With both flags set the location line is gone, but the status suffix stays, as it belongs to
    // the message.
    EXPECT_EQ("exception 7: boom; \"Bad allocation in exception parameter\" (code:1)\n",
              printed([&](kub::ostream& os) { e.print_(os, kub::Impl::ShortPrefix(), true, true); }));
}

TEST(ExceptionText, WithoutDataTheFallbackTextStands)
{
    // Every request from the first on fails, so the exception never gets its data.
    FailingAllocator a(1, FailingAllocator::from_kth_on);
    Def def(-2, "lost");
    kub::exception e(a, "x/y", 12, def, kSuppress);
    // The fallback has its fields at fixed columns: number at 24, file at 89, line at 97. A change
    // to its wording moves them.
    const std::string fallback = e.what();
    EXPECT_EQ("-2", fallback.substr(24, 2));
    EXPECT_EQ("x/y", fallback.substr(89, 3));
    EXPECT_EQ("12", fallback.substr(97, 2));
    EXPECT_EQ(fallback + "\n", printed([&](kub::ostream& os) { os << e; }));
    // The string comes from heap(), so it can be built although the exception's own allocator
    // keeps failing.
    const kub::string s = e.what(heap(), false);
    EXPECT_EQ(fallback + "\n", std::string(s.data(), s.length()));
    EXPECT_EQ("NO exception throw location recorded. Allocation of exp.data failed.\n",
              printed([&](kub::ostream& os) { e.print_stack(os); }));
}

TEST(ExceptionText, CustomPrintFunctionAndProcessedMark)
{
    struct Custom : kub::exception {
        Custom(const kub::error_code& d) : kub::exception(heap(), "f", 1, d, kSuppress)
        {
            // print() goes through this function, while print_default() ignores it and writes the
            // built-in text. The function marks nothing itself, so the processed mark checked
            // below comes from print().
            f_print_ = [](const kub::exception&, kub::ostream& os) { os << "custom"; };
        }
        using kub::exception::f_print_;
    };
    Def def(1, "t");
    Custom e(def);
    EXPECT_EQ("custom", printed([&](kub::ostream& os) { e.print(os); }));
    EXPECT_TRUE(e.is_processed());
    EXPECT_EQ(std::string("exception  1: no.1  (f:1)\n    t\n") + kSuppressed,
              printed([&](kub::ostream& os) { e.print_default(os, false, false); }));
}

// The caller's format comes back; the caller's width applies to the first word.
TEST(ExceptionText, CallersFormatComesBack)
{
    IndexError x;
    kub::ostringstream os(heap());
    os.fill('*');
    os.width(12);
    os.precision(3);
    os.flags(kub::ios_base::left | kub::ios_base::hex);
    os.exceptions(kub::ios_base::failbit);
    x.e_.print_default(os, true, true);
    EXPECT_EQ("exception***1**: no.f4243  (x/y:c)\n    Index 5 out of range [0, 3)\n", text(os));
    EXPECT_EQ('*', os.fill());
    // Formatted output resets the width to 0, so it has to be put back explicitly, like the other
    // settings.
    EXPECT_EQ(12, os.width());
    EXPECT_EQ(3, os.precision());
    EXPECT_EQ(kub::ios_base::left | kub::ios_base::hex, os.flags());
    EXPECT_EQ(kub::ios_base::failbit, os.exceptions());
    EXPECT_TRUE(os.good());
}

// Takes nothing and cannot be synchronised.
class RefusingBuffer : public kub::basic_streambuf<char> {
protected:
    int sync() override { return -1; }
};

TEST(ExceptionText, FailingStreamThrowsOnlyAtTheFinalFlush)
{
    IndexError x;
    RefusingBuffer buffer;
    kub::ostream os(&buffer, kub::ios_base::goodbit);
    os.exceptions(kub::ios_base::badbit);
    // The flush fails because sync() returns -1. Even when leaving by an exception, print() must
    // hand back the caller's exception mask, and badbit stays set on the stream.
    EXPECT_THROW(x.e_.print(os), kub::exception);
    EXPECT_EQ(kub::ios_base::badbit, os.exceptions());
    EXPECT_TRUE(os.bad());
}

}  // namespace
