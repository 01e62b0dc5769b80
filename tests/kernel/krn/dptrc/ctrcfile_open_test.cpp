// Opening trace files: the modes new files get under the caller's umask, paths
// that cannot be opened (none of them may hang the process under the trace
// lock), special files that must keep working, and fork while the trace lock
// is held.
#include "dptrc_fixture.h"

#include "support/fork_child.h"
#include "support/stderr_child.h"
#include "support/unprivileged_home.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace {

using CTrcOpenFiles = DpTrcTest;

const std::string kRule(51, '-');

std::string Header(const std::string& base, int level)
{
    return "\n" + kRule + "\ntrc file: \"" + base + "\", trc level: " + std::to_string(level) +
           ", release: \"1.0.0\"\n" + kRule + "\n";
}

long ModeOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_mode & 07777) : -1;
}

bool Blocking(FILE* fp)
{
    const int status = fcntl(fileno(fp), F_GETFL);
    return status != -1 && (status & O_NONBLOCK) == 0;
}

std::string Octal(const std::vector<long>& values)
{
    std::string text;
    for (long v : values) {
        char buf[24];
        std::snprintf(buf, sizeof buf, " %04lo", v);
        text += buf;
    }
    return text;
}

struct ModeRow {
    mode_t mask;
    long mode;   // of a new trace file
};

// New process and thread trace files get at most 0644 and never more than the
// umask allows; the umask is the caller's afterwards. As root and as a user
// who is not root.
TEST_F(CTrcOpenFiles, NewFilesKeepWithinTheUmask)
{
    const ModeRow rows[] = {
        {0022, 0644}, {0077, 0600}, {0477, 0200}, {0002, 0644}, {0000, 0644}, {0137, 0640},
    };
    UnprivilegedHome home;
    ASSERT_FALSE(home.path().empty());
    for (const bool privileged : {true, false}) {
        for (const ModeRow& r : rows) {
            ChildRun run = RunInChild(
                [&]() -> std::vector<long> {
                    std::string dir = dir_;
                    if (privileged) {
                        umask(r.mask);
                    } else {
                        if (!home.enterInChild(r.mask))
                            return {-2};
                        dir = home.path();
                    }
                    const std::string name = dir + "/" + std::to_string(r.mask);
                    const std::string proc = name + ".proc";
                    const std::string thr = name + ".thr";
                    FILE* fp = CTrcInit(proc.c_str(), 1, 2);
                    FILE* hdl = CTrcThrOpen(thr.c_str(), 0, 2);
                    FILE* priv = nullptr;
                    CTrcGetParam(hdl, CTP_FILEP, &priv);
                    const mode_t after = umask(0);
                    return {ModeOf(proc), ModeOf(thr), static_cast<long>(after),
                            fp != stderr && priv != stderr && priv != nullptr};
                },
                20);
            ASSERT_TRUE(run.completed) << run.how;
            const std::vector<long> want = {r.mode, r.mode, static_cast<long>(r.mask), 1};
            EXPECT_EQ(Octal(want), Octal(run.values))
                << "umask " << Octal({static_cast<long>(r.mask)})
                << (privileged ? " as root" : " unprivileged");
        }
    }
}

// Mode 1 empties an existing file and leaves its mode as it was.
TEST_F(CTrcOpenFiles, AnExistingFileKeepsItsMode)
{
    const std::string path = Path("wide.trc");
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, f);
    std::fputs("earlier text\n", f);
    std::fclose(f);
    ASSERT_EQ(0, chmod(path.c_str(), 0666));
    ChildRun run = RunInChild(
        [&]() -> std::vector<long> {
            umask(0077);
            CTrcInit(path.c_str(), 1, 2);
            return {ModeOf(path)};
        },
        20);
    ASSERT_TRUE(run.completed) << run.how;
    EXPECT_EQ(std::vector<long>{0666}, run.values);
    EXPECT_EQ(Header("wide.trc", 2), ReadFile(path));
}

enum class Unopenable { kFifoWithoutReader, kDirectory, kReadOnlyFolder };

