// The adapter string: which allocator each constructor takes, the capacity
// of its concatenations, and its own members pop_back, substr, compare and
// convert with their error sites.
#include "kub/adp/string"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <type_traits>

#include "kub/exception"
#include "kub/stdexcept"
#include "support/counting_allocator.h"

namespace {

using kub_adp::string;
using kub_adp::wstring;
using test_support::CountingAllocator;

// Allocators are compared by address, so this pointer is the reference for all the "no allocator
// given" cases.
kub::allocator* adaptor() { return &kub::allocator::adaptor_allocator(); }

// Copies by pointer and size, so embedded zero characters survive the conversion.
std::string text(const kub::string& s) { return std::string(s.data(), s.size()); }

// The alphabet repeats after 26 characters: letters(60) runs twice through it and ends with 'h'.
// Sixty characters exceed the inline capacity of 51, so tests use this length when a string must
// own a separate block.
std::string letters(size_t n, char first = 'a')
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s.push_back(static_cast<char>(first + i % 26));
    return s;
}

// "class number file:line" and the arguments when present.
std::string raised(const std::function<void()>& op)
{
    // The whole description is compared as one text, including the reported line number, so a
    // changed error line in the library headers fails the tests that use it. Only kub exceptions
    // are turned into text; others pass through.
    try {
        op();
    } catch (const kub::exception& e) {
        e.mark_processed();
        const char* cls = dynamic_cast<const kub::out_of_range*>(&e)   ? "out_of_range "
                          : dynamic_cast<const kub::rvalue_error*>(&e) ? "rvalue_error "
                                                                        : "other ";
        std::string r = cls + std::to_string(e.error_no()) + " " + e.file().c_str() + ":" + std::to_string(e.line());
        // The names are tried in a fixed order, and absent or empty arguments are skipped, which
        // keeps the text the same whatever order the exception stores them in.
        for (const char* name : {"IDX", "BEG", "END", "STR"}) {
            const char* v = e.get_msgarg_by_name(name);
            if (v != nullptr && *v != '\0')
                r += std::string(" ") + name + "=" + v;
        }
        return r;
    }
    // A missing exception shows up as a plain text mismatch in the caller.
    return "nothing raised";
}

TEST(AdpString, ConstructorsWithoutAllocatorTakeTheAdaptorAllocator)
{
    // Declared outside the inner block so that every string using it is destroyed before the final
    // check that all memory came back.
    CountingAllocator given("given");
    {
        // The source sits on the given allocator, so the "copy" and "substring" cases show that a
        // source's allocator is not inherited.
        const string src60(letters(60).c_str(), given);
        char buf[] = "abc";
        const kub::string lib("lib", given);
        // Each function returns the allocator's address from a temporary string. The string is
        // gone by the time of the comparison, but both allocators live on.
        struct Case {
            const char* name;
            std::function<kub::allocator*()> make;
            kub::allocator* expected;
        } const cases[] = {
            {"default", [] { return &string().get_allocator(); }, adaptor()},
            {"allocator", [&] { return &string(given).get_allocator(); }, &given},
            {"copy", [&] { return &string(src60).get_allocator(); }, adaptor()},
            {"library string", [&] { return &string(lib).get_allocator(); }, adaptor()},
            {"library string, allocator", [&] { return &string(lib, given).get_allocator(); }, &given},
            {"retval", [&] { return &string(kub::string::c_str("v")).get_allocator(); }, adaptor()},
            {"funcarg", [&] { return &string(kub::basic_string_funcarg<char>(lib)).get_allocator(); }, adaptor()},
            {"retval, allocator", [&] { return &string(kub::string::c_str("v"), given).get_allocator(); }, &given},
            {"substring", [&] { return &string(src60, 1, 2).get_allocator(); }, adaptor()},
            {"substring, allocator", [&] { return &string(lib, 1, 2, given).get_allocator(); }, &given},
            {"text and count", [] { return &string("abc", 2).get_allocator(); }, adaptor()},
            {"pointer pair", [&] { return &string(buf, buf + 2).get_allocator(); }, adaptor()},
            {"pointer pair, allocator", [&] { return &string(buf, buf + 2, given).get_allocator(); }, &given},
            {"text", [] { return &string("abc").get_allocator(); }, adaptor()},
            {"writable text", [&] { return &string(buf).get_allocator(); }, adaptor()},
            {"text, allocator", [&] { return &string("abc", given).get_allocator(); }, &given},
            {"fill", [] { return &string(size_t(3), 'x').get_allocator(); }, adaptor()},
            {"fill, allocator", [&] { return &string(size_t(3), 'x', given).get_allocator(); }, &given},
            {"concatenation", [&] { return &string(src60, 'x').get_allocator(); }, adaptor()},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(c.make(), c.expected);
        }
        // The count 5 reaches past the end of "lib" and is cut, leaving the two characters from
        // position 1.
        EXPECT_EQ(text(string(lib, 1, 5, given)), "ib");
        EXPECT_EQ(text(string(buf)), "abc");
        // A null text pointer is accepted and gives an empty string.
        EXPECT_EQ(text(string(static_cast<const char*>(nullptr))), "");
    }
    given.expect_all_returned();
}

