#include "dptrc_fixture.h"

#include "kernel/flat/qorstr.h"
#include "support/children_at_once.h"

#include <cerrno>
#include <fcntl.h>
#include <cstdint>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

std::size_t refused_from = 0;
static bool refuse_realloc = false;

extern "C" void* __real_malloc(std::size_t size);
extern "C" void* __real_calloc(std::size_t count, std::size_t size);
extern "C" void* __real_realloc(void* p, std::size_t size);

// Refuses a request of `bytes` as the heap does when it has no more, for the
// kind the test chose: reallocations or first requests.
static bool refused(std::size_t bytes, bool is_realloc)
{
    if (refused_from == 0 || refuse_realloc != is_realloc || bytes < refused_from)
        return false;
    errno = ENOMEM;
    return true;
}

extern "C" void* __wrap_malloc(std::size_t size)
{
    return refused(size, false) ? nullptr : __real_malloc(size);
}

// The compiler may turn malloc and memset into calloc.
extern "C" void* __wrap_calloc(std::size_t count, std::size_t size)
{
    std::size_t bytes;
    if (__builtin_mul_overflow(count, size, &bytes))
        bytes = SIZE_MAX;
    return refused(bytes, false) ? nullptr : __real_calloc(count, size);
}

extern "C" void* __wrap_realloc(void* p, std::size_t size)
{
    return refused(size, true) ? nullptr : __real_realloc(p, size);
}

