// Storage of kub::basic_string: layout, modes, growth, sharing, views, the
// capacity checks, and that failing allocations leave a string unchanged.
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/counting_allocator.h"
#include "support/failing_allocator.h"
#include "string_test_util.h"

using namespace string_test;
using test_support::CountingAllocator;
using test_support::FailingAllocator;

namespace {

// Checks how a string holds its characters, inline, in a block of its own, in a shared block or as
// a view of foreign text, by comparing sizes, capacities, block counts and allocator totals with
// fixed numbers. The allocators are the measuring tool: one counts requests and live bytes, others
// refuse chosen requests, and they must outlive the strings built on them. Error tests take a
// snapshot, provoke the error and compare again, so a partial change shows up. This helper copies
// a 32-bit word out of the object with memcpy, which avoids alignment and aliasing trouble; the
// offsets and pointer comparisons assume 4-byte pointers.
template <class S>
uint32_t word_at(const S& s, size_t offset)
{
    uint32_t w;
    std::memcpy(&w, reinterpret_cast<const char*>(&s) + offset, 4);
    return w;
}

TEST(StringLayout, FieldsSitWhereTheLayoutPutsThem)
{
    CountingAllocator a;
    kub::string s("abc", a);
    // Inline: the characters start the object; rsrv_, size_, p_ma_ follow the 52-byte union.
    EXPECT_EQ(static_cast<const void*>(s.data()), static_cast<const void*>(&s));
    // One of the 52 inline bytes is kept for the terminator, which leaves 51 characters.
    EXPECT_EQ(word_at(s, 52), 51u);
    EXPECT_EQ(word_at(s, 56), 3u);
    // The cast to the base class comes before the conversion to an integer, because a base
    // subobject need not share the address of the whole object.
    EXPECT_EQ(word_at(s, 60), reinterpret_cast<uintptr_t>(static_cast<kub::allocator*>(&a)));
    EXPECT_EQ(s.data()[3], '\0');

    kub::wstring w(L"abc", a);
    // The same 52 bytes hold 13 wide units of 4 bytes; less the terminator that is 12.
    EXPECT_EQ(word_at(w, 52), 12u);
    EXPECT_EQ(static_cast<const void*>(w.data()), static_cast<const void*>(&w));

    kub::string h(letters<char>(60).c_str(), a);
    // Heap: the first word is the character pointer, the count sits 4 bytes before.
    EXPECT_EQ(word_at(h, 0), reinterpret_cast<uintptr_t>(h.data()));
    EXPECT_EQ(block_count(h), 1u);
    // Sixty characters do not fit inline and get the grown capacity of 77. The 5 further bytes are
    // the 4-byte count in front and the terminator behind.
    EXPECT_EQ(a.live_bytes(), 77u + 5u);
}

TEST(StringLayout, EmptyStringIsInlineWithNoAllocation)
{
    // The strings live in an inner block so that the final check on requests covers their
    // destruction as well as their construction.
    CountingAllocator a;
    {
        kub::string s(a);
        kub::wstring w(a);
        EXPECT_EQ(s.capacity(), 51u);
        EXPECT_EQ(w.capacity(), 12u);
        EXPECT_EQ(s.size(), 0u);
        EXPECT_EQ(*s.c_str(), '\0');
        EXPECT_EQ(*w.c_str(), L'\0');
        EXPECT_EQ(&s.get_allocator(), &a);
    }
    EXPECT_EQ(a.requests(), 0u);
}

// One row: a string of `start` characters (built by the sized constructor
// when exact, else by assigning into an empty string), then an operation.
struct GrowthRow {
    const char* what;
    bool wide;
    size_t start;
    // Used when wide is false and otherwise left null; wop is its counterpart for wide strings, so
    // exactly the one matching the flag is called.
    std::function<void(kub::string&)> op;
    std::function<void(kub::wstring&)> wop;
    size_t size;
    size_t capacity;
    size_t requests;    // block requests made by the operation
    size_t live_bytes;  // bytes held afterwards
};

TEST(StringGrowth, CapacitySequenceAndBlockSizes)
{
    // The grown capacities follow n + n/2 + 1 in integer arithmetic: 51 + 25 + 1 = 77, 77 + 38 + 1
    // = 116, 12 + 6 + 1 = 19. A request beyond that gets exactly what it asks for, as 51 + 27 = 78
    // shows. A narrow block takes capacity + 5 bytes and a wide one 4 * (capacity + 2), so 19 wide
    // units cost 84 bytes.
    const GrowthRow rows[] = {
        {"51 + 1 leaves the inline buffer for 77", false, 51, [](kub::string& s) { s += 'x'; }, nullptr, 52, 77, 1,
         82},
        {"51 + 26 still fits 77", false, 51, [](kub::string& s) { s.append(26, 'x'); }, nullptr, 77, 77, 1, 82},
        {"51 + 27 asks more than the factor: exact", false, 51, [](kub::string& s) { s.append(27, 'x'); }, nullptr,
         78, 78, 1, 83},
        {"full 77 + 1 gives 116", false, 77, [](kub::string& s) { s += 'x'; }, nullptr, 78, 116, 1, 121},
        {"77 + 38 still fits 116", false, 77, [](kub::string& s) { s.append(38, 'x'); }, nullptr, 115, 116, 1, 121},
        {"reserve below the length keeps the block", false, 77, [](kub::string& s) { s.reserve(10); }, nullptr, 77,
         77, 0, 82},
        {"reserve 200 from inline is exact", false, 10, [](kub::string& s) { s.reserve(200); }, nullptr, 10, 200, 1,
         205},
        {"wide 12 + 1 gives 19", true, 12, nullptr, [](kub::wstring& s) { s += L'x'; }, 13, 19, 1, 4 * 21},
        {"wide 19 + 1 gives 29", true, 19, nullptr, [](kub::wstring& s) { s += L'x'; }, 20, 29, 1, 4 * 31},
        {"shrinking never gives memory back", false, 100, [](kub::string& s) { s.erase(3); }, nullptr, 3, 100, 0,
         105},
    };
    for (const GrowthRow& r : rows) {
        SCOPED_TRACE(r.what);
        CountingAllocator a;
        if (!r.wide) {
            kub::string s(a);
            s.assign(letters<char>(r.start).c_str());
            // The row for 77 needs a full block, so that one more character must grow it. This
            // comes before the counter is read and is not charged to the operation.
            if (r.start == 77)
                s.reserve(77);
            size_t before = a.requests();
            r.op(s);
            EXPECT_EQ(s.size(), r.size);
            EXPECT_EQ(s.capacity(), r.capacity);
            EXPECT_EQ(a.requests() - before, r.requests);
            EXPECT_EQ(a.live_bytes(), r.live_bytes);
            // Only the characters present both before and after can be compared: 51 of them when
            // 51 grows to 52, but 3 when 100 is cut to 3.
            EXPECT_EQ(text_of(s).substr(0, std::min(r.start, r.size)),
                      letters<char>(r.start).substr(0, std::min(r.start, r.size)));
        } else {
            kub::wstring s(a);
            s.assign(letters<wchar_t>(r.start).c_str());
            size_t before = a.requests();
            r.wop(s);
            EXPECT_EQ(s.size(), r.size);
            EXPECT_EQ(s.capacity(), r.capacity);
            EXPECT_EQ(a.requests() - before, r.requests);
            EXPECT_EQ(a.live_bytes(), r.live_bytes);
        }
    }
}

TEST(StringGrowth, SizedConstructionIsExact)
{
    CountingAllocator a;
    kub::string s(letters<char>(200).c_str(), 200, a);
    EXPECT_EQ(s.capacity(), 200u);
    // 200 characters, 1 terminator and 4 bytes of count make 205; the growth formula plays no part
    // in sized construction.
    EXPECT_EQ(a.live_bytes(), 205u);
    // Thirteen is one more than fits inline, so this takes a block, of exactly 13 units and not
    // the 19 that appending would give. Its size is 4 * (13 + 2) = 60 bytes.
    kub::wstring w(size_t(13), L'q', a);
    EXPECT_EQ(w.capacity(), 13u);
    EXPECT_EQ(a.live_bytes(), 205u + 4 * 15);
    EXPECT_EQ(text_of(w), std::wstring(13, L'q'));
}

// Copies of 51/52/60/100 characters into the same and into another allocator.
TEST(StringSharing, CopyIntoAllocator)
{
    struct Row {
        size_t n;
        bool same;
        bool shares;
        size_t capacity;
        size_t new_bytes;
    };
    // Sharing needs both the same allocator and more than 51 characters. A sharer reports the
    // capacity of the source's block, so 52 characters show 77 at no cost in bytes. With another
    // allocator the copy allocates by the growth rule: 52 gives 77 and 82 new bytes, while 100
    // exceeds 77 and is exact, at 105 bytes.
    const Row rows[] = {
        {51, true, false, 51, 0},  {52, true, true, 77, 0},    {60, true, true, 77, 0},   {100, true, true, 100, 0},
        {51, false, false, 51, 0}, {52, false, false, 77, 82}, {60, false, false, 77, 82}, {100, false, false, 100, 105},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.n) + (r.same ? " same" : " other"));
        CountingAllocator a, b;
        kub::string src(a);
        src.assign(letters<char>(r.n).c_str());
        if (r.n == 51)
            src.reserve(80);  // on the heap, yet copied inline: sharing goes by length
        // The cast gives both branches the common base type, so the result is a reference to one
        // of the two objects and the address check below is meaningful.
        kub::allocator& target = r.same ? static_cast<kub::allocator&>(a) : b;
        // Read after the source is complete, so the difference is what the copy alone cost, summed
        // over both allocators.
        size_t before = a.live_bytes() + b.live_bytes();
        kub::string copy(src, target);
        EXPECT_EQ(text_of(copy), letters<char>(r.n));
        EXPECT_EQ(copy.shared(), r.shares);
        EXPECT_EQ(src.shared(), r.shares);
        EXPECT_EQ(copy.capacity(), r.capacity);
        EXPECT_EQ(a.live_bytes() + b.live_bytes() - before, r.new_bytes);
        EXPECT_EQ(&copy.get_allocator(), &target);
        if (r.shares) {
            EXPECT_EQ(copy.data(), src.data());
            EXPECT_EQ(block_count(src), 2u);
        }
    }
}

