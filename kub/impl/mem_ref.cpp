/*
 * Implements placement new and delete for the library's pointer handles, so that a handle knows
 * its memory block before the object's constructor runs. Operator new resets the handle, or for
 * shared pointers calls a reconstruct function, and takes memory from the given allocator. The
 * matching operator delete is what C++ calls when that constructor throws: it undoes the handle's
 * state and gives the block back to the same allocator. Most overloads only pick the caller
 * address and the throwing or nothrow path, then forward to the helpers in the unnamed namespaces.
 */
#include "kub/ext/hnd/mem_ref"

#include <cstdint>

#include "kub/memory"

namespace kub {
namespace impl {

// Head of the calling thread's list of nodes, chained through p_next_. When a shared object's
// constructor throws, unlinkEnabler takes its node out again.
thread_local EnablerNode* tlsThisPointer = nullptr;

}  // namespace impl
}  // namespace kub

namespace {

const char kMemRefFile[] = "kub/impl/mem_ref";
const int kSharedReconstructLine = 138;
// The size a failed shared-pointer reconstruction reports, whatever the object.
const size_t kSharedReconstructSize = 192;

// Both reference kinds store the new block the same way; an auto pointer's
// second word takes the allocator.
void store(const kub::handle_mem_ref& ref, void* p, kub::allocator&) { *ref.pp_object_ = p; }

void store(const kub::auto_ptr_mem_ref& ref, void* p, kub::allocator& a)
{
    ref.pp_object_[0] = p;
    ref.pp_object_[1] = &a;
}

// The reset comes before the allocation, so when allocate throws, the handle has already been
// reset and holds no new block.
template <class Ref>
void* newIntoHandle(const Ref& ref, const void* caller, kub::allocator& a, size_t n)
{
    chkNewPreCond(ref);
    void* p = a.allocate(n, caller);
    store(ref, p, a);
    return p;
}

template <class Ref>
void* newIntoHandleNoThrow(const Ref& ref, const void* caller, kub::allocator& a, size_t n) noexcept
{
    chkNewPreCond(ref);
    void* p = a.allocateNoThrow(n, caller);
    // On failure the handle stays as the reset left it. The operators that return this null are
    // noexcept, so the new-expression skips the constructor and yields null.
    if (p != nullptr)
        store(ref, p, a);
    return p;
}

// Runs after a constructor threw, when the handle already points at the block. Clearing the
// pointer keeps the handle from freeing the same block again later. An auto pointer's second word,
// the allocator, is left as it is.
template <class Ref>
void deleteFromHandle(void* p, const Ref& ref, const void* caller, kub::allocator& a) noexcept
{
    *ref.pp_object_ = nullptr;
    a.deallocate(p, caller);
}

// Null when n plus the header does not fit in size_t.
void* newSmart(const kub::smartptr_mem_ref& ref, kub::allocator& a, size_t n, const void* caller, bool nothrow)
{
    ref.pf_reset_(ref.pp_object_);
    // Without this test the sum could wrap: with a 16-byte header, n = SIZE_MAX would request only
    // 15 bytes, and the object would overrun the block.
    if (n > SIZE_MAX - kub::impl::smartptr_header_size) {
        if (nothrow)
            return nullptr;
        kub::impl::throwBadAllocation(n);
    }
    const size_t total = n + kub::impl::smartptr_header_size;
    void* block = nothrow ? a.allocateNoThrow(total, caller) : a.allocate(total, caller);
    if (block == nullptr)
        return nullptr;
    // Block layout: the reference count, 1 for this handle, then the allocator's address, then the
    // object. smartptr_header_size must equal the size of these two words, because deleteSmart
    // steps back by it from the object to the block.
    uintptr_t* header = static_cast<uintptr_t*>(block);
    header[0] = 1;
    header[1] = reinterpret_cast<uintptr_t>(&a);
    void* object = header + 2;
    *ref.pp_object_ = object;
    return object;
}

// p is the object's address. The allocator must get back the address it gave out, which lies one
// header earlier.
void deleteSmart(void* p, const kub::smartptr_mem_ref& ref, kub::allocator& a, const void* caller) noexcept
{
    *ref.pp_object_ = nullptr;
    a.deallocate(static_cast<char*>(p) - kub::impl::smartptr_header_size, caller);
}

}  // namespace

