// System-call wrappers: the retry classes driven by scripted calls, the full
// transfers, and the wrappers on real descriptors.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "runtime/System/SystemPageSize.h"
#include "runtime/System/UX.h"
#include "runtime/System/UXRetry.h"

namespace {

namespace UX = System::UX;
namespace impl = System::UX::impl;

// The pause hook is a plain function pointer that can't carry state, so the count has to be
// global.
unsigned g_pauses = 0;
void countPause() { ++g_pauses; }

// Counts the pauses instead of sleeping while it lives.
struct PauseCounter {
    // The count restarts with each object, so a test reads only the pauses made since it created
    // its own.
    PauseCounter() : saved(impl::s_pause)
    {
        g_pauses = 0;
        impl::s_pause = countPause;
    }
    ~PauseCounter() { impl::s_pause = saved; }
    impl::PauseFunction saved;
};

// One scripted call: what it returns and the errno it leaves.
struct Step {
    long result;
    int err;
};

// Plays the steps in order, the last one for ever.
template <class Retry, class R>
R play(const std::vector<Step>& steps, unsigned& calls)
{
    // The script must hold at least one step. Past its end the last step repeats, so a single {-1,
    // EAGAIN} fails for as long as the retry class keeps asking.
    calls = 0;
    return Retry::run([&] {
        const Step& s = steps[calls < steps.size() ? calls : steps.size() - 1];
        ++calls;
        // Set on success too, so the errno seen afterwards is that of the last call made.
        errno = s.err;
        return static_cast<R>(s.result);
    });
}

enum Class { TRANSFER, GENERAL, INTERRUPT };

TEST(UXRetry, Classes)
{
    // The rows fix three policies. TRANSFER repeats after EINTR at once and after EAGAIN or ENOMEM
    // with a pause; GENERAL repeats after EINTR at once and after errno 0 with a pause; INTERRUPT
    // repeats after EINTR alone. Paused failures end after 10000 calls, with 9999 pauses because
    // none follows the last call. Only a result of exactly -1 is a failure: -2 comes back after
    // one call even with EAGAIN.
    struct Row {
        const char* what;
        Class cls;
        std::vector<Step> steps;
        long result;
        int err;
        unsigned calls;
        unsigned pauses;
    } rows[] = {
        {"interrupted three times", TRANSFER, {{-1, EINTR}, {-1, EINTR}, {-1, EINTR}, {5, 0}}, 5, 0, 4, 0},
        {"EAGAIN for ever", TRANSFER, {{-1, EAGAIN}}, -1, EAGAIN, 10000, 9999},
        {"ENOMEM once", TRANSFER, {{-1, ENOMEM}, {7, 0}}, 7, 0, 2, 1},
        {"EAGAIN and EINTR mixed", TRANSFER, {{-1, EAGAIN}, {-1, EINTR}, {-1, EAGAIN}, {0, 0}}, 0, 0, 4, 2},
        {"other error", TRANSFER, {{-1, EBADF}}, -1, EBADF, 1, 0},
        {"other negative is no failure", TRANSFER, {{-2, EAGAIN}}, -2, EAGAIN, 1, 0},
        {"errno 0", GENERAL, {{-1, 0}, {-1, 0}, {3, 0}}, 3, 0, 3, 2},
        {"errno 0 for ever", GENERAL, {{-1, 0}}, -1, 0, 10000, 9999},
        {"EAGAIN is final", GENERAL, {{-1, EAGAIN}}, -1, EAGAIN, 1, 0},
        {"EINTR repeats", GENERAL, {{-1, EINTR}, {-1, ENOENT}}, -1, ENOENT, 2, 0},
        {"interrupt only", INTERRUPT, {{-1, EINTR}, {-1, 0}}, -1, 0, 2, 0},
        {"interrupt only, EAGAIN", INTERRUPT, {{-1, EAGAIN}}, -1, EAGAIN, 1, 0},
    };
    for (const Row& r : rows) {
        PauseCounter counter;
        unsigned calls = 0;
        long result = 0;
        switch (r.cls) {
        case TRANSFER:
            result = play<impl::TransferCall, ssize_t>(r.steps, calls);
            break;
        case GENERAL:
            result = play<impl::GeneralCall<int>, int>(r.steps, calls);
            break;
        case INTERRUPT:
            result = play<impl::InterruptCall<int>, int>(r.steps, calls);
            break;
        }
        EXPECT_EQ(r.result, result) << r.what;
        // The retry class must hand on the errno of the last call, as callers decide by it.
        EXPECT_EQ(r.err, errno) << r.what;
        EXPECT_EQ(r.calls, calls) << r.what;
        EXPECT_EQ(r.pauses, g_pauses) << r.what;
    }
}

TEST(UXRetry, FailureValueOfEachResultType)
{
    EXPECT_EQ(-1, impl::failureValue<int>());
    EXPECT_EQ(-1LL, impl::failureValue<int64_t>());
    // The failure value is -1 converted to the result type: all bits set, for an unsigned number
    // as for a pointer. The pointer form equals MAP_FAILED.
    EXPECT_EQ(4294967295u, impl::failureValue<unsigned>());
    EXPECT_EQ(reinterpret_cast<void*>(~uintptr_t(0)), impl::failureValue<void*>());

    PauseCounter counter;
    unsigned calls = 0;
    // The extra parentheses keep the macro from splitting its argument at the comma between the
    // template arguments.
    EXPECT_EQ(42u, (play<impl::GeneralCall<unsigned>, unsigned>({{-1, 0}, {42, 0}}, calls)));
    EXPECT_EQ(1u, g_pauses);
    EXPECT_EQ(5LL, (play<impl::GeneralCall<int64_t>, int64_t>({{-1, EINTR}, {5, 0}}, calls)));
}

TEST(UXRetry, FullTransfer)
{
    // steps holds what each call returns, offsets the bytes already done when it was made. {4, 6}
    // ends at 10 after calls at 0 and 4. A failure after 4 bytes gives -1 and drops the partial
    // count, while a 0 ends the transfer and gives the 4 bytes reached. For 0 bytes no call is
    // made.
    struct Row {
        size_t nbyte;
        std::vector<long> steps;
        long result;
        std::vector<size_t> offsets;
    } rows[] = {
        {10, {4, 6}, 10, {0, 4}},
        {10, {4, -1}, -1, {0, 4}},
        {10, {4, 0}, 4, {0, 4}},
        {10, {-1}, -1, {0}},
        {10, {10}, 10, {0}},
        {0, {}, 0, {}},
        {5, {1, 1, 1, 1, 1}, 5, {0, 1, 2, 3, 4}},
    };
    for (const Row& r : rows) {
        std::vector<size_t> offsets;
        const ssize_t result = impl::transferFull(
            [&](size_t done) {
                offsets.push_back(done);
                // at() throws if there are more calls than scripted steps, so a surplus call fails
                // the test instead of reading past the vector.
                return ssize_t(r.steps.at(offsets.size() - 1));
            },
            r.nbyte);
        EXPECT_EQ(r.result, result);
        EXPECT_EQ(r.offsets, offsets);
    }
}

class UXFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/ux_test_XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(templ));
        dir = templ;
    }
    void TearDown() override { EXPECT_EQ(0, std::system(("rm -rf " + dir).c_str())); }
    std::string path(const char* name) const { return dir + "/" + name; }

    std::string dir;
};