namespace {

using DpLogLines = DpTrcTest;

TEST_F(DpLogLines, LogLinesSqueezeBlanksAndCutTheIdentifier)
{
    CapturedStream out;
    CTrcSetFpTf(out.fp());
    CTrcSaveLocation("/src/log.c", 42);
    DpELog("ABCDE", "a   b    c");
    DpELogFun("XY", "open", "EPERM", "no  %s", "way");
    DpELogErr(out.fp(), "Q12", "full   %d", 3);
    const std::string tag = ThreadTag();
    EXPECT_EQ(tag + "***LOG ABC=> a b c [log.c        42]\n" +
              tag + "***LOG  XY=> open, EPERM (no way) [log.c        42]\n" +
              tag + "***LOG Q12=> full   3 [log.c        42]\n",
              out.text());
}

TEST_F(DpLogLines, LongLogTextIsCutAtNinetyNine)
{
    CapturedStream out;
    CTrcSetFpTf(out.fp());
    CTrcSaveLocation("l.c", 1);
    DpELog("M01", "%s", std::string(150, 'q').c_str());
    EXPECT_EQ(ThreadTag() + "***LOG M01=> " + std::string(99, 'q') + " [l.c          1]\n",
              out.text());
}

std::string LogCaptured;

TEST_F(DpLogLines, LogErrorTextIsWholeOnAStreamAndCutWithTheWarningThroughAFunction)
{
    CTrcSaveLocation("/src/log.c", 42);
    const std::string head = ThreadTag() + "***LOG Q12=> ";
    const std::string loc = " [log.c        42]\n";
    const std::string warning = "\n*** WARNING => data was truncated\n";
    // Lengths of the text: the whole line of the first (thread number and
    // newline too) is 8,190 characters, that of the second fills the line
    // buffer's 8,191 exactly, which counts as cut.
    const int line_room = 8191 - static_cast<int>(head.size() + loc.size());
    struct Row {
        int length;
        bool cut;
    } rows[] = {{5, false}, {line_room - 1, false}, {line_room, true}, {9000, true}, {20000, true}};
    for (const Row& r : rows) {
        const std::string text(static_cast<std::size_t>(r.length), 'q');
        CTrcSetOutputMethod(nullptr, nullptr);
        CapturedStream out;
        DpELogErr(out.fp(), "Q12", "%s", text.c_str());
        EXPECT_EQ(head + text + loc, out.text()) << r.length;

        LogCaptured.clear();
        CTrcSetOutputMethod(
            [](const QOR_UC* t, int len, void*) {
                LogCaptured.append(t, static_cast<std::size_t>(len));
                return 0;
            },
            nullptr);
        DpELogErr(out.fp(), "Q12", "%s", text.c_str());
        const std::string line = head + text + loc;
        EXPECT_EQ(r.cut ? line.substr(0, 8191) + warning : line, LogCaptured) << r.length;
    }
}

// An unbuffered stream, as standard error is, that keeps every write apart.
class WriteRecorder {
public:
    WriteRecorder()
    {
        cookie_io_functions_t io = {nullptr, &WriteRecorder::Write, nullptr, nullptr};
        fp_ = fopencookie(this, "w", io);
        if (fp_ != nullptr)
            setvbuf(fp_, nullptr, _IONBF, 0);
    }
    ~WriteRecorder()
    {
        if (fp_ != nullptr)
            std::fclose(fp_);
    }
    WriteRecorder(const WriteRecorder&) = delete;
    WriteRecorder& operator=(const WriteRecorder&) = delete;
    FILE* fp() const { return fp_; }
    std::vector<std::string> writes;

private:
    static ssize_t Write(void* self, const char* buf, std::size_t size)
    {
        static_cast<WriteRecorder*>(self)->writes.emplace_back(buf, size);
        return static_cast<ssize_t>(size);
    }
    FILE* fp_;
};

struct OneWriteRow {
    const char* what;
    void (*log)(FILE* fp);
    std::string line;   // behind the thread number
};

// Each log line reaches an unbuffered stream in one write, however long and
// whatever it holds, so that other processes' lines cannot land inside it.
TEST_F(DpLogLines, LogLineIsOneWriteOnAnUnbufferedStream)
{
    const std::string loc = " [log.c        42]\n";
    const std::string nul(1, '\0');
    const OneWriteRow rows[] = {
        {"error log", [](FILE* fp) { DpELogErr(fp, "Q12", "full   %d", 3); }, "***LOG Q12=> full   3" + loc},
        {"error log, long",
         [](FILE* fp) { DpELogErr(fp, "Q12", "%s", std::string(20000, 'q').c_str()); },
         "***LOG Q12=> " + std::string(20000, 'q') + loc},
        {"error log, a NUL inside",
         [](FILE* fp) { DpELogErr(fp, "Q12", "A%cB%5s", 0, ""); },
         "***LOG Q12=> A" + nul + "B     " + loc},
        {"log", [](FILE*) { DpELog("ABC", "a   b"); }, "***LOG ABC=> a b" + loc},
        {"function log",
         [](FILE*) { DpELogFun("XY", "open", "EPERM", "no  %s", "way"); },
         "***LOG  XY=> open, EPERM (no way)" + loc},
    };
    CTrcSaveLocation("/src/log.c", 42);
    for (const OneWriteRow& r : rows) {
        WriteRecorder rec;
        ASSERT_NE(nullptr, rec.fp());
        CTrcSetFpTf(rec.fp());
        r.log(rec.fp());
        CTrcSetFpTf(nullptr);
        EXPECT_EQ((std::vector<std::string>{ThreadTag() + r.line}), rec.writes) << r.what;
    }
}

// A line longer than the line buffer is made whole on the heap; when that
// fails it is cut where it stood and followed by the warning.
TEST_F(DpLogLines, LogLineThatCannotGrowIsCutWithTheWarning)
{
    CTrcSaveLocation("/src/log.c", 42);
    const std::string head = ThreadTag() + "***LOG Q12=> ";
    const std::string text(20000, 'q');
    const std::string warning = "\n*** WARNING => data was truncated\n";
    struct Row {
        bool realloc;   // else malloc fails
        std::string expected;
    } rows[] = {
        {false, (head + text).substr(0, 8191) + warning},
        {true, head + text + warning},
    };
    for (const Row& r : rows) {
        WriteRecorder rec;
        ASSERT_NE(nullptr, rec.fp());
        refuse_realloc = r.realloc;
        refused_from = 8192;
        DpELogErr(rec.fp(), "Q12", "%s", text.c_str());
        refused_from = 0;
        refuse_realloc = false;
        std::string written;
        for (const std::string& w : rec.writes)
            written += w;
        EXPECT_EQ(r.expected, written) << "realloc " << r.realloc;
        EXPECT_EQ(2u, rec.writes.size()) << "realloc " << r.realloc;
    }
}

// ------------------------------------------------------------ processes at once

const std::string kSharedHead = "***LOG Q12=> ";
const std::string kSharedLoc = " [log.c        42]";

// Writer w's line i: the two short ones fit one buffer of the trace file's
// stream and go there, the two long ones go to standard error, unbuffered.
std::string SharedText(int w, int i)
{
    const std::size_t lengths[] = {40, 3000, 9000, 20000};
    return std::to_string(w) + "." + std::to_string(i) + " " +
           std::string(lengths[i % 4], static_cast<char>('a' + w));
}

void WriteShared(int w, int i)
{
    DpELogErr(i % 4 < 2 ? ctrc_fp : stderr, "Q12", "%s", SharedText(w, i).c_str());
}

// The writer and number of a whole log line (without its newline), or false.
bool ParseShared(const std::string& line, int* w, int* i)
{
    const std::size_t head = line.find(kSharedHead);
    if (head == std::string::npos || line.compare(0, 5, "[Thr ") != 0 ||
        line.compare(head - 2, 2, "] ") != 0 || line.size() < head + kSharedHead.size() + kSharedLoc.size() ||
        line.compare(line.size() - kSharedLoc.size(), kSharedLoc.size(), kSharedLoc) != 0)
        return false;
    const std::size_t from = head + kSharedHead.size();
    const std::string text = line.substr(from, line.size() - kSharedLoc.size() - from);
    if (std::sscanf(text.c_str(), "%d.%d ", w, i) != 2 || *w < 0 || *w > 25 || *i < 0)
        return false;
    return text == SharedText(*w, *i);
}

// The whole lines of `text` before its last newline; false at the first that
// is not a whole log line, or one out of its writer's order.
bool WholeSharedLines(const std::string& text, std::vector<int>* next)
{
    std::size_t from = 0;
    for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1) {
        int w, i;
        if (!ParseShared(text.substr(from, nl - from), &w, &i) || w >= static_cast<int>(next->size()) ||
            i != (*next)[static_cast<std::size_t>(w)])
            return false;
        ++(*next)[static_cast<std::size_t>(w)];
    }
    return true;
}

