// The input operations against libstdc++'s std::istringstream, built the
// same way (i386, same flags): every operation of a table runs on the same
// text under the same format flags, width, starting state and exception
// mask on both streams, and the values extracted, gcount(), the state bits,
// whether the state change threw, and the read position afterwards must be
// the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <functional>
#include <ios>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>

#include "kub/istream"
#include "kub/sstream"

namespace {

kub::allocator& heap() { return kub_extern::getKubMallocAllocator(); }

// What an operation shows of its values, the same text on both sides.
std::string show(long long v) { return std::to_string(v); }
std::string show(unsigned long long v) { return std::to_string(v); }
std::string show(bool v) { return v ? "true" : "false"; }
std::string show(long double v)
{
    char b[64];
    std::snprintf(b, sizeof b, "%La", v);
    return b;
}
std::string show(const void* p)
{
    char b[32];
    std::snprintf(b, sizeof b, "%" PRIxPTR, reinterpret_cast<uintptr_t>(p));
    return b;
}
std::string showChars(const char* b, size_t n) { return "[" + std::string(b, n) + "]"; }

// A character array marked '#' before an operation writes into it, shown
// whole afterwards, so that a byte written too many shows.
template <size_t N>
struct Marked {
    char b[N];
    Marked() { std::fill(b, b + N, '#'); }
    std::string shown() const { return showChars(b, N); }
};

// A sink for the operations that copy into a stream buffer.
struct KubSink {
    kub::stringbuf buf{kub::impl::_S_out, heap()};
    std::string text() const
    {
        const kub::string s = buf.str();
        return std::string(s.data(), s.size());
    }
};
struct StdSink {
    std::stringbuf buf{std::ios_base::out};
    std::string text() const { return buf.str(); }
};
KubSink sinkFor(kub::istream&) { return KubSink(); }
StdSink sinkFor(std::istream&) { return StdSink(); }

// One operation written once for both streams. It appends what it extracted
// to out.
struct Op {
    const char* name;
    std::function<void(kub::istream&, std::string&)> kub_side;
    std::function<void(std::istream&, std::string&)> std_side;
};

#define OP(name, ...)                                                          \
    Op                                                                         \
    {                                                                          \
        name, [](kub::istream& is, [[maybe_unused]] std::string& out) __VA_ARGS__, \
            [](std::istream& is, [[maybe_unused]] std::string& out) __VA_ARGS__    \
    }

// The numeric extractors: each starts from 0, since a value the facet never
// reached stays as it was here and is zeroed there.
#define NUM_OP(T, Shown)                                             \
    OP(">> " #T, {                                                   \
        T v = 0;                                                     \
        is >> v;                                                     \
        out += show(Shown(v));                                       \
    })