TEST(StringSharing, ChangingOneSharerLeavesTheOther)
{
    CountingAllocator a;
    const std::string text = letters<char>(60);
    // Each entry changes a string that shares its block, so each must leave that block first. This
    // includes entries that only ask for writable access or for less room: the string cannot know
    // whether a handed out reference will be written through.
    const std::function<void(kub::string&)> changes[] = {
        [](kub::string& s) { s += 'x'; },
        [](kub::string& s) { s.erase(40); },  // shortened to 40: moves inline
        [](kub::string& s) { s.erase(0, 1); },
        [](kub::string& s) { s.insert(size_t(3), "zz"); },
        [](kub::string& s) { s.replace(size_t(1), size_t(2), "Q"); },
        [](kub::string& s) { s[5]; },  // writable access copies even without a write
        [](kub::string& s) { *s.begin() = 'Z'; },
        [](kub::string& s) { s.resize(10); },
        [](kub::string& s) { s.reserve(5); },
        [](kub::string& s) { s.raw_resize(61); },
        [](kub::string& s) { s.replace_all('a', 'b'); },
        [](kub::string& s) { s.push_back('y'); },
        [](kub::string& s) { s.clear(); },
    };
    int i = 0;
    for (auto& change : changes) {
        // The position in the list is the only name an entry has, so a failure is looked up by
        // counting entries from 0.
        SCOPED_TRACE(i++);
        kub::string x(a);
        x.assign(text.c_str());
        {
            kub::string y(x, a);
            // Without this the rest could pass on two strings that never shared anything.
            ASSERT_EQ(block_count(x), 2u);
            change(y);
            EXPECT_NE(y.data(), x.data());
            EXPECT_EQ(text_of(x), text);
            // The changed string must also give up its hold on the old block; a count still at 2
            // would keep the block from being returned later.
            EXPECT_EQ(block_count(x), 1u);
            EXPECT_FALSE(x.shared());
            EXPECT_FALSE(y.shared());
        }
        // The changed string is gone by now, so this also proves that its destruction did not take
        // the block of the remaining one.
        EXPECT_EQ(text_of(x), text);
    }
    EXPECT_TRUE(a.expect_all_returned());
}

