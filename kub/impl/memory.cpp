/*
 * Supplies the allocator layer: defaults for the allocator interface, a malloc-based allocator,
 * base classes for objects that live in allocator memory, and access to the well-known allocators.
 * The public allocate, realloc and deallocate calls note the caller's address, adjust the size
 * where needed and pass on to virtual Impl methods, so a concrete allocator supplies just those.
 * Failures of the throwing forms meet in throwBadAlloc. The accessors at the end ask the import
 * provider, or fall back to the malloc allocator, and most of them cache the answer. Counts and
 * cached pointers are shared between threads and handled with atomic operations.
 */
#include "kub/memory"

#include <malloc.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kub/exception"
#include "kub/ext/numconv"
#include "kub/import"
#include "kub/new"

namespace {

const char kMemoryFile[] = "kub/impl/memory";

// On failure the built-in writes the word's current value into expected, so the retry loops need
// no reload of their own.
template <class T>
bool casWord(volatile T* word, T& expected, T desired)
{
    return __atomic_compare_exchange_n(word, &expected, desired, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

template <class T>
T loadWord(const volatile T* word)
{
    return __atomic_load_n(word, __ATOMIC_ACQUIRE);
}

template <class T>
void addToWord(volatile T* word, T n)
{
    T c = loadWord(word);
    while (!casWord(word, c, T(c + n))) {
    }
}

}  // namespace

namespace kub {

// --- interface defaults --------------------------------------------------

void refcounted::addReferences(size_t n)
{
    for (size_t i = 0; i < n; ++i)
        addReference();
}

// By default no child is made: the handle refers to this same allocator, with one reference added
// for it.
allocator_handle allocator_base::createSubAllocator(const char*, const tovi_component&)
{
    addReference();
    return allocator_handle(static_cast<allocator*>(this));
}

allocator_handle allocator_base::createNUMASubAllocator(const char* name, int32_t, const tovi_component& c)
{
    return createSubAllocator(name, c);
}

void allocator_base::dumpStatistics(ostream&, const char*) const {}

const char* allocator_base::getName() const { return "<unnamed>"; }

size_t allocator::getRefCount() const { return 1; }

// The second allocator is ignored here; the result is whatever createSubAllocator gives for the
// name.
allocator_handle allocator::createCompositeAllocator(const char* name, allocator&)
{
    return createSubAllocator(name, tovi_inherited);
}

allocator& allocator::smallSizeAllocator() { return *this; }

// The default offers no block allocation, so it throws bad_alloc and never returns a handle.
allocator_handle allocator::createBlockAllocator(const char*, size_t, const tovi_component&)
{
    bad_alloc e(kMemoryFile, __LINE__, true);
    tThrow(e);
}

// The qualified call bypasses any override of createBlockAllocator, so this default throws even in
// a class that does support block allocators.
allocator_handle allocator::createExecAllocator(const char* name, const tovi_component& c)
{
    return allocator::createBlockAllocator(name, 0, c);
}

allocator_handle allocator::createTempAllocator(const char* name, bool, bool)
{
    return createSubAllocator(name, tovi_inherited);
}

allocator* allocator::getParentAllocator() const { return nullptr; }
allocator* allocator::getSecondParentAllocator() const { return nullptr; }
// 0 stands for an unknown size, which makes the default reallocImpl refuse to resize a live block.
size_t allocator::getBlockSize(void*) const { return 0; }
bool allocator::isBlockAllocator() const { return false; }
bool allocator::isCompositeAllocator() const { return false; }
void allocator::assertEmpty(bool) {}
void allocator::checkIntegrity() const {}
size_t allocator::getAlignmentSize() const { return 8; }
bool allocator::isTempAllocator() const { return false; }
bool allocator::mayProvokeMalfunctionsInAllocationInterface() const { return true; }
bool allocator::takeOwnershipOfAllocatedBlock(const void*) { return false; }
void allocator::notifyOOM(size_t, bool) const {}

// The base has no reservations to draw on: it reports the shortage and fails without trying the
// normal allocation path.
void* allocator::allocateViaReservationsNoThrow(size_t n, const void*)
{
    notifyOOM(n, false);
    errno = ENOMEM;
    return nullptr;
}

void* allocator::allocateAlignedViaReservationsNoThrow(size_t n, size_t, const void*)
{
    notifyOOM(n, false);
    errno = ENOMEM;
    return nullptr;
}

// Leaves by exception. The hook addBadAllocInfo lets the concrete allocator attach its details
// before the throw.
void allocator::throwBadAlloc(size_t n, size_t alignment, const char* file, int line, const void* caller)
{
    bad_alloc e(file, line, caller);
    addBadAllocInfo(e, n, alignment);
    tThrow(e);
}

// Resizes with nothing but the allocator's own interface: allocate, copy, free. When the result is
// null although n is above 0, the old block is untouched and still belongs to the caller.
void* allocator::reallocImpl(void* p, size_t n, const void* caller)
{
    if (n == 0) {
        deallocate(p, caller);
        return nullptr;
    }
    if (p == nullptr)
        return allocateNoThrow(n, caller);
    const size_t old = getBlockSize(p);
    if (old == 0)
        return nullptr;
    // A block that shrinks by less than half, or a small one, stays in place.
    if (n <= old && (old / 2 < n || old <= 16))
        return p;
    // Reached when the block grows or shrinks to half or less. With old = 100, n = 60 stayed in
    // place because 50 < 60, while n = 50 moves to a new block.
    void* q = allocateNoThrow(n, caller);
    if (q == nullptr)
        return nullptr;
    std::memcpy(q, p, old < n ? old : n);
    deallocate(p, caller);
    return q;
}

// --- front ends ----------------------------------------------------------

void* allocator::allocate(size_t n) { return allocate(n, __builtin_return_address(0)); }

void* allocator::allocate(size_t n, const void* caller)
{
    // A request for zero bytes becomes one byte, so a null result can only mean failure. The
    // exception below still reports the original n.
    void* p = allocateNoThrowImpl(n == 0 ? 1 : n, caller);
    if (p == nullptr)
        throwBadAlloc(n, 1, kMemoryFile, __LINE__, caller);
    return p;
}

void* allocator::allocateNoThrow(size_t n) { return allocateNoThrowImpl(n == 0 ? 1 : n, __builtin_return_address(0)); }

void* allocator::allocateNoThrow(size_t n, const void* caller) { return allocateNoThrowImpl(n == 0 ? 1 : n, caller); }

void* allocator::allocateAligned(size_t n, size_t a) { return allocateAligned(n, a, __builtin_return_address(0)); }

void* allocator::allocateAligned(size_t n, size_t a, const void* caller)
{
    // The size is raised to at least the alignment: 10 bytes aligned to 64 become a request for
    // 64.
    void* p = allocateAlignedNoThrowImpl(n < a ? a : n, a, caller);
    if (p == nullptr)
        throwBadAlloc(n, a, kMemoryFile, __LINE__, caller);
    return p;
}

void* allocator::allocateAlignedNoThrow(size_t n, size_t a)
{
    return allocateAlignedNoThrowImpl(n < a ? a : n, a, __builtin_return_address(0));
}

void* allocator::allocateAlignedNoThrow(size_t n, size_t a, const void* caller)
{
    return allocateAlignedNoThrowImpl(n < a ? a : n, a, caller);
}

void allocator::deallocate(void* p) { deallocateImpl(p, __builtin_return_address(0)); }

void allocator::deallocate(void* p, const void* caller) { deallocateImpl(p, caller); }

void* allocator::realloc(void* p, size_t n) { return reallocImpl(p, n, __builtin_return_address(0)); }

void* allocator::reallocThrow(void* p, size_t n)
{
    const void* caller = __builtin_return_address(0);
    void* q = reallocImpl(p, n, caller);
    // Null is the regular answer for n = 0, where p was just freed, so only a null for a nonzero
    // size counts as failure.
    if (q == nullptr && n != 0)
        throwBadAlloc(n, 1, kMemoryFile, __LINE__, caller);
    return q;
}

// The search starts with this allocator, so one that is not temporary returns itself. The result
// is null when a chain of temporary allocators ends without a parent.
allocator* allocator::getNonTempParentAllocator()
{
    allocator* a = this;
    while (a != nullptr && a->isTempAllocator())
        a = a->getParentAllocator();
    return a;
}

// 0 turns forced failures off. Any other n lets n - 1 checks pass and makes the nth and later ones
// fail.
void allocator::setMalfunctionStartCounter(uint32_t n) { __atomic_store_n(&malfunction_counter_, n, __ATOMIC_RELEASE); }

void* allocator::allocateViaReservations(size_t n, const void* caller)
{
    void* p = allocateViaReservationsNoThrow(n, caller);
    if (p == nullptr)
        throwBadAlloc(n, 1, kMemoryFile, __LINE__, caller);
    return p;
}

void* allocator::allocateAlignedViaReservations(size_t n, size_t a, const void* caller)
{
    void* p = allocateAlignedViaReservationsNoThrow(n, a, caller);
    if (p == nullptr)
        throwBadAlloc(n, a, kMemoryFile, __LINE__, caller);
    return p;
}

// Returns true when the caller must fail its allocation. Starting from 3, the first check lowers
// the counter to 2, the second to 1, and the third finds 1 and fails. If another thread changes
// the counter first, the loop decides again on the refreshed value.
bool allocator::reportAllocationAndHandleFailingModeDueToMalfunctionStartCounter()
{
    uint32_t c = loadWord(&malfunction_counter_);
    for (;;) {
        if (c == 0)
            return false;
        if (c == 1) {
            // Stays at 1: from here on every checked allocation fails.
            errno = ENOMEM;
            return true;
        }
        if (casWord(&malfunction_counter_, c, c - 1))
            return false;
    }
}

void allocator::throwBadAllocProvokedByMalFunction(size_t n, size_t a, int line, const void* caller)
{
    throwBadAlloc(n, a, kMemoryFile, line, caller);
    std::abort();  // an override that returns breaks the contract
}

// --- allocated objects ---------------------------------------------------

allocated_refcounted::allocated_refcounted(allocator& a) : p_alloc_(&a), ref_count_(1) { a.addReference(); }

allocated_refcounted::~allocated_refcounted()
{
    // Destroyed directly rather than through release(): drop the allocator here.
    if (ref_count_ != 0)
        const_cast<allocator*>(p_alloc_)->release();
}

void allocated_refcounted::addReference() { addToWord(&ref_count_, uintptr_t(1)); }

void allocated_refcounted::addReferences(size_t n) { addToWord(&ref_count_, uintptr_t(n)); }

void allocated_refcounted::release()
{
    uintptr_t c = loadWord(&ref_count_);
    for (;;) {
        // A count of 1 means the caller holds the last reference, so nobody else can change it and
        // it need not be lowered first.
        if (c <= 1) {
            destroyImp();
            return;
        }
        if (casWord(&ref_count_, c, c - 1))
            return;
    }
}

void allocated_refcounted::destroyImp() noexcept
{
    // Zero tells the destructor to keep the allocator reference. The allocator is still needed to
    // free the block and is released as the last step.
    ref_count_ = 0;
    allocator* a = const_cast<allocator*>(p_alloc_);
    // The cast to void* yields the start of the most derived object, which is the address to free
    // even if this base lies further inside. It relies on the dynamic type and so must come before
    // the destructor call.
    void* block = dynamic_cast<void*>(this);
    this->~allocated_refcounted();
    a->deallocate(block);
    a->release();
}

// Holds a reference to its allocator as allocated_refcounted does, but keeps no count: a single
// release() destroys the object.
allocated_releasable::allocated_releasable(allocator& a) : p_alloc_(&a) { a.addReference(); }

allocated_releasable::~allocated_releasable()
{
    // A clear low bit means the object was destroyed without release(), so its allocator reference
    // has to be dropped here.
    if ((allocator_and_flag_ & 1) == 0)
        p_alloc_->release();
}

void allocated_releasable::release() noexcept
{
    // Set before the destructor runs, so that the reference is dropped once, by the last line,
    // after the block has been freed.
    allocator_and_flag_ |= 1;
    allocator* a = &get_allocator();
    void* block = dynamic_cast<void*>(this);
    this->~allocated_releasable();
    a->deallocate(block);
    a->release();
}

// --- free functions ------------------------------------------------------

namespace impl {

void throwBadAllocation(size_t count)
{
    bad_alloc e(kMemoryFile, __LINE__, __builtin_return_address(0));
    char buf[convert_buf_size];
    e.define_argument("", "trying to allocate ", false);
    e.define_argument("items: ", itoa<unsigned long long>(count, buf, 10, 0), false);
    tThrow(e);
}

}  // namespace impl

void new_handler()
{
    bad_alloc e(kMemoryFile, __LINE__, false);
    tThrow(e);
}

void unexpected_handler() { kub_extern::import::abort(kMemoryFile, __LINE__, "unexpected exception type thrown"); }

}  // namespace kub

// --- the malloc allocator ------------------------------------------------

namespace kub_extern {

// Alignment 0 selects plain malloc; any other value sends ordinary requests through
// posix_memalign. A null parent marks an instance that release() does not destroy.
KubMallocAllocator::KubMallocAllocator(KubMallocAllocator* parent, const char* name, size_t alignment)
    : pName_(name), pParent_(parent), refCount_(1), alignment_(alignment)
{
}

KubMallocAllocator::~KubMallocAllocator() {}

// Holds compile-time checks only and needs no call. The warning is silenced because offsetof is
// applied to a class with virtual functions.
void KubMallocAllocator::checkLayout_()
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static_assert(offsetof(KubMallocAllocator, refCount_) % 8 == 0, "64-bit CAS word must be 8-aligned");
#pragma GCC diagnostic pop
    static_assert(alignof(KubMallocAllocator) == 8, "64-bit CAS word must be 8-aligned");
}

void KubMallocAllocator::addReference() { addToWord(&refCount_, uint64_t(1)); }

void KubMallocAllocator::release()
{
    // One loop that decides on the value it exchanged: a test of "above 1"
    // apart from the decrement lets two last releases both miss the 1.
    uint64_t c = loadWord(&refCount_);
    for (;;) {
        if (c <= 1) {
            // A child's memory came from its parent in createBlockAllocator and goes back there.
            // The parent pointer is copied first, since the member is gone after the destructor.
            // Without a parent the call returns and the count stays as it is.
            if (pParent_ != nullptr) {
                KubMallocAllocator* parent = pParent_;
                void* block = dynamic_cast<void*>(this);
                this->~KubMallocAllocator();
                parent->deallocate(block);
            }
            return;
        }
        if (casWord(&refCount_, c, c - 1))
            return;
    }
}

// No statistics are kept, and asking for them ends the process.
const kub::allocator_statistics& KubMallocAllocator::getStatistics() const { std::abort(); }

const char* KubMallocAllocator::getName() const { return pName_; }

kub::allocator_handle KubMallocAllocator::createBlockAllocator(const char* name, size_t block_size,
                                                               const kub::tovi_component&)
{
    // Size 0 gives 4096, 64 gives 64, and 4 gives 8 where pointers have 8 bytes. 24 is no power of
    // two, as 24 & 23 is 16, so it keeps alignment 0 and the child uses plain malloc.
    size_t alignment = 0;
    if (block_size == 0)
        alignment = 4096;
    else if ((block_size & (block_size - 1)) == 0)
        // posix_memalign takes no alignment below the size of a pointer.
        alignment = block_size < sizeof(void*) ? sizeof(void*) : block_size;
    // The child holds an 8-aligned CAS word, more than a 4-aligned parent gives.
    void* mem = allocateAligned(sizeof(KubMallocAllocator), alignof(KubMallocAllocator));
    return kub::allocator_handle(new (mem) KubMallocAllocator(this, name, alignment));
}

kub::allocator* KubMallocAllocator::getParentAllocator() const { return pParent_; }

size_t KubMallocAllocator::getAlignmentSize() const { return alignment_; }

void* KubMallocAllocator::allocateNoThrowImpl(size_t n, const void* caller)
{
    if (alignment_ == 0)
        return std::malloc(n);
    return allocateAlignedNoThrowImpl(n, alignment_, caller);
}

void* KubMallocAllocator::allocateAlignedNoThrowImpl(size_t n, size_t alignment, const void*)
{
    void* p = nullptr;
    // posix_memalign accepts only powers of two that are multiples of the pointer size. Any other
    // alignment yields null here, just as a lack of memory does.
    return posix_memalign(&p, alignment, n) == 0 ? p : nullptr;
}

// free accepts null and takes blocks from malloc and posix_memalign alike, so both allocation
// paths can share it.
void KubMallocAllocator::deallocateImpl(void* p, const void*) { std::free(p); }

void* KubMallocAllocator::reallocImpl(void* p, size_t n, const void* caller)
{
    // The block size is known to malloc: a live block can be resized.
    if (n == 0) {
        std::free(p);
        return nullptr;
    }
    if (p == nullptr)
        return allocateNoThrow(n, caller);
    if (alignment_ == 0)
        return std::realloc(p, n);
    // realloc does not promise to keep a larger alignment, so an aligned block is moved by hand,
    // even to shrink. If this allocation fails, p stays valid.
    void* q = allocateNoThrowImpl(n, caller);
    if (q == nullptr)
        return nullptr;
    // The usable size may exceed what was once requested; taking the smaller of it and n keeps the
    // copy inside both blocks.
    const size_t old = malloc_usable_size(p);
    std::memcpy(q, p, old < n ? old : n);
    std::free(p);
    return q;
}

void KubMallocAllocator::addBadAllocInfo(kub::exception& e, size_t n, size_t alignment)
{
    char buf[kub::impl::convert_buf_size];
    e.define_argument("size", kub::itoa<unsigned long long>(n, buf, 10, 0), false);
    e.define_argument("name", getName(), false);
    e.define_argument("type", "KubMallocAllocator", false);
    // An alignment of 1 is what allocate and reallocThrow report for ordinary requests, so it is
    // left out.
    if (alignment != 1)
        e.define_argument("alignment", kub::itoa<unsigned long long>(alignment, buf, 10, 0), false);
}

KubMallocAllocator& getKubMallocAllocator()
{
    // Placed in static storage so that no destructor runs at exit.
    alignas(KubMallocAllocator) static unsigned char storage[sizeof(KubMallocAllocator)];
    // The initialiser of a function-local static runs once even when several threads arrive
    // together.
    static KubMallocAllocator* const instance = new (storage) KubMallocAllocator(nullptr, "KubMallocAllocator", 0);
    return *instance;
}

}  // namespace kub_extern

// --- the well-known allocators --------------------------------------------

namespace {

using kub_extern::import_provider;

// Resolves op on first use and keeps the address. Threads that find the slot empty at the same
// time each do the look-up, and the last store stays. The malloc fallback is cached as well, so a
// provider that appears later is not consulted for that slot.
kub::allocator& cachedAllocator(kub::allocator* volatile& slot, kub::allocator& (import_provider::*op)())
{
    kub::allocator* p = loadWord(&slot);
    if (p == nullptr) {
        import_provider* provider = kub_extern::get_import();
        p = provider != nullptr ? &(provider->*op)() : &kub_extern::getKubMallocAllocator();
        __atomic_store_n(&slot, p, __ATOMIC_RELEASE);
    }
    return *p;
}

// Each expansion gets a slot of its own, so the accessors do not share cached results. The slot is
// constant-initialised, which lets static initialisers call an accessor.
#define KUB_CACHED_ALLOCATOR(op)                   \
    static kub::allocator* volatile slot = nullptr; \
    return cachedAllocator(slot, &import_provider::op)

kub::allocator* adp_allocator = nullptr;

// The provider chooses by the code address it is given. Without a provider the address plays no
// part and the global allocator is used.
kub::allocator& chooseAdaptorAllocator(const void* code_address)
{
    import_provider* provider = kub_extern::get_import();
    return provider != nullptr ? provider->adp_allocator(code_address) : kub::allocator::internal_global_allocator();
}

struct AdaptorAllocatorInit {
    AdaptorAllocatorInit()
    {
    here:
        // The address of a label, a GNU extension, gives the provider a code address within this
        // very function.
        adp_allocator = &chooseAdaptorAllocator(&&here);
    }
} adaptorAllocatorInit;

}  // namespace

namespace kub {

allocator& get_emergency_allocator() { KUB_CACHED_ALLOCATOR(emergency_allocator); }
allocator& allocator::internal_global_allocator() { KUB_CACHED_ALLOCATOR(global_allocator); }
allocator_base& allocator::global_allocator() { return internal_global_allocator(); }
allocator& allocator::composite_allocator() { KUB_CACHED_ALLOCATOR(composite_allocator); }
allocator& allocator::allocate_only_allocator() { KUB_CACHED_ALLOCATOR(allocate_only_allocator); }
allocator& allocator::null_allocator() { KUB_CACHED_ALLOCATOR(null_allocator); }
allocator& exception::default_allocator() { KUB_CACHED_ALLOCATOR(exception_allocator); }

allocator& allocator::adaptor_allocator()
{
    if (adp_allocator != nullptr)
        return *adp_allocator;
    // Reached when another static initialiser asks before adaptorAllocatorInit has run. The choice
    // is then made for the calling code's address and is not cached.
    return chooseAdaptorAllocator(__builtin_return_address(0));
}

}  // namespace kub

kub::allocator& kub_extern::import::get_out_of_memory_allocator()
{
    KUB_CACHED_ALLOCATOR(emergency_exception_allocator);
}