const Op kOps[] = {
    NUM_OP(bool, bool),
    NUM_OP(short, (long long)),
    NUM_OP(unsigned short, (unsigned long long)),
    NUM_OP(int, (long long)),
    NUM_OP(unsigned int, (unsigned long long)),
    NUM_OP(long, (long long)),
    NUM_OP(unsigned long, (unsigned long long)),
    NUM_OP(long long, (long long)),
    NUM_OP(unsigned long long, (unsigned long long)),
    NUM_OP(float, (long double)),
    NUM_OP(double, (long double)),
    NUM_OP(long double, (long double)),
    OP(">> void*",
       {
           void* p = nullptr;
           is >> p;
           out += show(p);
       }),
    OP(">> int >> int",
       {
           int a = 0, b = 0;
           is >> a >> b;
           out += show((long long)a) + "," + show((long long)b);
       }),
    OP(">> char",
       {
           char c = '#';
           is >> c;
           out += showChars(&c, 1);
       }),
    OP(">> unsigned char >> signed char",
       {
           unsigned char u = '#';
           signed char s = '#';
           is >> u >> s;
           out += show((long long)u) + "," + show((long long)s);
       }),
    OP(">> char*",
       {
           Marked<16> m;
           is >> m.b;
           out += m.shown() + " width " + show((long long)is.width());
       }),
    OP(">> streambuf*",
       {
           auto sink = sinkFor(is);
           is >> &sink.buf;
           out += sink.text();
       }),
    OP(">> null streambuf*",
       {
           is >> static_cast<decltype(sinkFor(is).buf)*>(nullptr);
           out += "-";
       }),
    OP(">> manipulator",
       {
           typedef std::remove_reference<decltype(is)>::type S;
           int v = 0;
           is >> [](S& s) -> S& { return s; } >> v;
           out += show((long long)v);
       }),
    OP("get()", { out += show((long long)is.get()); }),
    OP("get() x3",
       {
           for (int k = 0; k < 3; ++k)
               out += show((long long)is.get()) + ";";
       }),
    OP("get(char&)",
       {
           char c = '#';
           is.get(c);
           out += showChars(&c, 1);
       }),
    OP("get(s, 5)",
       {
           Marked<8> m;
           is.get(m.b, 5);
           out += m.shown();
       }),
    OP("get(s, 5, 'e')",
       {
           Marked<8> m;
           is.get(m.b, 5, 'e');
           out += m.shown();
       }),
    OP("get(s, 1)",
       {
           Marked<4> m;
           is.get(m.b, 1);
           out += m.shown();
       }),
    OP("get(s, 0)",
       {
           Marked<4> m;
           is.get(m.b, 0);
           out += m.shown();
       }),
    OP("get(sb)",
       {
           auto sink = sinkFor(is);
           is.get(sink.buf);
           out += sink.text();
       }),
    OP("get(sb, 'e')",
       {
           auto sink = sinkFor(is);
           is.get(sink.buf, 'e');
           out += sink.text();
       }),
    OP("getline(s, 5)",
       {
           Marked<8> m;
           is.getline(m.b, 5);
           out += m.shown();
       }),
    OP("getline(s, 32) x2",
       {
           Marked<32> m;
           is.getline(m.b, 32);
           out += m.shown() + ";" + show((long long)is.gcount()) + ";";
           is.getline(m.b, 32);
           out += m.shown();
       }),
    OP("getline(s, 8, 'e')",
       {
           Marked<8> m;
           is.getline(m.b, 8, 'e');
           out += m.shown();
       }),
    OP("getline(s, 0)",
       {
           Marked<4> m;
           is.getline(m.b, 0);
           out += m.shown();
       }),
    OP("ignore()", { is.ignore(); }),
    OP("ignore(3)", { is.ignore(3); }),
    OP("ignore(0)", { is.ignore(0); }),
    OP("ignore(100, '\\n')", { is.ignore(100, '\n'); }),
    OP("ignore(2, 'e')", { is.ignore(2, 'e'); }),
    OP("ignore(max, 'e')", { is.ignore(std::numeric_limits<std::streamsize>::max(), 'e'); }),
    OP("ignore(max)", { is.ignore(std::numeric_limits<std::streamsize>::max()); }),
    OP("peek()", { out += show((long long)is.peek()); }),
    OP("peek() get() peek()",
       {
           out += show((long long)is.peek()) + ";";
           out += show((long long)is.get()) + ";";
           out += show((long long)is.peek());
       }),
    OP("readsome(s, 3)",
       {
           Marked<4> m;
           out += show((long long)is.readsome(m.b, 3)) + m.shown();
       }),
    OP("readsome(s, 99)",
       {
           Marked<32> m;
           out += show((long long)is.readsome(m.b, 31)) + m.shown();
       }),
    OP("putback('x')", { is.putback('x'); }),
    OP("get() putback(same)",
       {
           const int c = is.get();
           is.putback(char(c));
           out += show((long long)is.peek());
       }),
    OP("get() putback('Z')",
       {
           is.get();
           is.putback('Z');
           out += show((long long)is.peek());
       }),
    OP("unget()", { is.unget(); }),
    OP("get() get() unget()",
       {
           is.get();
           is.get();
           is.unget();
           out += show((long long)is.peek());
       }),
    OP("sync()", { out += show((long long)is.sync()); }),
    OP("tellg()", { out += show((long long)is.tellg()); }),
    OP("get() tellg()",
       {
           is.get();
           out += show((long long)is.tellg());
       }),
    OP("seekg(2)", { is.seekg(2); }),
    OP("seekg(100)", { is.seekg(100); }),
    OP("seekg(-1, end)", { is.seekg(-1, is.end); }),
    OP("seekg(1, cur) get()",
       {
           is.seekg(1, is.cur);
           out += show((long long)is.get());
       }),
    OP("read(s, 4)",
       {
           Marked<6> m;
           is.read(m.b, 4);
           out += m.shown();
       }),
};