TEST_F(UXFiles, OpenMissingFailsAtOnce)
{
    PauseCounter counter;
    // Cleared first, so the ENOENT below must come from this open.
    errno = 0;
    EXPECT_EQ(-1, UX::open(path("missing").c_str(), O_RDONLY));
    EXPECT_EQ(ENOENT, errno);
    EXPECT_EQ(0u, g_pauses);
    struct stat64 st;
    EXPECT_EQ(-1, System::UX::stat(path("missing").c_str(), &st));
}

TEST_F(UXFiles, OpenCreatesWithTheModeGiven)
{
    // The process mask would otherwise take bits away: with 077 the file would get 0600. It is put
    // back before the assertion, which may leave the test.
    const mode_t old = ::umask(0);
    const int fd = UX::open(path("new").c_str(), O_CREAT | O_RDWR | O_EXCL, 0640);
    ::umask(old);
    ASSERT_GE(fd, 0);
    struct stat64 st;
    ASSERT_EQ(0, UX::fstat(fd, &st));
    EXPECT_EQ(0640u, st.st_mode & 0777);
    EXPECT_EQ(0, UX::close(fd));
}

TEST_F(UXFiles, FullAndPositionedTransfersOnAFile)
{
    const int fd = UX::open(path("data").c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    const char text[] = "0123456789";
    EXPECT_EQ(10, UX::writeFull(fd, text, 10));
    // Overwrites "456" at offset 4, which makes the file 0123abc789; five bytes from offset 2 are
    // then "23abc". The buffer is zeroed before each read, so the text compared is always
    // terminated.
    EXPECT_EQ(3, UX::pwriteFull(fd, "abc", 3, 4));
    char back[16] = {};
    EXPECT_EQ(5, UX::preadFull(fd, back, 5, 2));
    EXPECT_STREQ("23abc", back);
    EXPECT_EQ(0, UX::lseek(fd, 0, SEEK_SET));
    std::memset(back, 0, sizeof back);
    // Asking for more than the file holds ends at its end.
    EXPECT_EQ(10, UX::readFull(fd, back, 15));
    EXPECT_STREQ("0123abc789", back);
    EXPECT_EQ(0, UX::readFull(fd, back, 0));
    // Offsets beyond 32 bits reach the call whole.
    EXPECT_EQ(5000000000LL, UX::lseek(fd, 5000000000LL, SEEK_SET));
    // Moving the position past the end doesn't make the file longer, and the cut goes by the
    // length given, not by the position.
    EXPECT_EQ(0, UX::ftrunc(fd, 3));
    struct stat64 st;
    ASSERT_EQ(0, UX::fstat(fd, &st));
    EXPECT_EQ(3, st.st_size);
    EXPECT_EQ(0, UX::close(fd));
}

TEST_F(UXFiles, ReaddirAtTheEndReturnsNullAtOnce)
{
    DIR* d = UX::opendir(dir.c_str());
    ASSERT_NE(nullptr, d);
    // readdir gives null both at the end and on an error. The end must not be taken for a failure
    // worth repeating, so no pause may be counted.
    PauseCounter counter;
    int entries = 0;
    while (UX::readdir(d) != nullptr)
        ++entries;
    EXPECT_EQ(2, entries);  // "." and ".."
    EXPECT_EQ(0u, g_pauses);
    EXPECT_EQ(0, UX::closedir(d));
    EXPECT_EQ(nullptr, UX::opendir(path("missing").c_str()));
}

TEST(UX, NonBlockingReadPausesThenGivesUp)
{
    int fds[2];
    ASSERT_EQ(0, UX::pipe(fds));
    // The write end stays open, so the empty pipe answers EAGAIN; with it closed, the read would
    // return 0 as at the end of a file.
    ASSERT_EQ(0, UX::fcntl(fds[0], F_SETFL, O_NONBLOCK));
    EXPECT_NE(0, UX::fcntl(fds[0], F_GETFL) & O_NONBLOCK);
    // Keeps the 9999 pauses between the 10000 attempts from really sleeping.
    PauseCounter counter;
    char c;
    EXPECT_EQ(-1, UX::read(fds[0], &c, 1));
    EXPECT_EQ(EAGAIN, errno);
    EXPECT_EQ(9999u, g_pauses);
    UX::close(fds[0]);
    UX::close(fds[1]);
}

// Atomic because the handler raises it in the reader thread while the test thread reads it.
std::atomic<int> g_signals(0);
extern "C" void onSignal(int) { ++g_signals; }

TEST(UX, InterruptedReadIsResumed)
{
    struct sigaction action = {}, old;
    action.sa_handler = onSignal;  // no SA_RESTART: the read fails with EINTR
    ASSERT_EQ(0, sigaction(SIGUSR1, &action, &old));
    int fds[2];
    ASSERT_EQ(0, UX::pipe(fds));
    char got[4] = {};
    ssize_t n = 0;
    g_signals = 0;
    std::thread reader([&] { n = UX::read(fds[0], got, 3); });
    const pthread_t handle = reader.native_handle();
    // The pipe is empty, so the reader is blocked in its read when a signal comes. The gaps let
    // each one be handled before the next, since equal pending signals merge into one and the
    // count would fall short.
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pthread_kill(handle, SIGUSR1);
    }
    EXPECT_EQ(3, ::write(fds[1], "abc", 3));
    // n and got are written by the reader thread, so they may be read only after the join. The old
    // handler is put back later still, when no signal is outstanding.
    reader.join();
    EXPECT_EQ(3, g_signals);
    EXPECT_EQ(3, n);
    EXPECT_STREQ("abc", got);
    sigaction(SIGUSR1, &old, nullptr);
    UX::close(fds[0]);
    UX::close(fds[1]);
}

