// Message arguments, their text forms, template expansion and message lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "kub/exception"
#include "kub/ext/message_argument"
#include "kub/ext/message_list"
#include "kub/new"
#include "kub/sstream"
#include "kub/stdexcept"
#include "kub/string"
#include "support/counting_allocator.h"
#include "support/failing_allocator.h"

namespace {

using test_support::CountingAllocator;
using test_support::FailingAllocator;

// A copied snapshot of one stored parameter. The force flag takes part in equality, so expected
// lists also check whether an argument was attached in its replacing form.
struct Param {
    std::string name, value;
    bool force;
    bool operator==(const Param& o) const { return name == o.name && value == o.value && force == o.force; }
};

// GoogleTest picks this operator up to print a Param when a comparison fails; without it the
// report would show raw bytes.
std::ostream& operator<<(std::ostream& os, const Param& p)
{
    return os << p.name << "=" << p.value << (p.force ? " (forced)" : "");
}

// Follows the links from first(), so the result has the stored order, which expansion can change.
// The strings are copies and stay as they were when the message is expanded later.
std::vector<Param> paramsOf(const kub::message_node* m)
{
    std::vector<Param> out;
    for (const kub::msg_parameter* p = m->first(); p != nullptr; p = p->p_next_)
        out.push_back({p->name_, p->value(), p->force_});
    return out;
}

// --- text forms -----------------------------------------------------------------------

TEST(MessageArgument, TextOfEachValueType)
{
    // The dump ends after 341 of the 400 bytes: two digits each and 340 blanks between them give
    // 1022 characters. Both strings stand before the table because its lambdas capture text400 by
    // reference.
    const std::string text400(400, 'a');
    std::string dump341;
    for (int i = 0; i < 341; ++i)
        dump341 += i == 0 ? "61" : " 61";
    // Signed values show their bit pattern in hex, so an int of -1 gives eight f digits, while a
    // char stays one byte: '\xE9' gives 0xe9 without sign extension. Pointers are padded to 16
    // digits. Doubles keep 12 significant digits, as in 1234567.00000, and take no notice of the
    // hex flag.
    const struct {
        const char* what;
        std::function<void(kub::exception&)> attach;
        std::string expected;
    } rows[] = {
        {"int", [](kub::exception& e) { e << kub::msgarg_int("V", -5); }, "-5"},
        {"int hex: bit pattern", [](kub::exception& e) { e << kub::msgarg_int("V", -1, true); }, "0xffffffff"},
        {"uint hex", [](kub::exception& e) { e << kub::msgarg_uint("V", 255, true); }, "0xff"},
        {"size", [](kub::exception& e) { e << kub::msgarg_size("V", 4294967295u); }, "4294967295"},
        {"int64 min", [](kub::exception& e) { e << kub::msgarg_int64("V", std::numeric_limits<long long>::min()); },
         "-9223372036854775808"},
        {"int64 zero hex", [](kub::exception& e) { e << kub::msgarg_int64("V", 0, true); }, "0x0"},
        {"uint64 max hex", [](kub::exception& e) { e << kub::msgarg_uint64("V", ~0ull, true); }, "0xffffffffffffffff"},
        {"char", [](kub::exception& e) { e << kub::msgarg_char("V", 'x'); }, "x"},
        {"char NUL", [](kub::exception& e) { e << kub::msgarg_char("V", '\0'); }, ""},
        {"char hex", [](kub::exception& e) { e << kub::msgarg_char("V", 'x', true); }, "0x78"},
        {"negative char hex: a byte", [](kub::exception& e) { e << kub::msgarg_char("V", '\xE9', true); }, "0xe9"},
        {"uchar", [](kub::exception& e) { e << kub::msgarg_uchar("V", 0xE9); }, "\xE9"},
        {"bool", [](kub::exception& e) { e << kub::msgarg_bool("V", true); }, "true"},
        {"bool false", [](kub::exception& e) { e << kub::msgarg_bool("V", false); }, "false"},
        {"bool hex", [](kub::exception& e) { e << kub::msgarg_bool("V", true, true); }, "1"},
        {"bool hex false", [](kub::exception& e) { e << kub::msgarg_bool("V", false, true); }, "0"},
        {"double", [](kub::exception& e) { e << kub::msgarg_double("V", 1234567.0); }, "1234567.00000"},
        {"double hex ignored", [](kub::exception& e) { e << kub::msgarg_double("V", -0.5, true); }, "-0.500000000000"},
        {"double exponent", [](kub::exception& e) { e << kub::msgarg_double("V", 1e20); }, "1.00000000000e+20"},
        {"double NaN", [](kub::exception& e) { e << kub::msgarg_double("V", std::nan("")); }, "NaN"},
        {"float widened", [](kub::exception& e) { e << kub::msgarg_float("V", 0.5f); }, "0.500000000000"},
        {"pointer", [](kub::exception& e) { e << kub::msgarg_ptr("V", reinterpret_cast<const void*>(0x1234)); },
         "0x0000000000001234"},
        {"null pointer", [](kub::exception& e) { e << kub::msgarg_ptr("V", nullptr); }, "0x0000000000000000"},
        {"text", [](kub::exception& e) { e << kub::msgarg_text("V", "as it is $X$"); }, "as it is $X$"},
        {"text hex", [](kub::exception& e) { e << kub::msgarg_text("V", "AB", true); }, "41 42"},
        {"text hex high bytes", [](kub::exception& e) { e << kub::msgarg_text("V", "\xFF\x0A", true); }, "FF 0A"},
        {"empty text hex", [](kub::exception& e) { e << kub::msgarg_text("V", "", true); }, ""},
        {"400-byte text hex: 341 bytes",
         [&](kub::exception& e) { e << kub::msgarg_text("V", text400.c_str(), true); }, dump341},
        {"long text whole", [&](kub::exception& e) { e << kub::msgarg_text("V", text400.c_str()); }, text400},
    };
    for (const auto& r : rows) {
        // Each row gets a fresh exception, because all of them use the name V and the lookup by
        // name must find this row's argument.
        kub::exception e("f", 1, kub__ERR_KUB_LOGIC());
        r.attach(e);
        EXPECT_EQ(r.expected, e.get_msgarg_by_name("V")) << r.what;
    }
}

// The msgrpl_ forms differ from the msgarg_ forms in the force flag they store. That flag decides
// later which of several arguments with one name fills a placeholder.
TEST(MessageArgument, ReplaceFormsAreForcedAndNullTextAttachesNothing)
{
    kub::exception e("f", 1, kub__ERR_KUB_LOGIC());
    char writable[] = "w";
    // A null text is dropped, so B is missing from the list below, while a null pointer is a value
    // like others and D is stored with its zeros. Text given without a name is stored under an
    // empty name and is not forced.
    e << kub::msgrpl_int("A", 1) << kub::msgarg_text("B", static_cast<const char*>(nullptr))
      << kub::msgrpl_text("C", writable) << kub::msgrpl_ptr("D", nullptr) << kub::msgrpl_double("E", 2.0)
      << kub::msgarg_text("nameless");
    EXPECT_EQ((std::vector<Param>{{"A", "1", true},
                                  {"C", "w", true},
                                  {"D", "0x0000000000000000", true},
                                  {"E", "2.00000000000", true},
                                  {"", "nameless", false}}),
              paramsOf(e.begin()->msg_node()));
}

// The argument exception's long text, as print() writes it onto a stream.
std::string longText(const kub::exception& x)
{
    // The text is taken by data and length, so the comparison covers the whole output and would
    // not stop at an embedded NUL.
    kub::ostringstream os(kub_extern::getKubMallocAllocator());
    x.print(os);
    const kub::string s = os.str();
    return std::string(s.data(), s.length());
}

// Follows an exception used as an argument of another one: its printed form becomes the value, cut
// to 2047 characters, and attaching it marks it as processed.
TEST(MessageArgument, ExceptionIsAttachedAsItsLongTextCutToTheBuffer)
{
    const std::string longMessage(3000, 'm');
    const struct {
        const char* what;
        // A factory instead of a stored exception, so that a row can attach arguments first and
        // each pass starts with an exception that is not yet processed.
        std::function<kub::exception()> make;
        bool replace, hex;
        std::string expected;  // empty: the long text cut to 2047 characters
    } rows[] = {
        {"one message", [] { return kub::exception("x/y", 12, 1000003, "inner text", nullptr); }, false, false,
         "exception  1: no.1000003  (x/y:12)\n"
         "    inner text\n"
         "NO exception throw location recorded. Stack generation system error.\n"},
        {"replace form", [] { return kub::exception("x/y", 12, 1000003, "inner text", nullptr); }, true, false,
         "exception  1: no.1000003  (x/y:12)\n"
         "    inner text\n"
         "NO exception throw location recorded. Stack generation system error.\n"},
        {"with its own arguments, hex ignored",
         [] {
             kub::exception x("a/b", 7, 1000004, "n=$N$", kub::exception::CALLER_SUPPRESS_STACK_TRACE);
             // N fills its placeholder and M has none, so the nested text shows both ways an
             // argument is written: "n=5" and then "; $M$=6".
             x << kub::msgarg_int("N", 5) << kub::msgarg_int("M", 6);
             return x;
         },
         false, true,
         "exception  1: no.1000004  (a/b:7)\n"
         "    n=5; $M$=6\n"
         "NO exception throw location recorded. Stack generation suppressed.\n"},
        {"longer than the buffer",
         [&] { return kub::exception("x/y", 1, 1000003, longMessage.c_str(), nullptr); }, false, false, ""},
    };
    for (const auto& r : rows) {
        // The argument is const, yet attaching it changes what is_processed() returns; the checks
        // before and after the attachment pin that down.
        const kub::exception arg = r.make();
        kub::exception e("f", 1, kub__ERR_KUB_LOGIC());
        EXPECT_FALSE(arg.is_processed()) << r.what;
        if (r.replace)
            e << kub::msgrpl_exc("CAUSE", arg, r.hex);
        else
            e << kub::msgarg_exc("CAUSE", arg, r.hex);
        EXPECT_TRUE(arg.is_processed()) << r.what;
        // Printed after the attachment, so this also shows that a processed exception still gives
        // its full text.
        const std::string whole = longText(arg);
        const std::string expected = r.expected.empty() ? whole.substr(0, 2047) : r.expected;
        ASSERT_EQ(expected, e.get_msgarg_by_name("CAUSE")) << r.what;
        // The list must hold this one parameter, with the force flag taken from the form used. The
        // row with hex set expects plain text, so the flag must have no effect here.
        EXPECT_EQ((std::vector<Param>{{"CAUSE", expected, r.replace}}), paramsOf(e.begin()->msg_node()))
            << r.what;
        // Makes sure the long row really exceeds the limit. With a shorter text substr would
        // return all of it and the cut would go untested.
        if (r.expected.empty())
            EXPECT_GT(whole.size(), 2047u) << r.what;
        else
            EXPECT_EQ(r.expected, whole) << r.what;
    }
}

// --- expansion ------------------------------------------------------------------------

struct Arg {
    // An empty name makes a nameless argument, which is written after the text as ". value"
    // instead of "; $name$=value".
    const char* name;
    const char* value;
    bool force;
};

// A message of its own with its arguments added in order.
struct Message {
    // The message has to be created before its parameters, since new_param works on the newest
    // message and throws when there is none. The text must not be empty: new_message ignores such
    // a text, and head() would stay null.
    Message(const char* text, const std::vector<Arg>& args) : list(a)
    {
        list.new_message(text);
        for (const Arg& x : args)
            list.new_param(x.name, x.value, x.force);
    }
    // Returns the text up to its NUL and hands out the count from expand() through result. The two
    // differ when the pieces fill the buffer exactly.
    std::string expand(size_t size, size_t* result = nullptr) const
    {
        // One byte more than expand() is told about; it must still hold '#' afterwards, which
        // reveals a write past the end.
        std::vector<char> buf(size + 1, '#');
        const size_t n = list.head()->expand(buf.data(), size);
        if (result != nullptr)
            *result = n;
        EXPECT_EQ('#', buf[size]) << "wrote past the buffer";
        // A buffer of size 0 gets no NUL: its guard character comes back.
        return std::string(buf.data(), strnlen(buf.data(), buf.size()));
    }
    // Must stay declared before the list: members are built in this order and destroyed in
    // reverse, so the allocator exists before the list takes it and outlives the blocks the list
    // returns.
    CountingAllocator a;
    kub::message_list list;
};

// A placeholder takes the next unused argument of its name, but a forced one further on wins, and
// the plain ones it overrides count as used. Arguments left over follow the text.
TEST(Expansion, ExamplesIntoALargeBuffer)
{
    // In the escaped placeholder row, the backslash makes the first dollar plain text, X is
    // copied, and the second dollar opens a name that has no end, which ends the text. X is then
    // still unused, giving "$X; $X$=1". In "$A$$B$" the middle dollars close one name and open the
    // next, so they do not end the text.
    const struct {
        const char* what;
        const char* text;
        std::vector<Arg> args;
        const char* expected;
    } rows[] = {
        {"placeholders", "Index $IDX$ out of range [$BEG$, $END$)", {{"IDX", "5", false}, {"BEG", "0", false}, {"END", "3", false}},
         "Index 5 out of range [0, 3)"},
        {"unknown placeholder stays", "A$X$B", {}, "A$X$B"},
        {"unused argument follows", "A$X$B", {{"X", "1", false}, {"Y", "2", false}}, "A1B; $Y$=2"},
        {"arguments out of order", "$B$-$A$", {{"A", "1", false}, {"B", "2", false}}, "2-1"},
        {"repeats take successive arguments", "$X$ $X$", {{"X", "1", false}, {"X", "2", false}}, "1 2"},
        {"no argument left", "$X$ $X$", {{"X", "1", false}}, "1 $X$"},
        {"forced wins", "$X$", {{"X", "1", false}, {"X", "2", true}}, "2"},
        {"forced first", "$X$", {{"X", "2", true}, {"X", "1", false}}, "2; $X$=1"},
        {"forced without placeholder", "none", {{"X", "1", false}, {"X", "2", true}}, "none; $X$=1; $X$=2"},
        {"forced behind another name", "$X$", {{"X", "1", false}, {"Y", "y", false}, {"X", "2", true}}, "2; $Y$=y"},
        {"escaped dollar", "text\\$", {}, "text$"},
        {"escaped placeholder", "\\$X$", {{"X", "1", false}}, "$X; $X$=1"},
        {"two backslashes", "a\\\\b", {}, "a\\b"},
        {"escaped letter", "\\n", {}, "n"},
        {"backslash at the end", "ab\\", {}, "ab"},
        {"double dollar ends the text", "100$$ rest", {{"A", "1", false}}, "100; $A$=1"},
        {"lone dollar ends the text", "ab$", {{"A", "1", false}}, "ab; $A$=1"},
        {"unterminated placeholder", "ab$cd", {}, "ab"},
        {"adjacent placeholders", "$A$$B$", {{"A", "1", false}, {"B", "2", false}}, "12"},
        {"empty name", "x", {{"", "v", false}}, "x. v"},
        {"empty value", "[$E$]", {{"E", "", false}}, "[]"},
        {"name is compared whole", "$AB$", {{"A", "1", false}, {"ABC", "2", false}}, "$AB$; $A$=1; $ABC$=2"},
    };
    for (const auto& r : rows) {
        Message m(r.text, r.args);
        EXPECT_EQ(r.expected, m.expand(256)) << r.what;
        // Expansion reorders the stored parameters, so a second run starts from a different list
        // and must still give the same text.
        EXPECT_EQ(r.expected, m.expand(256)) << r.what << ", expanded again";
    }
}

TEST(Expansion, PiecesThatDoNotFitWholeEndIt)
{
    // With size 8, "ab" and "; $" take 5 characters; NAME would make it 9, so expansion stops
    // there and returns 5. With size 10, "ab" plus nine digits needs 11, and neither "cd" nor the
    // remainder is tried afterwards, though "cd" alone would fit.
    const struct {
        const char* what;
        const char* text;
        std::vector<Arg> args;
        size_t size;
        const char* expected;
        // Counts the characters placed before the NUL is set, so it can equal the size: ten
        // characters in a buffer of 10 return 10 but leave nine readable.
        size_t result;
    } rows[] = {
        {"full buffer: NUL over the last character", "Index $IDX$ out of range", {{"IDX", "5", false}}, 10, "Index 5 o", 10},
        {"value that does not fit", "ab$X$cd", {{"X", "12345", false}}, 6, "ab", 2},
        {"no remainder after a value that did not fit", "ab$X$cd", {{"X", "123456789", false}, {"Y", "1", false}},
         10, "ab", 2},
        {"remainder cut after its prefix", "ab", {{"NAME", "value", false}}, 8, "ab; $", 5},
        {"exact fit", "abc", {}, 4, "abc", 3},
        {"one byte", "abc", {}, 1, "", 1},
    };
    for (const auto& r : rows) {
        Message m(r.text, r.args);
        size_t n = 0;
        EXPECT_EQ(r.expected, m.expand(r.size, &n)) << r.what;
        EXPECT_EQ(r.result, n) << r.what;
    }
}

// Every buffer size up to one past the whole text: the buffer holds the
// longest run of whole pieces that fits (the NUL over its last character when
// they fill it), so a cut text is always a beginning of the whole one.
TEST(Expansion, ACutTextIsTheWholePiecesThatFit)
{
    const struct {
        const char* text;
        std::vector<Arg> args;
        // As written: one per character, value or kept placeholder, then the
        // parts of each remainder.
        std::vector<std::string> pieces;
    } rows[] = {
        {"A$X$B", {{"X", "123456789", false}, {"Y", "2", false}}, {"A", "123456789", "B", "; $", "Y", "$=", "2"}},
        {"$Q$ \\$$X$.",
         {{"X", "xyz", false}, {"LONGNAME", "v", false}, {"", "tail", false}},
         {"$Q$", " ", "$", "xyz", ".", "; $", "LONGNAME", "$=", "v", ". ", "tail"}},
        {"$X$!$$ dropped",
         {{"X", "1", false}, {"Z", "zz", false}, {"X", "22", true}},
         {"22", "!", "; $", "Z", "$=", "zz"}},
    };
    for (const auto& r : rows) {
        std::string whole;
        for (const std::string& p : r.pieces)
            whole += p;
        Message m(r.text, r.args);
        // An assertion, because the expected cuts below are computed from this text and mean
        // nothing if the pieces do not add up to it.
        ASSERT_EQ(whole, m.expand(256)) << r.text;
        // The same message serves all sizes, so each run starts from the list the previous one
        // left behind.
        for (size_t size = 0; size <= whole.size() + 1; ++size) {
            size_t fit = 0;
            // Stops at the first piece that does not fit, even if a later one would. In the first
            // row size 9 holds just "A", while size 10 holds "A" and the nine digits.
            for (size_t k = 0; k < r.pieces.size() && fit + r.pieces[k].size() <= size; ++k)
                fit += r.pieces[k].size();
            size_t n = 0;
            const std::string text = m.expand(size, &n);
            EXPECT_EQ(fit, n) << r.text << " in " << size;
            // Size 0 is handled apart: nothing is written, so the guard character is read back,
            // and size - 1 would wrap around. Otherwise the NUL needs one place: at size 10 the
            // first row has fit 10 and shows "A12345678".
            EXPECT_EQ(size == 0 ? "#" : whole.substr(0, std::min(fit, size - 1)), text) << r.text << " in " << size;
        }
    }
}

TEST(Expansion, UsedArgumentsMoveToTheFrontOfTheStoredList)
{
    // C is used first and moves to the front. For A the forced 4 overrides 1, and both move up
    // behind C, which leaves B at the end.
    Message m("$C$ $A$", {{"A", "1", false}, {"B", "2", false}, {"C", "3", false}, {"A", "4", true}});
    EXPECT_EQ("3 4; $B$=2", m.expand(64));
    EXPECT_EQ((std::vector<Param>{{"C", "3", false}, {"A", "1", false}, {"A", "4", true}, {"B", "2", false}}),
              paramsOf(m.list.head()));
    // Walks to the real end of the chain to compare it with the stored tail pointer. The forced A
    // was added last but B is last now, so a tail that was not updated would show here.
    const kub::msg_parameter* last = m.list.head()->first();
    while (last->p_next_ != nullptr)
        last = last->p_next_;
    EXPECT_EQ(last, m.list.head()->prm_last_);
    EXPECT_EQ("3 4; $B$=2", m.expand(64));
}

TEST(Expansion, ExceptionMessages)
{
    const struct {
        const char* what;
        // Holds the base type by value, so each derived exception is sliced when the row is built.
        // Its message and arguments must therefore live in the base part and survive the copy.
        kub::exception e;
        const char* expected;
    } rows[] = {
        {"out_of_range", kub::out_of_range("f", 1, 5, 0, 3), "Index 5 out of range [0, 3)"},
        {"negative index", kub::out_of_range("f", 1, -1, 0, 3), "Index -1 out of range [0, 3)"},
        {"time conversion, seconds first", kub::time_conversion_error("f", 1, 5, 4, 3, 2, 1, 2000),
         "Time conversion 5:4:3 2.1.2000"},
        {"time conversion text", kub::time_conversion_error("f", 1, "parse", 12), "Time conversion \"parse\": 12"},
        {"rvalue", kub::rvalue_error("f", 1, "s"), "RValue change: s"},
        {"bad_alloc reason", kub::bad_alloc("f", 1, "why", true), "Allocation failed why"},
    };
    for (const auto& r : rows) {
        char buf[128];
        // The buffer has room for each of these texts, so the count must equal the string length,
        // without the NUL.
        const unsigned n = r.e.begin()->expand(buf, sizeof buf);
        EXPECT_STREQ(r.expected, buf) << r.what;
        EXPECT_EQ(std::strlen(r.expected), n) << r.what;
    }
}

// --- message list -----------------------------------------------------------------------

TEST(MessageList, NewestFirstAndEmptyTextsIgnored)
{
    // Declared outside the inner block, so the list is destroyed first and its blocks can be
    // counted as returned afterwards.
    CountingAllocator a;
    {
        kub::message_list l(a);
        EXPECT_EQ(nullptr, l.head());
        // Null and empty texts must leave the list empty and must not even ask the allocator for
        // memory.
        l.new_message(nullptr);
        l.new_message("");
        EXPECT_EQ(nullptr, l.head());
        EXPECT_EQ(0u, a.requests());
        l.new_message("first $A$");
        l.new_param("A", "1", false);
        l.new_message("second");
        // A null value is stored as an empty one here, unlike msgarg_text, which attaches nothing
        // for null. The parameter goes to "second", the newest message.
        l.new_param("B", nullptr, true);
        EXPECT_STREQ("second", l.head()->message());
        EXPECT_EQ((std::vector<Param>{{"B", "", true}}), paramsOf(l.head()));
        // Two messages and two parameters, the older message included although head() now shows
        // the newer one.
        EXPECT_EQ(4u, a.live_blocks());
    }
    a.expect_all_returned();
}

TEST(MessageList, ParameterWithoutMessageThrowsNullPointer)
{
    CountingAllocator a;
    kub::message_list l(a);
    try {
        l.new_param("A", "1", false);
        // Reached when new_param returns normally; without it the test would pass although nothing
        // was thrown.
        ADD_FAILURE() << "nothing thrown";
    } catch (const kub::null_pointer& e) {
        EXPECT_EQ(1000021, e.error_no());
        // Line, file and text are compared literally, so a change to the position or wording that
        // the library reports has to be repeated here.
        EXPECT_EQ(296, e.line());
        EXPECT_STREQ("kub/impl/message_list", e.file().str_);
        EXPECT_STREQ("Message is does not exist. Cannot create parameter", e.what());
        e.mark_processed();
    }
}

TEST(MessageList, LostParameterThrowsBadAlloc)
{
    // Set up so that the request for the message succeeds and the one for its parameter fails.
    FailingAllocator a(2);
    {
        kub::message_list l(a);
        l.new_message("m");
        try {
            l.new_param("A", "1", false);
            ADD_FAILURE() << "nothing thrown";
        } catch (const kub::bad_alloc& e) {
            EXPECT_EQ(298, e.line());
            EXPECT_STREQ("kub/impl/message_list", e.file().str_);
            e.mark_processed();
        }
        // The failed parameter must leave no trace: the message stays usable and its parameter
        // list is still empty.
        EXPECT_TRUE(paramsOf(l.head()).empty());
    }
    // The list is gone by now, so this also covers the message block that was allocated before the
    // failure.
    a.expect_all_returned();
}

}  // namespace