TEST(AdpString, CopiesShareOnlyOnTheAdaptorAllocator)
{
    const string a(letters(60).c_str());
    const string copy(a);
    // With both strings on the adaptor allocator, the copy takes the same block instead of
    // duplicating the text.
    EXPECT_EQ(copy.data(), a.data());
    uint32_t count;
    // The four bytes right before the text hold the number of owners: a and copy make 2. The
    // memcpy reads them without an aliasing problem.
    std::memcpy(&count, reinterpret_cast<const char*>(a.data()) - 4, 4);
    EXPECT_EQ(count, 2u);

    CountingAllocator other("other");
    {
        const string b(letters(60).c_str(), other);
        // Taken before the copy, so that the later comparison proves c drew nothing from the
        // source's allocator. Its text must be duplicated, because a block from other cannot be
        // owned by a string on the adaptor allocator.
        const size_t blocks = other.live_blocks();
        const string c(b);
        EXPECT_FALSE(b.shared());
        EXPECT_NE(c.data(), b.data());
        EXPECT_EQ(&c.get_allocator(), adaptor());
        EXPECT_EQ(other.live_blocks(), blocks);
        EXPECT_EQ(text(c), letters(60));
    }
    other.expect_all_returned();

    // A wrapped read-only view becomes an owning string.
    const char* const foreign = "a foreign text";
    const string owned(kub::string::c_str(foreign));
    EXPECT_FALSE(owned.rvalue());
    EXPECT_NE(owned.data(), foreign);
    EXPECT_EQ(text(owned), foreign);
}

