/*
 * Checks that the replaced libc calls, such as rand, strtok, gmtime and getpwuid, give the same
 * results as the reentrant forms while keeping their state in a block per thread, reached through
 * ThrIGlobGet. The growth tests put fakes into the function table thr_i_libc; these ask for a
 * chosen buffer size and record the lengths offered. A block keeps its buffers and lengths between
 * calls, so those tests use a fresh thread for each table row. The fakes' counters are plain
 * globals, which works because the threads are joined before anything else touches them. The last
 * tests cover functions that take the caller's buffer.
 */
#include "kernel/krn/thr/thr_internal.h"
#include "kernel/krn/thr/thr_libc.h"
#include "kernel/krn/thr/thr_libc_calls.h"
#include "kernel/krn/thr/thr_thread.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <set>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Runs f in a thread of its own: a fresh block, created by f's first call.
template <class F>
void inFreshThread(F f)
{
    ThrIGlobGet();   // the key is made by this thread, before any other asks
    std::thread t(f);
    // Joining here keeps the variables that f captured by reference alive while it runs.
    t.join();
}

// The seed is passed by value, so the caller's seed does not move and the sequence can be asked
// for again.
std::vector<int> randRSequence(unsigned seed, int n)
{
    std::vector<int> v;
    for (int i = 0; i < n; ++i)
        v.push_back(rand_r(&seed));
    return v;
}

// libc's own rand() starts differently from rand_r with seed 1, so equality
// shows that the calls reach the replacement.
TEST(ThrLibcReplacements, RandInAFreshThreadFollowsSeedOne)
{
    std::vector<int> a, b;
    inFreshThread([&] {
        // Both threads draw at the same time. With one shared seed the sequence would be split
        // between a and b; with a seed per thread each gets the full five numbers, however they
        // interleave.
        std::thread other([&] {
            for (int i = 0; i < 5; ++i)
                b.push_back(rand());
        });
        for (int i = 0; i < 5; ++i)
            a.push_back(rand());
        other.join();
    });
    EXPECT_EQ(randRSequence(1, 5), a);
    EXPECT_EQ(randRSequence(1, 5), b);
}

TEST(ThrLibcReplacements, TimeFunctionsEqualTheirReentrantForms)
{
    const time_t times[] = {0, 86399, 951782400, 1700000000, 2147483647};
    for (time_t t : times) {
        struct tm want;
        // asctime_r and ctime_r need 26 bytes: 24 characters, the newline and the terminating
        // null.
        char want_text[26], got_text[26];
        gmtime_r(&t, &want);
        struct tm* got = gmtime(&t);
        ASSERT_NE(nullptr, got);
        EXPECT_EQ(0, memcmp(&want, got, sizeof want)) << t;
        localtime_r(&t, &want);
        got = localtime(&t);
        ASSERT_NE(nullptr, got);
        EXPECT_EQ(0, memcmp(&want, got, sizeof want)) << t;
        EXPECT_STREQ(ctime_r(&t, want_text), ctime(&t)) << t;
        EXPECT_STREQ(asctime_r(&want, want_text), asctime(&want)) << t;
        EXPECT_STREQ(asctime_r(&want, want_text), ThrAsctime(&want, got_text)) << t;
        EXPECT_STREQ(ctime_r(&t, want_text), ThrCtime(&t, got_text)) << t;
        struct tm mine;
        EXPECT_EQ(&mine, ThrGmtime(&t, &mine));
        // want has held local time since localtime_r above, so it is filled with UTC again before
        // the comparison.
        gmtime_r(&t, &want);
        EXPECT_EQ(0, memcmp(&want, &mine, sizeof want)) << t;
        EXPECT_EQ(&mine, ThrLocaltime(&t, &mine));
    }
    unsigned seed = 77, copy = 77;
    EXPECT_EQ(rand_r(&copy), ThrRand(&seed));
    // ThrRand must also advance the caller's seed just as rand_r does, or the second number would
    // differ.
    EXPECT_EQ(copy, seed);
}