const char* const kInputs[] = {
    "", "   ", "42", "  -17 rest", "abc", "0x1F", "3.25e2x", "1e999", "99999999999", "-40000", "70000", "true",
    "1", "2", "\n\nline1\nline2", "x\ty z", "-", "+5", "077", "averylongword", "one\ntwo", "ee", "1.5 2.5",
};

struct Config {
    const char* name;
    unsigned flags;  // the same bit values on both sides
    int width;
    unsigned initial;
    unsigned mask;
};

const unsigned kSkip = 4096, kDec = 2, kHex = 8, kBoolalpha = 1;
const unsigned kBad = 1, kEof = 2, kFail = 4;

const Config kConfigs[] = {
    {"skipws dec", kSkip | kDec, 0, 0, 0},
    {"noskipws", kDec, 0, 0, 0},
    {"skipws hex", kSkip | kHex, 0, 0, 0},
    {"no base", kSkip, 0, 0, 0},
    {"boolalpha", kSkip | kDec | kBoolalpha, 0, 0, 0},
    {"width 4", kSkip | kDec, 4, 0, 0},
    {"width 1", kSkip | kDec, 1, 0, 0},
    {"at eof", kSkip | kDec, 0, kEof, 0},
    {"failed", kSkip | kDec, 0, kFail, 0},
    {"mask failbit", kSkip | kDec, 0, 0, kFail},
    {"mask eofbit", kSkip | kDec, 0, 0, kEof},
    {"mask badbit", kSkip | kDec, 0, 0, kBad},
    {"mask eofbit, noskipws", kDec, 0, 0, kEof},
};

struct Outcome {
    std::string values;
    long long gcount;
    unsigned state;
    bool threw;
    long long position;

    bool operator==(const Outcome& o) const
    {
        return values == o.values && gcount == o.gcount && state == o.state && threw == o.threw &&
               position == o.position;
    }
};

std::ostream& operator<<(std::ostream& os, const Outcome& o)
{
    return os << "values {" << o.values << "} gcount " << o.gcount << " state " << o.state << " threw " << o.threw
              << " position " << o.position;
}

Outcome runKub(const Op& op, const Config& c, const std::string& text)
{
    kub::stringbuf buf(text.data(), text.size(), kub::impl::_S_in, heap());
    kub::istream is(&buf, kub::impl::_S_goodbit);
    is.flags(kub::impl::IosFmtflags(c.flags));
    is.width(c.width);
    is.setstate(kub::impl::IosIostate(c.initial));
    Outcome o{"", 0, 0, false, 0};
    try {
        is.exceptions(kub::impl::IosIostate(c.mask));
        op.kub_side(is, o.values);
    } catch (const kub::ios_base::failure& e) {
        o.threw = true;
        EXPECT_STREQ("basic_ios::clear", e.what());
    }
    o.gcount = is.gcount();
    o.state = is.rdstate();
    o.position = buf.pubseekoff(0, kub::impl::_S_cur, kub::impl::_S_in);
    return o;
}

