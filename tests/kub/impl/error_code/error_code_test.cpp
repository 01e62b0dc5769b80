// Runs in its own process: the first test sees a registry that no accessor
// of the library has touched yet.
#include "kub/error_code"
#include "kub/exception"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Row {
    int number;
    const char* name;
    const char* text;
    const kub::error_code& (*accessor)();
};

const Row kLibraryErrors[] = {
    {1000000, "ERR_KUB_ASSERT_ERROR", "Assertion failed: $condition$", &kub__ERR_KUB_ASSERT_ERROR},
    {1000001, "ERR_KUB_UNHANDLED_EXC", "Unknown unhandled exception in critical scope detected", &kub__ERR_KUB_UNHANDLED_EXC},
    {1000002, "ERR_KUB_NOMEMORY", "Allocation failed $REASON$", &kub__ERR_KUB_NOMEMORY},
    {1000003, "ERR_KUB_OUTOFRANGE", "Index $IDX$ out of range [$BEG$, $END$)", &kub__ERR_KUB_OUTOFRANGE},
    {1000004, "ERR_KUB_NOT_REGISTERED", "Registered exception not registered on current thread", &kub__ERR_KUB_NOT_REGISTERED},
    {1000005, "ERR_KUB_INVALID_EXC_SCP", "Invalid critical exception scope detected (in: uncaught $ADDR$, out: no exc)", &kub__ERR_KUB_INVALID_EXC_SCP},
    {1000006, "ERR_KUB_ITER_INVALID", "Incompatible or invalid iterator", &kub__ERR_KUB_ITER_INVALID},
    {1000007, "ERR_KUB_CONVERSION_ERR", "Conversion to $TYPE$ type failed. Value: $VALUE$", &kub__ERR_KUB_CONVERSION_ERR},
    {1000008, "ERR_KUB_INVALID_SORTING", "Invalid sorting", &kub__ERR_KUB_INVALID_SORTING},
    {1000009, "ERR_KUB_BAD_CAST", "Bad cast $REASON$", &kub__ERR_KUB_BAD_CAST},
    {1000010, "ERR_KUB_BAD_ARGUMENT", "Invalid argument", &kub__ERR_KUB_BAD_ARGUMENT},
    {1000011, "ERR_KUB_RVALUE_CAST", "RValue change: $STR$", &kub__ERR_KUB_RVALUE_CAST},
    {1000012, "ERR_KUB_RANGE", "Range error", &kub__ERR_KUB_RANGE},
    {1000013, "ERR_KUB_RUNTIME", "Runtime error", &kub__ERR_KUB_RUNTIME},
    {1000014, "ERR_KUB_LOGIC", "Logic error", &kub__ERR_KUB_LOGIC},
    {1000015, "ERR_KUB_DOMAIN", "Domain error", &kub__ERR_KUB_DOMAIN},
    {1000016, "ERR_KUB_LENGTH", "Length error", &kub__ERR_KUB_LENGTH},
    {1000017, "ERR_KUB_UNDERFLOW", "Underflow error", &kub__ERR_KUB_UNDERFLOW},
    {1000018, "ERR_KUB_BAD_TYPEID", "Null pointer in typeid $REASON$", &kub__ERR_KUB_BAD_TYPEID},
    {1000019, "ERR_KUB_INVALID_TYPE", "Unexpected enum type $TYP$: $DESRC$", &kub__ERR_KUB_INVALID_TYPE},
    {1000020, "ERR_KUB_ITER_MISMATCH", "Iterators point to different $CLS$ containers", &kub__ERR_KUB_ITER_MISMATCH},
    {1000021, "ERR_KUB_NULL_POINTER", "Null pointer dereference", &kub__ERR_KUB_NULL_POINTER},
    {1000022, "ERR_KUB_BAD_EXCEPTION", "Unexpected exception $REASON$", &kub__ERR_KUB_BAD_EXCEPTION},
    {1000023, "ERR_KUB_BAD_WEAK_PTR", "Bad weak_ptr", &kub__ERR_KUB_BAD_WEAK_PTR},
    {1000024, "ERR_KUB_INT_OVERFLOW", "Integer overflow", &kub__ERR_KUB_INT_OVERFLOW},
    {1000025, "ERR_KUB_TIME_OVERFLOW", "Time overflow \"$MSG$\": $VAL$", &kub__ERR_KUB_TIME_OVERFLOW},
    {1000026, "ERR_KUB_TIME_CONVERSION", "Time conversion $SEC$:$MIN$:$HRS$ $DAY$.$MNT$.$YRS$", &kub__ERR_KUB_TIME_CONVERSION},
    {1000027, "ERR_KUB_MEM_ERROR", "Memory corruption: \"$CURRENT$\", expected: \"$EXPECT$\"", &kub__ERR_KUB_MEM_ERROR},
    {1000032, "ERR_KUB_INVALID_SYMBOL", "Invalid unicode character", &kub__ERR_KUB_INVALID_SYMBOL},
    {1000033, "ERR_KUB_ZIP_BAD_DATA", "Corrupted compressed data", &kub__ERR_KUB_ZIP_BAD_DATA},
    {1000034, "ERR_KUB_INIT_ERROR", "Initialization error", &kub__ERR_KUB_INIT_ERROR},
    {1000035, "ERR_KUB_BUF_OVERFLOW", "Buffer overflow", &kub__ERR_KUB_BUF_OVERFLOW},
    {1000036, "ERR_KUB_BUF_UNALIGNED", "Buffer alignment too low", &kub__ERR_KUB_BUF_UNALIGNED},
    {1000037, "ERR_KUB_REGEXP", "Regular expression error no.ERR_KUB_REGEXP+$ERR_NO$:$ERR_MSG$", &kub__ERR_KUB_REGEXP},
    {1000087, "ERR_KUB_STREAM_FAILURE", "IO stream failed", &kub__ERR_KUB_STREAM_FAILURE},
    {1000088, "ERR_KUB_LOCALE_ERROR", "Locale error: $DESRC$", &kub__ERR_KUB_LOCALE_ERROR},
    {1000089, "ERR_KUB_UNINITLALIZED", "Object not initialized", &kub__ERR_KUB_UNINITLALIZED},
    {1000090, "ERR_KUB_UNREACHABLE", "Reached unreachable code", &kub__ERR_KUB_UNREACHABLE},
    {1000091, "ERR_KUB_NOT_IMPLEMENTED", "Not yet implemented", &kub__ERR_KUB_NOT_IMPLEMENTED},
    {1000092, "ERR_KUB_PURE_VIRTUAL", "Pure virtual method called", &kub__ERR_KUB_PURE_VIRTUAL},
    {1000093, "ERR_KUB_ABORT_FLAG_SET", "Abort flag set", &kub__ERR_KUB_ABORT_FLAG_SET},
};