// libc's localtime and ctime follow a changed TZ; the reentrant form alone
// reads it only once.
TEST(ThrLibcReplacements, LocaltimeFollowsTheTimeZone)
{
    const char* old = getenv("TZ");
    // Copied because setenv may replace the string that getenv returned.
    std::string saved = old ? old : "";
    const time_t epoch = 0;
    setenv("TZ", "UTC0", 1);
    EXPECT_EQ(0, localtime(&epoch)->tm_hour);
    setenv("TZ", "EST5", 1);
    // EST5 lies five hours west of UTC, so the epoch is 19:00 on the day before.
    EXPECT_EQ(19, localtime(&epoch)->tm_hour);
    EXPECT_STREQ("Wed Dec 31 19:00:00 1969\n", ctime(&epoch));
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    // Makes libc take over the restored zone at once, for code that calls localtime_r without
    // tzset.
    tzset();
}

TEST(ThrLibcReplacements, GmtimeResultBelongsToTheThread)
{
    // 365 days after the epoch is 1 January 1971, so tm_year tells the two results apart: 70 and
    // 71.
    const time_t first = 0, second = 86400 * 365;
    struct tm* mine = gmtime(&first);
    ASSERT_EQ(&ThrIGlobGet()->gmtime_result, mine);
    EXPECT_EQ(70, mine->tm_year);
    EXPECT_EQ(mine, gmtime(&second));   // a second call overwrites the first
    EXPECT_EQ(71, mine->tm_year);
    struct tm* theirs = nullptr;
    // The pointer is compared but not followed, because its thread has ended by then.
    std::thread other([&] { theirs = gmtime(&first); });
    other.join();
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(71, mine->tm_year);
}

TEST(ThrLibcReplacements, StrtokKeepsAPositionPerThread)
{
    // Leading and doubled delimiters yield no empty tokens.
    char text[] = ",a,,b;c";
    std::vector<std::string> got;
    char* tok = strtok(text, ",;");
    got.push_back(tok);
    // Runs to its end between two calls on text. With a shared position the loop below would find
    // nothing left, and b and c would be lost.
    std::thread other([] {
        char theirs[] = "x y";
        char* t = strtok(theirs, " ");
        EXPECT_STREQ("x", t);
        EXPECT_STREQ("y", strtok(nullptr, " "));
        EXPECT_EQ(nullptr, strtok(nullptr, " "));
    });
    other.join();
    while ((tok = strtok(nullptr, ",;")))
        got.push_back(tok);
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), got);
    EXPECT_EQ(nullptr, strtok(nullptr, ",;"));

    // A new string starts afresh even before the old one is used up.
    char again[] = "p q r";
    EXPECT_STREQ("p", strtok(again, " "));
    char other_text[] = "s";
    EXPECT_STREQ("s", strtok(other_text, " "));
    EXPECT_EQ(nullptr, strtok(nullptr, " "));
}

TEST(ThrLibcReplacements, UserAndGroupLookupsEqualTheirReentrantForms)
{
    struct passwd want, *want_p = nullptr;
    char buf[4096];
    ASSERT_EQ(0, getpwuid_r(0, &want, buf, sizeof buf, &want_p));
    ASSERT_NE(nullptr, want_p);
    struct passwd* got = getpwuid(0);
    ASSERT_NE(nullptr, got);
    EXPECT_EQ(&ThrIGlobGet()->getpwuid_result, got);
    EXPECT_STREQ(want.pw_name, got->pw_name);
    EXPECT_STREQ(want.pw_dir, got->pw_dir);
    EXPECT_STREQ(want.pw_shell, got->pw_shell);
    EXPECT_EQ(want.pw_gid, got->pw_gid);

    struct passwd* by_name = getpwnam(want.pw_name);
    ASSERT_NE(nullptr, by_name);
    EXPECT_EQ(0u, by_name->pw_uid);
    EXPECT_EQ(nullptr, getpwuid(4000000000u));
    EXPECT_EQ(nullptr, getpwnam("no-such-user-of-mervak"));

    struct group* grp = getgrgid(0);
    ASSERT_NE(nullptr, grp);
    struct group want_grp, *want_grp_p = nullptr;
    // Reuses buf and so overwrites the strings that want points to; want must not be read again
    // until getpwent_r refills it.
    ASSERT_EQ(0, getgrgid_r(0, &want_grp, buf, sizeof buf, &want_grp_p));
    EXPECT_STREQ(want_grp.gr_name, grp->gr_name);
    struct group* grp_by_name = getgrnam(want_grp.gr_name);
    ASSERT_NE(nullptr, grp_by_name);
    EXPECT_EQ(0u, grp_by_name->gr_gid);
    EXPECT_EQ(nullptr, getgrgid(4000000000u));

    setpwent();
    struct passwd* first = getpwent();
    ASSERT_NE(nullptr, first);
    std::string first_name = first->pw_name;
    // The position in the user list is rewound so that getpwent_r reads the same first entry as
    // getpwent did.
    setpwent();
    ASSERT_EQ(0, getpwent_r(&want, buf, sizeof buf, &want_p));
    endpwent();
    EXPECT_EQ(std::string(want.pw_name), first_name);
}