// A path the trace cannot open: the error line, standard error as the stream,
// for the process trace file (new file) and a thread trace file (append), at
// once instead of waiting, and the trace lock free for other threads after.
TEST_F(CTrcOpenFiles, UnopenablePathsFallBackToStandardErrorAtOnce)
{
    const struct {
        Unopenable kind;
        const char* name;
    } rows[] = {
        {Unopenable::kFifoWithoutReader, "fifo"},
        {Unopenable::kDirectory, "dir"},
        {Unopenable::kReadOnlyFolder, "ro/trace"},
    };
    UnprivilegedHome home;
    ASSERT_FALSE(home.path().empty());
    for (const auto& r : rows) {
        const bool drop = r.kind == Unopenable::kReadOnlyFolder;   // root writes anywhere
        const std::string dir = drop ? home.path() : dir_;
        const std::string path = dir + "/" + r.name;
        StderrRun run = RunCapturingStderr(
            [&]() -> int {
                if (drop && !home.enterInChild(0022))
                    return 10;
                if (r.kind == Unopenable::kFifoWithoutReader && mkfifo(path.c_str(), 0600) != 0)
                    return 11;
                if (r.kind == Unopenable::kDirectory && mkdir(path.c_str(), 0700) != 0)
                    return 12;
                if (r.kind == Unopenable::kReadOnlyFolder &&
                    (mkdir((dir + "/ro").c_str(), 0500) != 0 || chmod((dir + "/ro").c_str(), 0500) != 0))
                    return 13;
                if (CTrcInit(path.c_str(), 1, 2) != stderr || ctrc_fp != stderr)
                    return 1;
                FILE* hdl = CTrcThrOpen(path.c_str(), 0, 2);
                FILE* priv = nullptr;
                if (CTrcGetParam(hdl, CTP_FILEP, &priv) != 0 || priv != stderr)
                    return 2;
                std::thread other([] {
                    DpLock();
                    DpTrcNoTiNoThr(nullptr, "other thread\n");
                    DpUnlock();
                });
                other.join();
                return 0;
            },
            10);
        const std::string base = std::string(r.name).substr(std::string(r.name).rfind('/') + 1);
        const std::string error = "*** ERROR => CTrcOpen: fopen " + path + "\n" + Header(base, 2);
        EXPECT_TRUE(run.exited) << r.name << ": signal " << run.signal;
        EXPECT_EQ(0, run.status) << r.name;
        EXPECT_EQ(error + error + "other thread\n", run.err) << r.name;
    }
}

// A FIFO with a reader, /dev/null and a terminal take the trace, and writes
// block again once open, so a slow reader loses nothing.
TEST_F(CTrcOpenFiles, SpecialFilesKeepWorking)
{
    const std::string fifo = Path("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    StderrRun run = RunCapturingStderr(
        [&]() -> int {
            const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            if (reader < 0)
                return 10;
            FILE* fp = CTrcInit(fifo.c_str(), 1, 2);
            if (fp == stderr || !Blocking(fp))
                return 1;
            DpTrcNoTiNoThr(fp, "through the fifo\n");
            const std::string want = Header("fifo", 2) + "through the fifo\n";
            std::string got(want.size() + 16, '\0');
            const ssize_t n = read(reader, &got[0], got.size());
            if (n < 0 || got.substr(0, static_cast<std::size_t>(n)) != want)
                return 2;

            FILE* null = CTrcThrOpen("/dev/null", 1, 2);
            FILE* priv = nullptr;
            CTrcGetParam(null, CTP_FILEP, &priv);
            if (priv == stderr || priv == nullptr || !Blocking(priv))
                return 3;
            DpTrcNoTiNoThr(null, "into nothing\n");

            const int master = posix_openpt(O_RDWR | O_NOCTTY);
            if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
                return 20;
            const std::string slave = ptsname(master);
            FILE* tty = CTrcThrOpen(slave.c_str(), 0, 2);
            CTrcGetParam(tty, CTP_FILEP, &priv);
            if (priv == stderr || !isatty(fileno(priv)) || !Blocking(priv))
                return 4;
            return 0;
        },
        10);
    EXPECT_TRUE(run.exited) << "signal " << run.signal;
    EXPECT_EQ(0, run.status);
    EXPECT_EQ("", run.err);
}