const kub::impl::ErrorCodeImpl* find(const kub::error_code& e)
{
    for (const kub::impl::ErrorCodeImpl& d : kub::error_registry::instance())
        if (&d == &e)
            return &d;
    return nullptr;
}

TEST(ErrorRegistry, LibraryDefinitionsRegisterOnFirstUse)
{
    ASSERT_EQ(41u, sizeof(kLibraryErrors) / sizeof(kLibraryErrors[0]));
    for (const Row& r : kLibraryErrors)
        EXPECT_STREQ("Unknown", kub::error_code::error_no_to_text(r.number)) << r.name;

    for (const Row& r : kLibraryErrors) {
        SCOPED_TRACE(r.name);
        const kub::error_code& e = r.accessor();
        EXPECT_EQ(r.number, e.error_no());
        EXPECT_STREQ(r.text, e.message());
        EXPECT_STREQ(r.text, kub::error_code::error_no_to_text(r.number));
        const kub::impl::ErrorCodeImpl* d = find(e);
        ASSERT_NE(nullptr, d);
        EXPECT_STREQ(r.name, d->name());
        EXPECT_EQ(&e, &r.accessor());
    }
}

TEST(ErrorRegistry, HeadIsTheLatestAndEachDefinitionAppearsOnce)
{
    for (const Row& r : kLibraryErrors)
        r.accessor();
    std::vector<const kub::impl::ErrorCodeImpl*> seen;
    for (const kub::impl::ErrorCodeImpl& d : kub::error_registry::instance())
        seen.push_back(&d);
    EXPECT_EQ(seen.size(), std::set<const kub::impl::ErrorCodeImpl*>(seen.begin(), seen.end()).size());
    ASSERT_FALSE(seen.empty());
    // Registered in table order by the test above: the last row is the head.
    EXPECT_EQ(&kLibraryErrors[40].accessor(), static_cast<const kub::error_code*>(seen.front()));
}