TEST(ThrLibcReplacements, TerminalAndLoginLookupsEqualTheirReentrantForms)
{
    int fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    char buf[256];
    int want = ttyname_r(fd, buf, sizeof buf);
    // Cleared so that the code compared below comes from ttyname, not from the direct call before
    // it.
    errno = 0;
    EXPECT_EQ(nullptr, ttyname(fd));
    EXPECT_EQ(want, errno);
    close(fd);

    // Without a terminal both fail alike (ENXIO, or ENOTTY); with one both name it.
    want = getlogin_r(buf, sizeof buf);
    errno = 0;
    char* login = getlogin();
    if (want == 0) {
        ASSERT_NE(nullptr, login);
        EXPECT_STREQ(buf, login);
    } else {
        EXPECT_EQ(nullptr, login);
        EXPECT_EQ(want, errno);
    }
}

TEST(ThrLibcReplacements, HostAndServiceLookupsUseTheirFixedBuffers)
{
    struct hostent want, *want_p = nullptr;
    char buf[1025];
    int herr = 0;
    gethostbyname_r("localhost", &want, buf, sizeof buf, &want_p, &herr);
    struct hostent* got = gethostbyname("localhost");
    // Whether localhost resolves depends on the machine, so the test asks for the same outcome,
    // not for success.
    ASSERT_EQ(want_p == nullptr, got == nullptr);
    if (got) {
        EXPECT_EQ(&ThrIGlobGet()->gethostbyname_result, got);
        EXPECT_STREQ(want.h_name, got->h_name);
        struct hostent* by_addr = gethostbyaddr(got->h_addr_list[0], got->h_length, got->h_addrtype);
        // An address may have no name on this machine; the place of the result is checked when
        // there is one.
        if (by_addr) {
            EXPECT_EQ(&ThrIGlobGet()->gethostbyaddr_result, by_addr);
        }
    }
    // The top-level domain invalid is reserved and never resolves.
    EXPECT_EQ(nullptr, gethostbyname("no-such-host.invalid"));

    struct servent want_s, *want_s_p = nullptr;
    getservbyname_r("ssh", "tcp", &want_s, buf, sizeof buf, &want_s_p);
    struct servent* serv = getservbyname("ssh", "tcp");
    ASSERT_EQ(want_s_p == nullptr, serv == nullptr);
    if (serv) {
        EXPECT_EQ(want_s.s_port, serv->s_port);
        // s_port is already in network byte order, which is what getservbyport expects.
        struct servent* by_port = getservbyport(serv->s_port, "tcp");
        ASSERT_NE(nullptr, by_port);
        EXPECT_STREQ("ssh", by_port->s_name);
    }
    sethostent(0);
    struct hostent* first_host = gethostent();
    if (first_host) {
        EXPECT_EQ(&ThrIGlobGet()->gethostent_result, first_host);
    }
    endhostent();
    setservent(0);
    struct servent* first_serv = getservent();
    if (first_serv) {
        EXPECT_EQ(&ThrIGlobGet()->getservent_result, first_serv);
    }
    endservent();
}