// Forks while the trace lock is held, by another thread (which keeps it a
// while) or by the forking thread itself (twice, as a hook would): the child
// writes a line; when it held the lock, it gives it back as often and a
// thread of its own writes a line too; then a thread of the parent's, so the
// lock is whole on both sides. Everything appends to one file in that order.
TEST_F(CTrcOpenFiles, ForkWhileTheTraceLockIsHeld)
{
    for (const bool by_other_thread : {true, false}) {
        const std::string path = Path(by_other_thread ? "other.trc" : "self.trc");
        ChildRun run = RunInChild(
            [&]() -> std::vector<long> {
                CTrcInit(path.c_str(), 0, 2);
                const auto line_from_thread = [](const char* text) {
                    std::thread([text] {
                        DpLock();
                        DpTrcNoTiNoThr(ctrc_fp, "%s", text);
                        DpUnlock();
                    }).join();
                };
                std::atomic<bool> held(false);
                std::thread holder;
                if (by_other_thread) {
                    holder = std::thread([&held] {
                        DpLock();
                        DpTrcNoTiNoThr(ctrc_fp, "holder\n");
                        held = true;
                        usleep(300000);
                        DpUnlock();
                    });
                    while (!held)
                        usleep(1000);
                } else {
                    DpLock();
                    DpLock();
                }
                const pid_t pid = fork();
                if (pid == 0) {
                    alarm(10);
                    DpLock();
                    DpTrcNoTiNoThr(ctrc_fp, "child\n");
                    DpUnlock();
                    // The emulator the tests run under cannot start a thread in
                    // a child forked while its parent had several.
                    if (!by_other_thread) {
                        DpUnlock();
                        DpUnlock();
                        line_from_thread("child thread\n");
                    }
                    _exit(0);
                }
                if (!by_other_thread) {
                    DpUnlock();
                    DpUnlock();
                }
                int status = -1;
                while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
                if (holder.joinable())
                    holder.join();
                line_from_thread("parent thread\n");
                return {pid > 0, status};
            },
            30);
        ASSERT_TRUE(run.completed) << run.how;
        EXPECT_EQ((std::vector<long>{1, 0}), run.values) << "by other thread " << by_other_thread;
        EXPECT_EQ(Header(path.substr(path.rfind('/') + 1), 2) +
                      (by_other_thread ? "holder\nchild\n" : "child\nchild thread\n") +
                      "parent thread\n",
                  ReadFile(path));
    }
}

// A thread opens its trace file on a FIFO whose pipe is full: the header's
// write waits, under the trace lock. Another thread forks meanwhile, gives
// up waiting for the lock, and its child ends flushing its streams as exit
// does: the header reaches the FIFO once.
TEST_F(CTrcOpenFiles, ThreadFileHeaderOnAFullFifoReachesItOnceAcrossAFork)
{
    const std::string path = Path("fifo");
    ASSERT_EQ(0, mkfifo(path.c_str(), 0600));
    const ChildRun run = RunInChild(
        [&]() -> std::vector<long> {
            CTrcSetTraceLevelFct(2);
            const int rd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
            fcntl(rd, F_SETPIPE_SZ, 4096);
            const int wr = ::open(path.c_str(), O_WRONLY);
            const std::string filler(4096, 'f');
            if (rd < 0 || wr < 0 || write(wr, filler.data(), filler.size()) != 4096)
                return {};
            close(wr);
            std::atomic<bool> opening(false);
            std::thread opener([&opening, &path] {
                opening = true;
                CTrcThrClose(CTrcThrOpen(path.c_str(), 1, 2));
            });
            while (!opening || CTrcILockDepth() == 0)
                usleep(1000);
            const pid_t pid = fork();
            if (pid == 0) {
                alarm(10);
                std::fflush(nullptr);
                _exit(0);
            }
            fcntl(rd, F_SETFL, fcntl(rd, F_GETFL) & ~O_NONBLOCK);
            std::string got;
            std::thread reader([rd, &got] {
                char buf[512];
                for (ssize_t n; (n = read(rd, buf, sizeof buf)) != 0;)
                    if (n > 0)
                        got.append(buf, static_cast<std::size_t>(n));
                    else if (errno != EINTR)
                        break;
            });
            opener.join();
            int status = -1;
            while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            reader.join();
            close(rd);
            FILE* out = std::fopen(Path("fifo.out").c_str(), "w");
            std::fwrite(got.data(), 1, got.size(), out);
            std::fclose(out);
            return {pid > 0, status};
        },
        20);
    ASSERT_TRUE(run.completed) << run.how;
    EXPECT_EQ((std::vector<long>{1, 0}), run.values);
    EXPECT_EQ(std::string(4096, 'f') + Header("fifo", 2), ReadFile(Path("fifo.out")));
}

}  // namespace