TEST(ErrorRegistry, GapsInTheLibraryRangeStayUnknown)
{
    for (const Row& r : kLibraryErrors)
        r.accessor();
    for (int n : {1000028, 1000031, 1000038, 1000086, 1000094, 0, -1})
        EXPECT_STREQ("Unknown", kub::error_code::error_no_to_text(n)) << n;
}

KUB_DEFINE_ERROR_ACCESSOR(test, ERR_TEST_FIRST, 4242, "first of 4242")
KUB_DEFINE_ERROR_ACCESSOR(test, ERR_TEST_SECOND, 4242, "second of 4242")

TEST(ErrorRegistry, OfTwoDefinitionsOfOneNumberTheLaterWins)
{
    test__ERR_TEST_FIRST();
    EXPECT_STREQ("first of 4242", kub::error_code::error_no_to_text(4242));
    test__ERR_TEST_SECOND();
    EXPECT_STREQ("second of 4242", kub::error_code::error_no_to_text(4242));
    test__ERR_TEST_FIRST();
    EXPECT_STREQ("second of 4242", kub::error_code::error_no_to_text(4242));
}

// Many first calls of distinct accessors at once: none may be lost.
#define RACE_ACCESSOR(n) KUB_DEFINE_ERROR_ACCESSOR(race, ERR_RACE_##n, 7000 + n, "race " #n)
#define RACE_8(b) RACE_ACCESSOR(b##0) RACE_ACCESSOR(b##1) RACE_ACCESSOR(b##2) RACE_ACCESSOR(b##3) \
    RACE_ACCESSOR(b##4) RACE_ACCESSOR(b##5) RACE_ACCESSOR(b##6) RACE_ACCESSOR(b##7)
RACE_8(1) RACE_8(2) RACE_8(3) RACE_8(4)
#define RACE_REF(n) &race__ERR_RACE_##n,
#define RACE_REF_8(b) RACE_REF(b##0) RACE_REF(b##1) RACE_REF(b##2) RACE_REF(b##3) \
    RACE_REF(b##4) RACE_REF(b##5) RACE_REF(b##6) RACE_REF(b##7)

TEST(ErrorRegistryStress, ConcurrentFirstCallsLoseNothing)
{
    const kub::error_code& (*const accessors[])() = {RACE_REF_8(1) RACE_REF_8(2) RACE_REF_8(3) RACE_REF_8(4)};
    const size_t count = sizeof(accessors) / sizeof(accessors[0]);
    std::atomic<size_t> ready{0};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < 4) {
            }
            for (size_t i = t; i < count; i += 4)
                accessors[i]();
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (size_t i = 0; i < count; ++i) {
        const kub::error_code& e = accessors[i]();
        EXPECT_NE(nullptr, find(e)) << e.message();
        EXPECT_STREQ(e.message(), kub::error_code::error_no_to_text(e.error_no()));
    }
}

kub::auto_ptr<kub::exception> creatorA(kub::istream&, kub::allocator&) { return kub::auto_ptr<kub::exception>(); }
kub::auto_ptr<kub::exception> creatorB(kub::istream&, kub::allocator&) { return kub::auto_ptr<kub::exception>(); }

TEST(ExceptionTypeTable, RegisterAndLookUp)
{
    EXPECT_EQ(nullptr, kub::exception_by_type(0x1234));
    EXPECT_EQ(nullptr, kub::exception_by_type(65535));
    kub::register_exception_type(0x1234, &creatorA);
    kub::register_exception_type(0x1234, &creatorA);  // the same creator again is accepted
    EXPECT_EQ(&creatorA, kub::exception_by_type(0x1234));
    kub::register_exception_type(65534, &creatorB);
    EXPECT_EQ(&creatorB, kub::exception_by_type(65534));
}

TEST(ExceptionTypeTableDeathTest, ADifferentCreatorForATakenIdAborts)
{
    kub::register_exception_type(0x1235, &creatorA);
    EXPECT_DEATH(kub::register_exception_type(0x1235, &creatorB),
                 "^ABORT\\[kub/impl/error_code:[0-9]+\\]: Exception type is already registered: 0x1235\n");
    EXPECT_DEATH(kub::register_exception_type(65535, &creatorB),
                 "^ABORT\\[kub/impl/error_code:[0-9]+\\]: Exception type is already registered: 0xffff\n");
}

}  // namespace