TEST(StringSharing, ShortenedSharerGoesInlineAndUnsharedCopyIsExact)
{
    CountingAllocator a;
    kub::string x(letters<char>(60).c_str(), a);
    kub::string y(x, a);
    // Forty characters fit inline, so unsharing needs no new block here and the capacity falls to
    // the inline 51.
    y.erase(40);
    EXPECT_EQ(y.capacity(), 51u);
    EXPECT_EQ(static_cast<const void*>(y.data()), static_cast<const void*>(&y));
    // The block of x has room for 77, yet the private copy made for z is sized by the text.
    kub::string z(x, a);
    z[0];  // writable access on a shared 60: exact block of 60
    EXPECT_EQ(z.capacity(), 60u);
    EXPECT_EQ(text_of(z), letters<char>(60));
}

TEST(StringAssign, ShortSourceGoesInlineLongSourceShares)
{
    CountingAllocator a, b;
    kub::string x(letters<char>(80).c_str(), a);
    kub::string y(letters<char>(20).c_str(), a);
    // The source fits inline, so x gives its 80-character block back instead of reusing it; that
    // is why no block is live afterwards.
    x = y;
    EXPECT_EQ(x.capacity(), 51u);
    EXPECT_EQ(a.live_blocks(), 0u);
    kub::string big(letters<char>(70).c_str(), a);
    x = big;
    EXPECT_EQ(x.data(), big.data());
    EXPECT_EQ(block_count(big), 2u);
    // Another allocator: an own copy, the destination keeps its allocator.
    kub::string other(b);
    other = big;
    EXPECT_NE(other.data(), big.data());
    EXPECT_EQ(&other.get_allocator(), &b);
    EXPECT_EQ(text_of(other), letters<char>(70));
    // Self assignment changes nothing.
    const char* before = x.data();
    // If the old block were released before the source is taken over, self assignment could lose
    // the text; pointer and count must both stay as they were.
    x = x;
    EXPECT_EQ(x.data(), before);
    EXPECT_EQ(block_count(big), 2u);
}

TEST(StringSwap, SameAndDifferentAllocators)
{
    CountingAllocator a, b;
    {
        kub::string x(letters<char>(70).c_str(), a);
        kub::string y("short", a);
        // The address is noted before the swap: with one allocator the block itself changes hands,
        // and y must end up with this very pointer and not a copy.
        const char* px = x.data();
        x.swap(y);
        EXPECT_EQ(y.data(), px);
        EXPECT_EQ(text_of(x), "short");

        kub::string z("zzz", b);
        // With two allocators the blocks cannot change hands, since each must return to the
        // allocator it came from. The long text is therefore copied into a block of b and the one
        // in a is released, which the live block counts confirm.
        y.swap(z);
        EXPECT_EQ(text_of(y), "zzz");
        EXPECT_EQ(text_of(z), letters<char>(70));
        EXPECT_EQ(&y.get_allocator(), &a);
        EXPECT_EQ(&z.get_allocator(), &b);
        EXPECT_EQ(a.live_blocks(), 0u);
        EXPECT_EQ(b.live_blocks(), 1u);
    }
    EXPECT_TRUE(a.expect_all_returned());
    EXPECT_TRUE(b.expect_all_returned());
}

TEST(StringSwap, ViewWithDifferentAllocatorRaises)
{
    CountingAllocator a;
    kub::string x("mine", a);
    kub::string v(kub::string::c_str("the view"));
    Snapshot<char> sx(x), sv(v);
    // The two expected numbers tell which side is the view: 1306 when the view is the string swap
    // is called on, 1307 when it is the argument.
    EXPECT_TRUE(raises([&] { v.swap(x); }, rvalue_at(1306, "the view")));
    EXPECT_TRUE(raises([&] { x.swap(v); }, rvalue_at(1307, "the view")));
    EXPECT_TRUE(Snapshot<char>(x) == sx);
    EXPECT_TRUE(Snapshot<char>(v) == sv);
}