// Processes log short and long lines into one trace file at once, while
// another reads it and one more writer is killed part way: every line the
// reader sees and the file holds at the end is whole, each writer's in its
// order; only the killed writer's last line may stop short. The reader reads
// until it has seen every line of the writers that end and one of the
// killed one's; the killed writer goes once the others have ended.
TEST_F(DpLogLines, LogLinesOfProcessesAtOnceStayWhole)
{
    const std::string path = OpenTrace("shared.trc", 2);
    std::fflush(ctrc_fp);
    const std::size_t start = ReadFile(path).size();
    CTrcSaveLocation("/src/log.c", 42);
    const int kWriters = 4, kLines = 200, kKilled = kWriters;
    std::vector<std::function<int()>> bodies;
    for (int w = 0; w <= kWriters; ++w)
        bodies.push_back([w] {
            if (dup2(fileno(ctrc_fp), 2) != 2)
                return 10;
            for (int i = 0; i < (w == kKilled ? 100000 : kLines); ++i) {
                WriteShared(w, i);
                if (w == kKilled)
                    usleep(20000);
            }
            return 0;
        });
    // The reader takes only what was added since its last pass, so that a
    // pass stays short however large the file and however slow the machine.
    bodies.push_back([&path, start] {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return 3;
        std::vector<int> next(kWriters + 1, 0);
        const auto seenAll = [&next] {
            for (int w = 0; w < kWriters; ++w)
                if (next[static_cast<std::size_t>(w)] < kLines)
                    return false;
            return next[kKilled] > 0;
        };
        std::string pending;
        off_t at = static_cast<off_t>(start);
        char chunk[65536];
        while (!seenAll()) {
            for (ssize_t n; (n = pread(fd, chunk, sizeof chunk, at)) > 0; at += n)
                pending.append(chunk, static_cast<std::size_t>(n));
            const std::size_t end = pending.rfind('\n');
            if (end != std::string::npos) {
                if (!WholeSharedLines(pending.substr(0, end + 1), &next))
                    return 1;
                pending.erase(0, end + 1);
            }
            usleep(10000);
        }
        return 0;
    });
    std::vector<bool> ending(bodies.size(), true);
    ending[kKilled] = false;
    const std::vector<ChildState> states = RunChildrenAtOnce(bodies, 0, ending);
    for (int w = 0; w < kWriters; ++w)
        EXPECT_TRUE(states[w].exited && states[w].status == 0) << "writer " << w << " " << states[w].describe();
    EXPECT_TRUE(states[kKilled].running) << "writer killed " << states[kKilled].describe();
    EXPECT_TRUE(states[kKilled + 1].exited && states[kKilled + 1].status == 0)
        << "reader " << states[kKilled + 1].describe();

    const std::string text = ReadFile(path).substr(start);
    const std::size_t end = text.rfind('\n') + 1;
    std::vector<int> next(kWriters + 1, 0);
    EXPECT_TRUE(WholeSharedLines(text.substr(0, end), &next));
    for (int w = 0; w < kWriters; ++w)
        EXPECT_EQ(kLines, next[static_cast<std::size_t>(w)]) << "writer " << w;
    EXPECT_LT(0, next[kKilled]);
    const std::string rest = text.substr(end);
    const std::string cut_line = ThreadTag() + kSharedHead + SharedText(kKilled, next[kKilled]) + kSharedLoc;
    EXPECT_EQ(cut_line.substr(0, rest.size()), rest);
}

