#include "Interfaces/MERVAK/impl/TraceSharedMemory.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "Interfaces/MERVAK/impl/ClientLibAllocator.h"
#include "Interfaces/MERVAK/impl/ErrorDefinitions.h"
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

MERVAK_Int4 load(const MERVAK_Int4& field) { return __atomic_load_n(&field, __ATOMIC_SEQ_CST); }
void store(MERVAK_Int4& field, MERVAK_Int4 value) { __atomic_store_n(&field, value, __ATOMIC_SEQ_CST); }

// 200302 for the file, with the failed call when there is one, then the
// system error; the errno is taken before anything else can change it.
[[noreturn]] void throwCannotOpen(int line, const kub::string& path, const char* call)
{
    const int rc = Diagnose::getSystemError();
    kub::exception e(__FILE__, line, MERVAK__ERR_MERVAK_TRACESHM_CANNOT_OPEN_FILE());
    e << kub::msgarg_text("file", path.c_str());
    if (call != nullptr)
        e << kub::msgarg_text("call", call);
    e << kub::msgarg_sysrc(rc);
    kub::tThrow(e);
}

// Liveness test: a process that exists but belongs to another user (EPERM)
// counts as alive; only ESRCH says it is gone.
bool processIsGone(System::ProcessID pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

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
        struct stat st;
        const FileState state = isSharedMemoryFileValid(st);
        if (state == FILE_VALID)
            break;
        if (round == CREATE_ROUNDS) {
            errno = EEXIST;
            throwCannotOpen(__LINE__, m_sharedmemorypath, "link");
        }
        createShmFile(state == FILE_WRONG_SIZE ? &st : nullptr);
    }
    m_mappedmemory = System::MemoryMapping::open(clientlib_allocator(), m_sharedmemorypath.c_str(), getTotalSize(), 0,
                                                 System::MemoryMapping::FLAG_READ_WRITE);
    m_header = static_cast<Header*>(m_mappedmemory->getAddress());
    if (load(m_header->version) != HEADER_VERSION)
        initializeSharedMemoryHeader();
}

TraceSharedMemory::FileState TraceSharedMemory::isSharedMemoryFileValid(struct stat& st)
{
    // Without blocking: a FIFO in the file's place must not hang the open.
    const int fd = ::open(m_sharedmemorypath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return FILE_MISSING;
        throwCannotOpen(__LINE__, m_sharedmemorypath, nullptr);
    }
    const int rc = fstat(fd, &st) == 0 ? 0 : errno;
    ::close(fd);
    if (rc != 0) {
        errno = rc;
        throwCannotOpen(__LINE__, m_sharedmemorypath, "stat");
    }
    // Only a regular file can be mapped whole; anything else is refused.
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        throwCannotOpen(__LINE__, m_sharedmemorypath, nullptr);
    }
    return st.st_size == off_t(getTotalSize()) ? FILE_VALID : FILE_WRONG_SIZE;
}

void TraceSharedMemory::createShmFile(const struct stat* replaced)
{
    // Built whole under a name of its own, then linked into place: no one
    // maps a file still being sized or sees counts wiped by a late creator.
    kub::string temporary(m_sharedmemorypath, clientlib_allocator());
    temporary.append(".XXXXXX");
    const int fd = mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0)
        throwCannotOpen(__LINE__, m_sharedmemorypath, nullptr);
    FILE* f = fdopen(fd, "wb");
    kub::allocator& alloc = clientlib_allocator();
    void* zeros = f != nullptr ? alloc.allocateNoThrow(getTotalSize()) : nullptr;
    bool written = false;
    if (zeros != nullptr) {
        std::memset(zeros, 0, getTotalSize());
        written = std::fwrite(zeros, getTotalSize(), 1, f) == 1;
        alloc.deallocate(zeros);
    }
    const int errorOfWrite = errno;
    // A failed flush at close is a failed write as well.
    const bool closed = f != nullptr ? std::fclose(f) == 0 : ::close(fd) == 0;
    if (!written || !closed) {
        if (!written)
            errno = zeros == nullptr ? ENOMEM : errorOfWrite;
        const int rc = errno;
        ::unlink(temporary.c_str());
        errno = rc;
        throwCannotOpen(__LINE__, m_sharedmemorypath, "fwrite");
    }
    try {
        validateAndAdjustPermissions(temporary);
        placeShmFile(temporary, replaced);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    ::unlink(temporary.c_str());
}

void TraceSharedMemory::placeShmFile(const kub::string& temporary, const struct stat* replaced)
{
    const char* path = m_sharedmemorypath.c_str();
    if (replaced != nullptr) {
        // Only the file found too short or too long goes; one that another
        // process put in place meanwhile stays.
        struct stat now;
        if (stat(path, &now) == 0 && now.st_dev == replaced->st_dev && now.st_ino == replaced->st_ino &&
            ::unlink(path) != 0 && errno != ENOENT)
            throwCannotOpen(__LINE__, m_sharedmemorypath, "unlink");
    }
    // EEXIST: another process placed its file first, and that one is used.
    if (::link(temporary.c_str(), path) != 0 && errno != EEXIST)
        throwCannotOpen(__LINE__, m_sharedmemorypath, "link");
}

void TraceSharedMemory::validateAndAdjustPermissions(const kub::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        throwCannotOpen(__LINE__, m_sharedmemorypath, "stat");
    if ((st.st_mode & 0777) != 0600 && chmod(path.c_str(), 0600) != 0)
        throwCannotOpen(__LINE__, m_sharedmemorypath, "chmod");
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

bool TraceSharedMemory::setProcessTraceFlags(System::ProcessID pid, const char* flags)
{
    if (m_header == nullptr || flags == nullptr || strnlen(flags, FLAGS_SIZE) >= FLAGS_SIZE)
        return false;
    // Claimed before the lock: the lock is not recursive and claiming takes it.
    Part* part = getPart(pid, true);
    if (part == nullptr)
        return false;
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
