#include "Interfaces/MERVAK/impl/TraceSharedMemory.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "Interfaces/MERVAK/impl/ClientLibAllocator.h"
#include "Interfaces/MERVAK/impl/ErrorDefinitions.h"
#include "Interfaces/SecureStore/impl/DescriptorPath.h"
#include "Interfaces/SecureStore/impl/UserProfilePath.h"
#include "kub/ext/message_argument"
#include "runtime/Diagnose/SystemError.h"
#include "runtime/System/ProcessInformation.h"

namespace MERVAK {

namespace {

const MERVAK_Int4 HEADER_VERSION = 1;
// Rounds of creation an attach tries before it gives up on a file that
// keeps changing under it.
const int CREATE_ROUNDS = 4;
// An attach waits at most about 5 s for a creator to fill its file.
const long FILL_POLL_NS = 2 * 1000 * 1000;
const int FILL_POLLS = 2500;

MERVAK_Int4 load(const MERVAK_Int4& field) { return __atomic_load_n(&field, __ATOMIC_SEQ_CST); }
void store(MERVAK_Int4& field, MERVAK_Int4 value) { __atomic_store_n(&field, value, __ATOMIC_SEQ_CST); }

// 200302 for the file with the system error; the errno is taken before
// anything else can change it. A step after the open names its failed call,
// which the message has no place for: it follows the text as a remainder.
[[noreturn]] void throwCannotOpen(int line, const kub::string& path, const char* call = nullptr)
{
    const int rc = Diagnose::getSystemError();
    kub::exception e(__FILE__, line, MERVAK__ERR_MERVAK_TRACESHM_CANNOT_OPEN_FILE());
    e << kub::msgarg_text("file", path.c_str());
    if (call != nullptr)
        e << kub::msgarg_text("call", call);
    e << kub::msgarg_sysrc(rc);
    kub::tThrow(e);
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Liveness test: a process that exists but belongs to another user (EPERM)
// counts as alive; only ESRCH says it is gone.
bool processIsGone(System::ProcessID pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

// An open descriptor, closed when it goes; closing keeps errno.
class TraceSharedMemory::Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (m_fd >= 0) {
            const int rc = errno;
            ::close(m_fd);
            errno = rc;
        }
        m_fd = fd;
    }

private:
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int m_fd;
};

TraceSharedMemory::TraceSharedMemory()
    : m_header(nullptr),
      m_ownpart(nullptr),
      m_sharedmemorypath(clientlib_allocator()),
      m_profilepath_opened(false),
      m_user(clientlib_allocator()),
      m_hostname(clientlib_allocator())
{
    std::memset(&m_partcopy, 0, sizeof(m_partcopy));
    std::memset(m_component, 0, sizeof(m_component));
}

TraceSharedMemory::~TraceSharedMemory() { detach(); }

void TraceSharedMemory::attach(const char* component, const char* hostname)
{
    if (m_header != nullptr)
        kub::tThrow(kub::exception(__FILE__, __LINE__, MERVAK__ERR_MERVAK_TRACESHM_ALREADY_ATTACHED()));
    m_sharedmemorypath.clear();
    const kub::string host(hostname, clientlib_allocator());
    SecureStore::UserProfile::getUserProfilePath(m_sharedmemorypath, host, false);
    m_sharedmemorypath.append("/").append(component).append(".shm");
    attachToCurrentPath();
}

void TraceSharedMemory::attach(const char* component, const char* hostname, const char* user)
{
    if (m_header != nullptr)
        kub::tThrow(kub::exception(__FILE__, __LINE__, MERVAK__ERR_MERVAK_TRACESHM_ALREADY_ATTACHED()));
    m_hostname.assign(hostname);
    m_user.assign(user);
    m_sharedmemorypath.clear();
    SecureStore::UserProfile::openUserProfilePath(m_sharedmemorypath, m_user, m_hostname, false);
    m_profilepath_opened = true;
    m_sharedmemorypath.append("/").append(component).append(".shm");
    attachToCurrentPath();
}

void TraceSharedMemory::detach()
{
    m_spinlock.unlock();
    m_ownpart = nullptr;
    m_header = nullptr;
    m_mappedmemory.reset();
    if (m_profilepath_opened) {
        m_profilepath_opened = false;
        try {
            SecureStore::UserProfile::setOwner(m_sharedmemorypath, m_user);
        } catch (const kub::exception& e) {
            e.mark_processed();
        }
        try {
            SecureStore::UserProfile::closeUserProfilePath(m_user, m_hostname, false);
        } catch (const kub::exception& e) {
            e.mark_processed();
        }
    }
}

void TraceSharedMemory::attachToCurrentPath()
{
    // Each round either finds a complete file or puts one in place; a lost
    // race with another creator leaves that creator's file, found next round.
    for (int round = 0;; ++round) {
        FileState state;
        {
            Descriptor fd;
            struct stat st;
            state = isSharedMemoryFileValid(fd, st);
            if (state == FILE_WRONG_SIZE && awaitFillOrRemove(fd.get(), st))
                state = FILE_VALID;
        }
        if (state == FILE_VALID)
            break;
        if (round == CREATE_ROUNDS) {
            errno = EEXIST;
            throwCannotOpen(__LINE__, m_sharedmemorypath);
        }
        createShmFile();
    }
    m_mappedmemory = System::MemoryMapping::open(clientlib_allocator(), m_sharedmemorypath.c_str(), getTotalSize(), 0,
                                                 System::MemoryMapping::FLAG_READ_WRITE);
    m_header = static_cast<Header*>(m_mappedmemory->getAddress());
    if (load(m_header->version) != HEADER_VERSION)
        initializeSharedMemoryHeader();
}

TraceSharedMemory::FileState TraceSharedMemory::isSharedMemoryFileValid(Descriptor& fd, struct stat& st)
{
    // Without blocking: a FIFO in the file's place must not hang the open.
    fd.reset(::open(m_sharedmemorypath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return FILE_MISSING;
        throwCannotOpen(__LINE__, m_sharedmemorypath);
    }
    if (fstat(fd.get(), &st) != 0)
        throwCannotOpen(__LINE__, m_sharedmemorypath, "fstat");
    // Only a regular file can be mapped whole; anything else is refused.
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        throwCannotOpen(__LINE__, m_sharedmemorypath);
    }
    return st.st_size == off_t(getTotalSize()) ? FILE_VALID : FILE_WRONG_SIZE;
}

bool TraceSharedMemory::awaitFillOrRemove(int fd, struct stat& st)
{
    // A creator that had to make the file under its own name fills it under
    // the file's lock: once the lock is had, the file is whole or damaged.
    lockFile(fd);
    if (fstat(fd, &st) != 0)
        throwCannotOpen(__LINE__, m_sharedmemorypath, "fstat");
    if (st.st_size == off_t(getTotalSize()))
        return true;
    // Only the file found too short or too long goes, and only while its lock
    // is held: one that another process put in place meanwhile stays.
    struct stat now;
    if (stat(m_sharedmemorypath.c_str(), &now) == 0 && sameFile(now, st) &&
        ::unlink(m_sharedmemorypath.c_str()) != 0 && errno != ENOENT)
        throwCannotOpen(__LINE__, m_sharedmemorypath, "unlink");
    return false;
}

void TraceSharedMemory::lockFile(int fd)
{
    // Polled, not blocking: a creator stopped while it fills must not hang
    // every later attach.
    for (int poll = 0; ::flock(fd, LOCK_EX | LOCK_NB) != 0; ++poll) {
        if (errno == EWOULDBLOCK) {
            if (poll == FILL_POLLS)
                throwCannotOpen(__LINE__, m_sharedmemorypath, "flock");
        } else if (errno != EINTR) {
            // A file system without such locks: nothing to wait for.
            return;
        }
        const struct timespec pause = {0, FILL_POLL_NS};
        nanosleep(&pause, nullptr);
    }
}

void TraceSharedMemory::createShmFile()
{
    // Built whole under a name of its own, then linked into place: no one
    // maps a file still being sized or sees counts wiped by a late creator.
    kub::string temporary(m_sharedmemorypath, clientlib_allocator());
    temporary.append(".XXXXXX");
    Descriptor fd(mkostemp(&temporary[0], O_CLOEXEC));
    if (fd.get() < 0)
        throwCannotOpen(__LINE__, m_sharedmemorypath);
    // The temporary's name may be turned elsewhere by anyone who can rename
    // entries of the folder: what was made is filled, checked and put in
    // place through descriptors, or, where /proc is missing and the kernel
    // does not let the process link a descriptor, by that name checked
    // before and after the link (DescriptorPath.h). The file is held by a
    // second descriptor so that the first can be closed before the link: a
    // failed write-back shows at close.
    const char* call = nullptr;
    int rc = fillShmFile(fd.get(), call);
    Descriptor made;
    if (rc == 0) {
        made.reset(::dup(fd.get()));
        if (made.get() < 0)
            call = "dup";
        else if (::close(fd.release()) != 0)
            call = "close";
        if (call != nullptr)
            rc = errno;
    }
    const char* linkCall = "linkat";
    const int linked =
        rc == 0 ? SecureStore::descriptorPathLink(made.get(), temporary.c_str(), m_sharedmemorypath.c_str(), &linkCall)
                : 0;
    ::unlink(temporary.c_str());
    if (rc != 0) {
        errno = rc;
        throwCannotOpen(__LINE__, m_sharedmemorypath, call);
    }
    // EEXIST: another process placed its file first, and that one is used.
    // ENOENT, or ESTALE where it was linked by name: someone took the
    // temporary's name from it (what that put in place is gone again); the
    // next round makes another.
    if (linked == 0 || linked == EEXIST || linked == ENOENT || linked == ESTALE)
        return;
    if (linked == EPERM || linked == EOPNOTSUPP || linked == ENOSYS) {
        createShmFileExclusively();
        return;
    }
    errno = linked;
    throwCannotOpen(__LINE__, m_sharedmemorypath, linkCall);
}

void TraceSharedMemory::createShmFileExclusively()
{
    // Without hard links the file is made under its own name, and filled
    // while its creator holds its lock: an attach finding it short waits.
    const char* path = m_sharedmemorypath.c_str();
    Descriptor fd(::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        if (errno == EEXIST)
            return;  // another creator was first; its file is found next round
        throwCannotOpen(__LINE__, m_sharedmemorypath);
    }
    lockFile(fd.get());
    // An attach that found the file empty before the lock was taken may have
    // removed it as damaged; then the file that attach makes is used.
    struct stat mine, now;
    if (fstat(fd.get(), &mine) != 0 || stat(path, &now) != 0 || !sameFile(mine, now))
        return;
    const char* call = nullptr;
    const int rc = fillShmFile(fd.get(), call);
    if (rc != 0) {
        // Still under the lock: nobody else removes or uses it meanwhile.
        ::unlink(path);
        errno = rc;
        throwCannotOpen(__LINE__, m_sharedmemorypath, call);
    }
    // A write-back failing at close leaves a short file, which the next
    // attach replaces.
    if (::close(fd.release()) != 0)
        throwCannotOpen(__LINE__, m_sharedmemorypath, "close");
}

int TraceSharedMemory::fillShmFile(int fd, const char*& call)
{
    const int rc = validateAndAdjustPermissions(fd, call);
    if (rc != 0)
        return rc;
    kub::allocator& alloc = clientlib_allocator();
    char* zeros = static_cast<char*>(alloc.allocateNoThrow(getTotalSize()));
    if (zeros == nullptr)
        return ENOMEM;
    std::memset(zeros, 0, getTotalSize());
    int written = 0;
    for (size_t done = 0; done < getTotalSize();) {
        const ssize_t n = ::write(fd, zeros + done, getTotalSize() - done);
        if (n > 0) {
            done += size_t(n);
        } else if (n == 0 || errno != EINTR) {
            written = n == 0 ? EIO : errno;
            call = "write";
            break;
        }
    }
    alloc.deallocate(zeros);
    return written;
}

int TraceSharedMemory::validateAndAdjustPermissions(int fd, const char*& call)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        call = "fstat";
        return errno;
    }
    if ((st.st_mode & 0777) != 0600 && fchmod(fd, 0600) != 0) {
        call = "fchmod";
        return errno;
    }
    return 0;
}