TEST_F(DpLogLines, LogLinesOfAnInactiveComponentWriteNothing)
{
    std::string path = OpenTrace("log", 1);
    FILE* c;
    CTrcNewComp('c', &c, nullptr);
    reinterpret_cast<CTRCADM*>(c)->level = 0;
    const std::size_t start = ReadFile(path).size();
    DpELogErr(c, "AAA", "x");
    errno = 2;
    perrno(c);
    EXPECT_EQ("", ReadFile(path).substr(start));
}

TEST_F(DpLogLines, PerrnoAppendsTheErrorTextWithoutFlushing)
{
    CapturedStream out;
    errno = ENOENT;
    perrno(out.fp());
    struct stat st;
    ASSERT_EQ(0, fstat(fileno(out.fp()), &st));
    EXPECT_EQ(0, st.st_size) << "the text stays in the stream's buffer";
    EXPECT_EQ(std::string(" (2: ") + std::strerror(ENOENT) + ")", out.text());
    EXPECT_EQ(ENOENT, errno);
}

struct SysLogRecord {
    char kind;
    std::string msg;
    std::string record;
};
std::vector<SysLogRecord> records;
std::vector<std::string> params;

void WriteHook(QOR_UC kind, const QOR_UC* msg, QOR_UC* record)
{
    records.push_back({kind, msg, std::string(record, 64)});
}

void ParamHook(QOR_UC* param, int length)
{
    params.emplace_back(param, static_cast<std::size_t>(length));
}

class DpSysLog : public DpTrcTest {
protected:
    void SetUp() override
    {
        DpTrcTest::SetUp();
        records.clear();
        params.clear();
        CTrcHookSysLog(ParamHook, WriteHook, strfcpy);
        CTrcSaveLocation("rngxx.c", 307);
    }
};

TEST_F(DpSysLog, ShortTextsCarryTheLocation)
{
    const std::string t52(52, 'a'), t53(53, 'b');
    errno = 77;
    DpSLog("M52", "%s", t52.c_str());
    DpSLog("M53", "%s", t53.c_str());
    EXPECT_EQ(77, errno);
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ('l', records[0].kind);
    EXPECT_EQ("M52", records[0].msg);
    EXPECT_EQ(t52 + "rngxx.c 307", records[0].record.substr(0, 63));
    EXPECT_EQ(' ', records[1].kind);
    EXPECT_EQ(t53 + std::string(11, ' '), records[1].record);
}

TEST_F(DpSysLog, FunctionRecordsFallBackForLongTexts)
{
    DpSLogFun("F01", "openfile", "EACCES", "%s", std::string(38, 'x').c_str());
    DpSLogFun("F02", "f", "r", "%s", std::string(39, 'y').c_str());
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ('m', records[0].kind);
    EXPECT_EQ(std::string(38, 'x') + "openfilEACCES rngxx.c 307",
              records[0].record.substr(0, 63));
    EXPECT_EQ('l', records[1].kind);
    EXPECT_EQ(std::string(39, 'y') + std::string(13, ' ') + "rngxx.c 307",
              records[1].record.substr(0, 63));
}

TEST_F(DpSysLog, ErrorRecordsAppendTheWholeLocation)
{
    CapturedStream out;
    DpSLogErr(out.fp(), "E01", "failed %d", 5);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(' ', records[0].kind);
    EXPECT_EQ(0u, records[0].record.find(std::string("failed 5rngxx.c     307") + '\0'));
    EXPECT_EQ("", out.text());
}

TEST_F(DpSysLog, NothingHappensWithoutHooks)
{
    char param[] = "p=1";
    CTrcSysLogParam(param, 3);
    ASSERT_EQ(1u, params.size());
    EXPECT_EQ("p=1", params[0]);

    CTrcHookSysLog(nullptr, nullptr, nullptr);
    DpSLog("A", "x");
    DpSLogFun("A", "f", "r", "x");
    DpSLogErr(nullptr, "A", "x");
    CTrcSysLogParam(param, 3);
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(1u, params.size());

    CTrcHookSysLog(nullptr, WriteHook, nullptr);   // the field hook is needed too
    DpSLog("A", "x");
    DpSLogFun("A", "f", "r", "x");
    EXPECT_TRUE(records.empty());
}

}  // namespace