TEST(AdpString, ConcatenationMakesRoomForBothPlusFour)
{
    // The lengths sit around the inline capacity of 51. Two strings of 24 need 24 + 24 + 4 = 52,
    // one too many, and get a block of capacity 77. With a single character only the string counts
    // towards the room, 47 + 4 = 51, so the 48 characters stay inline.
    const string s24(letters(24).c_str());
    const string s47(letters(47).c_str());
    const string s60(letters(60).c_str());
    const std::string t100 = letters(100);
    struct Case {
        const char* name;
        std::function<string()> make;
        size_t size, capacity;
    } const cases[] = {
        {"two of 24: R = 52", [&] { return string(s24, s24); }, 48, 77},
        {"character and 47: R = 51 stays inline", [&] { return string('x', s47); }, 48, 51},
        {"47 and character", [&] { return string(s47, 'x'); }, 48, 51},
        {"text and string: R = 164", [&] { return string(t100.c_str(), s60); }, 160, 164},
        {"string and text", [&] { return string(s60, t100.c_str()); }, 160, 164},
        {"string and null text: no room made", [&] { return string(s60, static_cast<const char*>(nullptr)); }, 60,
         77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const string r = c.make();
        EXPECT_EQ(r.size(), c.size);
        EXPECT_EQ(r.capacity(), c.capacity);
        EXPECT_EQ(&r.get_allocator(), adaptor());
    }
    EXPECT_EQ(text(string(s24, s24)), letters(24) + letters(24));
    EXPECT_EQ(text(string('x', s47)), "x" + letters(47));
    EXPECT_EQ(text(string(t100.c_str(), s60)), t100 + letters(60));

    // Neither operand's block is ever shared, on the left or on the right.
    const string left(s60, static_cast<const char*>(nullptr));
    const string right(static_cast<const char*>(nullptr), s60);
    // With a null operand the result has the same text as s60, and both are on the adaptor
    // allocator. The copy constructor would share the block here; the concatenation must not.
    EXPECT_NE(left.data(), s60.data());
    EXPECT_NE(right.data(), s60.data());
    EXPECT_FALSE(s60.shared());

    const wstring w6(L"abcdef");
    EXPECT_EQ(wstring(w6, w6).capacity(), 19u);  // R = 16, 2R <= 36
    // Again the character is not counted: 8 + 4 = 12, and the nine units fit.
    EXPECT_EQ(wstring(L'x', wstring(L"abcdefgh")).capacity(), 12u);  // R = 12 stays inline
}

TEST(AdpString, PopBack)
{
    string s("ab");
    s.pop_back();
    EXPECT_EQ(text(s), "a");
    s.pop_back();
    EXPECT_EQ(text(s), "");
    // The reported index is that of the character to remove, size - 1, which is -1 for an empty
    // string.
    EXPECT_EQ(raised([&] { s.pop_back(); }), "out_of_range 1000003 kub/string:1473 IDX=-1 BEG=0 END=0");

    kub::string view(kub::string::c_str("view"));
    ASSERT_TRUE(view.rvalue());
    // Going through convert lets the adapter's pop_back act on a library string that only views
    // foreign text. It must refuse to shorten it, since the string does not own that memory.
    EXPECT_EQ(raised([&] { string::convert(view).pop_back(); }), "rvalue_error 1000011 kub/string:1472 STR=view");

    // A shared block is left to its other owner.
    string a(letters(60).c_str());
    string b(a);
    // b shares a's block at this point, so it has to get its own text before it is shortened; a
    // cut in place would damage a.
    b.pop_back();
    EXPECT_EQ(text(a), letters(60));
    EXPECT_EQ(text(b), letters(59));
}

TEST(AdpString, SubstrGivesANewStringOnTheAdaptorAllocator)
{
    CountingAllocator other("other");
    {
        const string hello("hello", other);
        // npos as the count means up to the end: from position 2 of "hello" that is three
        // characters.
        const string llo = hello.substr(2, string::npos);
        EXPECT_EQ(text(llo), "llo");
        EXPECT_EQ(&llo.get_allocator(), adaptor());
        EXPECT_EQ(text(hello.substr()), "hello");
        // A position equal to the size is still valid and gives an empty string; 6, one further,
        // is the first that raises.
        EXPECT_EQ(text(hello.substr(5, 1)), "");
        EXPECT_EQ(raised([&] { hello.substr(6, 1); }), "out_of_range 1000003 kub/string:1524 IDX=6 BEG=0 END=5");

        // The long form copies: it never shares the source's block.
        const string long60(letters(60).c_str());
        EXPECT_NE(long60.substr(0).data(), long60.data());

        string dest(other);
        // This overload writes into an existing string, so unlike the returning form the result
        // stays on other.
        hello.substr(dest, 1, 3);  // the library form keeps dest's allocator
        EXPECT_EQ(text(dest), "ell");
        EXPECT_EQ(&dest.get_allocator(), &other);

        EXPECT_EQ(text(string(hello, 1, 3)), "ell");
        // The substring constructor has the same limits as substr but reports its own error line.
        EXPECT_EQ(raised([&] { string(hello, 6, 1); }), "out_of_range 1000003 kub/string:1195 IDX=6 BEG=0 END=5");
    }
    other.expect_all_returned();
}

TEST(AdpString, CompareARangeWithARangeOfAText)
{
    const string abc("abc");
    // Compares n characters of own from pos with len2 characters of s from pos2. The results are
    // checked as exactly -1, 0 or 1, not just by sign.
    struct Case {
        const char* own;
        size_t pos, n;
        const char* s;
        size_t pos2, len2;
        int expected;
    } const cases[] = {
        {"abc", 1, 2, "abc", 1, 2, 0},
        {"abc", 0, 3, "xabcx", 1, 3, 0},
        {"abc", 0, 99, "abc", 0, 99, 0},      // both ranges are cut at their ends
        {"abc", 0, 3, "abd", 0, 3, -1},
        {"abc", 0, 2, "abc", 0, 3, -1},       // the shorter range is less
        {"abc", 0, 3, "ab", 0, 2, 1},
        {"\xff", 0, 1, "a", 0, 1, 1},         // bytes compare unsigned
        {"abc", 3, 1, "abc", 3, 1, 0},        // two empty ranges
        {"abc", 0, 3, nullptr, 0, 5, 1},      // a null text is the empty text
    };
    for (const auto& c : cases) {
        // The null row needs its own label, because a null pointer must not be appended to a
        // std::string.
        SCOPED_TRACE(std::string(c.own) + " vs " + (c.s ? c.s : "(null)"));
        EXPECT_EQ(string(c.own).compare(c.pos, c.n, c.s, c.pos2, c.len2), c.expected);
    }
    // The file in the message tells which position was bad: a wrong position in the text is raised
    // by the adapter, a wrong one in the string itself by the library.
    EXPECT_EQ(raised([&] { abc.compare(0, 3, "abc", 4, 1); }), "out_of_range 1000003 kub/adp/string:482 IDX=4 BEG=0 END=3");
    EXPECT_EQ(raised([&] { abc.compare(4, 1, "abc", 0, 1); }), "out_of_range 1000003 kub/string:2144 IDX=4 BEG=0 END=3");
    // The text's position is checked first.
    EXPECT_EQ(raised([&] { abc.compare(4, 1, "abc", 4, 1); }), "out_of_range 1000003 kub/adp/string:482 IDX=4 BEG=0 END=3");

    const wstring w(L"ab\x100");
    // The last units are 0x100 and 0x7F. Comparing whole units gives greater, while a comparison
    // of low bytes alone would see 0x00 against 0x7F and give less.
    EXPECT_GT(w.compare(0, 3, L"xab\x7F", 1, 3), 0);
    // From position 1 the text has three units left, so the length 9 is cut to 3 and the ranges
    // are equal.
    EXPECT_EQ(w.compare(0, 3, L"xab\x100", 1, 9), 0);
}

TEST(AdpString, ConvertViewsTheLibraryStringItself)
{
    CountingAllocator other("other");
    {
        kub::string lib("abc", other);
        // No copy is made: adp is a reference to lib at the same address, so the append below
        // changes lib and keeps its allocator. The reference must not outlive lib.
        string& adp = string::convert(lib);
        EXPECT_EQ(static_cast<void*>(&adp), static_cast<void*>(&lib));
        adp.append("def");
        EXPECT_EQ(text(lib), "abcdef");
        EXPECT_EQ(&lib.get_allocator(), &other);
        const kub::string& clib = lib;
        EXPECT_EQ(&string::convert(clib), &adp);
    }
    other.expect_all_returned();
}

TEST(AdpString, LibraryMembersReturnTheAdapter)
{
    string s("hello");
    // decltype does not evaluate its operand, so none of these calls changes s; a wrong return
    // type stops the compilation.
    static_assert(std::is_same<decltype(s.append("x")), string&>::value, "append");
    static_assert(std::is_same<decltype(s.assign("x")), string&>::value, "assign");
    static_assert(std::is_same<decltype(s.insert(size_t(0), "x")), string&>::value, "insert at a position");
    static_assert(std::is_same<decltype(s.insert(s.c_str(), 'x')), char*>::value, "insert at an iterator");
    static_assert(std::is_same<decltype(s.erase(size_t(0), size_t(1))), string&>::value, "erase a range");
    static_assert(std::is_same<decltype(s.erase(s.c_str())), char*>::value, "erase at an iterator");
    static_assert(std::is_same<decltype(s.replace(size_t(0), size_t(1), "x")), string&>::value, "replace");
    static_assert(std::is_same<decltype(s += 'x'), string&>::value, "operator+=");
    static_assert(std::is_same<decltype(s = "x"), string&>::value, "operator=");

    // The chain goes "wor", "wor!!", "<wor!!", "<Wor!!", and the += at the end applies to the
    // result of the whole chain, giving "<Wor!!>". It compiles only while each member returns the
    // string by reference.
    s.assign("world", 3).append(size_t(2), '!').insert(0, string("<")).replace(1, 1, "W") += ">";
    EXPECT_EQ(text(s), "<Wor!!>");
    // Without a character argument, insert puts in a zero character and returns a pointer to it,
    // so the size grows from 7 to 8. The pointer is fetched from c_str() anew for each call,
    // because a change may move the text.
    EXPECT_EQ(*s.insert(s.c_str() + 1), '\0');
    EXPECT_EQ(s.size(), 8u);
    // Erasing that zero character returns a pointer to its successor, the 'W'.
    EXPECT_EQ(*s.erase(s.c_str() + 1), 'W');
    s.erase(0, 1);
    // After the leading '<' is gone the text is "Wor!!>", and the half-open range from 3 to 5
    // removes the two exclamation marks.
    s.erase(s.c_str() + 3, s.c_str() + 5);
    EXPECT_EQ(text(s), "Wor>");
    string other("x");
    other = s;
    EXPECT_EQ(text(other), "Wor>");
    other = 'c';
    EXPECT_EQ(text(other), "c");
    EXPECT_EQ(s.find("or"), 1u);
}

}  // namespace
