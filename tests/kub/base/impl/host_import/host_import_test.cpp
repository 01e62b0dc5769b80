// The library inside a host that provides get_kub_import: per-thread
// registration, the reporting hooks and the host's allocators.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "kub/exception"
#include "kub/import"
#include "kub/istream"
#include "kub/sstream"
#include "kub/new"
#include "kub/stdexcept"
#include "support/counting_allocator.h"
#include "support/serial_words.h"

namespace {

using test_support::CountingAllocator;

// One hook call as a test sees it later. The texts are copied because the exception is often gone
// by then; object is kept as an address to compare, not to follow.
struct Event {
    std::string kind;
    const kub::exception* object;
    int err_no;
    int line;
    std::string text;
    std::string reason;
};

// The hooks append here in call order, so one list shows how calls to the different callback
// interfaces interleave.
std::vector<Event> events;

CountingAllocator& exceptionAllocator()
{
    // Built on the first call, so the provider can hand it out even when the library asks during
    // static initialisation.
    static CountingAllocator a("exceptions");
    return a;
}

CountingAllocator& emergencyAllocator()
{
    static CountingAllocator a("emergency");
    return a;
}

// One object implements all five callback interfaces, which is what puts their calls into a single
// ordered list.
class TestHooks : public kub_extern::unhandled,
                  public kub_extern::stacktrace,
                  public kub_extern::out_of_memory,
                  public kub_extern::forgotten,
                  public kub_extern::caught {
public:
    // One slot per thread and no stack behind it. Nested exceptions are linked through
    // get_next_registered, not here.
    static thread_local const kub::exception* registered;
    static unsigned frames;
    static bool oom_throws;

    // what() and the accessors leave the processed mark alone.
    static void record(const char* kind, const kub::exception& e, std::string reason = "")
    {
        // Copies what() at once, while the exception is certainly alive. The reason stays empty
        // unless the caller passes one.
        events.push_back({kind, &e, e.error_no(), e.line(), e.what(), reason});
    }

    void unhandled_exception(const kub::exception& e) override { record("unhandled", e); }
    bool is_test_handler() override { return true; }
    void add_recent_exception(const kub::exception& e) override { record("recent", e); }
    void register_exception(const kub::exception& e) override
    {
        record("register", e);
        registered = &e;
    }
    void unregister_exception(const kub::exception& e) override
    {
        record("unregister", e);
        // Writes null, not the previous exception, so an outer exception gets back into the slot
        // only through another register_exception call.
        registered = nullptr;
    }
    const kub::exception* get_registered_exception() override { return registered; }
    void abort(const char* file, int line, const char* msg) override
    {
        // The death test matches this format, so the two must change together.
        std::fprintf(stderr, "HOST ABORT[%s:%d]: %s\n", file, line, msg);
        std::abort();
    }

    unsigned save_stack_trace(void** f, unsigned max, const void*) override
    {
        // Writes made-up addresses counting up from 0x1000 and never more than max. With frames at
        // 3 the array holds 0x1000, 0x1001 and 0x1002; with frames at 0 nothing is written.
        for (unsigned i = 0; i < frames && i < max; ++i)
            f[i] = reinterpret_cast<void*>(uintptr_t(0x1000 + i));
        return frames < max ? frames : max;
    }
    void* save_stack_trace_debug(const void*) override { return nullptr; }
    bool is_handle_debug_active() override { return false; }
    void print_stack_trace(kub::ostream* os, void** f, unsigned n) override
    {
        *os << "frames " << long(n) << " from " << long(uintptr_t(f[0]));
    }
    void print_stack_trace(kub::ostream*, void*) override {}

    void out_of_memory_exception(const kub::exception& e) override
    {
        // The event is recorded before the throw, so a test can see that the hook ran. An int is
        // thrown because no handler for kub exceptions can catch it, which lets the test tell it
        // from the library's own errors.
        if (oom_throws) {
            record("oom", e);
            throw 42;
        }
        record("oom", e, e.get_msgarg_by_name("REASON"));
    }
    void forgotten_exception(const kub::exception& e) override { record("forgotten", e); }
    void caught_exception(const kub::exception& e) override { record("caught", e); }
};

thread_local const kub::exception* TestHooks::registered = nullptr;
unsigned TestHooks::frames = 0;
bool TestHooks::oom_throws = false;

// Constant-initialised, so an address stored by a call before main is not wiped when this file's
// dynamic initialisers run.
const void* adaptorCodeAddress = nullptr;

// The host's general allocator, which a test can make refuse every request.
class SwitchableMalloc : public kub_extern::KubMallocAllocator {
public:
    SwitchableMalloc() : kub_extern::KubMallocAllocator(nullptr, "host", 0) {}
    void* allocateNoThrowImpl(size_t n, const void* caller) override
    {
        // Refusal is reported as null, the answer of the no-throw form, so the library's own
        // handling of a failed request is what gets tested.
        return refuse_ ? nullptr : kub_extern::KubMallocAllocator::allocateNoThrowImpl(n, caller);
    }
    // The provider lives as long as the process and SetUp does not reset this flag, so a test that
    // sets it must clear it again itself.
    bool refuse_ = false;
};

// Answers the library's questions about its host. The general allocators are all the one malloc_,
// so a single flag makes them refuse together, while exception memory comes from the two counting
// allocators and is unaffected by that flag.
class TestProvider : public kub_extern::import_provider {
public:
    kub::allocator& emergency_allocator() override { return malloc_; }
    kub::allocator& global_allocator() override { return malloc_; }
    kub::allocator& composite_allocator() override { return malloc_; }
    kub::allocator& allocate_only_allocator() override { return malloc_; }
    kub::allocator& null_allocator() override { return malloc_; }
    kub::allocator& exception_allocator() override { return exceptionAllocator(); }
    kub::allocator& emergency_exception_allocator() override { return emergencyAllocator(); }
    kub::allocator& adp_allocator(const void* code_address) override
    {
        // Keeps the first address only; later calls leave it alone.
        if (adaptorCodeAddress == nullptr)
            adaptorCodeAddress = code_address;
        return adaptor_;
    }
    kub::allocator& locale_allocator() override { return malloc_; }
    kub_extern::unhandled& unhandled_callback() override { return hooks_; }
    kub_extern::out_of_memory& out_of_memory_callback() override { return hooks_; }
    kub_extern::forgotten& forgotten_callback() override { return hooks_; }
    kub_extern::caught& caught_callback() override { return hooks_; }
    kub_extern::stacktrace& stacktrace_callback() override { return hooks_; }
    // Reaching this ends the process, so the tests here must not touch the standard streams. As
    // abort does not return, no reference has to be made up.
    kub_extern::standard_io& standard_io_callback() override { std::abort(); }
    // A length as foreign memory may claim it.
    static size_t claimed_length;
    // Zero means no claim, and the real length is measured.
    size_t faultprot_strlen(const char* s) override { return claimed_length != 0 ? claimed_length : std::strlen(s); }
    size_t faultprot_strncpy(char* dst, const char* src, size_t n) override
    {
        // The result is n whatever the length of the text, and strncpy fills the rest of dst with
        // zeros when the text is shorter.
        std::strncpy(dst, src, n);
        return n;
    }
    const void* get_aux_vector() override { return nullptr; }

