// File regions mapped into the process: placement at page boundaries,
// sharing with other processes, flush rules, the errors of open and flush,
// and unmapping with the last reference.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kub/exception"
#include "runtime/System/MemoryMapping.h"
#include "runtime/System/ProcessInformation.h"
#include "runtime/impl/RuntimeErrors.h"
#include "support/counting_allocator.h"
#include "support/failing_allocator.h"
#include "support/fork_child.h"
#include "support/trace_capture.h"

namespace {

using System::MemoryMapping;
using System::MemoryMappingHandle;

// The largest size_t, passed as a length to ask for everything from the offset to the end of the
// file. Lengths just below it, such as WHOLE - 10, are taken literally.
const size_t WHOLE = ~size_t(0);

kub::allocator& heap() { return kub_extern::getKubMallocAllocator(); }
uintptr_t pageSize() { return uintptr_t(::sysconf(_SC_PAGESIZE)); }

// The period of 23 doesn't divide a page size, so data read from a wrong page shows. Byte 5000 is
// 'j' (5000 % 23 = 9), while the byte 4096 earlier, 904, is 'h' (904 % 23 = 7).
char patternAt(size_t i) { return char('a' + i % 23); }

// Lines of the process's mappings that name path.
int mappingsOf(const std::string& path)
{
    // Without the maps file the answer is -1, which matches none of the counts the tests expect,
    // so an unreadable list can't pass for "nothing mapped".
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr)
        return -1;
    int n = 0;
    char line[1024];
    while (std::fgets(line, sizeof line, maps) != nullptr)
        n += std::strstr(line, path.c_str()) != nullptr;
    std::fclose(maps);
    return n;
}

// What is kept of an exception after its handler ends. Number 0 stands for "nothing was thrown";
// args holds the message parameters as name and value, in message order.
struct Failure {
    int number = 0;
    std::vector<std::pair<std::string, std::string> > args;
};

Failure failureOf(const kub::exception& e)
{
    Failure f;
    f.number = e.error_no();
    // Walks the linked parameters of the first message. Names are copied by their stored length
    // and values as text, so the result doesn't depend on the exception's own storage.
    for (const kub::msg_parameter* p = e.begin()->msg_node()->first(); p != nullptr; p = p->p_next_)
        f.args.emplace_back(std::string(p->name_, p->name_len_), p->value());
    e.mark_processed();
    return f;
}

class MemoryMappingFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char templ[] = "/tmp/mapping_test_XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(templ));
        dir = templ;
    }
    void TearDown() override { EXPECT_EQ(0, std::system(("rm -rf " + dir).c_str())); }

    // Creates or truncates the file and fills it with patternAt, so a test can tell the offset of
    // a byte from its value. Size 0 leaves an empty file.
    std::string file(const char* name, size_t size) const
    {
        const std::string p = dir + "/" + name;
        const int fd = ::open(p.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0600);
        EXPECT_GE(fd, 0);
        std::vector<char> data(size);
        for (size_t i = 0; i < size; ++i)
            data[i] = patternAt(i);
        EXPECT_EQ(ssize_t(size), ::write(fd, data.data(), size));
        ::close(fd);
        return p;
    }

    // Reads through a new descriptor instead of the mapping, to see what the file itself holds. If
    // the read fails the result is 0, which is no pattern letter.
    static char fileByte(const std::string& path, size_t at)
    {
        const int fd = ::open(path.c_str(), O_RDONLY);
        char c = 0;
        EXPECT_EQ(1, ::pread(fd, &c, 1, off_t(at)));
        ::close(fd);
        return c;
    }

    // The failure of open(), or number 0 when it succeeded.
    static Failure openFailure(const std::string& path, size_t length, size_t offset, int flags)
    {
        try {
            // The handle lives only inside the try block, so a mapping that does succeed is
            // released before the function returns.
            MemoryMappingHandle h = MemoryMapping::open(heap(), path.c_str(), length, offset, flags);
        } catch (const kub::exception& e) {
            return failureOf(e);
        }
        return Failure();
    }

    std::string dir;
};

