#include "kub/import"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kub/exception"
#include "kub/ext/numconv"
#include "kub/ostream"
#include "kub/std_streambuf"

// The argument vector as the dynamic loader keeps it.
extern "C" char** _dl_argv;

namespace {

using namespace kub_extern;

// Null when the process defines no get_kub_import.
import_provider* (*const get_kub_import_local)() = &get_kub_import;

template <class T>
T* loadPtr(T* const volatile& slot)
{
    return __atomic_load_n(&slot, __ATOMIC_ACQUIRE);
}

template <class T>
void storePtr(T* volatile& slot, T* value)
{
    __atomic_store_n(&slot, value, __ATOMIC_RELEASE);
}

// Finds a hook on first use: the provider's, else the built-in one.
template <class Hook>
Hook* cachedHook(Hook* volatile& slot, Hook& (import_provider::*op)())
{
    Hook* h = loadPtr(slot);
    if (h == nullptr) {
        import_provider* provider = get_import();
        h = provider != nullptr ? &(provider->*op)() : static_cast<Hook*>(&getKubCrashHandlers());
        storePtr(slot, h);
    }
    return h;
}

#define KUB_CACHED_HOOK(Hook, op)           \
    static Hook* volatile slot = nullptr; \
    return cachedHook(slot, &import_provider::op)

out_of_memory* outOfMemoryHook() { KUB_CACHED_HOOK(out_of_memory, out_of_memory_callback); }
forgotten* forgottenHook() { KUB_CACHED_HOOK(forgotten, forgotten_callback); }
caught* caughtHook() { KUB_CACHED_HOOK(caught, caught_callback); }

// Standard error without the stream, for an abort the stream cannot carry
// (one before the locale stands, or from inside the stream itself): the
// pieces of one line, written with write(2).
class ErrorLine {
public:
    void put(const char* s)
    {
        if (s == nullptr)
            s = "(null)";
        writeAll(s, std::strlen(s));
    }

private:
    static void writeAll(const char* s, size_t n)
    {
        while (n > 0) {
            ssize_t w = ::write(2, s, n);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return;
            s += w;
            n -= size_t(w);
        }
    }
};

bool isSeparator(char c) { return c == '/' || c == '\\'; }

standard_prefix_fn volatile standardPrefix = nullptr;

// The auxiliary vector lies behind the terminating nulls of the argument and
// environment vectors that the kernel placed at process start. Those vectors
// may be edited in place later (a test framework drops its own flags from
// argv, unsetenv closes gaps), which moves their first null, so the vector is
// located once at start-up, from the counts the C library hands to the
// initialisers, before any user code runs.
const void* volatile startupAuxVector = nullptr;

const void* behindEnvironment(char** env)
{
    while (*env != nullptr)
        ++env;
    return env + 1;
}

__attribute__((constructor(101))) void locateAuxVector(int argc, char** argv, char** env)
{
    if (argv != nullptr && env == argv + argc + 1)
        startupAuxVector = behindEnvironment(env);
}

const void* findAuxVector()
{
    if (import_provider* p = get_import()) {
        if (const void* v = p->get_aux_vector())
            return v;
    }
    if (const void* v = startupAuxVector)
        return v;
    // No start-up call (an initialiser without the counts): the vectors are
    // taken as the loader keeps them.
    char** word = _dl_argv;
    while (*word != nullptr)
        ++word;
    return behindEnvironment(word + 1);
}

// All bits set: the provider has not been asked yet.
import_provider* const kNotAsked = reinterpret_cast<import_provider*>(~uintptr_t(0));
import_provider* volatile faultprotProvider = kNotAsked;

import_provider* getFaultprotProvider()
{
    import_provider* p = loadPtr(faultprotProvider);
    if (p == kNotAsked) {
        p = get_import();
        storePtr(faultprotProvider, p);
    }
    return p;
}

}  // namespace