TEST(UX, SleepWaitsTheMilliseconds)
{
    const auto start = std::chrono::steady_clock::now();
    // More than a second, so both the whole second and the 200 ms left over have to be waited for.
    EXPECT_EQ(0, System::UX::sleep(1200));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(ms, 1190);
    EXPECT_LT(ms, 5000);
}

TEST(UX, TranslateErrno)
{
    // Only forCall 1 selects the special texts, and only for the four codes listed first. EEXIST
    // with 0 or 2, and EACCES even with 1, get the system's own message.
    struct Row {
        int err;
        int forCall;
        const char* expected;
    } rows[] = {
        {ENOENT, 1, "ENOENT: identifier does not exist"},
        {EEXIST, 1, "EEXIST: identifier already exists"},
        {EINVAL, 1, "EINVAL: invalid parameter passed"},
        {ENOSPC, 1, "ENOSPC: system imposed limit exceeded"},
        {EEXIST, 0, "File exists"},
        {EEXIST, 2, "File exists"},
        {EACCES, 1, "Permission denied"},
        {-1, 1, "Unknown error -1"},
    };
    for (const Row& r : rows) {
        char buf[128];
        EXPECT_STREQ(r.expected, UX::translate_errno(r.err, r.forCall, buf, sizeof buf)) << r.err << "/" << r.forCall;
    }
}