TEST(ThrLibcReplacements, Readdir64EndsWithNullAndKeepsItsStoragePerThread)
{
    // A writable array, because mkdtemp puts the final name over the X characters.
    char dir[] = "/tmp/thr_readdir_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    const char* names[] = {"a", "bb", "ccc"};
    for (const char* name : names)
        close(open((std::string(dir) + "/" + name).c_str(), O_CREAT | O_WRONLY, 0600));

    DIR* d = opendir(dir);
    ASSERT_NE(nullptr, d);
    // A set, because the order of directory entries is not fixed. The names are copied, as the
    // next read reuses the same storage.
    std::set<std::string> seen;
    struct dirent64* e;
    while ((e = readdir64(d))) {
        EXPECT_EQ(&ThrIGlobGet()->readdir_result, e);
        seen.insert(e->d_name);
    }
    EXPECT_EQ((std::set<std::string>{".", "..", "a", "bb", "ccc"}), seen);
    EXPECT_EQ(nullptr, readdir64(d));
    // Back to the start, so that both threads still find an entry; the stream has five.
    rewinddir(d);
    struct dirent64* mine = readdir64(d);
    struct dirent64* theirs = nullptr;
    std::thread other([&] { theirs = readdir64(d); });
    other.join();
    EXPECT_NE(mine, theirs);
    closedir(d);

    d = opendir(dir);
    ASSERT_NE(nullptr, d);
    // Nothing has been read from this stream yet, so readdir64 has no buffered entries to return
    // and must use the closed descriptor.
    close(dirfd(d));   // the next read fails
    errno = 0;
    EXPECT_EQ(nullptr, readdir64(d));
    // A null result alone would look like the end of the directory; errno tells the failure apart.
    EXPECT_EQ(EBADF, errno);
    closedir(d);

    for (const char* name : names)
        unlink((std::string(dir) + "/" + name).c_str());
    rmdir(dir);
}

TEST(ThrLibcBlock, DestructorReleasesTheThreadsBlock)
{
    inFreshThread([] {
        // Two draws move the seed on, so that seeing the first number of seed 1 again below proves
        // a new block.
        rand();
        rand();
        thr_tsd_struct* block = ThrIGlobGet();
        EXPECT_NE(nullptr, getpwuid(0));
        EXPECT_NE(nullptr, block->getpwuid_buffer);
        ThrIDestructor(nullptr);
        // The key must be cleared along with the block, or the thread's next call would use freed
        // memory.
        EXPECT_EQ(nullptr, ThrPKeyVarGet(&thr_tsd_key));
        EXPECT_EQ(randRSequence(1, 1)[0], rand());   // a new block, seed 1 again
        ThrIDestructor(nullptr);
        ThrIDestructor(nullptr);   // no block: nothing happens
    });
}

// ---------------------------------------------------------------- growing buffers

// A reentrant call that needs `needed` bytes and records every length it got.
std::vector<size_t> lengths_seen;
size_t needed = 0;
// How many of the next reallocs fail; failingRealloc counts it down to 0 and then works normally.
int failing_reallocs = 0;

// Reports a short buffer both as return value and in errno. On success it writes two bytes, so a
// length that passes must be at least 2.
int stage(char* buf, size_t len)
{
    lengths_seen.push_back(len);
    if (len < needed) {
        errno = ERANGE;
        return ERANGE;
    }
    strcpy(buf, "x");
    return 0;
}

// On success the entry points to result, whose fields stay unset: callers may test the pointer but
// not read the fields.
template <class Entry>
int stageEntry(Entry* result, char* buf, size_t len, Entry** entry)
{
    *entry = nullptr;
    int rc = stage(buf, len);
    if (rc == 0)
        *entry = result;
    return rc;
}