TEST_F(MemoryMappingFiles, SharedWritableMappingReachesTheFileAndOtherProcesses)
{
    // With 4096-byte pages this size is six pages and 2080 bytes, so the last byte checked below
    // lies in a partly filled page.
    const std::string path = file("shared.shm", 26656);
    MemoryMappingHandle h = MemoryMapping::open(heap(), path.c_str(), 26656, 0, MemoryMapping::FLAG_READ_WRITE);
    ASSERT_TRUE(bool(h));
    char* p = static_cast<char*>(h->getAddress());
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % pageSize());
    EXPECT_EQ(26656u, h->getSize());
    EXPECT_EQ(patternAt(26655), p[26655]);

    p[100] = 'X';
    h->flushMapping();
    EXPECT_EQ('X', fileByte(path, 100));

    // The child opens its own mapping by path and sends back the byte the parent wrote. Its write
    // to q[200] must then show in the parent's mapping without the parent opening the file again.
    ChildRun run = RunInChild([&path] {
        MemoryMappingHandle other =
            MemoryMapping::open(heap(), path.c_str(), 26656, 0, MemoryMapping::FLAG_READ_WRITE);
        char* q = static_cast<char*>(other->getAddress());
        const long seen = q[100];
        q[200] = 'Y';
        return std::vector<long>{seen};
    });
    ASSERT_TRUE(run.completed) << run.how;
    EXPECT_EQ(std::vector<long>{'X'}, run.values);
    EXPECT_EQ('Y', p[200]);
}

TEST_F(MemoryMappingFiles, OffsetWithinAPage)
{
    const std::string path = file("offset", 8192);
    MemoryMappingHandle h = MemoryMapping::open(heap(), path.c_str(), 100, 5000, MemoryMapping::FLAG_READ_WRITE);
    char* p = static_cast<char*>(h->getAddress());
    // A mapping has to start at a page boundary, so the address handed out is moved forward by the
    // rest. With 4096-byte pages the region starts at 4096 and p lies 5000 - 4096 = 904 bytes into
    // it. getSize still answers the 100 bytes asked for, without that lead.
    EXPECT_EQ(5000 % pageSize(), reinterpret_cast<uintptr_t>(p) % pageSize());
    EXPECT_EQ(patternAt(5000), p[0]);
    EXPECT_EQ(patternAt(5099), p[99]);
    EXPECT_EQ(100u, h->getSize());
    // The first and the last byte of the region are changed, so the flush must cover the whole
    // range from 5000 to 5099.
    p[0] = '#';
    p[99] = '$';
    h->flushMapping();
    EXPECT_EQ('#', fileByte(path, 5000));
    EXPECT_EQ('$', fileByte(path, 5099));
}

TEST_F(MemoryMappingFiles, LengthToTheEndOfTheFile)
{
    const std::string path = file("whole", 10000);
    MemoryMappingHandle h = MemoryMapping::open(heap(), path.c_str(), WHOLE, 0, MemoryMapping::FLAG_READ_ONLY);
    EXPECT_EQ(10000u, h->getSize());
    EXPECT_EQ(patternAt(9999), static_cast<char*>(h->getAddress())[9999]);

    // To the end from offset 9000 means 10000 - 9000 = 1000 bytes.
    MemoryMappingHandle tail = MemoryMapping::open(heap(), path.c_str(), WHOLE, 9000, MemoryMapping::FLAG_READ_ONLY);
    EXPECT_EQ(1000u, tail->getSize());
    EXPECT_EQ(patternAt(9000), static_cast<char*>(tail->getAddress())[0]);
}