TEST(UX, SystemPagesAreWholePages)
{
    const size_t page = ::sysconf(_SC_PAGESIZE);
    for (size_t asked : {size_t(1), page, page + 1}) {
        for (bool shared : {false, true}) {
            // The size goes in as the bytes asked for and comes back rounded up to whole pages:
            // with 4096-byte pages 4097 becomes 8192, and 4096 stays as it is.
            size_t size = asked;
            char* p = static_cast<char*>(UX::allocSystemPagesUncached(size, shared));
            ASSERT_NE(nullptr, p);
            EXPECT_EQ(0u, size % page);
            EXPECT_GE(size, asked);
            EXPECT_LT(size - asked, page);
            // Writing the first and last byte proves that the whole rounded size is usable.
            p[0] = 1;
            p[size - 1] = 2;
            // Released with the size asked for, so a caller needn't keep the rounded one.
            EXPECT_TRUE(UX::freeSystemPagesUncached(p, asked));
        }
    }
    // Address 1 isn't at a page boundary, so the system refuses it and the wrapper must report
    // that.
    EXPECT_FALSE(UX::freeSystemPagesUncached(reinterpret_cast<void*>(1), 1));
}

int g_pageQuestions = 0;
int countedPageSize()
{
    ++g_pageQuestions;
    return ::getpagesize();
}

TEST(UX, PageSizeIsAskedOnce)
{
    const System::impl::PageSizeQuery savedQuery = System::impl::s_pageSizeQuery;
    const uint32_t savedSize = System::impl::s_systemPageSize;
    System::impl::s_pageSizeQuery = countedPageSize;
    // 0 means "not asked yet". An earlier use may have stored the size already, so it is cleared
    // to make the next call ask.
    System::impl::s_systemPageSize = 0;
    g_pageQuestions = 0;
    EXPECT_EQ(uint32_t(::sysconf(_SC_PAGESIZE)), System::getSystemPageSize());
    EXPECT_EQ(uint32_t(::sysconf(_SC_PAGESIZE)), System::getSystemPageSize());
    EXPECT_EQ(1, g_pageQuestions);
    // Put back so that later callers neither count nor depend on this test.
    System::impl::s_pageSizeQuery = savedQuery;
    System::impl::s_systemPageSize = savedSize;
}

TEST(UX, ProcessIdentities)
{
    EXPECT_EQ(::getpid(), UX::getpid());
    EXPECT_EQ(::getppid(), UX::getppid());
    EXPECT_EQ(::geteuid(), UX::geteuid());
    // A null stream is accepted and answered with 0.
    EXPECT_EQ(0, UX::endmntent(nullptr));
}

}  // namespace