// The fakes ignore the user, group or descriptor asked for; the outcome depends on the length
// alone.
int fakePwuid(uid_t, struct passwd* r, char* b, size_t l, struct passwd** e) { return stageEntry(r, b, l, e); }
int fakePwnam(const char*, struct passwd* r, char* b, size_t l, struct passwd** e) { return stageEntry(r, b, l, e); }
int fakePwent(struct passwd* r, char* b, size_t l, struct passwd** e) { return stageEntry(r, b, l, e); }
int fakeGrgid(gid_t, struct group* r, char* b, size_t l, struct group** e) { return stageEntry(r, b, l, e); }
int fakeGrnam(const char*, struct group* r, char* b, size_t l, struct group** e) { return stageEntry(r, b, l, e); }
int fakeSpent(struct spwd* r, char* b, size_t l, struct spwd** e) { return stageEntry(r, b, l, e); }
int fakeLogin(char* b, size_t l) { return stage(b, l); }
int fakeTty(int, char* b, size_t l) { return stage(b, l); }

void* failingRealloc(void* p, size_t n)
{
    if (failing_reallocs > 0) {
        --failing_reallocs;
        // Like a real failed realloc, this leaves the old buffer p valid and still owned by the
        // caller.
        return nullptr;
    }
    return realloc(p, n);
}

// One replaced call with the place of its buffer and length in the thread's block. Member pointers
// let the same test body run for each call.
struct GrowthRow {
    const char* name;
    bool (*call)();   // true when it delivered a result
    char* thr_tsd_struct::*buffer;
    size_t thr_tsd_struct::*length;
    // The first length offered, what is added after each ERANGE, and the length beyond which
    // growth ends.
    size_t initial, step, limit;
};

const GrowthRow growth_rows[] = {
    {"getpwuid", [] { return getpwuid(1) != nullptr; }, &thr_tsd_struct::getpwuid_buffer,
     &thr_tsd_struct::getpwuid_buffer_len, 1024, 1024, 1048576},
    {"getpwnam", [] { return getpwnam("u") != nullptr; }, &thr_tsd_struct::getpwnam_buffer,
     &thr_tsd_struct::getpwnam_buffer_len, 1024, 1024, 1048576},
    {"getpwent", [] { return getpwent() != nullptr; }, &thr_tsd_struct::getpwent_buffer,
     &thr_tsd_struct::getpwent_buffer_len, 1024, 1024, 1048576},
    {"getgrgid", [] { return getgrgid(1) != nullptr; }, &thr_tsd_struct::getgrgid_buffer,
     &thr_tsd_struct::getgrgid_buffer_len, 1024, 1024, 1048576},
    {"getgrnam", [] { return getgrnam("g") != nullptr; }, &thr_tsd_struct::getgrnam_buffer,
     &thr_tsd_struct::getgrnam_buffer_len, 1024, 1024, 1048576},
    {"getspent", [] { return getspent() != nullptr; }, &thr_tsd_struct::getspent_buffer,
     &thr_tsd_struct::getspent_buffer_len, 1025, 1025, 1048576},
    {"getlogin", [] { return getlogin() != nullptr; }, &thr_tsd_struct::getlogin_buffer,
     &thr_tsd_struct::getlogin_buffer_len, 10, 9, 1048576},
    {"ttyname", [] { return ttyname(0) != nullptr; }, &thr_tsd_struct::ttyname_buffer,
     &thr_tsd_struct::ttyname_buffer_len, 64, 64, 1024},
};

class ThrLibcGrowth : public testing::Test {
protected:
    void SetUp() override
    {
        // The whole table is saved, so TearDown also undoes entries that a single test replaces.
        // Without it later tests would call the fakes.
        saved_ = thr_i_libc;
        thr_i_libc.getpwuid_r = fakePwuid;
        thr_i_libc.getpwnam_r = fakePwnam;
        thr_i_libc.getpwent_r = fakePwent;
        thr_i_libc.getgrgid_r = fakeGrgid;
        thr_i_libc.getgrnam_r = fakeGrnam;
        thr_i_libc.getspent_r = fakeSpent;
        thr_i_libc.getlogin_r = fakeLogin;
        thr_i_libc.ttyname_r = fakeTty;
        thr_i_libc.realloc = failingRealloc;
        // needed is not reset here; a test that relies on it sets it before its first call.
        lengths_seen.clear();
        failing_reallocs = 0;
    }
    void TearDown() override { thr_i_libc = saved_; }
    ThrILibcCalls saved_;
};

