// The exception core with the built-in handlers (no host provider).
#include "kub/exception"

#include <gtest/gtest.h>

#include <sys/auxv.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "kub/new"
#include "kub/sstream"
#include "kub/std_streambuf"
#include "kub/stdexcept"
#include "support/counting_allocator.h"
#include "support/failing_allocator.h"
#include "support/fork_child.h"
#include "support/stderr_child.h"

// Exercises the exception core: how a body is allocated, shared, chained and freed, what an
// exception still answers when allocation fails, and how throwing, aborting and the import
// defaults behave. Many tests put a Built on a counting allocator, let go of it, and then ask
// whether all blocks came back, so the inner scopes and the resets belong to the check.
// FailingAllocator forces the shortages. Code that ends the process, or edits its arguments and
// environment, runs in a death test or a child process.
extern "C" char** _dl_argv;

namespace {

using test_support::CountingAllocator;
using test_support::FailingAllocator;

// Passed as the caller, this asks for no stack capture and so spares the request for a stack
// buffer.
const void* const kSuppress = kub::exception::CALLER_SUPPRESS_STACK_TRACE;

// One exception of its own text on allocator a.
struct Built {
    Built(kub::allocator& a, int err_no, const char* text, const void* caller = kSuppress,
          const char* file = "kub/base/impl/x", int line = 12)
        : def_(err_no, text), e_(a, file, line, def_, caller)
    {
    }
    // def_ comes before e_ because e_ is constructed from it.
    struct Def : kub::error_code {
        Def(int n, const char* t) : kub::error_code(n, t) {}
    } def_;
    kub::exception e_;
};

// bad_alloc returns a node's status number rather than a yes or no. Calling begin marks the
// exception as processed, which matters to tests that look at the mark.
std::vector<int> statuses(const kub::exception& e)
{
    std::vector<int> out;
    for (kub::message_iterator it = e.begin(); it != e.end(); ++it)
        out.push_back(it->bad_alloc());
    return out;
}

// message returns the template as given, with "$A$" still in it.
std::vector<std::string> texts(const kub::exception& e)
{
    std::vector<std::string> out;
    for (kub::message_iterator it = e.begin(); it != e.end(); ++it)
        out.push_back(it->message());
    return out;
}

TEST(ExceptionBody, OneBlockWhenTheStackIsSuppressed)
{
    CountingAllocator a;
    {
        Built b(a, 5, "Index $IDX$", kSuppress);
        // The body and its first message share one block.
        EXPECT_EQ(1u, a.requests());
        EXPECT_EQ(1u, a.live_blocks());
        EXPECT_STREQ("Index $IDX$", b.e_.what());
        EXPECT_EQ(5, b.e_.error_no());
        EXPECT_EQ(12, b.e_.line());
        EXPECT_STREQ("kub/base/impl/x", b.e_.file().str_);
        EXPECT_EQ(std::vector<int>{kub::exception_node::stack_suppressed}, statuses(b.e_));
        EXPECT_EQ(0, b.e_.stack_trace(nullptr));
    }
    a.expect_all_returned();
}

TEST(ExceptionBody, EmptyCaptureFreesTheStackBuffer)
{
    CountingAllocator a;
    {
        // The built-in capture saves no frames.
        Built b(a, 5, "t", &a);
        // The body and the stack buffer. The buffer is returned as soon as the capture comes back
        // empty, so one block stays live.
        EXPECT_EQ(2u, a.requests());
        EXPECT_EQ(1u, a.live_blocks());
        EXPECT_EQ(std::vector<int>{kub::exception_node::stack_failed}, statuses(b.e_));
    }
    a.expect_all_returned();
}

TEST(ExceptionBody, NullTemplateBecomesEmpty)
{
    CountingAllocator a;
    {
        kub::exception e("kub/x", 1, 99, nullptr, kSuppress);
        EXPECT_STREQ("", e.what());
        EXPECT_EQ(99, e.error_no());
    }
}

TEST(ExceptionBody, CopiesShareOneBodyAndTheLastFreesIt)
{
    CountingAllocator a;
    auto first = std::make_unique<Built>(a, 1, "t");
    // The copy takes a reference to the body and allocates nothing from a.
    auto copy = std::make_unique<kub::exception>(first->e_);
    EXPECT_TRUE(*copy == first->e_);
    EXPECT_EQ(1u, a.live_blocks());
    first.reset();
    // The body outlives the object that created it, since copy still refers to it.
    EXPECT_EQ(1u, a.live_blocks());
    EXPECT_STREQ("t", copy->what());
    copy.reset();
    a.expect_all_returned();
}

TEST(ExceptionBody, AssignmentDropsTheOldBody)
{
    CountingAllocator a;
    {
        Built x(a, 1, "x");
        Built y(a, 2, "y");
        kub::exception z(x.e_);
        EXPECT_EQ(2u, a.live_blocks());
        x.e_ = y.e_;  // x's old body lives on in z
        EXPECT_EQ(2u, a.live_blocks());
        EXPECT_TRUE(z.is_processed());  // the body an object gives up is marked
        z = y.e_;     // the last reference to "x" goes
        EXPECT_EQ(1u, a.live_blocks());
        EXPECT_EQ(2, z.error_no());
        // Assigning an object to itself must leave its body in place.
        z = z;
        EXPECT_EQ(2, z.error_no());
    }
    a.expect_all_returned();
}

TEST(ExceptionBody, ArgumentsAndMessagesAreFreedWithTheBody)
{
    CountingAllocator a;
    {
        Built b(a, 1, "first $A$");
        b.e_.define_argument("A", "1", false);
        b.e_.define_argument("B", "a longer value than four", true);
        b.e_ << kub::error_message("/p/kub/y", 7, 2, "second");
        b.e_.define_argument("C", "3", false);  // belongs to the second message
        // The body with the first message, the arguments A and B, the second message, and its
        // argument C.
        EXPECT_EQ(5u, a.live_blocks());
        EXPECT_EQ((std::vector<std::string>{"first $A$", "second"}), texts(b.e_));
        EXPECT_STREQ("1", b.e_.get_msgarg_by_name("A"));
        EXPECT_STREQ("a longer value than four", b.e_.get_msgarg_by_name("B"));
        // The exception searches its first message alone, so C is found just through the second
        // node. An unknown, empty or null name gives "" and not a null pointer.
        EXPECT_STREQ("", b.e_.get_msgarg_by_name("C"));
        EXPECT_STREQ("", b.e_.get_msgarg_by_name(""));
        EXPECT_STREQ("", b.e_.get_msgarg_by_name(nullptr));
        const kub::exception_node& second = *++b.e_.begin();
        EXPECT_STREQ("3", second.msg_node()->get_param_value_by_name("C"));
        EXPECT_EQ(7, second.line());
        EXPECT_EQ(2, second.error_no());
        // An argument without a name is dropped before anything is allocated.
        b.e_.define_argument(nullptr, "ignored", false);
        EXPECT_EQ(5u, a.live_blocks());
    }
    a.expect_all_returned();
}

// A second copy that appends after the first one did must not unlink its node.
TEST(ExceptionBody, MessagesAppendedThroughTwoCopiesAllSurvive)
{
    CountingAllocator a;
    {
        Built b(a, 1, "one");
        kub::exception other(b.e_);
        b.e_.append_message("f", 1, 2, "two");
        other.append_message("f", 1, 3, "three");
        EXPECT_EQ((std::vector<std::string>{"one", "two", "three"}), texts(b.e_));
    }
    a.expect_all_returned();
}

TEST(ExceptionChain, AppendedBodiesLiveUntilBothSidesLetGo)
{
    CountingAllocator a;
    auto A = std::make_unique<Built>(a, 1, "A");
    auto B = std::make_unique<Built>(a, 2, "B");
    // The chain holds its own reference to B's body, next to the one B has.
    A->e_ << B->e_;
    kub::exception next = A->e_.get_next();
    EXPECT_EQ(2, next.error_no());
    EXPECT_TRUE(next == B->e_);
    EXPECT_EQ(-2, next.get_next().error_no());  // end of the chain: no data
    // Two exceptions are equal when they share a body. Without data there is none, so even two
    // such results differ.
    EXPECT_FALSE(next.get_next() == next.get_next());

    A.reset();  // B's body is still referenced by B and next
    EXPECT_EQ(1u, a.live_blocks());
    B.reset();
    // Now next alone keeps the body alive.
    EXPECT_EQ(1u, a.live_blocks());
    // Assigning an exception without data releases the last reference.
    next = kub::exception();
    a.expect_all_returned();
}

TEST(ExceptionChain, DestroyingTheHeadFreesTheUnreferencedChain)
{
    CountingAllocator a;
    auto A = std::make_unique<Built>(a, 1, "A");
    {
        Built B(a, 2, "B");
        Built D(a, 3, "D");
        // << returns the left side and appends at the end of its chain, so D lands behind B.
        A->e_ << B.e_ << D.e_;
    }
    EXPECT_EQ(3u, a.live_blocks());
    std::vector<int> numbers;
    // Past the end of the chain get_next gives an exception without data, numbered -2.
    for (kub::exception e = A->e_; e.error_no() != -2; e = e.get_next())
        numbers.push_back(e.error_no());
    EXPECT_EQ((std::vector<int>{1, 2, 3}), numbers);
    // B and D are gone, so freeing the head has to release the two bodies behind it as well.
    A.reset();
    a.expect_all_returned();
}

TEST(ExceptionChain, AnExceptionIsChainedAtMostOnce)
{
    CountingAllocator a;
    {
        Built A(a, 1, "A"), B(a, 2, "B"), C(a, 3, "C");
        A.e_ << B.e_;
        C.e_ << B.e_;  // B is already in A's chain
        EXPECT_EQ(-2, C.e_.get_next().error_no());
        A.e_ << A.e_;  // self
        kub::exception same(A.e_);
        // The test for chaining an exception to itself goes by the body, not by the address of the
        // object.
        A.e_ << same;  // same body
        EXPECT_EQ(2, A.e_.get_next().error_no());
        EXPECT_EQ(-2, A.e_.get_next().get_next().error_no());
        // A ring would never be freed and tail searches would never end.
        B.e_ << A.e_;
        EXPECT_EQ(-2, B.e_.get_next().error_no());
    }
    a.expect_all_returned();
}

// Walk a failing allocator over every request of building and extending.
TEST(ExceptionUnderFailingAllocator, EveryShortageIsRecordedAndNothingLeaks)
{
    CountingAllocator probe;
    // Makes the same requests in the same order on whatever allocator it gets. It returns the
    // statuses of the nodes and the value of B, which show how far building came.
    auto scenario = [](kub::allocator& a) {
        Built b(a, 1000014, "$A$ $B$", &a);  // body, then the stack buffer
        b.e_.define_argument("A", "1", false);
        b.e_.define_argument("B", "2", false);
        b.e_.append_message("kub/m", 3, 4, "more");
        b.e_.define_argument("C", "3", false);
        return std::make_pair(statuses(b.e_), std::string(b.e_.get_msgarg_by_name("B")));
    };
    scenario(probe);
    // In order: body, stack buffer, A, B, message, C. The table below has one row for each, so a
    // change in the number of requests needs a change of the table too.
    ASSERT_EQ(6u, probe.requests());

    // Status 1 marks a lost argument, 2 a lost stack buffer, 3 a lost message and 8 an empty
    // capture. A shortage replaces the status already there: when A is lost, the first node's 8
    // becomes 1. In the last row the first node keeps its 8, because C belonged to the appended
    // message.
    struct Row {
        std::vector<int> statuses;
        const char* b;
    } rows[] = {
        {{}, ""},         // 1: body: no data at all
        {{2}, ""},        // 2: stack buffer: the first node takes nothing more
        {{1}, ""},        // 3: argument A lost, nothing after it
        {{1}, ""},        // 4: B lost (A kept), nothing after it
        {{3}, "2"},       // 5: the message is lost
        {{8, 1}, "2"},    // 6: C lost on the appended message
    };
    for (size_t k = 1; k <= 6; ++k) {
        SCOPED_TRACE(testing::Message() << "request " << k << " fails");
        // Fails the kth request alone. When A is lost, B could still be allocated, so its empty
        // value shows that the exception takes nothing more after a shortage.
        FailingAllocator a(k);
        auto result = scenario(a);
        EXPECT_EQ(rows[k - 1].statuses, result.first);
        EXPECT_EQ(rows[k - 1].b, result.second);
        EXPECT_EQ(1u, a.failures());
        a.expect_all_returned();
    }
}

TEST(ExceptionUnderFailingAllocator, WithoutDataTheObjectAnswers)
{
    // All requests fail, so the exception has no body and answers from the fields in the object
    // itself.
    FailingAllocator a(1, FailingAllocator::from_kth_on);
    Built b(a, 1000002, "Allocation failed $REASON$");
    kub::exception& e = b.e_;
    EXPECT_EQ(1000002, e.error_no());
    EXPECT_EQ(12, e.line());
    EXPECT_STREQ("kub/base/impl/x", e.file().str_);
    // The number is set right in 11 columns, the file in 64 and the line in 6; the file name here
    // has 15 characters, hence the 49 spaces.
    EXPECT_EQ("exception: no.     1000002 (" + std::string(49, ' ') + "kub/base/impl/x:    12)"
              ". No further info because of bad allocation in exception object.",
              std::string(e.what()));
    EXPECT_FALSE(e == e);
    EXPECT_FALSE(e.is_processed());
    e.dump();
    e.mark_processed();
    // The mark is kept in the body, so there is nowhere to store it.
    EXPECT_FALSE(e.is_processed());
    EXPECT_EQ(0, e.stack_trace(nullptr));
    EXPECT_TRUE(e.begin() == e.end());
    e.define_argument("A", "1", false);
    e.append_message("f", 1, 2, "x");
    Built other(kub_extern::getKubMallocAllocator(), 3, "other");
    e << other.e_;
    // An exception without data cannot take a chain either.
    EXPECT_EQ(-2, e.get_next().error_no());
    EXPECT_STREQ("", e.get_msgarg_by_name("A"));
    kub::exception copy(e);
    kub::exception assigned(other.e_);
    // The target gives up the body it had and takes over the number of the source.
    assigned = e;
    EXPECT_EQ(1000002, assigned.error_no());
    // The constructor made the one request. Copying or extending an exception without data does
    // not try the allocator again.
    EXPECT_EQ(1u, a.requests());
}

TEST(ExceptionWithoutData, FallbackTextFields)
{
    const std::string digits70 = "0123456789012345678901234567890123456789012345678901234567890123456789";
    // This makes 72 characters. The file field keeps the last 64 of them, which is digits70
    // without its first 6.
    const std::string longFile = "/x" + digits70;
    struct Row {
        int err_no;
        std::string file;
        int line;
        std::string number, file_field, line_field;
    } rows[] = {
        {0, "a/b", 1, std::string(11, ' '), std::string(61, ' ') + "a/b", "     1"},
        {-2, "UNDEFINED FILE NAME", -1, "         -2", std::string(45, ' ') + "UNDEFINED FILE NAME", "    -1"},
        {1000003, longFile, 1234567, "    1000003", digits70.substr(6), "234567"},
        {5, "f", 1000000, "          5", std::string(63, ' ') + "f", "      "},
        {-2, "x/y", 12, "         -2", std::string(61, ' ') + "x/y", "    12"},
        {1, "", 2, "          1", std::string(64, ' '), "     2"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.err_no);
        FailingAllocator a(1, FailingAllocator::from_kth_on);
        Built b(a, r.err_no, "t", kSuppress, r.file.c_str(), r.line);
        const std::string text = b.e_.what();
        // 15 characters up to the number, 11 for it, 2 before the file, 64 for it, the colon, 6
        // for the line and 65 for the closing text.
        ASSERT_EQ(164u, text.size());
        EXPECT_EQ("exception: no. " + r.number + " (" + r.file_field + ":" + r.line_field +
                      "). No further info because of bad allocation in exception object.",
                  text);
    }
}

// The file field is blanked on each call, and each thread has its own text.
TEST(ExceptionWithoutData, FallbackTextKeepsNothingOfAnEarlierCall)
{
    FailingAllocator a(1, FailingAllocator::from_kth_on);
    Built longer(a, 1, "t", kSuppress, "kub/a/very/long/name", 1);
    Built shorter(a, 2, "t", kSuppress, "x/y", 12);
    Built unnamed(a, 3, "t", kSuppress, nullptr, 4);
    // Each text is copied at once, because a later what() on the same thread writes over it.
    const std::string first = longer.e_.what();
    const std::string second = shorter.e_.what();
    // The number starts at 15, the file at 28, the colon is at 92 and the line starts at 93. Set
    // right, "x/y" therefore begins at 89 and "12" at 97.
    EXPECT_EQ(std::string(61, ' ') + "x/y", second.substr(28, 64));
    EXPECT_EQ("          2", second.substr(15, 11));
    EXPECT_EQ("x/y", second.substr(89, 3));
    EXPECT_EQ("12", second.substr(97, 2));
    EXPECT_EQ(std::string(64, ' '), std::string(unnamed.e_.what()).substr(28, 64));

    const char* mine = longer.e_.what();
    std::string other;
    const char* theirs = nullptr;
    std::thread t([&] {
        theirs = shorter.e_.what();
        // Copied while the thread still runs, as its text need not outlast it.
        other = theirs;
    });
    t.join();
    // theirs is compared as an address and not read, since its thread has ended.
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(first, std::string(mine));
    EXPECT_EQ(second, other);
}

// The mark belongs to the shared body, so all copies see the same one. dump, mark_processed, begin
// and get_msgarg_by_name set it; a new copy, argument or message clears it, because there is then
// something not yet reported.
TEST(ExceptionProcessedMark, SetAndClearedByTheRules)
{
    CountingAllocator a;
    Built b(a, 1, "t");
    kub::exception& e = b.e_;
    EXPECT_FALSE(e.is_processed());
    e.dump();
    EXPECT_TRUE(e.is_processed());
    kub::exception copy(e);  // a new reference
    EXPECT_FALSE(e.is_processed());
    e.mark_processed();
    EXPECT_TRUE(copy.is_processed());
    e.define_argument("A", "1", false);
    EXPECT_FALSE(e.is_processed());
    e.begin();
    EXPECT_TRUE(e.is_processed());
    e.append_message("f", 1, 2, "x");
    EXPECT_FALSE(e.is_processed());
    e.get_msgarg_by_name("A");
    EXPECT_TRUE(e.is_processed());
}

TEST(ExceptionCopyIntoStorage, SharesTheBodyAsAPlainException)
{
    CountingAllocator a;
    {
        kub::auto_object<kub::exception> storage;
        kub::logic_error le("f", 1, "logic");
        kub::exception* c = le.copy(storage);
        EXPECT_EQ(c, storage.get());
        EXPECT_TRUE(*c == le);
        // The stored object is a plain kub::exception even though le is a logic_error; it shares
        // the body but not the type.
        EXPECT_EQ(typeid(kub::exception), typeid(*c));
        Built b(a, 2, "b");
        b.e_.copy(storage);  // replaces the held copy
        EXPECT_EQ(2, storage->error_no());
        // storage now refers to b's body, so there is still one block.
        EXPECT_EQ(1u, a.live_blocks());
    }
    a.expect_all_returned();
}

TEST(ThrowPath, ThrowsACopyOfTheMostDerivedType)
{
    CountingAllocator a;
    try {
        kub::logic_error e("/src/kub/f", 3, kub__ERR_KUB_LOGIC());
        e.define_argument("A", "1", false);
        // The throw goes by the object's dynamic type, so the handler for logic_error catches it.
        // The thrown copy shares the body and brings the argument A along.
        kub::tThrow(e);
    } catch (const kub::logic_error& e) {
        EXPECT_EQ(1000014, e.error_no());
        EXPECT_STREQ("Logic error", e.what());
        EXPECT_STREQ("1", e.get_msgarg_by_name("A"));
    }
    try {
        kub::logic_error e("f", 3, "own text");
        kub::tThrow(e);
    } catch (const kub::exception& e) {
        // A text of its own replaces the template, but the number stays that of the class.
        EXPECT_EQ(1000014, e.error_no());
        EXPECT_STREQ("own text", e.what());
    }
}

TEST(ThrowPath, BadAllocIsCaughtAsTheStandardOne)
{
    try {
        throw_kub_bad_allocation("f", 9);
    } catch (const std::bad_alloc& e) {
        // what() gives the template unexpanded, also through the standard base class.
        EXPECT_STREQ("Allocation failed $REASON$", e.what());
        // The cast to a reference throws if the object is not a kub::exception as well.
        EXPECT_EQ(1000002, dynamic_cast<const kub::exception&>(e).error_no());
    }
    try {
        kub::new_handler();
    } catch (const kub::bad_alloc& e) {
        // The handler gives no reason, and a missing argument reads as "".
        EXPECT_STREQ("", e.get_msgarg_by_name("REASON"));
    }
    try {
        kub::bad_alloc e("f", 1, "why", true);
        kub::tThrow(e);
    } catch (const kub::bad_alloc& e) {
        EXPECT_STREQ("why", e.get_msgarg_by_name("REASON"));
    }
}

// do_throw returns in place of throwing, which brings tThrow to its abort.
struct Returning : kub::exception {
    Returning() : kub::exception("f", 1, kub__ERR_KUB_LOGIC()) {}
    void do_throw() const override {}
};

// Runs the check while the stack is being unwound, when an exception is in flight.
struct UncaughtCheckInDestructor {
    ~UncaughtCheckInDestructor() { kub::uncaught_exception_check(false); }
};

// The state is saved before the throw and checked during unwinding, so the exception counts as
// new.
struct CriticalScope {
    CriticalScope() { guard.save_state(); }
    ~CriticalScope() { guard.check_state(); }
    kub::exception_scope_helper<true> guard;
};

TEST(ExceptionDeathTest, FixedAbortTexts)
{
    EXPECT_DEATH(kub::tThrow(Returning()),
                 "^ABORT\\[kub/base/impl/exception:256\\]: Throwing an exception returned, aborting\n");
    // The handler for int makes sure that the stack is unwound and the destructor runs; the abort
    // comes from there, before the handler is entered. 0xf4241 is 1000001.
    EXPECT_DEATH(
        {
            try {
                UncaughtCheckInDestructor check;
                throw 1;
            } catch (int) {
            }
        },
        "^ABORT\\[kub/impl/exception:48\\]: Unknown unhandled exception in critical scope detected: 0xf4241\n");
    EXPECT_DEATH(
        {
            try {
                CriticalScope scope;
                throw 1;
            } catch (int) {
            }
        },
        "^ABORT\\[kub/impl/exception:48\\]: Unknown unhandled exception in critical scope detected: 0xf4241\n");
    EXPECT_DEATH(kub::unexpected_handler(), "^ABORT\\[kub/impl/memory:[0-9]+\\]: unexpected exception type thrown\n");
}

TEST(ExceptionScope, QuietOutsideUnwinding)
{
    kub::exception_scope_helper<true> guard;
    guard.save_state();
    EXPECT_FALSE(guard.is_new_exception_pending());
    guard.check_state();
    kub::uncaught_exception_check(false);
    EXPECT_FALSE(kub::uncaught_exception());
    // Entered while unwinding, nothing new since: nothing to report.
    struct Inner {
        ~Inner()
        {
            kub::exception_scope_helper<true> g;
            // The exception in flight is already part of the saved state, so it does not count as
            // new. CriticalScope saves before the throw and gets the opposite answer.
            g.save_state();
            pending = g.is_new_exception_pending();
            g.check_state();
        }
        bool& pending;
    };
    // Starts as true, so the test also fails if the destructor does not run.
    bool pending = true;
    try {
        Inner inner{pending};
        throw 1;
    } catch (int) {
    }
    EXPECT_FALSE(pending);
}

// Under emulation the emulator reports the signal after our line.
TEST(ImportDeathTest, AbortLines)
{
    EXPECT_DEATH(kub_extern::import::abort("a/b", 12, "boom"), "^ABORT\\[a/b:12\\]: boom\n");
    // A null text with an error number becomes "UNKNOWN ERROR"; without a number it becomes
    // "(null)", as tested below. The number is shown as unsigned hexadecimal, so -1 gives
    // 0xffffffff.
    EXPECT_DEATH(kub_extern::import::abort("a/b", 12, nullptr, 255), "^ABORT\\[a/b:12\\]: UNKNOWN ERROR: 0xff\n");
    EXPECT_DEATH(kub_extern::import::abort("f", -3, "m", -1), "^ABORT\\[f:-3\\]: m: 0xffffffff\n");
    const std::string x300(300, 'x');
    // The text is cut to 256 characters, and the number still follows.
    EXPECT_DEATH(kub_extern::import::abort("f", 1, x300.c_str(), 16), "^ABORT\\[f:1\\]: x{256}: 0x10\n");
    EXPECT_DEATH(kub_extern::import::halt("f", 2, "stop"), "^ABORT\\[f:2\\]: stop\n");
    // A null piece shows as "(null)" and the rest of the line still follows.
    EXPECT_DEATH(kub_extern::import::abort(nullptr, 2, "stop"), "^ABORT\\[\\(null\\):2\\]: stop\n");
    EXPECT_DEATH(kub_extern::import::abort("f", 2, nullptr), "^ABORT\\[f:2\\]: \\(null\\)\n");
    // 0xf4242 is 1000002, the number of bad_alloc. The line shows the template, so $REASON$ stays
    // unexpanded.
    EXPECT_DEATH(
        {
            kub::bad_alloc e("kub/impl/f", 5, true);
            kub_extern::import::unhandled_exception(e);
        },
        "^ABORT\\[kub/impl/f:5\\]: Allocation failed \\$REASON\\$: 0xf4242\n");
    // Without data the object's own fields and its fallback text make the line.
    EXPECT_DEATH(
        {
            FailingAllocator a(1, FailingAllocator::from_kth_on);
            Built b(a, 7, "t", kSuppress, "kub/impl/g", 9);
            kub_extern::import::unhandled_exception(b.e_);
        },
        "^ABORT\\[kub/impl/g:9\\]: exception: no\\.           7 \\( {54}kub/impl/g:     9\\)\\. No further info "
        "because of bad allocation in exception object\\.: 0x7\n");
}

TEST(Import, DefaultsWithoutAHost)
{
    EXPECT_EQ(nullptr, kub_extern::get_import());
    kub_extern::KubCrashHandlers& h = kub_extern::getKubCrashHandlers();
    // One object serves as both callbacks. The casts pick the base part that each getter returns,
    // as the two may have different addresses.
    EXPECT_EQ(static_cast<kub_extern::unhandled*>(&h), kub_extern::import::get_unhandled_callback());
    EXPECT_EQ(static_cast<kub_extern::stacktrace*>(&h), kub_extern::import::get_stacktrace_callback());
    // Address 1 is a marker and not an object, so it must not be dereferenced.
    EXPECT_EQ(reinterpret_cast<const kub::exception*>(1), h.get_registered_exception());
    EXPECT_FALSE(h.is_test_handler());
    void* frames[4];
    // No frames are saved, which is why an exception built here with a capture reports it as
    // empty.
    EXPECT_EQ(0u, kub_extern::import::save_stack_trace(frames, 4, nullptr));
    // Registration runs but has no effect.
    kub::logic_error e("f", 1, "x");
    e.register_on_thread();
    EXPECT_EQ(nullptr, kub::exception::get_first_registered());
    EXPECT_EQ(nullptr, e.get_next_registered());
    kub::faultprot_cstring s("abc");
    char buf[4];
    EXPECT_EQ(3u, s.len());
    EXPECT_STREQ("abc", s.ncpy(buf, sizeof(buf)));
}

TEST(Import, StandardPrefixHook)
{
    char buf[8];
    EXPECT_EQ(nullptr, kub::getStandardPrefix(buf, sizeof(buf)));
    // The lambda captures nothing, so it converts to a plain function pointer. It prints the size
    // it receives, which shows that the buffer's 8 arrives unchanged.
    kub_extern::standard_prefix_fn fn = [](char* b, size_t n) -> const char* {
        std::snprintf(b, n, "%u>", unsigned(n));
        return b;
    };
    EXPECT_EQ(nullptr, kub_extern::import::set_standard_prefix(fn));
    EXPECT_STREQ("8>", kub::getStandardPrefix(buf, sizeof(buf)));
    // Setting a hook returns the one before it. Setting null also removes the hook, so later tests
    // in this process find none.
    EXPECT_EQ(fn, kub_extern::import::set_standard_prefix(nullptr));
    EXPECT_EQ(nullptr, kub::getStandardPrefix(buf, sizeof(buf)));
}

// The vector stays the kernel's after the program edited its argument vector
// in place (as the test framework does with its own flags) and changed its
// environment: each entry holds what the C library read at start-up.
TEST(Import, AuxiliaryVectorSurvivesEditedArgumentsAndEnvironment)
{
    // Runs in a child, since it edits the argument vector and the environment of the process.
    const ChildRun run = RunInChild([] {
        char* const first_arg = _dl_argv[0];
        // With a null first entry the argument list looks empty, so a search that walks from the
        // arguments to the vector would stop too early.
        _dl_argv[0] = nullptr;
        setenv("KUB_AUXV_TEST_A", "1", 1);
        setenv("KUB_AUXV_TEST_B", "2", 1);
        unsetenv("PATH");
        const uint32_t* v = static_cast<const uint32_t*>(kub_extern::import::aux_vector());
        // Put back before anything else runs that might read the arguments.
        _dl_argv[0] = first_arg;
        std::vector<long> mismatches;
        long entries = 0;
        // Each entry is a type word and a value word. The limit of 128 ends the walk if the
        // closing AT_NULL is not found.
        for (; entries < 128 && v[0] != AT_NULL; ++entries, v += 2) {
            // The C library keeps its own hardware capability words.
            if (v[0] != AT_HWCAP && v[0] != AT_HWCAP2 && getauxval(v[0]) != v[1])
                mismatches.push_back(long(v[0]));
        }
        // The count goes last, so a run without mismatches returns exactly one value.
        mismatches.push_back(entries);
        return mismatches;
    });
    ASSERT_TRUE(run.completed) << run.how;
    ASSERT_EQ(1u, run.values.size()) << "first mismatching type " << run.values[0] << ", "
                                     << run.values.size() - 1 << " in all";
    EXPECT_LT(5, run.values[0]);  // AT_PAGESZ, AT_ENTRY, AT_UID and more
    EXPECT_LT(run.values[0], 128);
}

// When standard error raises while the abort line is written, the line goes
// to descriptor 2 directly, whole, and the process still aborts.
TEST(Import, DefaultAbortWritesToTheDescriptorWhenTheStreamRaises)
{
    const StderrRun run = RunCapturingStderr([]() -> int {
        // The abort is expected, so it should not leave a core file.
        const rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        kub::impl::StdIoSeam failing = kub::impl::defaultStdIoSeam();
        // All writes through the seam fail, so text that still arrives must have gone another way.
        failing.write = [](int, const void*, size_t) -> ssize_t {
            errno = EIO;
            return -1;
        };
        kub::impl::setStdIoSeam(failing);
        // With this bit in the exception mask the failed write makes the stream throw while the
        // abort line is being written.
        kub::getStandardError().exceptions(kub::impl::_S_badbit);
        kub_extern::import::abort("kub/x", 12, "boom");
        // Reached if abort returns; the child would then exit normally and the check on exited
        // would fail.
        return 0;
    });
    EXPECT_FALSE(run.exited);
    EXPECT_EQ(SIGABRT, run.signal);
    // An emulator adds a line of its own about the signal.
    EXPECT_EQ("ABORT[kub/x:12]: boom\n", run.err.substr(0, run.err.find("qemu: uncaught target signal")));
}

TEST(Import, FaultProtectedTextWithoutAHost)
{
    kub::ostringstream os(kub_extern::getKubMallocAllocator());
    os.width(6);
    kub::faultprot_cstring("abc").print(os);
    // A null text prints nothing and sets the bad bit, which is checked at the end.
    kub::faultprot_cstring(nullptr).print(os);
    const kub::string s = os.str();
    EXPECT_EQ("   abc", std::string(s.data(), s.length()));
    EXPECT_TRUE(os.bad());
}

TEST(Import, SourceFileNamesAreShortened)
{
    // The name is cut behind "sys/src/", or behind "sys/" when another directory follows, as in
    // "/a/sys/foo/x". Both kinds of slash count. The names must match whole directories, so
    // "/sysx" is passed over, and "/a/sys/src" stays as it is because no separator follows.
    struct Row {
        const char* path;
        const char* expected;
    } rows[] = {
        {"/x/y/sys/src/kub/base/impl/a", "kub/base/impl/a"},
        {"D:\\w\\sys\\src\\kub\\a", "kub\\a"},
        {"kub/impl/a", "kub/impl/a"},
        {"/a/sys/src", "/a/sys/src"},
        {"/a/sys/foo/x", "foo/x"},
        {"/a/sys/src/", ""},
        {"/sysx/sys/src/k", "k"},
    };
    for (const Row& r : rows)
        EXPECT_STREQ(r.expected, kub_extern::impl::cutSourcePrefix(r.path, "sys", "src")) << r.path;
    EXPECT_EQ(nullptr, kub_extern::import::stdFileName(nullptr));

    // The build records source names below "sys/src", whatever the checkout.
    const kub_extern::DirParts& d = kub_extern::getMakeSubdirs();
    EXPECT_STREQ("sys", d.p_beg1_);
    EXPECT_STREQ("src", d.p_beg2_);
    // The end pointers stand one past the last character of the three-letter names.
    EXPECT_EQ(d.p_beg1_ + 3, d.p_end1_);
    EXPECT_EQ(d.p_beg2_ + 3, d.p_end2_);
    EXPECT_STREQ("tests/kub/base/impl/exception_test.cpp", kub_extern::import::stdFileName(__FILE__));
    // The build's own directory names are "sys" and "src" too, so the same rows hold.
    for (const Row& r : rows)
        EXPECT_STREQ(r.expected, kub_extern::import::stdFileName(r.path)) << r.path;
}

// Copies of one body are made and dropped on several threads at once. Four
// threads: more at once trip ASan's thread set-up under user-mode emulation.
TEST(ExceptionStress, ConcurrentCopiesAndChainsReturnEveryBlock)
{
    CountingAllocator a;
    for (int round = 0; round < 40; ++round) {
        auto head = std::make_unique<Built>(a, 1, "head");
        auto tail = std::make_unique<Built>(a, 2, "tail");
        // The tail's body is now held by the chain and by tail, and either may let go first.
        head->e_ << tail->e_;
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t) {
            threads.emplace_back([&, t] {
                kub::exception mine(t % 2 ? head->e_ : tail->e_);
                // Counted after mine is made. The two resetting threads wait for all four, so no
                // original goes away while it is still being copied.
                ready.fetch_add(1);
                while (ready.load() < 4) {
                }
                for (int i = 0; i < 200; ++i) {
                    kub::exception c(mine);
                    // Gives the tail's body for a copy of the head and an exception without data
                    // for a copy of the tail. The assignment after it drops that result while
                    // other threads change the same counts.
                    kub::exception d = c.get_next();
                    d = c;
                }
            });
        }
        // The two originals go while the copies are busy, from two more threads.
        threads.emplace_back([&] {
            ready.fetch_add(1);
            while (ready.load() < 4) {
            }
            head.reset();
        });
        threads.emplace_back([&] {
            ready.fetch_add(1);
            while (ready.load() < 4) {
            }
            tail.reset();
        });
        for (std::thread& t : threads)
            t.join();
        // Checked after the join, when the copies of all threads are gone; a block still live here
        // means a lost or doubled reference count.
        ASSERT_TRUE(a.expect_all_returned()) << "round " << round;
    }
}

}  // namespace