TEST(StringView, ViewsReadAndCopyButNeverChange)
{
    const char* text = "viewed text";
    kub::string v(kub::string::c_str(text));
    EXPECT_TRUE(v.rvalue());
    EXPECT_EQ(v.data(), text);
    EXPECT_EQ(v.size(), 11u);
    // A view has no spare room, so its capacity equals its length.
    EXPECT_EQ(v.capacity(), 11u);
    EXPECT_EQ(v.find("text"), 7u);

    // A null pointer without a length becomes an empty view that can still be read. With an
    // explicit length of 0, as below, the null pointer is kept, so callers of that form may get
    // null back.
    kub::string e(kub::string::c_str(nullptr));
    EXPECT_TRUE(e.rvalue());
    EXPECT_EQ(e.size(), 0u);
    ASSERT_NE(e.c_str(), nullptr);
    EXPECT_EQ(*e.c_str(), '\0');
    kub::string n(kub::string::c_str(nullptr, 0));
    EXPECT_EQ(n.c_str(), nullptr);

    CountingAllocator a;
    kub::string owner(a);
    // The viewed text belongs to a temporary that dies at the end of this statement. The owner
    // must have copied it by then, because keeping the view would leave a dangling pointer.
    owner = kub::string::c_str(letters<char>(60).c_str());
    EXPECT_FALSE(owner.rvalue());
    kub::string copy(v, a);
    EXPECT_FALSE(copy.rvalue());
    EXPECT_NE(copy.data(), text);
    EXPECT_EQ(text_of(copy), "viewed text");
}

