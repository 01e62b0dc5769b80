// Messages expanded onto an output stream: the remainder rules and what the
// stream is left with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kub/exception"
#include "kub/ext/message_argument"
#include "kub/sstream"
#include "kub/string"

namespace {

const void* const kSuppress = kub::exception::CALLER_SUPPRESS_STACK_TRACE;

struct Def : kub::error_code {
    Def(int n, const char* t) : kub::error_code(n, t) {}
};

kub::allocator& heap() { return kub_extern::getKubMallocAllocator(); }

struct Arg {
    const char* name;
    const char* value;
};

std::string onStream(const char* templ, const std::vector<Arg>& args)
{
    Def def(1, templ);
    kub::exception e(heap(), "f", 1, def, kSuppress);
    for (const Arg& a : args)
        e << kub::msgarg_text(a.name, a.value);
    kub::ostringstream os(heap());
    e.begin()->expand(os);
    const kub::string s = os.str();
    return std::string(s.data(), s.length());
}

TEST(MessageStream, RemainderRules)
{
    struct Row {
        const char* templ;
        std::vector<Arg> args;
        const char* expected;
    } rows[] = {
        {"Index $IDX$ out of range", {{"IDX", "5"}}, "Index 5 out of range"},
        {"T", {{"A", "1"}, {"B", "2"}}, "T; $A$=1; $B$=2"},
        {"T", {{"A", "v \r"}}, "T; $A$=v"},
        // A line end in the cut part still makes the value stand on its own lines.
        {"T", {{"A", "v \r\n"}}, "T\n$A$=\nv\n"},
        {"T", {{"A", "a\tb\t"}}, "T; $A$=a\tb\t"},
        {"T", {{"A", "a\nb"}, {"B", "c"}}, "T\n$A$=\na\nb\n$B$=c"},
        {"T", {{"A", "a\n"}, {"B", "c"}}, "T\n$A$=\na\n$B$=c"},
        {"T", {{"A", "a\nb"}, {"B", "c\nd"}, {"C", "e"}}, "T\n$A$=\na\nb\n\n$B$=\nc\nd\n$C$=e"},
        {"T", {{"", "v"}}, "T. v"},
        {"T", {{"", "a\nb"}}, "T\na\nb\n"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.expected, onStream(r.templ, r.args)) << r.templ;
}

// Takes nothing: every write fails.
class RefusingBuffer : public kub::basic_streambuf<char> {};

TEST(MessageStream, MaskComesBackAloneAndNothingThrows)
{
    Def def(1, "text");
    kub::exception e(heap(), "f", 1, def, kSuppress);

    // A good stream keeps its state; the mask is not ORed into it.
    kub::ostringstream good(heap());
    good.exceptions(kub::ios_base::failbit | kub::ios_base::eofbit);
    e.begin()->expand(good);
    EXPECT_EQ(kub::ios_base::failbit | kub::ios_base::eofbit, good.exceptions());
    EXPECT_TRUE(good.good());

    // A failing buffer under a badbit mask: no throw, the state says bad.
    RefusingBuffer buffer;
    kub::ostream bad(&buffer, kub::ios_base::goodbit);
    bad.exceptions(kub::ios_base::badbit);
    EXPECT_NO_THROW(e.begin()->expand(bad));
    EXPECT_EQ(kub::ios_base::badbit, bad.exceptions());
    EXPECT_TRUE(bad.bad());
}

TEST(MessageStream, WriteStopsOnAStreamThatIsNotGood)
{
    RefusingBuffer buffer;
    kub::ostream os(&buffer, kub::ios_base::goodbit);
    kub::msg_write_stream out(os);
    EXPECT_FALSE(out.write("ab", 2));
    EXPECT_FALSE(out.remainder("A", 1, "1", 1));
    EXPECT_TRUE(os.bad());
}

}  // namespace