TEST_F(MemoryMappingFiles, OpenFailures)
{
    const std::string missing = dir + "/missing";
    const std::string empty = file("empty", 0);
    const std::string small = file("small", 100);
    // Each row is refused with the errno value in sysrc. "Offset past the end" would give a length
    // of 100 - 5000, which is below zero and would wrap in size_t. In "region wraps" the sum WHOLE
    // - 10 + 100 overflows to 89, so it has to be caught as an overflow and not compared as a
    // small end position.
    struct Row {
        const char* what;
        std::string path;
        size_t length;
        size_t offset;
        int flags;
        int sysrc;
    } rows[] = {
        {"missing file", missing, 10, 0, MemoryMapping::FLAG_READ_WRITE, ENOENT},
        {"missing file, read only", missing, 10, 0, MemoryMapping::FLAG_READ_ONLY, ENOENT},
        {"empty file to its end", empty, WHOLE, 0, MemoryMapping::FLAG_READ_WRITE, EINVAL},
        {"length 0", small, 0, 0, MemoryMapping::FLAG_READ_ONLY, EINVAL},
        {"offset past the end", small, WHOLE, 5000, MemoryMapping::FLAG_READ_ONLY, EINVAL},
        {"region wraps", small, WHOLE - 10, 100, MemoryMapping::FLAG_READ_ONLY, EOVERFLOW},
    };
    for (const Row& r : rows) {
        const Failure f = openFailure(r.path, r.length, r.offset, r.flags);
        EXPECT_EQ(2050030, f.number) << r.what;
        // Stops the test here if the count differs, since the lines below index args[0] to
        // args[2].
        ASSERT_EQ(3u, f.args.size()) << r.what;
        EXPECT_EQ("name", f.args[0].first) << r.what;
        EXPECT_EQ(r.path, f.args[0].second) << r.what;
        EXPECT_EQ("sysrc", f.args[1].first) << r.what;
        EXPECT_EQ(std::to_string(r.sysrc), f.args[1].second) << r.what;
        EXPECT_EQ("sysmsg", f.args[2].first) << r.what;
        EXPECT_EQ(std::string(::strerror(r.sysrc)), f.args[2].second) << r.what;
    }
    EXPECT_NE(0, ::access(missing.c_str(), F_OK)) << "a missing file is not created";
}

TEST_F(MemoryMappingFiles, NoDescriptorStaysOpen)
{
    const std::string path = file("fds", 4096);
    // dup returns the lowest free descriptor number. If an open below left one behind, that number
    // would be taken and the second dup would answer a higher one.
    const int before = ::dup(0);
    ::close(before);
    {
        // The mapping is still alive while the two other opens fail, so the success path and both
        // failure paths are covered by one comparison.
        MemoryMappingHandle h = MemoryMapping::open(heap(), path.c_str(), 4096, 0, MemoryMapping::FLAG_READ_WRITE);
        openFailure(dir + "/missing", 1, 0, 0);
        openFailure(path, 0, 0, 0);
    }
    const int after = ::dup(0);
    ::close(after);
    EXPECT_EQ(before, after);
}

TEST_F(MemoryMappingFiles, FlushOfPrivateOrReadOnlyMappingIsRefused)
{
    const std::string path = file("private", 4096);
    // Only a shared, writable mapping may be flushed; each of these lacks one of the two. The int
    // casts give the list a single element type, because the combined flags are already int.
    for (int flags : {int(MemoryMapping::FLAG_READ_ONLY), MemoryMapping::FLAG_ACC_PRIVATE | MemoryMapping::FLAG_READ_WRITE,
                      int(MemoryMapping::FLAG_ACC_PRIVATE)}) {
        MemoryMappingHandle h = MemoryMapping::open(heap(), path.c_str(), 100, 50, flags);
        char* p = static_cast<char*>(h->getAddress());
        // Storing into a read-only mapping would end the process with a signal. In the private
        // writable case the store goes to a copy of the page, and the check of the file below
        // proves that it stayed there.
        if (flags & MemoryMapping::FLAG_READ_WRITE)
            p[0] = '!';
        Failure f;
        try {
            h->flushMapping();
        } catch (const kub::exception& e) {
            f = failureOf(e);
        }
        EXPECT_EQ(2050033, f.number) << flags;
        char base[32];
        // The message describes the region really mapped, not the one asked for: offset 50 lies in
        // the first page, so the base is p - 50 and the length 50 + 100 = 150. The address is
        // padded to 16 hex digits.
        std::snprintf(base, sizeof base, "0x%016llx",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p) - 50));
        const std::vector<std::pair<std::string, std::string> > expected = {
            {"base", base}, {"length", "150"}, {"flags", std::to_string(flags)}};
        EXPECT_EQ(expected, f.args) << flags;
        EXPECT_EQ(patternAt(50), fileByte(path, 50)) << flags;
    }
}

