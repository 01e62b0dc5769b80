// The shared trace file: the channel through which the tool reaches running
// client processes. A fixed-size file in the user's profile directory,
// mapped read-write and shared: a 256-byte header with a global update
// counter and re-read flag, then 100 slots, each owned by one process id and
// holding that process's trace flag string, the empty text or "R" (re-read).
//
// Integers are 32-bit, in the machine's byte order; the file never leaves the
// machine. Every writer change increments updateCount atomically, so that a
// client polling it notices; slots are claimed by compare-and-swap of their
// process id, so two writers never take the same free slot. A missing file,
// or one of the wrong size, is built whole under a temporary name and linked
// into place: no process maps a file still being sized, and a late creator
// never wipes counts another made. Where the file system has no hard links,
// the file is created exclusively under its own name and filled while its
// creator holds its lock (flock); an attach finding it short waits for that
// lock (about 5 s at most) before it takes the file for damaged. A file of
// the wrong size is removed only under its lock. Anything but a regular file
// is refused, and opened without blocking (a FIFO does not hang the attach).
// The new file's mode is checked and set through its descriptor, and the
// file linked into place through it as well, or, where the kernel gives no
// way to, by the temporary's name checked before and after the link: what a
// swap of that name put in place is removed again and another file made.
//
// Contract: attach throws a kub::exception (and leaves the object detached)
// when the profile directory or the file cannot be had, or when the object is
// attached already: for the file 200302 with "file", then, for a step after
// the file was opened, "call" naming the failed call, then "sysrc" and
// "sysmsg". Every other operation never throws and answers false or null when
// detached, when a process has no slot, or when a text is too long;
// setProcessTraceFlags also says which of these it was.
// The object's spin lock orders the threads of one process only.
#ifndef MERVAK_IMPL_TRACESHAREDMEMORY_H
#define MERVAK_IMPL_TRACESHAREDMEMORY_H

#include <sys/stat.h>

#include <cstddef>

#include "Interfaces/MERVAK/impl/ClientTypes.h"
#include "kub/string"
#include "runtime/Synchronization/SpinLock.h"
#include "runtime/System/MemoryMapping.h"

namespace System {
typedef int ProcessID;
}  // namespace System

namespace MERVAK {

class TraceSharedMemory {
public:
    // The profile action carried in the trace flags.
    enum ProfileAction { PROFILE_NOTSET = 0, PROFILE_RESET = 1, PROFILE_COLLECT = 2 };

    static const int PART_COUNT = 100;
    static const size_t HEADER_AREA_SIZE = 256;
    static const size_t FLAGS_SIZE = 256;

    struct Header {
        MERVAK_Int4 updateCount;
        MERVAK_Int4 totalSize;
        MERVAK_Int4 version;  // 1 once initialised
        MERVAK_Int4 globalReRead;
        MERVAK_Int4 initialized;
        MERVAK_Int4 spinLock;  // carried in the format, never taken
    };

    struct Part {
        System::ProcessID processID;  // 0: free
        MERVAK_Int4 readCount;
        char flags[FLAGS_SIZE];
    };

    // Holds the object's spin lock for its lifetime.
    class LockedScope {
    public:
        explicit LockedScope(TraceSharedMemory& memory) : m_memory(memory) { m_memory.m_spinlock.lock(); }
        ~LockedScope() { m_memory.m_spinlock.unlock(); }

    private:
        LockedScope(const LockedScope&) = delete;
        LockedScope& operator=(const LockedScope&) = delete;
        TraceSharedMemory& m_memory;
    };

    TraceSharedMemory();
    ~TraceSharedMemory();

    // The file "<profile directory>/<component>.shm" of the current user.
    void attach(const char* component, const char* hostname);
    // The same in another user's profile directory; refused on this platform.
    void attach(const char* component, const char* hostname, const char* user);
    void detach();

    // Why a slot write did or did not happen.
    enum SlotWrite {
        SLOT_WRITTEN,
        SLOT_DETACHED,      // no file attached
        SLOT_TEXT_REFUSED,  // a null text, or one of FLAGS_SIZE characters or more
        SLOT_NO_PROCESS,    // process id 0, which no slot can be claimed for
        SLOT_NONE_FREE      // every slot held by a live process
    };

    // Writer side.
    // True when written; `cause`, when given, says why not (or SLOT_WRITTEN).
    bool setProcessTraceFlags(System::ProcessID pid, const char* flags, SlotWrite* cause = nullptr);
    void setRefreshConfiguration();
    void setRefreshConfiguration(System::ProcessID pid);
    // Copies the slot's text into flags (FLAGS_SIZE bytes); never claims.
    bool getCurrentFlags(System::ProcessID pid, char* flags);
    Part* getPart(System::ProcessID pid, bool create);
    Part* createPart(System::ProcessID pid);
    static size_t getTotalSize() { return HEADER_AREA_SIZE + PART_COUNT * sizeof(Part); }
    Part* getAllParts();
    MERVAK_Int4 getGlobalUpdateCount() const;
    MERVAK_Int4 getVersion() const;
    bool isGlobalReReadSet() const;

    // Reader side, for a client process.
    Part* getPart();
    bool isUpdateNeeded();
    const char* getFlagsIfChanged();
    bool checkForConfigurationReRead();
    void commitChange();

private:
    TraceSharedMemory(const TraceSharedMemory&) = delete;
    TraceSharedMemory& operator=(const TraceSharedMemory&) = delete;

    enum FileState { FILE_VALID, FILE_MISSING, FILE_WRONG_SIZE };
    class Descriptor;

    void attachToCurrentPath();
    // Throws 200302 for what cannot be opened or is not a regular file; fd
    // stays open on what was found.
    FileState isSharedMemoryFileValid(Descriptor& fd, struct stat& st);
    // For a file of the wrong size: true once its creator has filled it,
    // else false after removing it (when it is still the one in place).
    bool awaitFillOrRemove(int fd, struct stat& st);
    void lockFile(int fd);
    // A zero-filled file put in place of a missing one.
    void createShmFile();
    void createShmFileExclusively();
    // 0, or the error number of what failed; `call` then names the failed
    // call (it stays as it was when no call failed: a buffer missing).
    static int fillShmFile(int fd, const char*& call);
    static int validateAndAdjustPermissions(int fd, const char*& call);
    void initializeSharedMemoryHeader();
    void incrementUpdateCount();

    Header* m_header;
    Part* m_ownpart;
    Part m_partcopy;
    Synchronization::impl::SpinLock m_spinlock;
    char m_component[64];
    kub::string m_sharedmemorypath;
    bool m_profilepath_opened;
    kub::string m_user;
    kub::string m_hostname;
    System::MemoryMappingHandle m_mappedmemory;
};

static_assert(sizeof(TraceSharedMemory::ProfileAction) == 4, "profile action is a 32-bit value");
static_assert(sizeof(System::ProcessID) == 4, "process ids are 32-bit in the file");
static_assert(sizeof(TraceSharedMemory::Header) == 24, "header fields cover 24 bytes");
static_assert(sizeof(TraceSharedMemory::Part) == 264, "a slot is 264 bytes");

}  // namespace MERVAK

#endif