TEST_F(ThrLibcGrowth, GrowsByItsStepAndStartsLaterAtTheSizeThatSufficed)
{
    for (const GrowthRow& row : growth_rows) {
        inFreshThread([&] {
            lengths_seen.clear();
            // Two steps above the start means three attempts: for getlogin the lengths 10, 19 and
            // 28. The second call then begins at 28.
            needed = row.initial + 2 * row.step;
            EXPECT_TRUE(row.call()) << row.name;
            EXPECT_EQ((std::vector<size_t>{row.initial, row.initial + row.step, needed}), lengths_seen)
                << row.name;
            lengths_seen.clear();
            EXPECT_TRUE(row.call()) << row.name;
            EXPECT_EQ((std::vector<size_t>{needed}), lengths_seen) << row.name;
            EXPECT_EQ(needed, ThrIGlobGet()->*row.length) << row.name;
        });
    }
}

TEST_F(ThrLibcGrowth, FailedGrowthKeepsTheOldBuffer)
{
    for (const GrowthRow& row : growth_rows) {
        inFreshThread([&] {
            // The first call fits without growing and so sets up the buffer that must survive the
            // failed growth.
            needed = row.initial;
            ASSERT_TRUE(row.call()) << row.name;
            thr_tsd_struct* block = ThrIGlobGet();
            char* buffer = block->*row.buffer;
            needed = row.initial + row.step;
            failing_reallocs = 1;
            errno = 0;
            EXPECT_FALSE(row.call()) << row.name;
            EXPECT_EQ(ENOMEM, errno) << row.name;
            EXPECT_EQ(buffer, block->*row.buffer) << row.name;
            // Buffer and length must stay a pair: a raised length with the old buffer would let
            // the next call write past its end.
            EXPECT_EQ(row.initial, block->*row.length) << row.name;
            EXPECT_TRUE(row.call()) << row.name;   // the next call grows
            EXPECT_EQ(row.initial + row.step, block->*row.length) << row.name;
        });
    }
}

// Growth up to a megabyte in 1,024 steps would fill the sanitizer's quarantine:
// the buffer lives in one arena here, and is taken back before the block is freed.
char arena[1100000];
void* arenaMalloc(size_t n)
{
    // The same address each time, so one buffer can live here at once. The largest request,
    // 1048576 + 1024 bytes, still fits, and the growth ends at its limit, not for lack of memory.
    return n <= sizeof arena ? arena : nullptr;
}
void* arenaRealloc(void*, size_t n)
{
    return arenaMalloc(n);
}

TEST_F(ThrLibcGrowth, StopsWithERangeBeyondItsLimit)
{
    // getlogin's 9-byte step would take 116,000 rounds: its limit is the
    // same rule as getpwuid's.
    thr_i_libc.malloc = arenaMalloc;
    thr_i_libc.realloc = arenaRealloc;
    for (const GrowthRow& row : growth_rows) {
        if (strcmp(row.name, "getpwuid") != 0 && strcmp(row.name, "ttyname") != 0)
            continue;
        inFreshThread([&] {
            lengths_seen.clear();
            // No buffer can satisfy this size, so each attempt ends in ERANGE.
            needed = static_cast<size_t>(-1);
            errno = 0;
            bool delivered = row.call();
            int err = errno;
            // The block's destructor would otherwise hand the static arena to free.
            ThrIGlobGet()->*row.buffer = nullptr;
            EXPECT_FALSE(delivered) << row.name;
            EXPECT_EQ(ERANGE, err) << row.name;
            // A length up to the limit may grow once more, so the last attempt lies one step above
            // it. For ttyname that is 64 + (960 / 64 + 1) * 64 = 1088 after 17 attempts, for
            // getpwuid 1049600 after 1025.
            size_t last = row.initial + ((row.limit - row.initial) / row.step + 1) * row.step;
            ASSERT_FALSE(lengths_seen.empty());
            EXPECT_EQ(last, lengths_seen.back()) << row.name;
            EXPECT_EQ((last - row.initial) / row.step + 1, lengths_seen.size()) << row.name;
        });
    }
}