TEST_F(MemoryMappingFiles, LastReferenceUnmapsAndFreesTheObject)
{
    const std::string path = file("refs", 4096);
    test_support::CountingAllocator counting;
    {
        MemoryMappingHandle h = MemoryMapping::open(counting, path.c_str(), 4096, 0, MemoryMapping::FLAG_READ_WRITE);
        // The single block is the mapping object; the mapped pages don't come from the allocator.
        EXPECT_EQ(1u, counting.live_blocks());
        EXPECT_EQ(1, mappingsOf(path));
        {
            // The copy adds a reference, so h.reset() leaves the region mapped. The end of this
            // inner block drops the last reference, and both the mapping and the object must go
            // then.
            MemoryMappingHandle copy(h);
            h.reset();
            EXPECT_EQ(1, mappingsOf(path));
        }
        EXPECT_EQ(0, mappingsOf(path));
        EXPECT_FALSE(bool(h));
    }
    counting.expect_all_returned();
}

TEST_F(MemoryMappingFiles, AllocatorShortageUnmapsTheRegion)
{
    const std::string path = file("short", 4096);
    test_support::FailingAllocator failing(1);
    bool threw = false;
    try {
        // The allocator can't supply the object, so no handle exists that could unmap later. open
        // itself has to leave neither a mapping of the file nor a block behind when it throws.
        MemoryMapping::open(failing, path.c_str(), 4096, 0, MemoryMapping::FLAG_READ_WRITE);
    } catch (const kub::exception& e) {
        threw = true;
        e.mark_processed();
    }
    EXPECT_TRUE(threw);
    EXPECT_EQ(0, mappingsOf(path));
    failing.expect_all_returned();
}

// Unmaps for real and then reports the failure g_unmapError.
int g_unmapError = 0;
int failingUnmap(void* base, size_t length)
{
    ::munmap(base, length);
    // Set after munmap, which could otherwise overwrite it. Because the region is really gone, the
    // test can still expect no mapping of the file although the call reports failure.
    errno = g_unmapError;
    return -1;
}

TEST_F(MemoryMappingFiles, FailedUnmapIsOnlyTraced)
{
    const std::string path = file("unmap", 5000);
    const System::impl::UnmapCall saved = System::impl::setUnmapSeam(failingUnmap);
    g_unmapError = EINVAL;
    // At the fatal level the message must be held back; at the error level exactly one chunk must
    // arrive.
    for (int level : {Diagnose::Trace_Fatal, Diagnose::Trace_Error}) {
        RuntimeTraceCapture capture(level);
        // Declared outside the braces because the expected text needs it after the handle is gone.
        // The handle is destroyed inside EXPECT_NO_THROW, so the failing unmap runs there. With
        // 4096-byte pages offset 4100 lies 4 bytes into its page: the real base is 4 below
        // getAddress() and the unmapped length is 800 + 4 = 804.
        char* base = nullptr;
        EXPECT_NO_THROW({
            MemoryMappingHandle h = MemoryMapping::open(heap(), path.c_str(), 800, 4100, MemoryMapping::FLAG_READ_ONLY);
            base = static_cast<char*>(h->getAddress()) - 4;
        });
        EXPECT_EQ(0, mappingsOf(path));
        char pointer[16];
        // The trace shows only the low 32 bits of the address, as eight hex digits.
        std::snprintf(pointer, sizeof pointer, "0x%08x", unsigned(reinterpret_cast<uintptr_t>(base)));
        const std::vector<TraceChunk> got = capture.handler().chunks();
        if (level == Diagnose::Trace_Fatal) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(1u, got.size());
        // RC is the errno the replacement left, and EINVAL is 22 on Linux.
        EXPECT_EQ(std::string("Unmap failed (~MemoryMapping()): RC=22, length=804, base=") + pointer + "\n",
                  got[0].text);
        EXPECT_EQ(Diagnose::Trace_Error, got[0].level);
        EXPECT_EQ("MemoryMapping.cpp", got[0].baseName);
    }
    System::impl::setUnmapSeam(saved);
}

TEST(ProcessInformation, OwnId)
{
    EXPECT_EQ(::getpid(), System::ProcessInformation::getProcessID());
    // The parent has already asked for its ID above. An ID remembered from then would equal
    // getppid() in the child, so both comparisons would give 0 there.
    ChildRun run = RunInChild([] {
        return std::vector<long>{System::ProcessInformation::getProcessID() == ::getpid(),
                                 System::ProcessInformation::getProcessID() != ::getppid()};
    });
    ASSERT_TRUE(run.completed) << run.how;
    EXPECT_EQ((std::vector<long>{1, 1}), run.values);
}

}  // namespace