TEST(StringView, EveryMutatorRaisesWithTheCutText)
{
    std::string long_text = letters<char>(200);
    kub::string v(kub::string::c_str(long_text.c_str()));
    // The error text carries at most 127 characters of the view, here the first 127 of 200.
    const std::string str = long_text.substr(0, 127);
    CountingAllocator a;
    kub::string other("x", a);
    struct Row {
        // The line the error must report. Members that pass through the same check share a number,
        // such as filling append and resize with 1634.
        int line;
        std::function<void()> op;
    };
    // The iterator arguments come from data(), because begin() on a view is writable access and
    // raises, as one of the rows checks.
    const char* p = v.data();
    const Row rows[] = {
        {1506, [&] { v.clear(); }},
        {1506, [&] { v = "abc"; }},
        {1506, [&] { v.assign(static_cast<const char*>(nullptr)); }},
        {1550, [&] { v.assign("abc", 2); }},
        {1592, [&] { v = 'c'; }},
        {1592, [&] { v.assign(3, 'c'); }},
        {1523, [&] { v.assign(other, 0, 1); }},
        {1523, [&] { other.substr(v, 0, 1); }},
        {431, [&] { v = other; }},
        {1613, [&] { v.append(other); }},
        {1613, [&] { v.append(other, 0, 1); }},
        {1634, [&] { v.append(2, 'c'); }},
        {1634, [&] { v.resize(3); }},
        {1643, [&] { v.append("x"); }},
        {1643, [&] { v += "x"; }},
        {1376, [&] { v.push_back('c'); }},
        {1376, [&] { v.append(p, p + 1); }},
        {1670, [&] { v.insert(0, other); }},
        {1670, [&] { v.insert(0, "x"); }},
        {1708, [&] { v.insert(size_t(0), 2, 'c'); }},
        {1718, [&] { v.insert(p, 'c'); }},
        {1742, [&] { v.replace(0, 1, other); }},
        {1742, [&] { v.replace(0, 1, "ab"); }},
        {1780, [&] { v.replace(0, 1, 2, 'c'); }},
        {1810, [&] { v.replace(p, p + 1, "ab"); }},
        {1472, [&] { v.erase(0, 1); }},
        {1866, [&] { v.raw_resize(2); }},
        {896, [&] { v.reserve(300); }},
        {555, [&] { v[0]; }},
        {555, [&] { v.begin(); }},
        {555, [&] { v.nc_str(); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        EXPECT_TRUE(raises(r.op, rvalue_at(r.line, str)));
        EXPECT_EQ(v.data(), long_text.c_str());
        EXPECT_EQ(v.size(), 200u);
    }
    EXPECT_TRUE(a.expect_all_returned());
}

TEST(StringView, RaisedTextIsCutAtNulAndNarrowed)
{
    // The view is 4 characters long, but the error text stops at the NUL after two of them.
    const char with_nul[] = {'a', 'b', '\0', 'c'};
    kub::string v(kub::string::c_str(with_nul, 4));
    EXPECT_TRUE(raises([&] { v += 'x'; }, rvalue_at(1634, "ab")));
    // Narrowing for the error text keeps units up to 0xFF as one byte and turns larger ones into a
    // question mark: 0xE9 survives, 0x100 and 0x20AC do not.
    const wchar_t wide[] = {L'A', 0x100, 0xE9, 0x20AC, L'z', 0};
    kub::wstring w(kub::wstring::c_str(wide));
    EXPECT_TRUE(raises([&] { w.clear(); }, rvalue_at(1506, "A?\xE9?z")));
    kub::string n(kub::string::c_str(nullptr));
    EXPECT_TRUE(raises([&] { n.append("x"); }, rvalue_at(1643, "")));
}

TEST(StringCapacityChecks, UnderflowAndOverflowBeforeAnyChange)
{
    CountingAllocator a;
    kub::string s("short", a);
    kub::wstring w(L"wide", a);
    // Taken once for all rows. Since no row may change the strings, each row also starts from the
    // same text as the first.
    Snapshot<char> ss(s);
    Snapshot<wchar_t> sw(w);
    struct Row {
        const char* what;
        std::function<void()> op;
        Expected x;
    };
    // The wide limit comes from the block size: 4 * (0x3FFFFFFD + 2) is 0xFFFFFFFC and still fits
    // 32 bits, while 4 * (0x3FFFFFFE + 2) is 2^32 and would wrap to 0. For resize the number
    // checked is the growth: 0x80000005 on the 5 characters of s adds 0x80000000, whose top bit is
    // set.
    const Row rows[] = {
        {"append of 0x80000000", [&] { s.append(opaque(0x80000000), 'x'); }, underflow_at(1635)},
        {"sized constructor", [&] { kub::string t(opaque(0x80000000), 'x', a); }, underflow_at(368)},
        {"append pointer top bit", [&] { s.append("abc", opaque(0xFFFFFFF0)); }, underflow_at(1644)},
        {"insert fill top bit", [&] { s.insert(size_t(1), opaque(0x90000000), 'x'); }, underflow_at(1149)},
        {"replace fill top bit", [&] { s.replace(0, 1, opaque(0x90000000), 'x'); }, underflow_at(1786)},
        {"reserve top bit", [&] { s.reserve(0x80000000); }, underflow_at(897)},
        {"raw_resize top bit", [&] { s.raw_resize(0x80000000); }, underflow_at(1867)},
        {"resize top bit", [&] { s.resize(0x80000005); }, underflow_at(1635)},
        // A wchar_t block of 4 * (m + 2) bytes must not wrap: above 0x3FFFFFFD is overflow.
        {"wide reserve", [&] { w.reserve(0x40000000); }, overflow_at(897)},
        {"wide reserve at the limit + 1", [&] { w.reserve(0x3FFFFFFE); }, overflow_at(897)},
        {"wide resize", [&] { w.resize(0x40000000); }, overflow_at(1635)},
        {"wide append fill", [&] { w.append(opaque(0x40000000), L'x'); }, overflow_at(1635)},
        {"wide sized constructor", [&] { kub::wstring t(opaque(0x3FFFFFFE), L'x', a); }, overflow_at(368)},
        {"wide raw_resize", [&] { w.raw_resize(0x40000000); }, overflow_at(1867)},
        {"wide top bit stays underflow", [&] { w.append(opaque(0x80000000), L'x'); }, underflow_at(1635)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_TRUE(raises(r.op, r.x));
        EXPECT_TRUE(Snapshot<char>(s) == ss);
        EXPECT_TRUE(Snapshot<wchar_t>(w) == sw);
    }
    // Both strings are inline and each refused count must be caught before the allocator is asked,
    // so the total stays at zero.
    EXPECT_EQ(a.requests(), 0u);
}

// Counts from 2^32 - size to 2^32 - 1 make size + count wrap to a length the
// string could hold: each is still a count with its top bit set, refused as
// underflow before anything changes (the fill would write about 4 GB).
template <class CharT>
void walk_wrapping_counts()
{
    typedef kub::basic_string<CharT> S;
    const CharT x = CharT('x');
    // A foreign text; the range forms take their first pointer k units
    // into it and the last at its start, which makes the count 2^32 - k.
    static CharT text[64];
    for (size_t i = 0; i < 64; ++i)
        text[i] = CharT('a' + i % 26);
    struct Row {
        const char* what;
        std::function<void(S&, size_t)> op;
        int line;
    };
    // The last number is the line whose check must catch the count. Forms that end in the same
    // check share it, for instance 1786 for the filling replaces, whether they take positions or
    // iterators.
    const Row rows[] = {
        {"append(n, c)", [&](S& s, size_t n) { s.append(opaque(n), x); }, 1635},
        {"insert(0, n, c)", [&](S& s, size_t n) { s.insert(size_t(0), opaque(n), x); }, 1149},
        {"insert(size, n, c)", [&](S& s, size_t n) { s.insert(s.size(), opaque(n), x); }, 1149},
        {"insert(it, n, c)", [&](S& s, size_t n) { s.insert(s.data() + 1, opaque(n), x); }, 1149},
        {"replace(pos, 0, n, c)", [&](S& s, size_t n) { s.replace(1, 0, opaque(n), x); }, 1786},
        {"replace(pos, 1, n, c)", [&](S& s, size_t n) { s.replace(1, 1, opaque(n), x); }, 1786},
        {"replace(0, all, n, c)", [&](S& s, size_t n) { s.replace(0, S::npos, opaque(n), x); }, 1786},
        {"replace(i1, i2, n, c)",
         [&](S& s, size_t n) { s.replace(s.data() + 2, s.data() + s.size(), opaque(n), x); }, 1786},
        {"replace(begin, end, n, c)",
         [&](S& s, size_t n) { s.replace(s.data(), s.data() + s.size(), opaque(n), x); }, 1786},
        // The other members taking a count.
        {"append(s, n)", [&](S& s, size_t n) { s.append(text, opaque(n)); }, 1644},
        {"append(own, n)", [&](S& s, size_t n) { s.append(s.data() + 1, opaque(n)); }, 1644},
        {"insert(pos, s, n)", [&](S& s, size_t n) { s.insert(1, text, opaque(n)); }, 1137},
        {"insert(pos, own, n)", [&](S& s, size_t n) { s.insert(1, s.data(), opaque(n)); }, 1137},
        {"replace(pos, len, s, n)", [&](S& s, size_t n) { s.replace(0, 2, text, opaque(n)); }, 1093},
        {"replace(pos, len, own, n)", [&](S& s, size_t n) { s.replace(0, 2, s.data() + 1, opaque(n)); }, 1093},
        {"replace(i1, i2, first, last)",
         [&](S& s, size_t n) {
             // Negating n in 32 bits gives k again: for n = 0xFFFFFFC4 this is text + 60. The
             // largest k is the fixture size of 60, so the pointer stays inside the 64 units.
             const CharT* first = text + (0 - n);
             s.replace(s.data(), s.data() + 1, first, text + 0);
         },
         1093},
        {"replace(i1, i2, writable first, last)",
         [&](S& s, size_t n) {
             // Writable pointers reach a different overload than const ones. Its expected line is
             // 368, the one the sized constructor reports for a bad count.
             CharT* first = text + (0 - n);
             s.replace(s.data(), s.data() + 1, first, text + 0);
         },
         368},
        {"assign(s, n)", [&](S& s, size_t n) { s.assign(text, opaque(n)); }, 319},
        {"assign(own, n)", [&](S& s, size_t n) { s.assign(s.data() + 1, opaque(n)); }, 319},
        {"assign(n, c)", [&](S& s, size_t n) { s.assign(opaque(n), x); }, 319},
        {"resize(n)", [&](S& s, size_t n) { s.resize(opaque(n)); }, 1635},
        {"resize(n, c)", [&](S& s, size_t n) { s.resize(opaque(n), x); }, 1635},
        {"reserve(n)", [&](S& s, size_t n) { s.reserve(opaque(n)); }, 897},
        {"raw_resize(n)", [&](S& s, size_t n) { s.raw_resize(opaque(n)); }, 1867},
    };
    // Inline, an exclusive heap block, and a block shared with a copy.
    const struct {
        size_t size;
        bool shared;
    } fixtures[] = {{8, false}, {60, false}, {60, true}};
    for (const auto& f : fixtures) {
        CountingAllocator a;
        S s(letters<CharT>(f.size).c_str(), a);
        S copy(a);
        if (f.shared)
            copy = s;
        // Snapshot and request total are taken after the sharing is set up, so that they describe
        // the fixture and not its construction.
        const Snapshot<CharT> before(s);
        const size_t requests = a.requests();
        // For size 8 these begin with 0xFFFFFFF8, 0xFFFFFFF9 and 0xFFFFFFFC, where size + count
        // wraps to 0, 1 and 4. A check made on the sum alone would let such small totals through.
        const size_t counts[] = {0 - f.size, 0 - f.size + 1, 0 - f.size / 2, size_t(-2), size_t(-1)};
        for (const Row& r : rows) {
            for (size_t n : counts) {
                SCOPED_TRACE(::testing::Message() << r.what << " on " << f.size << (f.shared ? " shared" : "")
                                                  << " characters, count " << std::hex << n);
                EXPECT_TRUE(raises([&] { r.op(s, n); }, underflow_at(r.line)));
                EXPECT_TRUE(Snapshot<CharT>(s) == before);
            }
        }
        // Checked after all rows and counts, so a single allocation made before a refusal is
        // enough to fail here.
        EXPECT_EQ(a.requests(), requests);
        if (f.shared) {
            EXPECT_EQ(block_count(s), 2u);
        }
    }
}

TEST(StringCapacityChecks, WrappingCountsAreUnderflowForEveryCountTakingMember)
{
    walk_wrapping_counts<char>();
    walk_wrapping_counts<wchar_t>();
}

// An allocator that refuses every request once told to: a count the checks
// let through then ends in bad_alloc before any character is read from the
// source, which holds fewer characters than such a count.
class RefusingAllocator : public CountingAllocator {
public:
    // Stays false while the fixture strings are built and is switched on just before the
    // operations under test.
    bool refuse = false;

protected:
    // The size is ignored, so even a request whose byte count has wrapped to something small is
    // refused and cannot lead to writing past a tiny block.
    bool fails_request(size_t) override { return refuse; }
};

// What an operation did: the error it raised (class, number, text, file and
// line), or the text it left.
template <class CharT>
std::string outcome_of(kub::basic_string<CharT>& s, const std::function<void(kub::basic_string<CharT>&)>& op)
{
    try {
        op(s);
    } catch (const kub::exception& e) {
        e.mark_processed();
        // The type name is part of the outcome, which lets callers search it for bad_alloc. A null
        // file pointer is replaced by a text, since a std::string may not be built from null.
        return std::string("raised ") + typeid(e).name() + " " + std::to_string(e.error_no()) + " '" + e.what() +
               "' " + (e.file().c_str() ? e.file().c_str() : "(null)") + ":" + std::to_string(e.line());
    }
    std::string text;
    // Units are narrowed one at a time so that wide and narrow strings give the same kind of
    // result; the length, not a NUL, ends the loop.
    for (size_t i = 0; i < s.size(); ++i)
        text += char(s.data()[i]);
    return "text '" + text + "'";
}

// The iterator forms that take a count (with a pointer, or with a character)
// against the positional forms they stand for: the count reaches the same
// checks before any pointer is formed from it, so a count the positional form
// refuses raises its error (class, number, file, line) with the string
// unchanged, whatever s + n would wrap to (on a wchar_t string 0x40000001
// units wrap to 4 bytes).
template <class CharT>
void walk_iterator_counts()
{
    typedef kub::basic_string<CharT> S;
    typedef std::function<void(S&)> Op;
    const CharT x = CharT('x');
    static CharT text[16];
    for (size_t i = 0; i < 16; ++i)
        text[i] = CharT('A' + i);
    struct Row {
        const char* what;
        // Takes a count and returns the operation to run, so one row serves for many counts; pos
        // builds the positional twin of the same call.
        std::function<Op(size_t)> iter;
        std::function<Op(size_t)> pos;
        int line;
        bool own;  // the source is the string's own text, clamped to it
    };
    // The inner functions capture by value because they outlive the call that receives n; a
    // reference to that parameter would dangle once the operation is returned. The text array is
    // static and needs no capture.
    const Row rows[] = {
        {"replace(i1, i2, s, n)",
         [&](size_t n) { return Op([=](S& s) { s.replace(s.data() + 1, s.data() + 3, text, opaque(n)); }); },
         [&](size_t n) { return Op([=](S& s) { s.replace(1, 2, text, opaque(n)); }); }, 1093, false},
        {"replace(begin, end, s, n)",
         [&](size_t n) { return Op([=](S& s) { s.replace(s.data(), s.data() + s.size(), text, opaque(n)); }); },
         [&](size_t n) { return Op([=](S& s) { s.replace(0, s.size(), text, opaque(n)); }); }, 1093, false},
        {"replace(end, end, s, n)",
         [&](size_t n) {
             return Op([=](S& s) { s.replace(s.data() + s.size(), s.data() + s.size(), text, opaque(n)); });
         },
         [&](size_t n) { return Op([=](S& s) { s.replace(s.size(), 0, text, opaque(n)); }); }, 1093, false},
        {"replace(i1, i2, own, n)",
         [&](size_t n) { return Op([=](S& s) { s.replace(s.data() + 1, s.data() + 3, s.data() + 2, opaque(n)); }); },
         [&](size_t n) { return Op([=](S& s) { s.replace(1, 2, s.data() + 2, opaque(n)); }); }, 1093, true},
        {"replace(i1, i2, n, c)",
         [&](size_t n) { return Op([=](S& s) { s.replace(s.data() + 1, s.data() + 3, opaque(n), x); }); },
         [&](size_t n) { return Op([=](S& s) { s.replace(1, 2, opaque(n), x); }); }, 1786, false},
        {"insert(p, n, c)", [&](size_t n) { return Op([=](S& s) { s.insert(s.data() + 1, opaque(n), x); }); },
         [&](size_t n) { return Op([=](S& s) { s.insert(size_t(1), opaque(n), x); }); }, 1149, false},
        {"insert(end, n, c)",
         [&](size_t n) { return Op([=](S& s) { s.insert(s.data() + s.size(), opaque(n), x); }); },
         [&](size_t n) { return Op([=](S& s) { s.insert(s.size(), opaque(n), x); }); }, 1149, false},
    };
    // The first three stay below the top bit but exceed the wide limit of 0x3FFFFFFD; the others
    // have the top bit set. In bytes, 4 * 0x40000001 wraps to 4 and 4 * 0xC0000002 wraps to 8,
    // sizes an allocator would gladly grant.
    const size_t counts[] = {0x3FFFFFFF, 0x40000000, 0x40000001, 0x80000000, 0xC0000002, 0xFFFFFFFF};
    // Inline, an exclusive heap block, and a block shared with a copy.
    const struct {
        size_t size;
        bool shared;
    } fixtures[] = {{8, false}, {60, false}, {60, true}};
    for (const auto& f : fixtures) {
        for (const Row& r : rows) {
            for (size_t n : counts) {
                SCOPED_TRACE(::testing::Message() << r.what << " on " << f.size << (f.shared ? " shared" : "")
                                                  << " units of " << sizeof(CharT) << " bytes, count " << std::hex
                                                  << n);
                RefusingAllocator a;
                // Two equal strings are built the same way, one for each form of the call. Running
                // both forms on one string would let the first affect the second.
                S reference(letters<CharT>(f.size).c_str(), a);
                S s(letters<CharT>(f.size).c_str(), a);
                S copy(a), reference_copy(a);
                // Each of the two gets its own sharer, so both forms start from a block with the
                // same count.
                if (f.shared) {
                    copy = s;
                    reference_copy = reference;
                }
                const Snapshot<CharT> before(s);
                a.refuse = true;
                // The positional form supplies the expected outcome, so this comparison follows
                // whatever that form does; the fixed lines are checked separately below.
                const std::string expected = outcome_of<CharT>(reference, r.pos(n));
                const std::string got = outcome_of<CharT>(s, r.iter(n));
                EXPECT_EQ(got, expected);
                // A call that succeeded has rightly changed the text, which can happen when a
                // source inside the string is clamped to what is there. Only raised errors must
                // leave it untouched.
                if (expected.compare(0, 6, "raised") == 0) {
                    EXPECT_TRUE(Snapshot<CharT>(s) == before);
                }
                // Counts with the top bit set are underflow; on a wchar_t
                // string every count here is beyond its largest length.
                if (n >= 0x80000000u) {
                    EXPECT_TRUE(raises([&] { r.iter(n)(s); }, underflow_at(r.line)));
                } else if (sizeof(CharT) != 1) {
                    EXPECT_TRUE(raises([&] { r.iter(n)(s); }, overflow_at(r.line)));
                } else if (!r.own) {
                    // A narrow count below 2^31 is a length the string could
                    // take: only the refused allocation stops it.
                    EXPECT_NE(expected.find("bad_alloc"), std::string::npos) << expected;
                }
                a.refuse = false;
            }
        }
    }
}

TEST(StringCapacityChecks, IteratorFormsCheckTheirCountsAsThePositionalForms)
{
    walk_iterator_counts<char>();
    walk_iterator_counts<wchar_t>();
}

TEST(StringRawResize, KeepsBufferContentAndMovesShortTextInline)
{
    CountingAllocator a;
    kub::string s(a);
    // The reserve puts the string on the heap and makes room, so the copy below may write 16
    // characters through the pointer although the length is still 0.
    s.reserve(100);
    char* p = s.nc_str();
    std::memcpy(p, "written directly", 16);
    // Only the length changes and the terminator is set: the memcpy wrote none, and the characters
    // already in the buffer must survive.
    s.raw_resize(16);
    EXPECT_EQ(text_of(s), "written directly");
    EXPECT_EQ(s.data()[16], '\0');
    // With the second argument true, seven characters move into the object and the block is
    // returned. The pointer p is not usable after this.
    s.raw_resize(7, true);
    EXPECT_EQ(s.capacity(), 51u);
    EXPECT_EQ(text_of(s), "written");
    EXPECT_EQ(a.live_blocks(), 0u);
}

// Walks a failing allocator over every request of an operation: each failure
// raises bad_alloc, leaves the string as it was and leaks nothing. With
// text_only, an operation that unshares before its own allocation (as the
// range appends do through the writable end()) keeps only the text.
template <class CharT>
void walk_failures(const char* what, size_t start, const std::function<void(kub::basic_string<CharT>&)>& op,
                   bool text_only = false)
{
    SCOPED_TRACE(what);
    // Counts what building the string costs, so that fixture_requests + k below is the k-th
    // request of the operation itself. The sharer adds none: it joins the block or, for short
    // text, is inline.
    size_t fixture_requests;
    {
        CountingAllocator probe;
        kub::basic_string<CharT> s(letters<CharT>(start).c_str(), probe);
        fixture_requests = probe.requests();
    }
    // Has no upper bound of its own. It ends at the first k beyond the operation's requests, when
    // nothing fails: an operation with two requests runs for k = 1, 2 and 3.
    for (size_t k = 1;; ++k) {
        FailingAllocator fa(fixture_requests + k, FailingAllocator::only_kth);
        bool failed = false;
        {
            kub::basic_string<CharT> s(letters<CharT>(start).c_str(), fa);
            // A second holder of the block makes unsharing part of the operation and shows whether
            // a failure halfway damages text that others still use.
            kub::basic_string<CharT> sharer(s, fa);
            Snapshot<CharT> before(s);
            try {
                op(s);
            } catch (const kub::exception& e) {
                e.mark_processed();
                failed = true;
                EXPECT_EQ(e.error_no(), 1000002);
                if (text_only)
                    EXPECT_EQ(text_of(s), before.text) << "request " << k;
                else
                    EXPECT_TRUE(Snapshot<CharT>(s) == before) << "request " << k;
            } catch (const std::bad_alloc&) {
                failed = true;
                EXPECT_TRUE(Snapshot<CharT>(s) == before) << "request " << k;
            }
            EXPECT_EQ(text_of(sharer), letters<CharT>(start));
        }
        // Placed after the inner block, so the strings are destroyed and a block lost on the
        // failure path shows up here.
        EXPECT_TRUE(fa.expect_all_returned());
        if (!failed) {
            // Success at k = 1 means that the operation made no request of this allocator, and
            // then no failure was tested at all.
            EXPECT_GT(k, 1u) << "the fixture itself allocates";
            break;
        }
    }
}

TEST(StringFailures, EveryAllocationOfAnOperationFailsCleanly)
{
    walk_failures<char>("append past capacity", 60, [](kub::string& s) { s.append(100, 'x'); });
    walk_failures<char>("insert into shared", 60, [](kub::string& s) { s.insert(size_t(5), "abc"); });
    // The source is the string being changed, so a failure must not come after part of it was
    // overwritten. The result would be 60 - 3 + 40 = 97 characters.
    walk_failures<char>("replace own text", 60, [](kub::string& s) { s.replace(1, 3, s, 0, 40); });
    walk_failures<char>("writable access", 60, [](kub::string& s) { s[0] = 'Z'; });
    walk_failures<char>("erase in shared", 60, [](kub::string& s) { s.erase(0, 2); });
    // Fifty-five characters still exceed the inline 51, so shortening a shared string needs a
    // block of its own and can fail.
    walk_failures<char>("trim shared", 60, [](kub::string& s) { s.resize(55); });
    walk_failures<char>("assign other allocator", 10, [](kub::string& s) {
        // Declared before the source string so that it is destroyed after it. The failing
        // allocator serves only the destination, whose own copy of the 90 characters is the
        // request under test.
        CountingAllocator other;
        kub::string src(letters<char>(90).c_str(), other);
        s = src;
    });
    walk_failures<char>("swap other allocator", 60, [](kub::string& s) {
        CountingAllocator other;
        kub::string o(letters<char>(70).c_str(), other);
        s.swap(o);
    });
    walk_failures<char>("range append of writable pointers", 60, [](kub::string& s) {
        char buf[80];
        std::memset(buf, 'q', sizeof buf);
        s.append(buf, buf + sizeof buf);
    }, true);
    // Twenty wide units exceed the inline 12, so the text starts in a shared block; the 22
    // appended ones then need a larger block.
    walk_failures<wchar_t>("wide append", 20, [](kub::wstring& s) { s.append(L"more than the capacity"); });
}

TEST(StringConcurrency, CopiesAcrossThreadsReturnEveryBlock)
{
    CountingAllocator a;
    {
        kub::string origin(letters<char>(100).c_str(), a);
        // Both are constants, so the thread function can use rounds without capturing it.
        const int threads = 4, rounds = 2000;
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&origin, &a, t] {
                for (int i = 0; i < rounds; ++i) {
                    // Both copies join the block of origin, so its count is raised and lowered by
                    // four threads at once. A lost update would free the block too early or leave
                    // it behind.
                    kub::string c(origin, a);
                    kub::string d(c, a);
                    // Adding t shifts the pattern, so neighbouring threads unshare in different
                    // rounds and mix allocations with plain count changes.
                    if ((i + t) % 3 == 0)
                        d += 'x';  // unshares this copy only
                    if (text_of(c) != letters<char>(100))
                        ADD_FAILURE() << "shared text changed";
                }
            });
        // The joins must come before the checks, and also before origin goes out of scope, since
        // the threads hold references to it and to the allocator.
        for (auto& th : pool)
            th.join();
        // Back to 1 only if each copy gave up its hold exactly once.
        EXPECT_EQ(block_count(origin), 1u);
        EXPECT_EQ(text_of(origin), letters<char>(100));
    }
    EXPECT_TRUE(a.expect_all_returned());
}

}  // namespace