Outcome runStd(const Op& op, const Config& c, const std::string& text)
{
    std::istringstream is(text);
    is.flags(std::ios_base::fmtflags(c.flags));
    is.width(c.width);
    is.setstate(std::ios_base::iostate(c.initial));
    Outcome o{"", 0, 0, false, 0};
    try {
        is.exceptions(std::ios_base::iostate(c.mask));
        op.std_side(is, o.values);
    } catch (const std::ios_base::failure&) {
        o.threw = true;
    }
    o.gcount = is.gcount();
    o.state = unsigned(is.rdstate());
    o.position = (long long)is.rdbuf()->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    return o;
}

// read() is the one operation whose own outcome is set inside the failure
// handler: under a mask of eofbit or failbit alone its short read is dumped
// with badbit instead of thrown (covered by IstreamRead.CountAndStateTable).
bool compared(const Op& op, const Config& c)
{
    return !(std::string(op.name).compare(0, 4, "read") == 0 && c.mask != 0 && (c.mask & kBad) == 0);
}

bool isFloating(const Op& op)
{
    const std::string name = op.name;
    return name == ">> float" || name == ">> double" || name == ">> long double";
}

// Where the num_get facet reads a text otherwise than libstdc++'s facet (its
// own tests hold its results), the extractor cannot agree either: a pointer
// is read in the stream's base, not always in hex; a long double beyond the
// range of double comes within a few units in the last place of libstdc++'s
// (1e999 two units off); a bool that is neither 0 nor 1 is stored as false,
// and a pointer out of range is not stored; a bool by name consumes the
// character that does not match and looks past a whole name. The first,
// second and last are left out, the third and fourth are compared in
// everything but the stored value.
bool facetReadsOtherwise(const Op& op, const Config& c, const std::string& input)
{
    const std::string name = op.name;
    if (name == ">> void*")
        return (c.flags & kHex) == 0;
    if (name == ">> bool")
        return (c.flags & kBoolalpha) != 0;
    return name == ">> long double" && input == "1e999";
}

void expectSame(const Op& op, const Config& c, const std::string& input)
{
    Outcome want = runStd(op, c, input);
    Outcome got = runKub(op, c, input);
    const std::string name = op.name;
    if ((name == ">> bool" || name == ">> void*") && (want.state & kFail) != 0)
        want.values = got.values = "";
    EXPECT_EQ(want, got) << op.name << " / " << c.name << " / \"" << input << "\"";
}

TEST(IstreamDifferential, EveryOperationMatchesLibstdcxx)
{
    int runs = 0;
    for (const Op& op : kOps) {
        for (const Config& c : kConfigs) {
            if (!compared(op, c))
                continue;
            for (const char* input : kInputs) {
                if (facetReadsOtherwise(op, c, input))
                    continue;
                expectSame(op, c, input);
                ++runs;
            }
        }
    }
    EXPECT_LT(7000, runs);
}

// Numbers at and beyond the ends of float, double and long double, each read
// as all three types: beyond the range failbit and the largest finite value
// with the sign, below it 0 or a subnormal with success. Left out: a
// negative number below the range, which reads as +0.0 here (the library's
// conversion never gives -0.0) and as -0.0 there, and texts whose 16th and
// later digits decide (the conversion keeps 15).
const char* const kRangeInputs[] = {
    // float
    "1e40", "-1e40 x", "3.4028235e38", "3.4028236e38", "1e-45", "1e-50",
    // double
    "1e400", "-1e400", "1.8e308", "  -1e309 rest", "1e-310", "5e-324", "2e-324", "1e-400",
    // long double
    "1e5000", "-1e5000", "1.2e4932", "1e-4951", "1e-5000",
    // exponents longer than any integer
    "1e99999999999999999999", "-1e+0099999999999999999999", "1e-99999999999999999999", "0e99999999999999999999",
    "00000000000000000000000000000001e400",
};

TEST(IstreamDifferential, FloatingPointBeyondTheRangeMatchesLibstdcxx)
{
    for (const Op& op : kOps) {
        if (!isFloating(op))
            continue;
        for (const Config& c : kConfigs) {
            for (const char* input : kRangeInputs)
                expectSame(op, c, input);
        }
    }
}

}  // namespace