// Since this is noexcept, an exception that escapes from pf_reset_ ends in std::terminate.
void chkNewPreCond(const kub::handle_mem_ref& ref) noexcept { ref.pf_reset_(ref.pp_object_); }
void chkNewPreCond(const kub::auto_ptr_mem_ref& ref) noexcept { ref.pf_reset_(ref.pp_object_); }

// --- auto pointer ----------------------------------------------------------

void* operator new(size_t, const kub::auto_ptr_mem_ref& ref, kub::allocator& a, size_t n)
{
    // The return address is taken here because inside the helper it could name this operator
    // instead of the code with the new-expression. The size passed by the compiler is ignored; n
    // decides how much is allocated.
    return newIntoHandle(ref, __builtin_return_address(0), a, n);
}

void* operator new(size_t, const kub::auto_ptr_mem_ref& ref, const void* caller, kub::allocator& a, size_t n)
{
    return newIntoHandle(ref, caller, a, n);
}

void* operator new(size_t, const std::nothrow_t&, const kub::auto_ptr_mem_ref& ref, kub::allocator& a,
                   size_t n) noexcept
{
    return newIntoHandleNoThrow(ref, __builtin_return_address(0), a, n);
}

void* operator new(size_t, const std::nothrow_t&, const kub::auto_ptr_mem_ref& ref, const void* caller,
                   kub::allocator& a, size_t n) noexcept
{
    return newIntoHandleNoThrow(ref, caller, a, n);
}

// C++ finds the delete for a failed construction by comparing the parameters after the first with
// those of the operator new used. Without an exact match a throwing constructor would leak the
// block, so a change to one signature needs the same change in the other.
void operator delete(void* p, const kub::auto_ptr_mem_ref& ref, kub::allocator& a, size_t) noexcept
{
    deleteFromHandle(p, ref, __builtin_return_address(0), a);
}

void operator delete(void* p, const kub::auto_ptr_mem_ref& ref, const void* caller, kub::allocator& a,
                     size_t) noexcept
{
    deleteFromHandle(p, ref, caller, a);
}

// The nothrow tag covers only the allocation. The constructor may still throw, so these forms need
// their delete as well.
void operator delete(void* p, const std::nothrow_t&, const kub::auto_ptr_mem_ref& ref, kub::allocator& a,
                     size_t) noexcept
{
    deleteFromHandle(p, ref, __builtin_return_address(0), a);
}

void operator delete(void* p, const std::nothrow_t&, const kub::auto_ptr_mem_ref& ref, const void* caller,
                     kub::allocator& a, size_t) noexcept
{
    deleteFromHandle(p, ref, caller, a);
}

// --- releasable and reference-counted handles ------------------------------

void* operator new(size_t, const kub::handle_mem_ref& ref, kub::allocator& a, size_t n)
{
    return newIntoHandle(ref, __builtin_return_address(0), a, n);
}

void* operator new(size_t, const kub::handle_mem_ref& ref, const void* caller, kub::allocator& a, size_t n)
{
    return newIntoHandle(ref, caller, a, n);
}

void* operator new(size_t, const std::nothrow_t&, const kub::handle_mem_ref& ref, kub::allocator& a,
                   size_t n) noexcept
{
    return newIntoHandleNoThrow(ref, __builtin_return_address(0), a, n);
}

void* operator new(size_t, const std::nothrow_t&, const kub::handle_mem_ref& ref, const void* caller,
                   kub::allocator& a, size_t n) noexcept
{
    return newIntoHandleNoThrow(ref, caller, a, n);
}

void operator delete(void* p, const kub::handle_mem_ref& ref, kub::allocator& a, size_t) noexcept
{
    deleteFromHandle(p, ref, __builtin_return_address(0), a);
}

void operator delete(void* p, const kub::handle_mem_ref& ref, const void* caller, kub::allocator& a, size_t) noexcept
{
    deleteFromHandle(p, ref, caller, a);
}

void operator delete(void* p, const std::nothrow_t&, const kub::handle_mem_ref& ref, kub::allocator& a,
                     size_t) noexcept
{
    deleteFromHandle(p, ref, __builtin_return_address(0), a);
}

void operator delete(void* p, const std::nothrow_t&, const kub::handle_mem_ref& ref, const void* caller,
                     kub::allocator& a, size_t) noexcept
{
    deleteFromHandle(p, ref, caller, a);
}

// --- smart pointers --------------------------------------------------------