    SwitchableMalloc malloc_;
    kub_extern::KubMallocAllocator adaptor_{nullptr, "host adaptor", 0};
    TestHooks hooks_;
};

size_t TestProvider::claimed_length = 0;

TestProvider& provider()
{
    // A function-local static, because the adaptor module asks for its allocator before main, when
    // an object at namespace scope might not be constructed yet.
    static TestProvider p;
    return p;
}

std::vector<std::string> kinds()
{
    std::vector<std::string> out;
    for (const Event& e : events)
        out.push_back(e.kind);
    return out;
}

// Resets the shared hook state before a test and checks for leaked exception memory after it.
class HostImport : public testing::Test {
protected:
    void SetUp() override
    {
        events.clear();
        TestHooks::registered = nullptr;
        TestHooks::frames = 0;
        TestHooks::oom_throws = false;
    }
    void TearDown() override
    {
        // Runs after the test body has returned, so exceptions held in its locals are already
        // destroyed. A block still out at this point is a leak.
        exceptionAllocator().expect_all_returned();
        emergencyAllocator().expect_all_returned();
    }
};

}  // namespace

// Defined outside the unnamed namespace, since it needs external linkage for the library to link
// against it.
kub_extern::import_provider* get_kub_import() { return &provider(); }

namespace {

TEST_F(HostImport, GettersAskTheProvider)
{
    EXPECT_EQ(&provider(), kub_extern::get_import());
    EXPECT_EQ(&exceptionAllocator(), &kub::exception::default_allocator());
    EXPECT_EQ(&emergencyAllocator(), &kub_extern::import::get_out_of_memory_allocator());
    EXPECT_EQ(&provider().malloc_, &kub::allocator::internal_global_allocator());
    // The getter returns the base type, so the expected address is converted to that base before
    // the two are compared.
    EXPECT_EQ(static_cast<kub::allocator_base*>(&provider().malloc_), &kub::allocator::global_allocator());
    // Fixed before main by the adaptor module's initialiser, from inside it.
    EXPECT_EQ(&provider().adaptor_, &kub::allocator::adaptor_allocator());
    EXPECT_NE(nullptr, adaptorCodeAddress);
    // TestHooks has several bases, and each subobject may sit at its own address. The cast picks
    // the one the library was given.
    EXPECT_EQ(static_cast<kub_extern::unhandled*>(&provider().hooks_), kub_extern::import::get_unhandled_callback());
}

// The local e registers first and is added to the recent ones, then the thrown copy registers in
// its place. Destroying e adds no event, since the registration has moved on; only the copy
// unregisters, when the handler ends.
TEST_F(HostImport, ThrowHandsTheRegistrationToTheThrownCopy)
{
    const kub::exception* thrown = nullptr;
    try {
        kub::logic_error e("f", 1, "x");
        kub::tThrow(e);
    } catch (const kub::exception& c) {
        // Kept only to compare addresses after the handler, when the object no longer exists.
        thrown = &c;
        EXPECT_EQ(&c, kub::exception::get_first_registered());
        EXPECT_EQ(nullptr, c.get_next_registered());
        // Causes the "caught" event and marks the exception as processed, so no "forgotten" event
        // follows it.
        c.dump();
    }
    EXPECT_EQ(nullptr, kub::exception::get_first_registered());
    ASSERT_EQ((std::vector<std::string>{"register", "recent", "register", "caught", "unregister"}), kinds());
    EXPECT_NE(thrown, events[0].object);
    EXPECT_EQ(events[0].object, events[1].object);
    EXPECT_EQ(thrown, events[2].object);
    EXPECT_EQ(thrown, events[4].object);
}

// While the inner exception is handled it is first and links to the outer one. Once its handler
// ends the outer one must be first again, although the host's slot was overwritten in between.
TEST_F(HostImport, NestedThrowsStackTheirRegistrations)
{
    try {
        kub::tThrow(kub::logic_error("f", 1, "outer"));
    } catch (const kub::exception& outer) {
        outer.dump();
        try {
            kub::tThrow(kub::logic_error("f", 2, "inner"));
        } catch (const kub::exception& inner) {
            inner.dump();
            EXPECT_EQ(&inner, kub::exception::get_first_registered());
            EXPECT_EQ(&outer, inner.get_next_registered());
        }
        EXPECT_EQ(&outer, kub::exception::get_first_registered());
    }
    EXPECT_EQ(nullptr, kub::exception::get_first_registered());
}

TEST_F(HostImport, ExceptionMissingFromTheThreadIsReported)
{
    {
        kub::logic_error e("f", 7, "mine");
        e.register_on_thread();
        // Keeps the forgotten hook out of this test, which is about the missing registration only.
        e.mark_processed();
        TestHooks::registered = nullptr;  // the host lost track of it
    }
    bool sawNotRegistered = false;
    bool sawUnhandled = false;
    // Searches for the two reports instead of comparing the whole list, because the library's own
    // error about the missing registration adds events of its own. That error carries 1000004, and
    // the lost exception goes to the unhandled hook with its line, 7.
    for (const Event& ev : events) {
        if (ev.kind == "register" && ev.err_no == 1000004) {
            EXPECT_EQ(856, ev.line);
            EXPECT_EQ("Registered exception not registered on current thread", ev.text);
            sawNotRegistered = true;
        }
        if (ev.kind == "unhandled") {
            EXPECT_EQ(7, ev.line);
            sawUnhandled = true;
        }
    }
    EXPECT_TRUE(sawNotRegistered);
    EXPECT_TRUE(sawUnhandled);
    EXPECT_EQ(nullptr, TestHooks::registered);
}

TEST_F(HostImport, ForgottenHookRunsForTheLastUnprocessedReference)
{
    {
        kub::logic_error e("f", 1, "never looked at");
        // Adding an argument does not count as processing, so the exception is still reported.
        e.define_argument("A", "1", false);
    }
    ASSERT_EQ(std::vector<std::string>{"forgotten"}, kinds());
    EXPECT_EQ("never looked at", events[0].text);
    EXPECT_EQ(1000014, events[0].err_no);

    events.clear();
    {
        kub::logic_error e("f", 1, "dumped");
        e.dump();
    }
    EXPECT_EQ(std::vector<std::string>{"caught"}, kinds());

    events.clear();
    // Held by pointer so that the test decides which copy dies first. Both refer to one body:
    // dropping the first reports nothing, and dropping the last reports once.
    auto first = std::make_unique<kub::logic_error>("f", 1, "two copies");
    auto second = std::make_unique<kub::exception>(*first);
    first.reset();
    EXPECT_TRUE(events.empty());
    second.reset();
    EXPECT_EQ(std::vector<std::string>{"forgotten"}, kinds());
}

// B and D are neither dumped nor marked, yet the end of their scope reports nothing, because A's
// chain still refers to their bodies. The three live blocks are those of A, B and D. When A goes,
// only A is reported, not the two chained to it.
TEST_F(HostImport, ChainedBodiesAreNotForgottenOnTheirOwn)
{
    auto A = std::make_unique<kub::logic_error>("f", 1, "A");
    A->mark_processed();
    {
        kub::logic_error B("f", 2, "B");
        kub::logic_error D("f", 3, "D");
        *A << B << D;
    }
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(3u, exceptionAllocator().live_blocks());
    A.reset();  // appending cleared A's mark
    ASSERT_EQ(std::vector<std::string>{"forgotten"}, kinds());
    EXPECT_EQ("A", events[0].text);
}

TEST_F(HostImport, CapturedFramesAreKeptAndFreed)
{
    // Must be set before the constructor runs, as that is when the frames are captured.
    TestHooks::frames = 3;
    {
        kub::logic_error e("f", 1, "x", &events);
        void** frames = nullptr;
        ASSERT_EQ(3, e.stack_trace(&frames));
        EXPECT_EQ(reinterpret_cast<void*>(0x1002), frames[2]);
        EXPECT_EQ(0, e.begin()->bad_alloc());
        // One block for the exception itself, as in the chain test, and one for the captured
        // frames. TearDown then checks that both came back.
        EXPECT_EQ(2u, exceptionAllocator().live_blocks());
    }
}

TEST_F(HostImport, CapturedFramesArePrintedAndTravelAsText)
{
    TestHooks::frames = 2;
    kub::logic_error e("f", 1, "x", &events);
    kub::ostringstream os(provider().malloc_);
    e.print_stack(os);
    // The host hook prints the count and the first address, and 0x1000 is 4096 in decimal.
    const std::string location = "exception throw location:\nframes 2 from 4096\n";
    kub::string s = os.str();
    EXPECT_EQ(location, std::string(s.data(), s.length()));

    kub::ostringstream bytes(provider().malloc_);
    e.serialize(bytes, false);
    const kub::string data = bytes.str();
    kub::stringbuf buf(data.data(), data.length(), provider().malloc_);
    kub::istream is(&buf, kub::ios_base::goodbit);
    kub::auto_ptr<kub::exception, kub::default_deleter> back = kub::exception::deserialize(is, provider().malloc_);
    // The raw addresses do not travel, so the count is 0, but the printed text does and must come
    // out the same as before.
    EXPECT_EQ(0, back->stack_trace(nullptr));
    kub::ostringstream again(provider().malloc_);
    back->print_stack(again);
    s = again.str();
    EXPECT_EQ(location, std::string(s.data(), s.length()));
    back->mark_processed();
}

// A stream cut anywhere gives back every block read so far: file names,
// bodies, nodes and stack texts on the exception allocator. Cuts that leave
// only zero words behind read as a shorter valid form.
TEST_F(HostImport, CutStreamsGiveBackWhatWasRead)
{
    TestHooks::frames = 2;
    kub::logic_error e("f/a", 1, "first", &events);
    e.append_message("f/b", 2, 6, "second");
    kub::logic_error chained("f/c", 3, "chained", &events);
    e << chained;
    kub::ostringstream os(provider().malloc_);
    e.serialize(os, false);
    const kub::string full = os.str();
    using test_support::word;
    const struct {
        const char* what;
        std::string bytes;
        // A half-open range: with 12 and 24, cuts 12 to 23 must read back without error. With 0
        // and 0 the range is empty, so each cut must raise.
        size_t readableFrom, readableTo;  // cuts that read back without error
        int creatorTagError;               // a class's own creator reports its tag otherwise
    } rows[] = {
        {"messages, chain and stack text", std::string(full.data(), full.length()), 0, 0, 1000027},
        {"no data", word(0xFACE0000u) + word(0xFACADE01u) + word(0xDEFACED2u) + word(7) + word(12) + word(3) + "x/y",
         12, 24, 1000013},
    };
    for (const auto& row : rows) {
        for (size_t cut = 0; cut < row.bytes.size(); ++cut) {
            SCOPED_TRACE(std::string(row.what) + " cut at " + std::to_string(cut));
            // Taken afresh for each cut, because e and chained stay alive and hold blocks
            // throughout the loop.
            const size_t before = exceptionAllocator().live_blocks();
            kub::stringbuf buf(row.bytes.data(), cut, provider().malloc_);
            kub::istream is(&buf, kub::ios_base::goodbit);
            bool thrown = false;
            try {
                // The result is a temporary that dies at the end of this statement, so its blocks
                // are back before the count is compared. Marking it first keeps the forgotten hook
                // quiet.
                kub::exception::deserialize(is, provider().malloc_)->mark_processed();
            } catch (const kub::runtime_error& bad) {
                thrown = true;
                // A cut at 4 to 7 ends inside the second word, the creator's tag, and gives the
                // row's own error number. The other cuts that raise give 1000013.
                EXPECT_EQ(cut >= 4 && cut < 8 ? row.creatorTagError : 1000013, bad.error_no());
                bad.mark_processed();
            }
            EXPECT_EQ(!(cut >= row.readableFrom && cut < row.readableTo), thrown);
            // The handler has ended, so the error's own block is gone too, and a difference can
            // only come from what was read.
            EXPECT_EQ(before, exceptionAllocator().live_blocks());
        }
    }
    chained.mark_processed();
    e.mark_processed();
    events.clear();
}

// A claimed length far beyond the text is cut to what the stack may hold.
TEST_F(HostImport, FaultProtectedPrintIsBounded)
{
    const std::string text(5000, 'q');
    TestProvider::claimed_length = size_t(1) << 30;
    kub::ostringstream os(provider().malloc_);
    kub::faultprot_cstring(text.c_str()).print(os);
    // Reset before the checks: the value is static, SetUp does not touch it, and it would distort
    // each later length query.
    TestProvider::claimed_length = 0;
    const kub::string s = os.str();
    EXPECT_EQ(std::string(4096, 'q'), std::string(s.data(), s.length()));
}

// Each row builds a bad_alloc through a different constructor. Only form 0, with true as its last
// argument, stays silent; the others call the hook before the constructor returns, with the reason
// text if one was given.
TEST_F(HostImport, OutOfMemoryHookRunsInsideTheConstructor)
{
    struct Row {
        int form;
        bool reported;
        const char* reason;
    } rows[] = {
        {0, false, ""}, {1, true, ""}, {2, true, "why"}, {3, true, std::bad_alloc().what()}, {4, true, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.form);
        events.clear();
        const size_t before = emergencyAllocator().requests();
        std::unique_ptr<kub::bad_alloc> e;
        switch (r.form) {
        case 0: e.reset(new kub::bad_alloc("f", 1, true)); break;
        case 1: e.reset(new kub::bad_alloc("f", 1, false)); break;
        case 2: e.reset(new kub::bad_alloc("f", 1, "why", false)); break;
        case 3: e.reset(new kub::bad_alloc("f", 1, std::bad_alloc())); break;
        case 4: e.reset(new kub::bad_alloc("f", 1, static_cast<const void*>(&events))); break;
        }
        // Compares requests, not live blocks, to show that building the exception went to the
        // emergency allocator.
        EXPECT_LT(before, emergencyAllocator().requests());
        if (r.reported) {
            ASSERT_EQ(std::vector<std::string>{"oom"}, kinds());
            EXPECT_EQ(r.reason, events[0].reason);
        } else {
            EXPECT_TRUE(events.empty());
        }
        e->mark_processed();
    }
}

// The stream words come from the "kub::IOS base" child of the global
// allocator, here the host's: a table that cannot grow leaves the old one,
// sets badbit and yields a zeroed spare entry, or throws with badbit in the
// mask.
TEST_F(HostImport, WordTableThatCannotGrow)
{
    kub::stringbuf buf(provider().malloc_);
    kub::istream s(&buf, kub::ios_base::goodbit);
    s.iword(2) = 22;
    // Index 9 lies beyond the built-in entries, so the table has already moved to allocated memory
    // and the later failure has a grown table to preserve.
    s.iword(9) = 99;
    provider().malloc_.refuse_ = true;
    ptrdiff_t& spare = s.iword(100);
    // Refusal covers just the one call, so nothing after it fails by accident.
    provider().malloc_.refuse_ = false;
    EXPECT_EQ(0, spare);
    EXPECT_EQ(kub::ios_base::badbit, s.rdstate());
    EXPECT_EQ(22, s.iword(2)) << "the old table stays";
    EXPECT_EQ(99, s.iword(9));

    kub::istream strict(&buf, kub::ios_base::goodbit);
    // With badbit in the mask the same failure must throw. The error can still be built while
    // malloc_ refuses, because exceptions use their own allocator.
    strict.exceptions(kub::ios_base::badbit);
    provider().malloc_.refuse_ = true;
    bool thrown = false;
    try {
        strict.pword(40);
    } catch (const kub::ios_base::failure& e) {
        thrown = true;
        EXPECT_EQ(1000087, e.error_no());
        EXPECT_EQ(141, e.line());
        EXPECT_STREQ("kub/base/impl/ios_base", e.file().str_);
        EXPECT_STREQ("kub::ios_base::grow_words_ allocation failed", e.what());
        e.mark_processed();
    }
    // Placed after the handler so that it runs whether or not pword threw the expected failure.
    provider().malloc_.refuse_ = false;
    EXPECT_TRUE(thrown);
    EXPECT_TRUE(strict.bad());
    events.clear();
}

TEST_F(HostImport, AThrowingOutOfMemoryHookUnwindsTheConstructor)
{
    TestHooks::oom_throws = true;
    EXPECT_THROW(kub::bad_alloc("f", 1, false), int);
    EXPECT_EQ(0u, emergencyAllocator().live_blocks());
    // The half-built object is destroyed unthrown, so it is reported as
    // forgotten after the out-of-memory report.
    EXPECT_EQ(std::vector<std::string>({"oom", "forgotten"}), kinds());
}

// Its destructor runs between the throw and the handler, the only time at which an exception is in
// flight while other code executes.
struct CheckWhileUnwinding {
    ~CheckWhileUnwinding() { kub::uncaught_exception_check(false); }
};

TEST_F(HostImport, UnwindingRegisteredExceptionGoesToTheHandler)
{
    try {
        // Declared before the throw in the same block, so that unwinding destroys it.
        CheckWhileUnwinding check;
        kub::tThrow(kub::logic_error("f", 5, "in flight"));
    } catch (const kub::exception& e) {
        e.dump();
    }
    bool sawUnhandled = false;
    for (const Event& ev : events)
        if (ev.kind == "unhandled") {
            EXPECT_EQ(5, ev.line);
            sawUnhandled = true;
        }
    EXPECT_TRUE(sawUnhandled);
}

// Registering an exception that is already in the thread's slot would link it to itself, so the
// library calls the host's abort. The statement runs in the death test's child process, and the
// parent's slot stays as it was.
TEST(HostImportDeathTest, RegisteringTheThreadsOwnExceptionAborts)
{
    EXPECT_DEATH(
        {
            kub::logic_error x("f", 1, "x");
            TestHooks::registered = &x;
            x.register_on_thread();
        },
        "^HOST ABORT\\[kub/base/impl/exception:810\\]: Infinite recursion on exc\n");
}

}  // namespace