namespace kub_extern {

// --- hook defaults ---------------------------------------------------------

bool unhandled::is_test_handler() { return false; }
void unhandled::add_recent_exception(const kub::exception&) {}
void unhandled::register_exception(const kub::exception&) {}
void unhandled::unregister_exception(const kub::exception&) {}
const kub::exception* unhandled::get_registered_exception()
{
    return reinterpret_cast<const kub::exception*>(uintptr_t(1));
}
void unhandled::halt(const char* file, int line, const char* msg) { abort(file, line, msg); }

void KubCrashHandlers::unhandled_exception(const kub::exception&) {}

void KubCrashHandlers::abort(const char* file, int line, const char* msg)
{
    // The line must get out whatever went wrong on the stream before: a
    // null piece shows as "(null)" instead of turning the stream bad, and a
    // stream that raises leaves the line to the plain descriptor.
    try {
        kub::ostream& os = kub::getStandardError();
        os.clear();
        os << "ABORT[" << (file != nullptr ? file : "(null)") << ":" << line << "]: "
           << (msg != nullptr ? msg : "(null)");
        kub::endl(os);
        os.flush();
    } catch (...) {
        char digits[kub::impl::convert_buf_size];
        ErrorLine out;
        out.put("ABORT[");
        out.put(file);
        out.put(":");
        out.put(kub::itoa<int>(line, digits, 10, 0));
        out.put("]: ");
        out.put(msg);
        out.put("\n");
    }
    std::abort();
}

unsigned KubCrashHandlers::save_stack_trace(void**, unsigned, const void*) { return 0; }
void* KubCrashHandlers::save_stack_trace_debug(const void*) { return nullptr; }
bool KubCrashHandlers::is_handle_debug_active() { return false; }
void KubCrashHandlers::print_stack_trace(kub::ostream*, void**, unsigned) {}
void KubCrashHandlers::print_stack_trace(kub::ostream*, void*) {}
void KubCrashHandlers::out_of_memory_exception(const kub::exception&) {}
void KubCrashHandlers::forgotten_exception(const kub::exception&) {}
void KubCrashHandlers::caught_exception(const kub::exception&) {}

KubCrashHandlers& getKubCrashHandlers()
{
    // Never destroyed: exceptions may still be reported during exit.
    alignas(KubCrashHandlers) static unsigned char storage[sizeof(KubCrashHandlers)];
    static KubCrashHandlers* const instance = new (storage) KubCrashHandlers();
    return *instance;
}

import_provider* get_import() noexcept
{
    // Marked asked before the host function runs: a call from inside it gets null.
    static volatile bool asked = false;
    static import_provider* volatile provider = nullptr;
    if (!__atomic_exchange_n(&asked, true, __ATOMIC_ACQ_REL) && get_kub_import_local != nullptr)
        storePtr(provider, get_kub_import_local());
    return loadPtr(provider);
}

// --- the source root ---------------------------------------------------------

namespace {

// Splits the record's path at the two directories above "kub/base/impl";
// false when the path does not hold them.
bool splitSourcePath(DirParts& d)
{
    char* root = std::strstr(d.p_name_, "kub/base/impl");
    if (root == nullptr || root == d.p_name_ || !isSeparator(root[-1]))
        return false;
    d.p_end2_ = root - 1;
    *d.p_end2_ = '\0';
    char* sep = d.p_end2_;
    do {
        if (sep == d.p_name_)
            return false;
        --sep;
    } while (!isSeparator(*sep));
    d.p_end1_ = sep;
    *d.p_end1_ = '\0';
    d.p_beg2_ = d.p_end1_ + 1;
    char* beg = d.p_end1_;
    while (beg != d.p_name_ && !isSeparator(beg[-1]))
        --beg;
    d.p_beg1_ = beg;
    return true;
}

}  // namespace

DirParts::DirParts()
{
    DirParts& d = *this;
    // This module lies in kub/base/impl; its own path names the source root.
    const char* path = __FILE__;
    const size_t len = std::strlen(path);
    if (len > sizeof(d.p_name_) - 1)
        path += len - (sizeof(d.p_name_) - 1);
    std::strcpy(d.p_name_, path);
    if (!splitSourcePath(d)) {
        std::memcpy(d.p_name_, "sys\0src", 8);
        d.p_beg1_ = d.p_name_;
        d.p_end1_ = d.p_name_ + 3;
        d.p_beg2_ = d.p_name_ + 4;
        d.p_end2_ = d.p_name_ + 7;
    }
}

const DirParts& getMakeSubdirs()
{
    // Built in place: the pointers point into the record itself.
    static const DirParts parts;
    return parts;
}

// --- entry points ----------------------------------------------------------

namespace import {

unhandled* get_unhandled_callback() { KUB_CACHED_HOOK(unhandled, unhandled_callback); }
stacktrace* get_stacktrace_callback() { KUB_CACHED_HOOK(stacktrace, stacktrace_callback); }

void out_of_memory_exception(const kub::exception& e) { outOfMemoryHook()->out_of_memory_exception(e); }
void forgotten_exception(const kub::exception& e) { forgottenHook()->forgotten_exception(e); }
void caught_exception(const kub::exception& e) { caughtHook()->caught_exception(e); }

void print_stack_trace(kub::ostream* os, void** frames, unsigned n)
{
    get_stacktrace_callback()->print_stack_trace(os, frames, n);
}

unsigned save_stack_trace(void** frames, unsigned max, const void* start)
{
    return get_stacktrace_callback()->save_stack_trace(frames, max, start);
}

void abort(const char* file, int line, const char* msg)
{
    get_unhandled_callback()->abort(file, line, msg);
    std::abort();
}

void halt(const char* file, int line, const char* msg)
{
    get_unhandled_callback()->halt(file, line, msg);
    std::abort();
}

void abort(const char* file, int line, const char* msg, int code)
{
    const char* t = msg != nullptr ? msg : "UNKNOWN ERROR";
    size_t l = std::strlen(t);
    if (l > 255)
        l = 256;
    char text[256 + 4 + 8 + 1];
    std::memcpy(text, t, l);
    std::memcpy(text + l, ": 0x", 4);
    kub::itoa<unsigned int>(unsigned(code), text + l + 4, 16, 0);
    abort(file, line, text);
}

void unhandled_exception(const kub::exception& e)
{
    unhandled* h = get_unhandled_callback();
    if (h->is_test_handler()) {
        h->unhandled_exception(e);
        return;
    }
    try {
        h->unhandled_exception(e);
    } catch (...) {
    }
    abort(e.file().str_, e.line(), e.what(), e.error_no());
}

const char* stdFileName(const char* path)
{
    const DirParts& d = getMakeSubdirs();
    return impl::cutSourcePrefix(path, d.p_beg1_, d.p_beg2_);
}

standard_prefix_fn set_standard_prefix(standard_prefix_fn fn)
{
    return __atomic_exchange_n(&standardPrefix, fn, __ATOMIC_ACQ_REL);
}

const void* aux_vector()
{
    static const void* volatile found = nullptr;
    const void* v = loadPtr(found);
    if (v == nullptr) {
        v = findAuxVector();
        storePtr(found, v);
    }
    return v;
}

}  // namespace import

namespace impl {

const char* cutSourcePrefix(const char* path, const char* name1, const char* name2)
{
    if (path == nullptr)
        return nullptr;
    const size_t len1 = std::strlen(name1);
    const size_t len2 = std::strlen(name2);
    if (len1 == 0)
        return path;
    const char* end = path + std::strlen(path);
    const char* pos = path;
    for (;;) {
        const char* hit = std::strstr(pos, name1);
        if (hit == nullptr)
            return pos;
        const char* p = hit + len1;
        if (!isSeparator(*p)) {
            pos = p;
            continue;
        }
        const char* q = p + 1;
        if (size_t(end - q) <= len2)
            return pos;
        if (std::memcmp(q, name2, len2) != 0) {
            pos = q;
            continue;
        }
        if (isSeparator(q[len2]))
            return q + len2 + 1;
        pos = q + len2;
    }
}

}  // namespace impl
}  // namespace kub_extern

