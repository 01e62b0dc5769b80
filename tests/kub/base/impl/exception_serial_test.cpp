// The binary form of an exception: goldens, round trips and damaged input.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kub/exception"
#include "kub/ext/message_argument"
#include "kub/istream"
#include "kub/sstream"
#include "kub/stdexcept"
#include "kub/string"
#include "support/failing_allocator.h"
#include "support/serial_words.h"

namespace {

using test_support::counted;
using test_support::FailingAllocator;
using test_support::word;

// Writes exceptions to bytes, compares them with words built by hand, and reads them back through
// deserialize. After a two-word header comes either one record for an exception without data, or
// the messages and stack text of each exception in the chain, closed by an end word. serialized
// and Reader carry the bytes out and in, while shape and longText turn an exception into values
// that can be compared. Damaged input goes through expectBadPattern, which checks the error that
// deserialize raises.
const void* const kSuppress = kub::exception::CALLER_SUPPRESS_STACK_TRACE;

struct Def : kub::error_code {
    Def(int n, const char* t) : kub::error_code(n, t) {}
};

kub::allocator& heap() { return kub_extern::getKubMallocAllocator(); }

const std::string kHeader = word(0xFACE0000u) + word(0xFACADE01u);

std::string serialized(const kub::exception& e, bool suppress_stack)
{
    kub::ostringstream os(heap());
    e.serialize(os, suppress_stack);
    const kub::string s = os.str();
    // The length is passed along because the words contain zero bytes; a C string would end inside
    // the first small number.
    return std::string(s.data(), s.length());
}

// Reads bytes back; the stream lives as long as the reader.
struct Reader {
    explicit Reader(const std::string& bytes) : buf_(bytes.data(), bytes.size(), heap()), is_(&buf_, kub::ios_base::goodbit) {}
    kub::auto_ptr<kub::exception, kub::default_deleter> read() { return kub::exception::deserialize(is_, heap()); }
    // Declared before is_, which receives its address: members are constructed in this order and
    // destroyed in reverse.
    kub::stringbuf buf_;
    kub::istream is_;
};

std::string longText(const kub::exception& e)
{
    kub::ostringstream os(heap());
    e.print(os);
    const kub::string s = os.str();
    return std::string(s.data(), s.length());
}

std::string expanded(const kub::exception_node& n)
{
    // The longest text the tests expect here, a bad-pattern message, stays below 100 characters.
    char buf[256];
    n.expand(buf, sizeof(buf));
    return buf;
}

// Plain copies of one node's fields, so a shape can outlive the exception it came from.
struct Message {
    int err_no, status, line;
    std::string file, text;
    bool operator==(const Message& o) const
    {
        return err_no == o.err_no && status == o.status && line == o.line && file == o.file && text == o.text;
    }
};

// Gives one inner vector for each exception of the chain and one Message for each of its nodes.
// The walk ends at the first exception without messages, which is what get_next returns past the
// end of the chain. A null file name is stored as "", so a missing and an empty name compare
// equal.
std::vector<std::vector<Message> > shape(const kub::exception& e)
{
    std::vector<std::vector<Message> > out;
    for (kub::exception cur(e); cur.begin() != cur.end(); cur = cur.get_next()) {
        out.emplace_back();
        for (kub::message_iterator it = cur.begin(); it != cur.end(); ++it)
            out.back().push_back({it->error_no(), it->bad_alloc(), it->line(), it->file().str_ ? it->file().str_ : "",
                                  expanded(*it)});
    }
    return out;
}

TEST(ExceptionSerial, WithoutDataGoldenAndBack)
{
    // Fails from the first request on, so e gets no body and keeps just its number, line and file.
    FailingAllocator a(1, FailingAllocator::from_kth_on);
    Def def(7, "lost");
    kub::exception e(a, "x/y", 12, def, kSuppress);
    const std::string bytes = serialized(e, false);
    // The record has no status, text or stack; "lost" is not among the bytes.
    EXPECT_EQ(kHeader + word(0xDEFACED2u) + word(7) + word(12) + counted("x/y"), bytes);

    Reader r(bytes);
    kub::auto_ptr<kub::exception, kub::default_deleter> back = r.read();
    ASSERT_TRUE(bool(back));
    EXPECT_EQ(7, back->error_no());
    EXPECT_EQ(12, back->line());
    EXPECT_STREQ("x/y", back->file().str_);
    // Reading uses a working allocator, so this object does have a body, and its text says that
    // the written one had none.
    EXPECT_STREQ("Bad allocation in exception object (imported)", back->what());
    EXPECT_EQ(&heap(), back.get_allocator());
}

TEST(ExceptionSerial, WithoutDataAndWithoutFileStaysWithoutData)
{
    // The word for -5 is 0xFFFFFFFB and must come back as a signed number. Length 0 means no file
    // name.
    Reader r(kHeader + word(0xDEFACED2u) + word(uint32_t(-5)) + word(3) + word(0));
    kub::auto_ptr<kub::exception, kub::default_deleter> back = r.read();
    EXPECT_EQ(-5, back->error_no());
    EXPECT_EQ(3, back->line());
    // Position 0 means that what() starts with the fallback text, unlike the record with a file
    // name, which comes back with a body.
    EXPECT_EQ(0u, std::string(back->what()).find("exception: no."));
}

// e: "Index 9" at f/a:1 (stack suppressed) and "second x" at f/b:2;
// chained: "chained" at f/c:3 (capture found nothing).
struct TwoAndOne {
    TwoAndOne() : e_(heap(), "f/a", 1, d1_, kSuppress), c_(heap(), "f/c", 3, d3_, nullptr)
    {
        e_ << kub::msgarg_int("IDX", 9);
        e_.append_message("f/b", 2, 6, "second $X$");
        // An argument goes to the last message, so X has to be defined after the second message is
        // appended.
        e_ << kub::msgarg_text("X", "x");
        e_ << c_;
    }
    // Declared before e_ and c_, whose constructors read them.
    Def d1_{5, "Index $IDX$"}, d3_{8, "chained"};
    kub::exception e_, c_;
};

TEST(ExceptionSerial, TwoMessagesAndAChainedExceptionGolden)
{
    const std::string suppressed = "NO exception throw location recorded. Stack generation suppressed.\n";
    const std::string failed = "NO exception throw location recorded. Stack generation system error.\n";
    // A message is its tag, number, status and line, then file and expanded text, each with its
    // length in front. Status 4 on an exception's first message stands for the suppressed stack, 8
    // for a capture that found nothing; the appended message m2 has 0.
    const std::string m1 = word(0xADDDEED2u) + word(5) + word(4) + word(1) + counted("f/a") + counted("Index 9");
    const std::string m2 = word(0xADDDEED2u) + word(6) + word(0) + word(2) + counted("f/b") + counted("second x");
    const std::string m3 = word(0xADDDEED2u) + word(8) + word(8) + word(3) + counted("f/c") + counted("chained");
    TwoAndOne x;
    // The stack text comes once per exception, after its last message, and the end word once after
    // the whole chain.
    EXPECT_EQ(kHeader + m1 + m2 + counted(suppressed) + m3 + counted(failed) + word(0xADDEDCABu), serialized(x.e_, false));
    // Leaving out the stack writes length 0 in place of its text; the status words stay as they
    // were.
    EXPECT_EQ(kHeader + m1 + m2 + word(0) + m3 + word(0) + word(0xADDEDCABu), serialized(x.e_, true));
    // Serializing marks the chained exception as processed along with the head.
    EXPECT_TRUE(x.e_.is_processed());
    EXPECT_TRUE(x.c_.is_processed());
}

TEST(ExceptionSerial, RoundTripKeepsMessagesChainAndStackText)
{
    TwoAndOne x;
    Reader r(serialized(x.e_, false));
    kub::auto_ptr<kub::exception, kub::default_deleter> back = r.read();
    ASSERT_TRUE(bool(back));
    EXPECT_EQ(shape(x.e_), shape(*back));
    EXPECT_EQ(2u, shape(*back).size());
    EXPECT_EQ(5, back->error_no());
    EXPECT_EQ(1, back->line());
    EXPECT_STREQ("f/a", back->file().str_);
    EXPECT_STREQ("Index 9", back->what());
    EXPECT_EQ(longText(x.e_), longText(*back));
    // Arguments still go to the last message of the first exception.
    *back << kub::msgarg_int("N", 1);
    // The text has no $N$ to replace, so the argument is shown behind it.
    EXPECT_EQ("second x; $N$=1", shape(*back)[0][1].text);
}

// A file name travels as its length and bytes, an empty one and none alike as
// length 0; either way the head line shows "(:line)" and the text goes on,
// before the trip and after it.
TEST(ExceptionSerial, EmptyOrMissingFileNamePrintsAlikeAfterTheTrip)
{
    const std::string stack = "NO exception throw location recorded. Stack generation suppressed.\n";
    const struct {
        const char* what;
        const char* file;
        std::string shown;
    } rows[] = {
        {"a name", "x/y", "x/y"},
        {"an empty name", "", ""},
        {"no name", nullptr, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        Def def(7, "text $A$");
        kub::exception e(heap(), r.file, 5, def, kSuppress);
        e << kub::msgarg_int("A", 1);
        e.append_message(r.file, 6, 8, "second");
        const std::string text = "exception  1: no.7  (" + r.shown + ":5)\n    text 1\n" +
                                 "exception  1: no.8  (" + r.shown + ":6)\n    second\n" + stack;
        EXPECT_EQ(text, longText(e));
        const std::string bytes = serialized(e, false);
        EXPECT_EQ(kHeader + word(0xADDDEED2u) + word(7) + word(4) + word(5) + counted(r.shown) + counted("text 1") +
                      word(0xADDDEED2u) + word(8) + word(0) + word(6) + counted(r.shown) + counted("second") +
                      counted(stack) + word(0xADDEDCABu),
                  bytes);
        Reader in(bytes);
        kub::auto_ptr<kub::exception, kub::default_deleter> back = in.read();
        ASSERT_TRUE(bool(back));
        EXPECT_EQ(text, longText(*back));
        // Writing the read exception again gives the same bytes, so its stack text is carried over
        // rather than made anew.
        EXPECT_EQ(bytes, serialized(*back, false));
    }
}

// A text holding "$$" is cut when it is shown again after the trip.
TEST(ExceptionSerial, ReadTextIsExpandedAgain)
{
    Def def(1, "cost $P$");
    kub::exception e(heap(), "f", 1, def, kSuppress);
    // The bytes hold "cost 5$$", the text after P was filled in. Once read, that text serves as a
    // template again, and its expansion drops the "$$".
    e << kub::msgarg_text("P", "5$$");
    Reader r(serialized(e, true));
    kub::auto_ptr<kub::exception, kub::default_deleter> back = r.read();
    EXPECT_EQ("cost 5", shape(*back)[0][0].text);
}

// line is the line number carried by the raised error and tells which check refused the bytes;
// current and expected are the two numbers in its text.
struct BadRow {
    const char* what;
    std::string bytes;
    int line;
    uint32_t current, expected;
};

void expectBadPattern(const BadRow& row)
{
    SCOPED_TRACE(row.what);
    Reader r(row.bytes);
    try {
        r.read();
        ADD_FAILURE() << "no exception";
    } catch (const kub::runtime_error& e) {
        EXPECT_EQ(1000013, e.error_no());
        EXPECT_EQ(row.line, e.line());
        EXPECT_STREQ("kub/base/impl/exception", e.file().str_);
        // The first node is the error's own message; the two numbers are in the second, which
        // repeats the error number and line.
        const kub::exception_node* second = e.begin()->next();
        ASSERT_NE(nullptr, second);
        EXPECT_EQ(1000013, second->error_no());
        EXPECT_EQ(row.line, second->line());
        EXPECT_EQ("Exception deserialization. Bad data pattern: " + std::to_string(row.current) +
                      ", expected: " + std::to_string(row.expected),
                  expanded(*second));
    }
}

TEST(ExceptionSerial, BadPatterns)
{
    // One complete message. In the end-tag row word(0) adds an empty stack text, so the 5 after it
    // stands where a further message or the end word belongs. Reading from the empty stream yields
    // 0 as the current word.
    const std::string message = word(0xADDDEED2u) + word(1) + word(0) + word(2) + counted("f") + counted("t");
    const BadRow rows[] = {
        {"type word", word(0x12345678u) + word(0xFACADE01u), 1615, 0x12345678u, 0xFACE0000u},
        {"creator tag", word(0xFACE0000u) + word(0x11111111u), 1596, 0x11111111u, 0xFACADE01u},
        {"message tag", kHeader + word(0x01020304u), 1581, 0x01020304u, 0xADDDEED2u},
        {"end tag", kHeader + message + word(0) + word(5), 1576, 5, 0xADDEDCABu},
        {"empty stream", "", 1615, 0, 0xFACE0000u},
    };
    for (const BadRow& row : rows)
        expectBadPattern(row);
}

// Lengths the data cannot back are refused before anything is written past
// a block or a huge block is asked for.
TEST(ExceptionSerial, HostileLengthsAreRefused)
{
    // Ends just before the file length, so the next word in a row is taken as that length.
    const std::string head = kHeader + word(0xADDDEED2u) + word(1) + word(0) + word(2);
    // 16 MiB. A length is held against this cap first and then against the bytes left: 0xFFFFFFFF
    // reports the cap as expected, while 100 with "abc" behind it reports 3.
    const uint32_t cap = 16u << 20;
    const BadRow rows[] = {
        {"file length wraps", head + word(0xFFFFFFFFu) + "abc", 1590, 0xFFFFFFFFu, cap},
        {"message length wraps", head + counted("f") + word(0xFFFFFFFFu), 1590, 0xFFFFFFFFu, cap},
        {"message above the cap", head + counted("f") + word(cap + 1), 1590, cap + 1, cap},
        {"message beyond the data", head + counted("f") + word(100) + "abc", 1590, 100, 3},
        {"file beyond the data", head + word(10) + "ab", 1590, 10, 2},
        {"stack length wraps", head + counted("f") + counted("t") + word(0xFFFFFFFFu), 1590, 0xFFFFFFFFu, cap},
        {"stack beyond the data", head + counted("f") + counted("t") + word(50) + "xy", 1590, 50, 2},
        {"no-data file wraps", kHeader + word(0xDEFACED2u) + word(1) + word(2) + word(0xFFFFFFFFu), 1590,
         0xFFFFFFFFu, cap},
        {"second exception's message beyond the data",
         head + counted("f") + counted("t") + word(0) + word(0xADDDEED2u) + word(1) + word(0) + word(2) +
             counted("g") + word(9) + "t",
         1590, 9, 1},
    };
    for (const BadRow& row : rows)
        expectBadPattern(row);
}

// The creator is chosen by the type number, the tag's low 16 bits: a tag
// whose high half carries more than the root tag's bits still reads back as
// its class.
TEST(ExceptionSerial, CreatorComesFromTheLowHalfOfTheTag)
{
    const std::string body = word(0xDEFACED2u) + word(7) + word(12) + counted("x/y");
    // The first three tags share the low half 5, which gives a logic_error; the low half 0 does
    // not.
    const struct {
        uint32_t tag;
        bool logic;
    } rows[] = {{0xFACE0005u, true}, {0xFFCE0005u, true}, {0xFFFF0005u, true}, {0xFACE0000u, false},
                {0xFFCE0000u, false}};
    for (const auto& row : rows) {
        Reader r(word(row.tag) + word(0xFACADE01u) + body);
        kub::auto_ptr<kub::exception, kub::default_deleter> back = r.read();
        ASSERT_TRUE(bool(back)) << std::hex << row.tag;
        EXPECT_EQ(row.logic, dynamic_cast<const kub::logic_error*>(back.get()) != nullptr) << std::hex << row.tag;
        EXPECT_EQ(7, back->error_no());
    }
}

TEST(ExceptionSerial, WordsAreBigEndian)
{
    kub::ostringstream os(heap());
    kub::exception::write_int(os, 0x01020304u);
    const kub::string s = os.str();
    EXPECT_EQ(word(0x01020304u), std::string(s.data(), s.length()));
    // One word and one spare byte: the first read leaves the stream good, the second finds one
    // byte where it needs four and fails.
    Reader r(word(0xA1B2C3D4u) + "x");
    EXPECT_EQ(0xA1B2C3D4u, kub::exception::read_int(r.is_));
    EXPECT_TRUE(r.is_.good());
    kub::exception::read_int(r.is_);
    EXPECT_TRUE(r.is_.fail());
}

}  // namespace
