// String sums: text in written order, exactly one allocation of the exact
// size (none when inline), own-text operands, range checks, and the
// string-sum allocator made before main.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/counting_allocator.h"
#include "support/failing_allocator.h"
#include "string_test_util.h"

using namespace string_test;
using test_support::CountingAllocator;
using test_support::FailingAllocator;

namespace {

TEST(StringAdd, AllocationsOfBuildingASum)
{
    CountingAllocator ops, a;
    kub::string s51(letters<char>(50).c_str(), ops);
    kub::string s52(letters<char>(51).c_str(), ops);
    kub::string empty(ops);
    kub::wstring w11(letters<wchar_t>(11).c_str(), ops);
    const char* null_text = nullptr;
    {
        kub::string none(empty + null_text + "" + empty, a);
        EXPECT_EQ(none.size(), 0u);
        kub::string inl(s51 + 'x', a);
        EXPECT_EQ(inl.size(), 51u);
        EXPECT_EQ(inl.capacity(), 51u);
        kub::wstring winl(w11 + L'x', a);
        EXPECT_EQ(winl.capacity(), 12u);
        EXPECT_EQ(a.requests(), 0u);

        kub::string big(s52 + 'x', a);
        EXPECT_EQ(big.capacity(), 52u);
        EXPECT_EQ(a.requests(), 1u);
        EXPECT_EQ(a.live_bytes(), 57u);
        EXPECT_EQ(text_of(big), letters<char>(51) + "x");

        kub::wstring wbig(L'<' + w11 + L'>', a);
        EXPECT_EQ(wbig.capacity(), 13u);
        EXPECT_EQ(a.requests(), 2u);
        EXPECT_EQ(a.live_bytes(), 57u + 60u);
        EXPECT_EQ(text_of(wbig), L"<" + letters<wchar_t>(11) + L">");
    }
    EXPECT_TRUE(a.expect_all_returned());
}

TEST(StringAdd, NestingGivesTheWrittenOrder)
{
    CountingAllocator a;
    kub::string b("B", a), d("D", a);
    const char* c = "C";
    kub::string x1(('a' + b) + (c + d), a);
    kub::string x2('a' + (b + (c + d)), a);
    kub::string x3(b + c + d + 'e' + "f" + b, a);
    kub::string x4((b + c) + (d + 'e') + ("f" + b), a);
    EXPECT_EQ(text_of(x1), "aBCD");
    EXPECT_EQ(text_of(x2), "aBCD");
    EXPECT_EQ(text_of(x3), "BCDefB");
    EXPECT_EQ(text_of(x4), "BCDefB");
    EXPECT_EQ((b + c + d).size(), 3u);
}

TEST(StringAdd, OperandsWithNulsAndNullPointers)
{
    CountingAllocator a;
    const char raw[] = {'x', '\0', 'y'};
    kub::string with_nul(raw, 3, a);
    const char* null_text = nullptr;
    kub::string r(with_nul + null_text + "p\0q", a);
    EXPECT_EQ(text_of(r), std::string("x\0yp", 4));
}

TEST(StringAdd, ConcatenateWithOwnTextOperandWhileGrowing)
{
    CountingAllocator a;
    kub::string t(letters<char>(40).c_str(), a);
    kub::string tail("!", a);
    // The pointer operand lies inside t; t must grow while appending it.
    const char* inside = t.data() + 30;
    auto sum = inside + tail;
    sum.concatenate(t);
    EXPECT_EQ(text_of(t), letters<char>(40) + letters<char>(40).substr(30) + "!");
}

TEST(StringAdd, AssignAndAppendOfASum)
{
    CountingAllocator a;
    kub::string s("mid", a);
    s = '<' + s + '>';
    EXPECT_EQ(text_of(s), "<mid>");
    s += s + "!";
    EXPECT_EQ(text_of(s), "<mid><mid>!");
    // The sum is read before the string changes.
    s = "ab";
    s += "!" + s;
    EXPECT_EQ(text_of(s), "ab!ab");
}

TEST(StringAdd, SizeBeyondTheRangeRaisesBeforeAllocating)
{
    CountingAllocator a;
    const char* fake = reinterpret_cast<const char*>(uintptr_t(0x1000));
    kub::string huge(kub::string::c_str(fake, 0x7FFFFFFF));
    EXPECT_TRUE(raises([&] { kub::string s(huge + "ab", a); }, underflow_at(368)));
    const wchar_t* wfake = reinterpret_cast<const wchar_t*>(uintptr_t(0x1000));
    kub::wstring whuge(kub::wstring::c_str(wfake, 0x3FFFFFF0));
    // 4 * (m + 2) bytes would wrap: refused before any request.
    EXPECT_TRUE(raises([&] { kub::wstring s(whuge + L"0123456789abcdef", a); }, overflow_at(368)));
    EXPECT_EQ(a.requests(), 0u);
}

TEST(StringAdd, FailingAllocationLeaksNothing)
{
    CountingAllocator ops;
    kub::string x(letters<char>(40).c_str(), ops);
    FailingAllocator fa(1);
    try {
        kub::string s(x + x, fa);
        ADD_FAILURE() << "no failure";
    } catch (const kub::exception& e) {
        e.mark_processed();
        EXPECT_EQ(e.error_no(), 1000002);
    }
    EXPECT_TRUE(fa.expect_all_returned());
}

TEST(StringAdd, SumAllocatorExistsAndIsTheGlobalOne)
{
    kub::allocator& sa = kub::impl::StringAddAllocator::get_allocator();
    EXPECT_EQ(&sa, &kub::impl::StringAddAllocator::get_allocator());
    // Without a host provider the child of the global allocator is the global one.
    EXPECT_EQ(&sa, static_cast<kub::allocator*>(&kub::allocator::internal_global_allocator()));
}

// Every text of the table as a sum (its first half plus the rest) against
// every text as a string: equal, less and le answer as the std::basic_string
// comparisons of the same texts.
template <class CharT>
void ExpectSumOrderAsStd(const std::vector<std::basic_string<CharT> >& texts)
{
    typedef kub::basic_string<CharT, kub::char_traits<CharT> > Kub;
    CountingAllocator a;
    for (const std::basic_string<CharT>& left : texts) {
        const size_t half = left.size() / 2;
        const Kub head(left.data(), half, a);
        const Kub tail(left.data() + half, left.size() - half, a);
        // One node over two lvalues: a longer chain would refer to temporaries.
        const auto sum = head + tail;
        for (const std::basic_string<CharT>& right : texts) {
            const Kub other(right.data(), right.size(), a);
            const std::string row = ::testing::PrintToString(left) + " / " + ::testing::PrintToString(right);
            EXPECT_EQ(left == right, sum.equal(other)) << row;
            EXPECT_EQ(left < right, sum.less(other)) << row;
            EXPECT_EQ(left <= right, sum.le(other)) << row;
        }
    }
    EXPECT_TRUE(a.expect_all_returned());
}

// The comparisons order the text of the sum as std::string orders texts:
// byte by byte as unsigned characters, then by length.
TEST(StringAdd, ComparisonsAgainstAStringAgreeWithStdString)
{
    CountingAllocator a;
    ExpectSumOrderAsStd<char>({"", "a", "ab", "abc", "abd", "b", "\xff", "ab\xff"});
    kub::string nul("a", a);
    nul.append("\0b", 2);
    kub::string a_only("a", a);
    EXPECT_FALSE((a_only + '\0' + 'b').equal(kub::string("a", a))) << "embedded NULs count";
    EXPECT_TRUE((a_only + '\0' + 'b').equal(nul));
    EXPECT_TRUE((a_only + 'b').less(kub::string("ac", a)));
    EXPECT_FALSE((kub::string("ac", a) + "").le(kub::string("ab", a)));
    EXPECT_TRUE(a.expect_all_returned());
}

// Wide sums order as std::wstring does: by wmemcmp, that is by signed
// 32-bit units (a unit of 0x80000000 and above is negative and comes first),
// then by length; embedded NULs count.
TEST(StringAdd, WideComparisonsAgainstAStringAgreeWithStdWstring)
{
    const wchar_t neg_one = wchar_t(-1);
    const wchar_t lowest = wchar_t(0x80000000u);
    const wchar_t highest = wchar_t(0x7FFFFFFF);
    ExpectSumOrderAsStd<wchar_t>({L"", L"a", L"ab", L"abc", L"abd", L"b", L"\xff", L"ab\xff", L"\x100", L"\xffff",
                                  L"\x10ffff", std::wstring(1, highest), std::wstring(1, neg_one),
                                  std::wstring(1, lowest), std::wstring(L"a\0b", 3), std::wstring(L"a\0", 2),
                                  std::wstring(L"ab") + neg_one, std::wstring(L"ab") + highest});
}

TEST(StringAdd, CStrHoldsTheTextOnTheSumAllocator)
{
    CountingAllocator a;
    kub::string head(letters<char>(40).c_str(), a);
    const kub::impl::StringAddPtr<char, kub::char_traits<char> > p = (head + "-" + head).c_str();
    EXPECT_EQ(letters<char>(40) + "-" + letters<char>(40), std::string(p.get()));
    EXPECT_STREQ(p.get(), static_cast<const char*>(p));
    EXPECT_EQ(&kub::impl::StringAddAllocator::get_allocator(), &p.str().get_allocator());
    kub::wstring w(L"w", a);
    EXPECT_EQ(std::wstring(L"wx"), (w + L'x').c_str().get());
    EXPECT_EQ(0u, a.requests()) << "the held text is not on the operands' allocator";
}

TEST(StringAdd, SizeAfterATarget)
{
    CountingAllocator a;
    kub::string t("four", a);
    kub::string s("ab", a);
    const auto sum = s + "xyz";
    EXPECT_EQ(5u, sum.size());
    EXPECT_EQ(9u, sum.size(&t));
    EXPECT_EQ(5u, sum.size(nullptr));
    kub::impl::StringAdd<char, kub::char_traits<char> >::Argument arg("xyz");
    EXPECT_EQ(3u, arg.size());
    EXPECT_EQ(7u, arg.size(&t));
    EXPECT_EQ(3u, arg.size(nullptr));
}

}  // namespace