void* operator new(size_t sz, const kub::smartptr_mem_ref& ref, kub::allocator& a)
{
    // This form has no explicit n, so the size the compiler passes for the object is used.
    return newSmart(ref, a, sz, __builtin_return_address(0), false);
}

void* operator new(size_t, const kub::smartptr_mem_ref& ref, kub::allocator& a, size_t n)
{
    return newSmart(ref, a, n, __builtin_return_address(0), false);
}

void* operator new(size_t sz, const std::nothrow_t&, const kub::smartptr_mem_ref& ref, kub::allocator& a) noexcept
{
    return newSmart(ref, a, sz, __builtin_return_address(0), true);
}

void* operator new(size_t, const std::nothrow_t&, const kub::smartptr_mem_ref& ref, kub::allocator& a,
                   size_t n) noexcept
{
    return newSmart(ref, a, n, __builtin_return_address(0), true);
}

void operator delete(void* p, const kub::smartptr_mem_ref& ref, kub::allocator& a) noexcept
{
    deleteSmart(p, ref, a, __builtin_return_address(0));
}

void operator delete(void* p, const kub::smartptr_mem_ref& ref, kub::allocator& a, size_t) noexcept
{
    deleteSmart(p, ref, a, __builtin_return_address(0));
}

void operator delete(void* p, const std::nothrow_t&, const kub::smartptr_mem_ref& ref, kub::allocator& a) noexcept
{
    deleteSmart(p, ref, a, __builtin_return_address(0));
}

void operator delete(void* p, const std::nothrow_t&, const kub::smartptr_mem_ref& ref, kub::allocator& a,
                     size_t) noexcept
{
    deleteSmart(p, ref, a, __builtin_return_address(0));
}

// --- shared pointers -------------------------------------------------------

void* operator new(size_t sz, const kub::sharedptr_mem_ref& ref, kub::allocator& a)
{
    const void* caller = __builtin_return_address(0);
    // The memory is obtained first because pf_reconstruct_ works on the new block. If it answers
    // false, the block is returned to the allocator before the exception leaves.
    void* block = a.allocate(sz, caller);
    if (!ref.pf_reconstruct_(&ref, block, a)) {
        a.deallocate(block, caller);
        a.throwBadAlloc(kSharedReconstructSize, 1, kMemRefFile, kSharedReconstructLine, caller);
    }
    return block;
}

// A failed allocation and a failed reconstruction both show up as null, and then no constructor
// runs.
void* operator new(size_t sz, const std::nothrow_t&, const kub::sharedptr_mem_ref& ref, kub::allocator& a) noexcept
{
    const void* caller = __builtin_return_address(0);
    void* block = a.allocateNoThrow(sz, caller);
    if (block == nullptr)
        return nullptr;
    if (!ref.pf_reconstruct_(&ref, block, a)) {
        a.deallocate(block, caller);
        return nullptr;
    }
    return block;
}

namespace {

// Walks the addresses of the links instead of the nodes, so removing the head needs no special
// case. Only the calling thread's list is searched; a node that is not in it changes nothing.
void unlinkEnabler(kub::impl::EnablerNode* node) noexcept
{
    for (kub::impl::EnablerNode** link = &kub::impl::tlsThisPointer; *link != nullptr; link = &(*link)->p_next_) {
        if (*link == node) {
            *link = node->p_next_;
            return;
        }
    }
}

void deleteShared(void* p, const kub::sharedptr_mem_ref& ref, kub::allocator& a) noexcept
{
    // Unlinking reads the node's p_next_ and has to precede the deallocations, or the thread's
    // list could keep a node in freed storage.
    if (ref.p_object_ != nullptr)
        unlinkEnabler(ref.p_object_);
    // The counter is a block of its own, apart from the object, and is freed only if it was
    // already created.
    if (*ref.pp_refcounter_ != nullptr)
        a.deallocate(*ref.pp_refcounter_);
    a.deallocate(p);
    *ref.pp_refcounter_ = nullptr;
}

}  // namespace

void operator delete(void* p, const kub::sharedptr_mem_ref& ref, kub::allocator& a) noexcept
{
    deleteShared(p, ref, a);
}

void operator delete(void* p, const std::nothrow_t&, const kub::sharedptr_mem_ref& ref, kub::allocator& a) noexcept
{
    deleteShared(p, ref, a);
}