namespace kub {

const char* getStandardPrefix(char* buffer, size_t size)
{
    kub_extern::standard_prefix_fn fn = __atomic_load_n(&standardPrefix, __ATOMIC_ACQUIRE);
    return fn != nullptr ? fn(buffer, size) : nullptr;
}

size_t faultprot_cstring::len() const
{
    kub_extern::import_provider* p = getFaultprotProvider();
    return p != nullptr ? p->faultprot_strlen(str_) : std::strlen(str_);
}

char* faultprot_cstring::ncpy(char* dst, size_t n) const
{
    kub_extern::import_provider* p = getFaultprotProvider();
    if (p != nullptr)
        p->faultprot_strncpy(dst, str_, n);
    else
        std::strncpy(dst, str_, n);
    return dst;
}

void faultprot_cstring::print(ostream& os) const
{
    kub_extern::import_provider* p = getFaultprotProvider();
    if (p == nullptr) {
        os << str_;
        return;
    }
    // The length comes from foreign memory: the stack copy is bounded.
    const size_t cap = 4096;
    char buffer[cap + 1];
    size_t l = p->faultprot_strlen(str_);
    if (l > cap)
        l = cap;
    p->faultprot_strncpy(buffer, str_, l + 1);
    buffer[l] = '\0';
    os << static_cast<const char*>(buffer);
}

}  // namespace kub