TEST_F(ThrLibcGrowth, AFailureOtherThanERangeIsNotRetried)
{
    thr_i_libc.getpwuid_r = [](uid_t, struct passwd*, char*, size_t len, struct passwd** e) {
        lengths_seen.push_back(len);
        *e = nullptr;
        return EIO;
    };
    inFreshThread([] {
        errno = 0;
        EXPECT_EQ(nullptr, getpwuid(1));
        // The fake returns EIO without setting errno, so the replacement must copy the code there.
        EXPECT_EQ(EIO, errno);
        EXPECT_EQ(1u, lengths_seen.size());
    });
}

// ---------------------------------------------------------------- explicit buffers

TEST(ThrStrtok, SplitsAndReportsTheEndWithEinval)
{
    char text[] = "a,b";
    char* last = nullptr;
    EXPECT_STREQ("a", ThrStrtok(text, ",", &last));
    EXPECT_STREQ("b", ThrStrtok(nullptr, ",", &last));
    // No delimiter follows b, so the position becomes null at once, and the next call has neither
    // a string nor a position.
    EXPECT_EQ(nullptr, last);
    errno = 0;
    EXPECT_EQ(nullptr, ThrStrtok(nullptr, ",", &last));
    EXPECT_EQ(EINVAL, errno);

    char blanks[] = ",,,";
    // Set to something other than null, so that the null below shows that the call wrote it.
    last = blanks;
    EXPECT_EQ(nullptr, ThrStrtok(blanks, ",", &last));
    EXPECT_EQ(nullptr, last);

    char spaced[] = "  x  y ";
    EXPECT_STREQ("x", ThrStrtok(spaced, " ", &last));
    EXPECT_STREQ("y", ThrStrtok(nullptr, " ", &last));
    EXPECT_EQ(nullptr, ThrStrtok(nullptr, " ", &last));   // only blanks were left
    EXPECT_EQ(nullptr, last);
}

TEST(ThrStrError, TextOrAShortLineThatFits)
{
    struct Row {
        int errnum;
        int maxlen;
        const char* want;   // null: null result
    };
    // The text for ENOENT has 25 characters and needs 26 bytes with its null. With 25 the short
    // line is used instead, itself cut to 24 characters. A maxlen of 1 leaves an empty string; 0
    // or less gives null.
    const Row rows[] = {
        {ENOENT, 64, "No such file or directory"},
        {ENOENT, 26, "No such file or directory"},
        {ENOENT, 25, "(2) - error text too lon"},
        {ENOENT, 10, "(2) - err"},
        {ENOENT, 1, ""},
        {ENOENT, 0, nullptr},
        {ENOENT, -1, nullptr},
        {EACCES, 64, "Permission denied"},
        {123456, 64, "Unknown error 123456"},
    };
    for (const Row& row : rows) {
        char buf[80];
        // The fill shows an untouched buffer and a write just past maxlen. At 80 bytes,
        // buf[maxlen] stays inside the array for the largest maxlen, 64.
        memset(buf, 'Z', sizeof buf);
        QOR_UC* got = ThrStrError(row.errnum, buf, row.maxlen);
        if (!row.want) {
            EXPECT_EQ(nullptr, got) << row.maxlen;
            EXPECT_EQ('Z', buf[0]);
            // Must skip the checks below, as a maxlen of -1 would index before the buffer.
            continue;
        }
        EXPECT_EQ(buf, got);
        EXPECT_STREQ(row.want, buf) << row.errnum << " in " << row.maxlen;
        EXPECT_EQ('Z', buf[row.maxlen]) << "wrote past maxlen";
    }
}

}   // namespace