void TraceSharedMemory::initializeSharedMemoryHeader()
{
    store(m_header->totalSize, MERVAK_Int4(getTotalSize()));
    store(m_header->version, HEADER_VERSION);
    store(m_header->initialized, 1);
}

void TraceSharedMemory::incrementUpdateCount()
{
    MERVAK_Int4 old = load(m_header->updateCount);
    // The counter wraps; unsigned arithmetic keeps the wrap defined.
    while (!__atomic_compare_exchange_n(&m_header->updateCount, &old, MERVAK_Int4(uint32_t(old) + 1u), false,
                                        __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
    }
}

TraceSharedMemory::Part* TraceSharedMemory::getAllParts()
{
    if (m_header == nullptr)
        return nullptr;
    return reinterpret_cast<Part*>(reinterpret_cast<char*>(m_header) + HEADER_AREA_SIZE);
}

TraceSharedMemory::Part* TraceSharedMemory::getPart(System::ProcessID pid, bool create)
{
    if (m_header == nullptr || pid == 0)
        return nullptr;
    Part* parts = getAllParts();
    for (int i = 0; i < PART_COUNT; ++i) {
        if (load(parts[i].processID) == pid)
            return &parts[i];
    }
    return create ? createPart(pid) : nullptr;
}

TraceSharedMemory::Part* TraceSharedMemory::createPart(System::ProcessID pid)
{
    Part* parts = getAllParts();
    if (parts == nullptr || pid == 0)
        return nullptr;
    for (int i = 0; i < PART_COUNT; ++i) {
        System::ProcessID owner = load(parts[i].processID);
        if (owner != 0 && !processIsGone(owner))
            continue;
        // Compare-and-swap: a writer in another process may claim the same
        // slot at the same moment; exactly one of them gets it.
        LockedScope lock(*this);
        if (__atomic_compare_exchange_n(&parts[i].processID, &owner, pid, false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST))
            return &parts[i];
    }
    return nullptr;
}

bool TraceSharedMemory::setProcessTraceFlags(System::ProcessID pid, const char* flags, SlotWrite* cause)
{
    SlotWrite unused;
    SlotWrite& why = cause != nullptr ? *cause : unused;
    why = m_header == nullptr ? SLOT_DETACHED
        : flags == nullptr || strnlen(flags, FLAGS_SIZE) >= FLAGS_SIZE ? SLOT_TEXT_REFUSED
        : pid == 0 ? SLOT_NO_PROCESS
                   : SLOT_WRITTEN;
    if (why != SLOT_WRITTEN)
        return false;
    // Claimed before the lock: the lock is not recursive and claiming takes it.
    Part* part = getPart(pid, true);
    if (part == nullptr) {
        why = SLOT_NONE_FREE;
        return false;
    }
    LockedScope lock(*this);
    std::memcpy(part->flags, flags, std::strlen(flags) + 1);
    store(m_header->globalReRead, 0);
    incrementUpdateCount();
    return true;
}

void TraceSharedMemory::setRefreshConfiguration()
{
    if (m_header == nullptr)
        return;
    LockedScope lock(*this);
    store(m_header->globalReRead, 1);
    incrementUpdateCount();
}

void TraceSharedMemory::setRefreshConfiguration(System::ProcessID pid) { setProcessTraceFlags(pid, "R"); }

bool TraceSharedMemory::getCurrentFlags(System::ProcessID pid, char* flags)
{
    if (m_header == nullptr)
        return false;
    LockedScope lock(*this);
    const Part* part = getPart(pid, false);
    if (part == nullptr)
        return false;
    // The slot lies in a file anyone of the user may have written.
    const size_t n = strnlen(part->flags, FLAGS_SIZE - 1);
    std::memcpy(flags, part->flags, n);
    flags[n] = '\0';
    return true;
}

MERVAK_Int4 TraceSharedMemory::getGlobalUpdateCount() const
{
    return m_header == nullptr ? 0 : load(m_header->updateCount);
}

MERVAK_Int4 TraceSharedMemory::getVersion() const { return m_header == nullptr ? 0 : load(m_header->version); }

bool TraceSharedMemory::isGlobalReReadSet() const
{
    return m_header != nullptr && load(m_header->globalReRead) != 0;
}

TraceSharedMemory::Part* TraceSharedMemory::getPart()
{
    if (m_header == nullptr)
        return nullptr;
    if (m_ownpart == nullptr) {
        static const System::ProcessID ownProcess = System::ProcessInformation::getProcessID();
        m_ownpart = getPart(ownProcess, false);
    }
    return m_ownpart;
}

bool TraceSharedMemory::isUpdateNeeded()
{
    return m_header != nullptr && load(m_header->updateCount) != m_partcopy.readCount;
}

const char* TraceSharedMemory::getFlagsIfChanged()
{
    if (m_header == nullptr)
        return nullptr;
    Part* own = getPart();
    if (own == nullptr || std::memcmp(own->flags, m_partcopy.flags, FLAGS_SIZE) == 0)
        return nullptr;
    LockedScope lock(*this);
    store(own->readCount, load(m_header->updateCount));
    std::memcpy(&m_partcopy, own, sizeof(Part));
    return m_partcopy.flags;
}

bool TraceSharedMemory::checkForConfigurationReRead()
{
    if (m_header == nullptr)
        return false;
    auto pending = [this] {
        return load(m_header->globalReRead) != 0 && load(m_header->updateCount) != m_partcopy.readCount;
    };
    if (!pending())
        return false;
    LockedScope lock(*this);
    if (!pending())
        return false;
    const MERVAK_Int4 count = load(m_header->updateCount);
    Part* own = getPart();
    if (own != nullptr)
        store(own->readCount, count);
    m_partcopy.readCount = count;
    return true;
}

void TraceSharedMemory::commitChange()
{
    if (m_header == nullptr)
        return;
    Part* own = getPart();
    LockedScope lock(*this);
    if (own != nullptr) {
        store(own->readCount, load(m_header->updateCount));
        std::memcpy(&m_partcopy, own, sizeof(Part));
    } else {
        m_partcopy.readCount = load(m_header->updateCount);
    }
}

}  // namespace MERVAK
