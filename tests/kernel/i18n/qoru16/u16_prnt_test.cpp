#include "kernel/i18n/qoru16/u16_prnt.h"

#include "kernel/i18n/qoru16/u16_FrmOut.h"
#include "kernel/i18n/qoru16/u16_OutStr.h"
#include "kernel/i18n/qoru16/u16_fmt_s.h"
#include "support/fork_child.h"
#include "u16_test_util.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <type_traits>
#include <vector>

// The library's heap requests pass through here (link_options.cmake): the
// refused one, counted from the arming, fails as malloc does.
static std::size_t mallocCalls = 0;
static std::size_t refusedCall = 0;

extern "C" void* __real_malloc(std::size_t size);

extern "C" void* __wrap_malloc(std::size_t size)
{
    if (refusedCall != 0 && ++mallocCalls == refusedCall) {
        errno = ENOMEM;
        return nullptr;
    }
    return __real_malloc(size);
}

namespace {

// Refuses the k-th heap request of the library while it lives.
class RefusedMalloc {
public:
    explicit RefusedMalloc(std::size_t k)
    {
        mallocCalls = 0;
        refusedCall = k;
    }
    ~RefusedMalloc() { refusedCall = 0; }
    RefusedMalloc(const RefusedMalloc&) = delete;
    RefusedMalloc& operator=(const RefusedMalloc&) = delete;
    bool refused() const { return mallocCalls >= refusedCall; }
};

// A format given in ASCII, and bytes, as units.
Units widened(const char* format)
{
    return widen(std::string(format) + '\0');
}

std::u16string wide(const std::string& bytes)
{
    const Units u = widen(bytes);
    return std::u16string(u.begin(), u.end());
}

// Our output for a format given in ASCII.
template <typename... A>
std::u16string ours(const char* format, A... args)
{
    const Units f = widened(format);
    Units buf(2048, 0x7777);
    const int r = snprintfU16(buf.data(), buf.size(), f.data(), args...);
    EXPECT_GE(r, 0) << format;
    const std::u16string s = text(buf.data());
    EXPECT_EQ(static_cast<std::size_t>(r), s.size()) << format;
    return s;
}

// glibc's output for the same format, through the wide printf.
template <typename... A>
std::u16string glibc(const char* format, A... args)
{
    std::wstring wf(format, format + std::strlen(format));
    wchar_t buf[2048];
    const int r = std::swprintf(buf, 2048, wf.c_str(), args...);
    EXPECT_GE(r, 0) << format;
    std::u16string s;
    for (int i = 0; i < r; ++i)
        s.push_back(static_cast<char16_t>(buf[i]));
    return s;
}

// The secure engine entry over a string target, with variable arguments.
int vvfprintf_sU16_call(CHAR_T* s, std::size_t* limit, const CHAR_T* format, unsigned secure, ...)
{
    va_list ap;
    va_start(ap, secure);
    const int r = vvfprintf_sU16(nullptr, s, limit, format, secure, ap);
    va_end(ap);
    return r;
}

#define AGREES(format, ...) EXPECT_EQ(ours(format, __VA_ARGS__), glibc(format, __VA_ARGS__)) << format

TEST(U16Printf, IntegersAgreeWithGlibc)
{
    for (int v : {0, 5, -5, 42, 255, -2147483647 - 1, 2147483647}) {
        AGREES("%d", v);
        AGREES("%i|%5d|%-5d|%05d|%-05d", v, v, v, v, v);
        AGREES("%+d|% d|%+ d|% 5d|%+05d", v, v, v, v, v);
        AGREES("%.3d|%.0d|%08.3d|%-8.3d|%8.0d", v, v, v, v, v);
        AGREES("%u|%x|%X|%o|%#x|%#X|%#o", v, v, v, v, v, v, v);
        AGREES("%#10x|%#010x|%#.0x|%#.0o|%#.5o|%10.4x", v, v, v, v, v, v);
        AGREES("%*d|%-*d|%.*d|%*.*d", 6, v, 6, v, 4, v, 8, 3, v);
        AGREES("%ld|%lu|%lx", static_cast<long>(v), static_cast<unsigned long>(v), static_cast<unsigned long>(v));
    }
    for (long long v : {0LL, 1LL, -1LL, LLONG_MIN, LLONG_MAX, 0x123456789abcdefLL}) {
        AGREES("%lld|%llu|%llx|%llX|%llo", v, v, v, v, v);
        AGREES("%25lld|%-25lld|%+lld|%.30lld", v, v, v, v);
    }
}

// '#' puts "0x" or "0X" only on a value that is not zero, whatever the
// precision, and the '0' of octal only where the digits do not already begin
// with one (printf's "00" for '%#.2o' of 0); the padding of a width counts
// only what is written.
TEST(U16Printf, AlternativeFormOfZeroAgreesWithGlibcSnprintf)
{
    for (const char* flags : {"#", "#-", "#0"}) {
        for (const char* width : {"", "1", "2", "3", "5", "8"}) {
            for (const char* precision : {"", ".", ".0", ".1", ".2", ".3", ".4"}) {
                for (char symbol : {'x', 'X', 'o'}) {
                    const std::string format = std::string("[%") + flags + width + precision + symbol + "]";
                    for (unsigned v : {0u, 1u, 8u, 0xABu}) {
                        char ref[64];
                        const int n = std::snprintf(ref, sizeof ref, format.c_str(), v);
                        ASSERT_GT(n, 0);
                        EXPECT_EQ(ours(format.c_str(), v), wide(std::string(ref, static_cast<std::size_t>(n))))
                            << format << " of " << v;
                    }
                }
            }
        }
    }
}

TEST(U16Printf, FloatsAgreeWithGlibc)
{
    for (double v : {0.0, 1.5, -1.5, 3.14159, 12345.678, 1e-5, 1e20, -2.5e-300, 1e300, HUGE_VAL, -HUGE_VAL}) {
        AGREES("%f|%e|%E|%g|%G|%.3a|%.13A", v, v, v, v, v, v, v);
        AGREES("%10.3f|%-12.2e|%+.4g|% .1f|%#.0f|%#g", v, v, v, v, v, v);
        AGREES("%.20f|%.0e|%.*f|%.*f", v, v, 3, v, -4, v);
        if (std::isfinite(v)) { // libc pads infinities with blanks, the engine with '0's
            AGREES("%010f|%-+10.2e", v, v);
        }
    }
    for (long double v : {0.0L, 2.5L, -1e100L, 1e300L}) {
        AGREES("%Lf|%Le|%Lg|%.30Le", v, v, v, v);
    }
}

TEST(U16Printf, TheEnginesOwnRules)
{
    const Units s5 = units(u"hello");
    const Units s2 = units(u"ab");
    const Units empty = units(u"");
    const Units wide = units(u"\u20ac\u00e9");
    int n = -1;
    struct Row {
        std::u16string got;
        std::u16string expect;
    };
    const Row rows[] = {
        {ours("%%"), u"%"},
        {ours("%-----d", 5), u"5"},
        {ours("%+o", 8), u"+10"},
        {ours("%+u|%+x|%+X", 5u, 5u, 5u), u"5|5|5"},
        {ours("%#x|%#x|%#.0x", 255, 0, 0), u"0xff|0|"},
        {ours("%#o|%.5o|%#.5o", 8, 8, 8), u"010|10|00010"},
        {ours("%.0d|%.3d", 0, 5), u"|005"},
        {ours("%08.3d", 5), u"     005"},
        {ours("%010.3f", 3.14159), u"     3.142"},
        {ours("%05s", s2.data()), u"000ab"},
        {ours("%-05d|", 5), u"5    |"},
        {ours("%lld", LLONG_MIN), u"-9223372036854775808"},
        {ours("%d", INT_MIN), u"-2147483648"},
        {ours("%hd|%hhd", 65535, 511), u"65535|511"},
        {ours("%llo", 01234567012345670123LL), u"1234567012345670123"},
        {ours("%p", static_cast<void*>(nullptr)), u"(nil)"},
        {ours("%p", reinterpret_cast<void*>(0x1234)), u"1234"},
        {ours("%#p", reinterpret_cast<void*>(0x1234)), u"1234"},
        {ours("%s|%.3s", static_cast<CHAR_T*>(nullptr), static_cast<CHAR_T*>(nullptr)), u"(null)|(nu"},
        {ours("%f|%f|%e", -0.0, -1.5, 12345.678), u"0.000000|-1.500000|1.234568e+04"},
        {ours("%a|%.0a", 1.5, 1.5), u"0x1.800000p+0|0x2p+0"},
        {ours("%+f|%f", -0.0, -NAN), u"+0.000000|nan"},
        {ours("[%5s]", empty.data()), u"[     ]"},
        {ours("[%s]", empty.data()), u"[]"},
        {ours("%s|%.2s|%-7s|%7.3s", s5.data(), s5.data(), s2.data(), s5.data()), u"hello|he|ab     |    hel"},
        {ours("%s %ls", wide.data(), wide.data()), u"\u20ac\u00e9 \u20ac\u00e9"},
        {ours("%c%c", 0x20AC, 0x10041), u"\u20acA"},
        {ours("%*d|%*d", -5, 42, 4, 7), u"42|   7"},
        {ours("%.*s", -3, s2.data()), u"ab"},
        {ours("%5%"), u"    %"},
        {ours("abc%n|", &n), u"abc|"},
        {ours("%jd|%zd|%td", std::intmax_t{1}, std::size_t{2}, std::ptrdiff_t{3}), u"1|2|3"},
        {ours("%#5o|%#5x", 8, 255), u"  010| 0xff"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.got, r.expect);
    EXPECT_EQ(n, 3);
}

TEST(U16Printf, CharZeroIsWrittenAndCounted)
{
    Units buf(8, 0x7777);
    EXPECT_EQ(sprintfU16(buf.data(), units(u"a%cb").data(), 0), 3);
    EXPECT_EQ(Units(buf.begin(), buf.begin() + 4), (Units{u'a', 0, u'b', 0}));
    // An empty string is stored as a 0 that the next write covers.
    EXPECT_EQ(sprintfU16(buf.data(), units(u"%sx").data(), units(u"").data()), 1);
    EXPECT_EQ(text(buf.data()), u"x");
    // A width counts it as the unit it is, as glibc does, in an array and on a stream.
    for (const char* f : {"[%5c]", "[%-5c]", "[%1c]"}) {
        char ref[16];
        const int n = std::snprintf(ref, sizeof ref, f, 0);
        ASSERT_GT(n, 0) << f;
        Units got(16, 0x7777);
        EXPECT_EQ(snprintfU16(got.data(), got.size(), widened(f).data(), 0), n) << f;
        EXPECT_EQ(std::u16string(got.begin(), got.begin() + n), wide(std::string(ref, static_cast<std::size_t>(n))))
            << f;
        MemoryStream out;
        EXPECT_EQ(fprintfU16(out.file(), widened(f).data(), 0), n) << f;
        EXPECT_EQ(out.bytes(), std::string(ref, static_cast<std::size_t>(n))) << f;
    }
}

TEST(U16Printf, InvalidSpecificationsFail)
{
    const TraceCapture trace(medium);
    const char* formats[] = {"ab%", "ab%y", "ab%S", "ab%I64d", "ab%1$d", "ab%------d", "ab%00d", "ab%+-+d",
                             "ab%5.", "ab%ld%"};
    for (const char* f : formats) {
        Units buf(16, 0x7777);
        EXPECT_EQ(snprintfU16(buf.data(), 16, widened(f).data(), 1L), -1) << f;
        EXPECT_EQ(text(buf.data()), std::string(f) == "ab%ld%" ? u"ab1" : u"ab") << f;
    }
    TraceCapture::texts().clear();
    Units buf(16);
    EXPECT_EQ(snprintfU16(buf.data(), 16, units(u"x%qrest").data()), -1);
    ASSERT_EQ(TraceCapture::texts().size(), 1u);
    EXPECT_TRUE(TraceCapture::saw("Error in format string at or near 'q':\nqrest\n"));
    const TraceCapture quiet(low);
    EXPECT_EQ(snprintfU16(buf.data(), 16, units(u"x%q").data()), -1);
    EXPECT_TRUE(TraceCapture::texts().empty());
}

TEST(U16Printf, ArgumentChecks)
{
    Units buf(4, 0x7777);
    EXPECT_EQ(snprintfU16(buf.data(), 0, units(u"abc").data()), 0);
    EXPECT_EQ(buf[0], 0x7777);
    errno = 0;
    EXPECT_EQ(snprintfU16(nullptr, 4, units(u"abc").data()), -1);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(snprintfU16(buf.data(), 4, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(fprintfU16(stdout, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    // Neither stream nor string with a limit of 0: nothing is written.
    EXPECT_EQ(snprintfU16(nullptr, 0, units(u"abc").data()), 0);
}

TEST(U16Printf, LimitedTargets)
{
    const Units s5 = units(u"hello");
    struct Row {
        const char* format;
        std::size_t limit;
        unsigned secure;
        int result;
        std::u16string stored;
    };
    const Row rows[] = {
        {"%s", 4, 0, 4, u"hel"},
        {"%s", 4, 1, -1, u""},
        {"%s", 6, 0, 5, u"hello"},
        {"%s", 6, 1, 5, u"hello"},
        {"%s", 5, 0, 5, u"hell"},
        {"%s", 5, 1, -1, u""},
        {"ab%s", 4, 0, 4, u"abh"},
        {"abcdefg", 4, 0, 4, u"abc"},
        {"abcdefg", 4, 1, -1, u""},
        {"%6s", 4, 0, 4, u" he"},
        {"%6s", 4, 1, -1, u""},
        {"%-8sX", 7, 0, 7, u"hello "},
        {"%c%c%c", 2, 0, 2, u"a"},
        {"%c%c%c", 4, 1, 3, u"aaa"},
        {"%c%c%c", 3, 1, -1, u""},
        {"x%s", 1, 0, 1, u""},
    };
    for (const Row& r : rows) {
        Units buf(16, 0x7777);
        std::size_t limit = r.limit;
        const Units f = widened(r.format);
        int got;
        if (std::string(r.format) == "%c%c%c")
            got = vvfprintf_sU16_call(buf.data(), &limit, f.data(), r.secure, 'a', 'a', 'a');
        else
            got = vvfprintf_sU16_call(buf.data(), &limit, f.data(), r.secure, s5.data());
        EXPECT_EQ(got, r.result) << r.format << " limit " << r.limit << " secure " << r.secure;
        EXPECT_EQ(text(buf.data()), r.stored) << r.format << " limit " << r.limit << " secure " << r.secure;
        EXPECT_EQ(buf[r.limit], 0x7777) << "wrote past the limit: " << r.format;
        EXPECT_EQ(limit, r.limit);
    }
}

// A string argument for both sides: UTF-16 for ours, bytes for glibc.
struct Str {
    const CHAR_T* u;
    const char* c;
};
template <typename T>
T forU16(T v)
{
    return v;
}
const CHAR_T* forU16(Str s) { return s.u; }
template <typename T>
T forC(T v)
{
    return v;
}
const char* forC(Str s) { return s.c; }

// A conversion fills the limit exactly while format that writes more is
// left: normal mode keeps glibc's cut text and returns the limit; secure
// mode empties the target and fails, as for any output that does not fit.
template <typename... A>
void expectExactFill(const char* format, std::size_t limit, A... args)
{
    char ref[64];
    const int n = std::snprintf(ref, sizeof ref, format, forC(args)...);
    ASSERT_GT(n, static_cast<int>(limit)) << format;
    const std::u16string expect = wide(std::string(ref, limit - 1));
    const Units f = widened(format);
    for (unsigned secure : {0u, 1u}) {
        Units buf(16, 0x7777);
        std::size_t lim = limit;
        const int r = vvfprintf_sU16_call(buf.data(), &lim, f.data(), secure, forU16(args)...);
        if (secure != 0) {
            EXPECT_EQ(r, -1) << format << " limit " << limit;
            EXPECT_EQ(buf[0], 0) << format << " limit " << limit;
        } else {
            EXPECT_EQ(r, static_cast<int>(limit)) << format << " limit " << limit;
            EXPECT_EQ(text(buf.data()), expect) << format << " limit " << limit;
        }
        EXPECT_EQ(buf[limit], 0x7777) << "wrote past the limit: " << format;
    }
}

TEST(U16Printf, ExactFillsWithFormatLeft)
{
    const Units hello = units(u"hello");
    const Units empty = units(u"");
    const Str s5{hello.data(), "hello"};
    const Str s0{empty.data(), ""};
    expectExactFill("%s!", 5, s5);
    expectExactFill("%s%d", 5, s5, 42);
    expectExactFill("%s%%", 5, s5);
    expectExactFill("%s%3d", 5, s5, 42);
    expectExactFill("%-5s%d", 5, s5, 42);
    expectExactFill("%5s|", 5, s5);
    expectExactFill("%s%5s", 5, s5, s0);
    expectExactFill("%s%c", 5, s5, 'c');
    expectExactFill("%4d%s", 4, 42, s5);
    expectExactFill("%+d%s", 3, 42, s5);
    expectExactFill("ab%s%d", 7, s5, 42);
    expectExactFill("%.3s%d", 3, s5, 42);
    expectExactFill("%#o%d", 3, 8, 42);
    expectExactFill("%.1f%d", 3, 1.5, 42);
    expectExactFill("hello%d", 5, 42);
    // The rest writes nothing: as an exact fill at the end, the last unit
    // gives way to the terminator in normal mode, and secure mode fails.
    for (unsigned secure : {0u, 1u}) {
        Units buf(16, 0x7777);
        std::size_t limit = 5;
        EXPECT_EQ(vvfprintf_sU16_call(buf.data(), &limit, units(u"%s%s").data(), secure, hello.data(), empty.data()),
                  secure != 0 ? -1 : 5);
        EXPECT_EQ(text(buf.data()), secure != 0 ? u"" : u"hell");
    }
}

TEST(U16Printf, UnlimitedStringTarget)
{
    Units buf(64, 0x7777);
    EXPECT_EQ(sprintfU16(buf.data(), units(u"%s-%d-%s").data(), units(u"\u00e9t\u00e9").data(), 2024,
                         units(u"x").data()),
              10);
    EXPECT_EQ(text(buf.data()), u"\u00e9t\u00e9-2024-x");
}

TEST(U16Printf, StreamsCountUnits)
{
    MemoryStream out;
    EXPECT_EQ(fprintfU16(out.file(), units(u"%c=%s|%5d").data(), 0x20AC, units(u"\u00e9").data(), 42), 9);
    EXPECT_EQ(out.bytes(), "\xE2\x82\xAC=\xC3\xA9|   42");
    // A stream gets no terminator and skips an empty string's 0.
    MemoryStream other;
    EXPECT_EQ(fprintfU16(other.file(), units(u"[%s]").data(), units(u"").data()), 2);
    EXPECT_EQ(other.bytes(), "[]");
}

TEST(U16Printf, FailingStreams)
{
    FailingStream none(0);
    EXPECT_EQ(fprintfU16(none.file(), units(u"abc").data()), -1);
    FailingStream two(2);
    EXPECT_EQ(fprintfU16(two.file(), units(u"%c%c%c").data(), 'a', 'b', 'c'), -1);
    EXPECT_EQ(two.bytes(), "ab");
    // A failed padding run fails the call.
    FailingStream three(3);
    EXPECT_EQ(fprintfU16(three.file(), units(u"%6s").data(), units(u"x").data()), -1);
    EXPECT_EQ(three.bytes(), "   ");
}

TEST(U16Printf, PrintfGoesToStandardOutput)
{
    testing::internal::CaptureStdout();
    const int r = printfU16(units(u"%s %d\n").data(), units(u"\u00fc").data(), 7);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\xC3\xBC 7\n");
    EXPECT_EQ(r, 4);
}

// Every form of the UTF-16 printf: no limit, a limit, the secure engine and
// the bounded forms over it, each into `room` units (16 unless said) with
// guard units behind.
enum class Form { Unbounded, Bounded, Secure, BoundedS, SprintfS };
const Form kForms[] = {Form::Unbounded, Form::Bounded, Form::Secure, Form::BoundedS, Form::SprintfS};
constexpr std::size_t kRoom = 16;

const char* nameOf(Form form)
{
    static const char* const names[] = {"sprintfU16", "snprintfU16", "secure", "snprintf_sU16", "sprintf_sU16"};
    return names[static_cast<int>(form)];
}

struct Outcome {
    int rc;
    std::u16string text;
};

template <typename... A>
Outcome runFormIn(Form form, std::size_t room, const char* format, A... args)
{
    const Units f = widened(format);
    Units buf(room + 8, 0x7777);
    std::size_t limit = room;
    int rc = 0;
    switch (form) {
    case Form::Unbounded:
        rc = sprintfU16(buf.data(), f.data(), args...);
        break;
    case Form::Bounded:
        rc = snprintfU16(buf.data(), room, f.data(), args...);
        break;
    case Form::Secure:
        rc = vvfprintf_sU16_call(buf.data(), &limit, f.data(), 1, args...);
        break;
    case Form::BoundedS:
        rc = snprintf_sU16(buf.data(), room, f.data(), args...);
        break;
    case Form::SprintfS:
        rc = sprintf_sU16(buf.data(), room, f.data(), args...);
        break;
    }
    for (std::size_t i = room; i < buf.size(); ++i)
        EXPECT_EQ(buf[i], 0x7777) << nameOf(form) << " wrote past its buffer: " << format;
    std::size_t end = 0;
    while (end < room && buf[end] != 0)
        ++end;
    if (room > 0) {
        EXPECT_LT(end, room) << nameOf(form) << " left no terminator: " << format;
    }
    return {rc, std::u16string(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(end))};
}

template <typename... A>
Outcome runForm(Form form, const char* format, A... args)
{
    return runFormIn(form, kRoom, format, args...);
}

// glibc's answer, widened to units, or its failure.
template <typename... A>
Outcome glibcNarrow(const char* format, A... args)
{
    char ref[64];
    const int n = std::snprintf(ref, sizeof ref, format, args...);
    EXPECT_LT(n, static_cast<int>(sizeof ref)) << format;
    if (n < 0 || n >= static_cast<int>(sizeof ref))
        return {n, u""};
    return {n, wide(std::string(ref, static_cast<std::size_t>(n)))};
}

// A negative width from '*' pads nothing and does not left-justify: every
// form writes what glibc writes for the format without the width.
template <typename T>
void expectNegativeWidthPadsNothing(const char* format, const char* widthless, const std::u16string& want, T arg)
{
    EXPECT_EQ(glibcNarrow(widthless, forC(arg)).text, want) << widthless;
    for (int width : {-1, -5, INT_MIN + 1, INT_MIN}) {
        for (Form form : kForms) {
            const Outcome got = runForm(form, format, width, forU16(arg));
            EXPECT_EQ(got.rc, static_cast<int>(want.size())) << nameOf(form) << " " << format << " width " << width;
            EXPECT_EQ(got.text, want) << nameOf(form) << " " << format << " width " << width;
        }
    }
}

// Down to INT_MIN, whose padding once came out as endless blanks.
TEST(U16Printf, NegativeStarWidthPadsNothingInEveryForm)
{
    const Units ab = units(u"ab");
    expectNegativeWidthPadsNothing("[%*d]", "[%d]", u"[5]", 5);
    expectNegativeWidthPadsNothing("[%-*d]", "[%-d]", u"[5]", 5);
    expectNegativeWidthPadsNothing("[%0*d]", "[%0d]", u"[5]", 5);
    expectNegativeWidthPadsNothing("[%+*.3d]", "[%+.3d]", u"[+005]", 5);
    expectNegativeWidthPadsNothing("[%#*x]", "[%#x]", u"[0x5]", 5);
    expectNegativeWidthPadsNothing("[%*s]", "[%s]", u"[ab]", Str{ab.data(), "ab"});
}

// A width or precision written past INT_MAX is an invalid directive, as
// glibc refuses it, never read as the number it wraps to (2^32 + 1 as 1,
// 2^31 as INT_MIN): the text before it stays, and the call fails.
template <typename T>
void expectInvalidNumber(const char* format, T arg)
{
    EXPECT_EQ(glibcNarrow(format, forC(arg)).rc, -1) << format;
    for (Form form : kForms) {
        const Outcome got = runForm(form, format, forU16(arg));
        EXPECT_EQ(got.rc, -1) << nameOf(form) << " " << format;
        EXPECT_EQ(got.text, u"ab[") << nameOf(form) << " " << format;
    }
}

TEST(U16Printf, WrittenWidthOrPrecisionPastIntMaxIsInvalid)
{
    const TraceCapture quiet(low);
    for (const char* f : {"ab[%2147483648d]", "ab[%4294967297d]", "ab[%100000000000d]", "ab[%-2147483648d]",
                          "ab[%2147483648.2d]", "ab[%.2147483648d]", "ab[%.4294967297d]", "ab[%.4294967296x]",
                          "ab[%.100000000000d]"})
        expectInvalidNumber(f, 5);
    const Units ab = units(u"ab");
    expectInvalidNumber("ab[%5.2147483648s]", Str{ab.data(), "ab"});
    // Reported as any invalid directive, at the digit that does not fit.
    const TraceCapture trace(medium);
    Units buf(8);
    EXPECT_EQ(snprintfU16(buf.data(), buf.size(), units(u"x%.2147483648d|").data(), 5), -1);
    EXPECT_TRUE(TraceCapture::saw("Error in format string at or near '8':\n.2147483648d|"));
}

// INT_MAX itself is a width: a limited target takes what fits (the cut of
// normal mode, the failure of secure mode), and no target counts past
// INT_MAX, which no result can report. (glibc needs minutes to size such an
// output, so the rows say what it must be.)
TEST(U16Printf, WidthOfIntMaxFillsOnlyTheRoom)
{
    const std::u16string xBlanks = u"x" + std::u16string(14, u' ');
    const std::u16string x5Blanks = u"x5" + std::u16string(13, u' ');
    const std::u16string xZeros = u"x" + std::u16string(14, u'0');
    struct Row {
        const char* format;
        Outcome want[5]; // in the order of kForms
    };
    const Row rows[] = {
        {"x%2147483647d", {{-1, u"x"}, {16, xBlanks}, {-1, u""}, {16, xBlanks}, {-1, xBlanks}}},
        {"x%-2147483647d", {{-1, u"x"}, {16, x5Blanks}, {-1, u""}, {16, x5Blanks}, {-1, x5Blanks}}},
        {"x%02147483647d", {{-1, u"x"}, {16, xZeros}, {-1, u""}, {16, xZeros}, {-1, xZeros}}},
    };
    for (const Row& r : rows) {
        for (Form form : kForms) {
            const Outcome& want = r.want[static_cast<int>(form)];
            errno = 0;
            const Outcome got = runForm(form, r.format, 5);
            EXPECT_EQ(got.rc, want.rc) << nameOf(form) << " " << r.format;
            EXPECT_EQ(got.text, want.text) << nameOf(form) << " " << r.format;
            if (form == Form::Unbounded) {
                EXPECT_EQ(errno, EOVERFLOW) << r.format;
            }
        }
    }
    // The same width from '*'.
    EXPECT_EQ(runForm(Form::Bounded, "x%*d", INT_MAX, 5).text, xBlanks);
    // A stream takes the padding until it fails, which fails the call.
    FailingStream stream(40);
    EXPECT_EQ(fprintfU16(stream.file(), units(u"%2147483647d").data(), 5), -1);
    EXPECT_EQ(stream.bytes(), std::string(40, ' '));
}

// The count of a stream or of an unlimited array may reach INT_MAX and no
// further, whatever is asked at once; a limit up to INT_MAX bounds it alone.
// (Output near 2^31 units takes too long to write, so the rows set the count.)
TEST(U16Printf, CountCheckStopsAtIntMax)
{
    const std::size_t kUnlimited = SIZE_MAX;
    const std::size_t k2To31 = std::size_t(INT_MAX) + 1;
    struct Row {
        bool stream;
        std::size_t maxLength;
        std::size_t counter;
        unsigned long long units;
        int want;
    } rows[] = {
        {true, kUnlimited, 0, 2147483647ull, 0},
        {true, kUnlimited, 0, 2147483648ull, -1},
        {true, kUnlimited, 2147483646, 1, 0},
        {true, kUnlimited, 2147483646, 2, -1},
        {true, kUnlimited, 2147483647, 0, 0},
        {true, kUnlimited, 5, 4294967299ull, -1},   // a width of INT_MAX twice over
        {false, kUnlimited, 2147483647, 0, 0},
        {false, kUnlimited, 2147483647, 1, -1},
        {false, kUnlimited, 0, 2147483647ull, 0},
        {false, 2147483647, 2147483646, 4294967296ull, 0},  // the limit cuts it
        {false, k2To31, 2147483646, 1, 0},
        {false, k2To31, 2147483647, 1, -1},
    };
    for (const Row& r : rows) {
        const OutputStream out{r.stream ? stdout : nullptr, nullptr, r.counter, r.maxLength};
        errno = 0;
        EXPECT_EQ(OutputStream_checkCount(&out, r.units), r.want)
            << r.stream << " " << r.maxLength << " " << r.counter << " + " << r.units;
        EXPECT_EQ(errno, r.want < 0 ? EOVERFLOW : 0) << r.counter << " + " << r.units;
    }
}

// A negative precision from '*' asks for no leading zeros, down to INT_MIN,
// where counting the zeros once overflowed into endless writing.
TEST(U16Printf, NegativeStarPrecisionAddsNoDigits)
{
    struct Row {
        const char* format;
        int value;
        const char16_t* want;
    } rows[] = {
        {"[%.*d]", 42, u"[42]"}, {"[%.*d]", -42, u"[-42]"}, {"[%.*d]", 0, u"[0]"},
        {"[%.*u]", 7, u"[7]"},   {"[%.*x]", 42, u"[2a]"},   {"[%#.*x]", 42, u"[0x2a]"},
        {"[%#.*o]", 42, u"[052]"}, {"[%#.*o]", 0, u"[0]"},  {"[%+5.*d]", 42, u"[  +42]"},
    };
    for (const Row& r : rows) {
        for (int precision : {-1, -2, INT_MIN + 1, INT_MIN}) {
            EXPECT_EQ(glibcNarrow(r.format, precision, r.value).text, r.want) << r.format << " " << precision;
            for (Form form : kForms) {
                const Outcome got = runForm(form, r.format, precision, r.value);
                EXPECT_EQ(got.text, r.want) << nameOf(form) << " " << r.format << " " << precision;
                EXPECT_EQ(got.rc, static_cast<int>(std::u16string(r.want).size())) << nameOf(form) << " " << r.format;
            }
        }
    }
}

bool operator==(const Outcome& a, const Outcome& b)
{
    return a.rc == b.rc && a.text == b.text;
}

// glibc's text for a format and its arguments, at any length.
std::string glibcAnyLength(const char* format, ...)
{
    va_list ap;
    va_list again;
    va_start(ap, format);
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, format, ap);
    EXPECT_GE(n, 0) << format;
    std::string s(n < 0 ? 1 : static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(&s[0], s.size(), format, again);
    va_end(again);
    va_end(ap);
    s.resize(s.size() - 1);
    return s;
}

// glibc's text for a format with a precision (or width) from '*'.
template <typename T>
std::string glibcText(const char* format, int star, T arg)
{
    return glibcAnyLength(format, star, forC(arg));
}

// A precision up to INT_MAX costs no memory: its zeros are written as they
// go. A limited target takes what fits (the cut of normal mode, the failure
// of secure mode); a stream or an unlimited array is refused with EOVERFLOW,
// before the conversion writes anything, where the count would pass INT_MAX;
// a stream that fails part way fails the call. glibc gives the whole text at
// 2^16 and, from it, how the text begins at any greater precision (glibc
// itself takes a minute for 2^29 digits under emulation, and fails on the
// floating ones).
template <typename T>
void expectLongPrecision(const char* format, T value)
{
    const int kWhole = 1 << 16;
    const Units f = widened(format);
    const std::string whole = glibcText(format, kWhole, value);
    const Outcome wholeOutcome{static_cast<int>(whole.size()), wide(whole)};
    Units all(whole.size() + 8, 0x7777);
    EXPECT_EQ(sprintfU16(all.data(), f.data(), kWhole, forU16(value)), wholeOutcome.rc) << format;
    EXPECT_EQ(text(all.data()), wholeOutcome.text) << format;
    MemoryStream out;
    EXPECT_EQ(fprintfU16(out.file(), f.data(), kWhole, forU16(value)), static_cast<int>(whole.size())) << format;
    EXPECT_EQ(out.bytes(), whole) << format;

    const bool grows = whole.size() > 64; // "%g" drops its zeros, "inf" has none
    const std::string before(format, std::strchr(format, '%'));
    const std::u16string head = wide(whole.substr(0, kRoom - 1));
    for (int precision : {1 << 29, 1 << 30, INT_MAX}) {
        for (Form form : kForms) {
            // Gigabytes into the caller's array, as sprintf would write them.
            if (grows && form == Form::Unbounded && precision != INT_MAX)
                continue;
            Outcome want = wholeOutcome;
            if (grows) {
                const int full = static_cast<int>(kRoom);
                const Outcome wants[] = {{-1, wide(before)}, {full, head}, {-1, u""}, {full, head}, {-1, head}};
                want = wants[static_cast<int>(form)];
            }
            errno = 0;
            const Outcome got = runForm(form, format, precision, forU16(value));
            EXPECT_EQ(got.rc, want.rc) << nameOf(form) << " " << format << " " << precision;
            EXPECT_EQ(got.text, want.text) << nameOf(form) << " " << format << " " << precision;
            if (want.rc < 0 && form == Form::Unbounded) {
                EXPECT_EQ(errno, EOVERFLOW) << format;
            }
        }
        if (!grows) {
            MemoryStream stream;
            EXPECT_EQ(fprintfU16(stream.file(), f.data(), precision, forU16(value)), static_cast<int>(whole.size()));
            EXPECT_EQ(stream.bytes(), whole) << format << " " << precision;
        } else if (precision == INT_MAX) {
            MemoryStream stream;
            errno = 0;
            EXPECT_EQ(fprintfU16(stream.file(), f.data(), precision, forU16(value)), -1) << format;
            EXPECT_EQ(errno, EOVERFLOW) << format;
            EXPECT_EQ(stream.bytes(), before) << format;
        } else {
            FailingStream stream(64);
            EXPECT_EQ(fprintfU16(stream.file(), f.data(), precision, forU16(value)), -1) << format << " " << precision;
            EXPECT_EQ(stream.bytes(), whole.substr(0, 64)) << format << " " << precision;
        }
    }
}

TEST(U16Printf, PrecisionUpToIntMaxIsWrittenNotHeld)
{
    const TraceCapture quiet(none);
    expectLongPrecision("x%.*dy", 5);
    expectLongPrecision("x%.*dy", -5);
    expectLongPrecision("x%+.*iy", 0);
    expectLongPrecision("x%.*lldy", LLONG_MIN);
    expectLongPrecision("x%.*uy", 7u);
    expectLongPrecision("x%.*xy", 0x2au);
    expectLongPrecision("x%#.*Xy", 0x2au);
    expectLongPrecision("x%#.*oy", 8u);
    expectLongPrecision("x%.*fy", 1.5);
    expectLongPrecision("x%.*Fy", -1e300);
    expectLongPrecision("x%.*ey", 1.5);
    expectLongPrecision("x%#.*Gy", 1.5);
    expectLongPrecision("x%.*gy", 1.5);
    expectLongPrecision("x%.*ay", 1.5);
    expectLongPrecision("x%.*Lfy", 1.5L);
    expectLongPrecision("x%.*Ley", -2.5L);
    expectLongPrecision("x%.*fy", HUGE_VAL);
    const Units ab = units(u"ab");
    expectLongPrecision("[%.*s]", Str{ab.data(), "ab"});
    // Written in the format, INT_MAX is the same precision.
    for (Form form : kForms) {
        EXPECT_EQ(runForm(form, "x%.2147483647dy", 5), runForm(form, "x%.*dy", INT_MAX, 5)) << nameOf(form);
        EXPECT_EQ(runForm(form, "x%.2147483647fy", 1.5), runForm(form, "x%.*fy", INT_MAX, 1.5)) << nameOf(form);
    }
    MemoryStream stream;
    errno = 0;
    EXPECT_EQ(fprintfU16(stream.file(), units(u"x%.2147483647dy").data(), 5), -1);
    EXPECT_EQ(errno, EOVERFLOW);
    EXPECT_EQ(stream.bytes(), "x");
}

// Past 16445 digits after the point every double's and long double's
// expansion has ended: libc renders that many and the rest are zeros, before
// the exponent where there is one. Around that point the text is glibc's to
// the last unit.
template <typename T>
void expectLongFloatAsGlibc(const char* format, T value)
{
    for (int precision : {16445, 16447}) {
        const std::string want = glibcText(format, precision, value);
        Units buf(want.size() + 8, 0x7777);
        EXPECT_EQ(sprintfU16(buf.data(), widened(format).data(), precision, value), static_cast<int>(want.size()))
            << format << " " << precision;
        EXPECT_EQ(text(buf.data()), wide(want)) << format << " " << precision;
    }
}

TEST(U16Printf, FloatZerosPastTheLastDigitAgreeWithGlibc)
{
    for (const char* f : {"%.*f", "%.*e", "%.*g", "%#.*g", "%#.*G", "%.*a", "%.*A"}) {
        for (double v : {1.5, 0.1, 5e-5, 1e300, DBL_TRUE_MIN, 0.0, HUGE_VAL})
            expectLongFloatAsGlibc(f, v);
    }
    for (const char* f : {"%.*Lf", "%.*Le", "%#.*Lg", "%.*La"}) {
        for (long double v : {0.1L, LDBL_TRUE_MIN, 1e-4000L})
            expectLongFloatAsGlibc(f, v);
    }
    expectLongFloatAsGlibc("%.*Le", LDBL_MAX);
    expectLongFloatAsGlibc("%.*Lf", -LDBL_MAX);
}

// A floating text longer than its work buffer (a long double far past 1e305
// in 'f') is made whole, as glibc makes it, and nothing says it was cut.
TEST(U16Printf, FloatTextsLongerThanTheWorkBufferAreWhole)
{
    const TraceCapture trace(low);
    for (const char* format : {"%.*Lf", "%.*LF", "%.*Le", "%.*Lg", "%.*La"}) {
        const Units f = widened(format);
        for (long double v : {1e4000L, -1e4932L, LDBL_MAX}) {
            for (int precision : {0, 6, 40, 300}) {
                const std::string want = glibcText(format, precision, v);
                Units buf(want.size() + 8, 0x7777);
                EXPECT_EQ(sprintfU16(buf.data(), f.data(), precision, v), static_cast<int>(want.size()))
                    << format << " " << precision;
                EXPECT_EQ(text(buf.data()), wide(want)) << format << " " << precision;
                MemoryStream out;
                EXPECT_EQ(fprintfU16(out.file(), f.data(), precision, v), static_cast<int>(want.size()))
                    << format << " " << precision;
                EXPECT_EQ(out.bytes(), want) << format << " " << precision;
            }
        }
    }
    EXPECT_FALSE(TraceCapture::saw("Buffer overflow"));
}

// Such a text takes three heap requests (the work buffer, one of the text's
// length, the units); any of them refused fails the call with ENOMEM after
// the text before it.
TEST(U16Printf, RefusedHeapForALongFloatTextFailsTheCall)
{
    const TraceCapture quiet(none);
    const Units f = widened("a%Lfb");
    const std::string whole = "a" + glibcText("%.*Lf", 6, 1e4000L) + "b";
    for (std::size_t k = 1; k <= 4; ++k) {
        Units buf(whole.size() + 8, 0x7777);
        MemoryStream out;
        int rc[2];
        int error[2];
        bool refused = false;
        {
            const RefusedMalloc heap(k);
            errno = 0;
            rc[0] = sprintfU16(buf.data(), f.data(), 1e4000L);
            error[0] = errno;
            refused = heap.refused();
        }
        {
            const RefusedMalloc heap(k);
            errno = 0;
            rc[1] = fprintfU16(out.file(), f.data(), 1e4000L);
            error[1] = errno;
        }
        EXPECT_EQ(refused, k < 4) << "refused request " << k;
        const std::string want = refused ? "a" : whole;
        EXPECT_EQ(text(buf.data()), wide(want)) << "refused request " << k;
        EXPECT_EQ(out.bytes(), want) << "refused request " << k;
        for (int i : {0, 1}) {
            EXPECT_EQ(rc[i], refused ? -1 : static_cast<int>(whole.size())) << "refused request " << k;
            if (refused) {
                EXPECT_EQ(error[i], ENOMEM) << "refused request " << k;
            }
        }
    }
}

// A write that a stream refuses fails the call, in the padding of a width or
// the zeros of a precision as in a text: glibc's fprintf gives -1 too. On a
// stream that takes everything the same rows give glibc's text.
template <typename T>
void expectRefusedPaddingFails(const char* format, T arg)
{
    const int kWidth = 100000;
    const Units f = widened(format);
    const std::string want = glibcText(format, kWidth, arg);
    MemoryStream good;
    EXPECT_EQ(fprintfU16(good.file(), f.data(), kWidth, forU16(arg)), static_cast<int>(want.size())) << format;
    EXPECT_EQ(good.bytes(), want) << format;

    for (bool ours : {true, false}) {
        FILE* full = std::fopen("/dev/full", "w");
        ASSERT_NE(full, nullptr);
        errno = 0;
        EXPECT_EQ(ours ? fprintfU16(full, f.data(), kWidth, forU16(arg)) : std::fprintf(full, format, kWidth, forC(arg)),
                  -1)
            << format << (ours ? "" : " (glibc)");
        EXPECT_EQ(errno, ENOSPC) << format << (ours ? "" : " (glibc)");
        std::fclose(full);
    }

    const ChildRun run = RunInChild(
        [&] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{5000, 5000};
            std::vector<long> got;
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return got;
            for (bool ours : {true, false}) {
                FILE* file = std::tmpfile();
                if (file == nullptr)
                    return std::vector<long>{};
                errno = 0;
                got.push_back(ours ? fprintfU16(file, f.data(), kWidth, forU16(arg))
                                   : std::fprintf(file, format, kWidth, forC(arg)));
                got.push_back(errno);
                std::fclose(file);
            }
            return got;
        },
        60);
    ASSERT_TRUE(run.completed) << run.how;
    EXPECT_EQ(run.values, (std::vector<long>{-1, EFBIG, -1, EFBIG})) << format << " under a file-size limit";
}

TEST(U16Printf, RefusedPaddingFailsOnStreams)
{
    const Units ab = units(u"ab");
    const Str s{ab.data(), "ab"};
    expectRefusedPaddingFails("%*d", 5);
    expectRefusedPaddingFails("%-*d", 5);
    expectRefusedPaddingFails("%0*d", 5);
    expectRefusedPaddingFails("%*s", s);
    expectRefusedPaddingFails("ab%*dcd", 5);
    expectRefusedPaddingFails("ab%-*scd", s);
    expectRefusedPaddingFails("%.*d|", 5);
}

// The stream's count with `counter` units already written.
int fromCount(FILE* stream, std::size_t counter, const char* format, ...)
{
    const Units f = widened(format);
    va_list ap;
    va_start(ap, format);
    FormattedOutput fo;
    FormattedOutputCtor(&fo, stream, nullptr, 0, f.data(), u16_false, ap);
    fo.outStream.counter = counter;
    const int r = FormattedOutput_parse(&fo);
    FormattedOutputXtor(&fo);
    va_end(ap);
    return r;
}

// Literal text, like a conversion, takes a stream's count to INT_MAX and no
// further: a run that would pass it is refused whole with EOVERFLOW, after a
// conversion as before one. The units of a conversion are counted as they
// are written, its width's padding too ('%c' of 0 is one unit). (The count
// starts near INT_MAX: writing 2^31 units takes too long, and an array
// without limit cannot hold that many on i386.)
TEST(U16Printf, LiteralRunsStopAtIntMaxToo)
{
    struct Row {
        const char* format;
        int arg;
        std::size_t counter;
        int rc;
        std::string bytes;
    } rows[] = {
        {"%dtail", 5, INT_MAX - 5, INT_MAX, "5tail"},
        {"%dtail", 5, INT_MAX - 4, -1, "5"},
        {"%5dtail", 5, INT_MAX - 9, INT_MAX, "    5tail"},
        {"%5dtail", 5, INT_MAX - 8, -1, "    5"},
        {"ab%d", 5, INT_MAX - 3, INT_MAX, "ab5"},
        {"ab%d", 5, INT_MAX - 2, -1, "ab"},
        {"ab%d", 5, INT_MAX - 1, -1, ""},
        {"%c|", 0, INT_MAX - 2, INT_MAX, std::string("\0|", 2)},
        {"%c|", 0, INT_MAX - 1, -1, std::string(1, '\0')},
        {"%3c|", 0, INT_MAX - 4, INT_MAX, std::string("  \0|", 4)},
        {"%3c|", 0, INT_MAX - 3, -1, std::string("  \0", 3)},
    };
    for (const Row& r : rows) {
        MemoryStream out;
        errno = 0;
        EXPECT_EQ(fromCount(out.file(), r.counter, r.format, r.arg), r.rc) << r.format << " from " << r.counter;
        EXPECT_EQ(out.bytes(), r.bytes) << r.format << " from " << r.counter;
        EXPECT_EQ(errno, r.rc < 0 ? EOVERFLOW : 0) << r.format << " from " << r.counter;
    }
}

// A conversion whose text cannot be made for want of memory fails the call
// with ENOMEM after the text before it, in every form: the rest of the
// format is not written as if the output were whole.
TEST(U16Printf, RefusedHeapFailsTheCall)
{
    const TraceCapture quiet(none);
    const Units xy = units(u"xy");
    const char* format = "ab%sc%dd%.1fe%%f";
    const std::u16string before[] = {u"ab", u"abxyc", u"abxyc42d", u"abxyc42d1.5e"};
    const std::u16string whole = u"abxyc42d1.5e%f";
    bool refused = true;
    for (std::size_t k = 1; refused; ++k) {
        refused = false;
        for (Form form : kForms) {
            Outcome got;
            int error = 0;
            {
                const RefusedMalloc heap(k);
                errno = 0;
                got = runForm(form, format, xy.data(), 42, 1.5);
                error = errno;
                refused = heap.refused();
            }
            if (!refused) {
                EXPECT_EQ(got, (Outcome{static_cast<int>(whole.size()), whole})) << nameOf(form);
                continue;
            }
            ASSERT_LE(k, 4u) << nameOf(form);
            EXPECT_EQ(got.rc, -1) << nameOf(form) << " refused request " << k;
            EXPECT_EQ(got.text, before[k - 1]) << nameOf(form) << " refused request " << k;
            EXPECT_EQ(error, ENOMEM) << nameOf(form) << " refused request " << k;
        }
        MemoryStream out;
        int rc;
        {
            const RefusedMalloc heap(k);
            rc = fprintfU16(out.file(), widened(format).data(), xy.data(), 42, 1.5);
        }
        EXPECT_EQ(rc, refused ? -1 : static_cast<int>(whole.size())) << "stream, refused request " << k;
        EXPECT_EQ(wide(out.bytes()), refused ? before[k - 1] : whole) << "stream, refused request " << k;
    }
}
// What a form leaves at a limit for an output of `whole`. The secure engine
// keeps it only with its terminator (a limit above its length), else it
// empties the array and fails; the bounded forms keep their cut at the
// limit, snprintf_sU16 reporting the limit and sprintf_sU16 failing. A
// limit of 0 writes nothing; only the secure engine and sprintf_sU16 fail.
Outcome expectedAt(Form form, std::size_t limit, const std::u16string& whole)
{
    if (limit > whole.size())
        return {static_cast<int>(whole.size()), whole};
    const bool fails = form == Form::Secure || form == Form::SprintfS;
    if (limit == 0)
        return {fails ? -1 : 0, u""};
    const std::u16string cut = form == Form::Secure ? u"" : whole.substr(0, limit - 1);
    return {fails ? -1 : static_cast<int>(limit), cut};
}

// The output `whole` at limits around its length (n units need n + 1
// places) and at the smallest ones, in each limited form.
template <typename... A>
void expectLastPlaceOf(const std::u16string& whole, std::initializer_list<std::size_t> moreLimits,
                       const char* format, A... args)
{
    const std::size_t n = whole.size();
    std::vector<std::size_t> limits{0, 1, 2, n + 1, n + 2};
    if (n > 0)
        limits.insert(limits.end(), {n - 1, n});
    limits.insert(limits.end(), moreLimits);
    for (std::size_t limit : limits) {
        for (Form form : {Form::Bounded, Form::Secure, Form::BoundedS, Form::SprintfS}) {
            const Outcome want = expectedAt(form, limit, whole);
            const Outcome got = runFormIn(form, limit, format, forU16(args)...);
            EXPECT_EQ(got.rc, want.rc) << nameOf(form) << " " << format << " limit " << limit << " of " << n;
            // Not printed: some texts run to 17,000 units.
            EXPECT_TRUE(got.text == want.text) << nameOf(form) << " " << format << " limit " << limit << " of " << n;
        }
    }
}

// The same against glibc's text.
template <typename... A>
void expectLastPlace(std::initializer_list<std::size_t> moreLimits, const char* format, A... args)
{
    expectLastPlaceOf(wide(glibcAnyLength(format, forC(args)...)), moreLimits, format, args...);
}

TEST(U16Printf, SecureArrayKeepsAnOutputOnlyWithItsTerminator)
{
    const Units wxyz = units(u"wxyz");
    const Units ab = units(u"ab");
    const Units empty = units(u"");
    const Str sWxyz{wxyz.data(), "wxyz"};
    const Str sAb{ab.data(), "ab"};
    const Str sEmpty{empty.data(), ""};
    // The last piece is literal text, ...
    expectLastPlace({}, "abcd");
    expectLastPlace({}, "a");
    expectLastPlace({}, "");
    expectLastPlace({}, "ab%dcd", 7);
    // ... a conversion's text (after padding, zeros or a sign among them), ...
    expectLastPlace({}, "%s", sWxyz);
    expectLastPlace({}, "ab%s", sAb);
    expectLastPlace({}, "abcd%s", sEmpty);
    expectLastPlace({}, "ab%2d", 7);
    expectLastPlace({}, "%.5d", 7);
    expectLastPlace({}, "%05d", -42);
    expectLastPlace({}, "%#x", 255u);
    expectLastPlace({}, "%.16450e", 1.5);
    // ... padding, ...
    expectLastPlace({}, "%-6s", sAb);
    expectLastPlace({}, "x%-4c", 'z');
    expectLastPlace({}, "%-3d", 7);
    // ... a single unit, ...
    expectLastPlace({}, "abc%c", 'd');
    expectLastPlace({}, "%c", 'q');
    // ... or the zeros past a floating value's 16445 digits, which are
    // written in blocks of 512 (the cut at and just past a block's end).
    expectLastPlace({}, "%.16450f", 1.5);
    expectLastPlace({}, "-%.16446f", 0.1);
    expectLastPlace({}, "%.16450Lf", LDBL_TRUE_MIN);
    expectLastPlace({16447 + 512, 16447 + 513}, "%.17472f", 1.5);

    // A limit past INT_MAX is checked as a count; a small output fits all the same.
    for (std::size_t limit : {std::size_t(INT_MAX), std::size_t(INT_MAX) + 1, SIZE_MAX - 1}) {
        for (unsigned secure : {0u, 1u}) {
            Units buf(8, 0x7777);
            std::size_t lim = limit;
            EXPECT_EQ(vvfprintf_sU16_call(buf.data(), &lim, units(u"ab%s").data(), secure, ab.data()), 4) << limit;
            EXPECT_EQ(Units(buf.begin(), buf.begin() + 6), (Units{u'a', u'b', u'a', u'b', 0, 0x7777})) << limit;
        }
    }
}

// The unit of a '%c' after padding that filled the array is cut like the
// padding: normal mode returns the limit, as for every other cut, at each
// limit from 1 to 4, and secure mode fails. glibc pads '%0Nc' with blanks,
// where this engine pads every symbol with '0's, so those rows give the text.
TEST(U16Printf, UnitAfterPaddingIsCutAtTheLimit)
{
    expectLastPlace({3}, "%5c", 'x');
    expectLastPlace({3}, "%-5c", 'x');
    expectLastPlaceOf(u"0000x", {3}, "%05c", 'x');
    expectLastPlace({3}, "ab%3c", 'x');
    expectLastPlace({3}, "ab%-3c", 'x');
    expectLastPlaceOf(u"ab00x", {3}, "ab%03c", 'x');
}

// A literal run written whole leaves the next directive to be read, also
// when it filled the array: an invalid one fails the call and '%n' stores
// the count; the call ends after it. A run that is cut ends the call at the
// limit before the directive. glibc leaves the same array and stores the
// same count in normal mode, and refuses a precision past INT_MAX at every
// limit; it prints an unknown directive as text, so "%y" has no reference.
TEST(U16Printf, DirectiveAfterALiteralThatFillsTheArrayIsRead)
{
    const TraceCapture quiet(low);
    const int kUnset = -7;
    enum Reference { kNone, kArrayAndCount, kRefused };
    struct Row {
        const char* format;
        std::size_t limit;
        Outcome normal; // snprintfU16 and snprintf_sU16
        int normalCount;
        Outcome secure;
        int secureCount;
        Reference glibc;
    };
    const Row rows[] = {
        {"x%nyz", 1, {1, u""}, 1, {-1, u""}, kUnset, kArrayAndCount},
        {"x%nyz", 2, {2, u"x"}, 1, {-1, u""}, 1, kArrayAndCount},
        {"x%nyz", 3, {3, u"xy"}, 1, {-1, u""}, 1, kArrayAndCount},
        {"x%nyz", 4, {3, u"xyz"}, 1, {3, u"xyz"}, 1, kArrayAndCount},
        {"xy%nz", 1, {1, u""}, kUnset, {-1, u""}, kUnset, kArrayAndCount},
        {"xy%nz", 2, {2, u"x"}, 2, {-1, u""}, kUnset, kArrayAndCount},
        {"xy%nz", 3, {3, u"xy"}, 2, {-1, u""}, 2, kArrayAndCount},
        {"xy%nz", 4, {3, u"xyz"}, 2, {3, u"xyz"}, 2, kArrayAndCount},
        {"x%y", 1, {-1, u""}, kUnset, {-1, u""}, kUnset, kNone},
        {"x%y", 2, {-1, u"x"}, kUnset, {-1, u"x"}, kUnset, kNone},
        {"x%y", 3, {-1, u"x"}, kUnset, {-1, u"x"}, kUnset, kNone},
        {"x%y", 4, {-1, u"x"}, kUnset, {-1, u"x"}, kUnset, kNone},
        {"xy%y", 1, {1, u""}, kUnset, {-1, u""}, kUnset, kNone},
        {"xy%y", 2, {-1, u"x"}, kUnset, {-1, u""}, kUnset, kNone},
        {"xy%y", 3, {-1, u"xy"}, kUnset, {-1, u"xy"}, kUnset, kNone},
        {"xy%y", 4, {-1, u"xy"}, kUnset, {-1, u"xy"}, kUnset, kNone},
        {"xy%.2147483648d", 1, {1, u""}, kUnset, {-1, u""}, kUnset, kRefused},
        {"xy%.2147483648d", 2, {-1, u"x"}, kUnset, {-1, u""}, kUnset, kRefused},
        {"xy%.2147483648d", 3, {-1, u"xy"}, kUnset, {-1, u"xy"}, kUnset, kRefused},
        {"xy%.2147483648d", 4, {-1, u"xy"}, kUnset, {-1, u"xy"}, kUnset, kRefused},
    };
    for (const Row& r : rows) {
        for (Form form : {Form::Bounded, Form::BoundedS, Form::Secure}) {
            const bool secure = form == Form::Secure;
            int count = kUnset;
            const Outcome got = runFormIn(form, r.limit, r.format, &count);
            const Outcome& want = secure ? r.secure : r.normal;
            EXPECT_EQ(got.rc, want.rc) << nameOf(form) << " " << r.format << " limit " << r.limit;
            EXPECT_EQ(got.text, want.text) << nameOf(form) << " " << r.format << " limit " << r.limit;
            EXPECT_EQ(count, secure ? r.secureCount : r.normalCount)
                << nameOf(form) << " " << r.format << " limit " << r.limit;
        }
        char ref[8];
        std::memset(ref, '#', sizeof ref);
        int count = kUnset;
        const int rc = std::snprintf(ref, r.limit, r.format, &count);
        if (r.glibc == kArrayAndCount) {
            EXPECT_EQ(wide(ref), r.normal.text) << r.format << " limit " << r.limit << " (glibc)";
            for (int ours : {r.normalCount, r.secureCount}) {
                if (ours != kUnset) {
                    EXPECT_EQ(count, ours) << r.format << " limit " << r.limit << " (glibc)";
                }
            }
        } else if (r.glibc == kRefused) {
            EXPECT_EQ(rc, -1) << r.format << " limit " << r.limit << " (glibc)";
        }
    }
}

// ours() against glibc's snprintf for the same format and arguments.
template <typename... A>
void expectAsGlibc(const char* format, A... args)
{
    EXPECT_EQ(ours(format, forU16(args)...), wide(glibcAnyLength(format, forC(args)...))) << format;
}

// 'j' reads an intmax_t (8 bytes here) as printf does, so the arguments after
// it are read where they are: a high half is never taken as the next one.
TEST(U16Printf, IntMaxArgumentsAreReadWhole)
{
    const Units ab = units(u"ab");
    const Str s{ab.data(), "ab"};
    const std::intmax_t big = 5000000000;
    AGREES("%jd|%d", big, 7);
    AGREES("%ju|%jx|%jX|%jo|%d", std::uintmax_t(big), UINTMAX_MAX, std::uintmax_t(big), UINTMAX_MAX, 7);
    expectAsGlibc("%jd%s", std::intmax_t{-1}, s);
    expectAsGlibc("%ji|%jd|%c|%s", INTMAX_MIN, INTMAX_MAX, 'z', s);
    expectAsGlibc("%+25jd|%-#20jx|%#.25jo|%.0jd|%s", -big, std::uintmax_t(big), UINTMAX_MAX, std::intmax_t{0}, s);
    expectAsGlibc("%*jd|%.*ju|%s", 12, big, 14, std::uintmax_t(big), s);
}

// '%n' stores the count through the type its modifier names, as glibc does:
// the bytes on both sides of the target stay as they were, and a wide
// target is written whole (its upper half 0 over a target filled with 0xFF).
template <typename T>
struct Guarded {
    unsigned char before[8];
    T target;
    unsigned char after[8];
};

template <typename T>
void expectCountStoredAs(const char* conversion)
{
    const std::string format = std::string("x%*dy%") + conversion + "|z";
    const Units f = widened(format.c_str());
    // Counts that a signed char, a short and neither of them can hold.
    for (int width : {1, 298, 69998}) {
        const int count = width + 2;
        Guarded<T> ref, array, stream;
        for (Guarded<T>* g : {&ref, &array, &stream})
            std::memset(g, 0xFF, sizeof *g);
        std::string refText(static_cast<std::size_t>(count) + 8, '\0');
        EXPECT_EQ(std::snprintf(&refText[0], refText.size(), format.c_str(), width, 7, &ref.target), count + 2);
        Units buf(static_cast<std::size_t>(count) + 8, 0x7777);
        EXPECT_EQ(sprintfU16(buf.data(), f.data(), width, 7, &array.target), count + 2);
        MemoryStream out;
        EXPECT_EQ(fprintfU16(out.file(), f.data(), width, 7, &stream.target), count + 2);
        EXPECT_EQ(ref.target, static_cast<T>(count)) << format << " (glibc) after " << count;
        for (const Guarded<T>* g : {&array, &stream}) {
            EXPECT_EQ(g->target, ref.target) << format << " after " << count;
            for (unsigned char c : g->before)
                EXPECT_EQ(c, 0xFF) << format << " wrote before its target";
            for (unsigned char c : g->after)
                EXPECT_EQ(c, 0xFF) << format << " wrote past its target";
        }
    }
}

TEST(U16Printf, CountIsStoredAsTheModifiersType)
{
    expectCountStoredAs<signed char>("hhn");
    expectCountStoredAs<short>("hn");
    expectCountStoredAs<int>("n");
    expectCountStoredAs<long>("ln");
    expectCountStoredAs<long long>("lln");
    expectCountStoredAs<std::intmax_t>("jn");
    expectCountStoredAs<std::make_signed<std::size_t>::type>("zn");
    expectCountStoredAs<std::ptrdiff_t>("tn");
    // Heap blocks of exactly the target's size, where the sanitizer sees a
    // store of one unit more.
    const std::unique_ptr<signed char> one(new signed char(0x55));
    const std::unique_ptr<short> two(new short(0x5555));
    Units buf(16);
    EXPECT_EQ(snprintfU16(buf.data(), buf.size(), units(u"abc%hhnde%hn").data(), one.get(), two.get()), 5);
    EXPECT_EQ(*one, 3);
    EXPECT_EQ(*two, 5);
}
} // namespace
