// Building the classic locale when its allocator runs out half way: ahead of
// the library's own initialiser, this unit's initialiser asks for the classic
// locale once per request of the build, each time with that request failing.
// A failed build gives every block back, newest first (the facets built so
// far are destroyed in reverse order), and the next call builds again. The
// locale allocator comes from a host provider; everything else is the
// library's default.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kub/base/ctype"
#include "kub/import"
#include "kub/new"
#include "support/counting_allocator.h"

namespace {

// Fails the request with the given number (counted over the allocator's
// life) and keeps the order in which blocks come and go.
class BuildAllocator : public test_support::CountingAllocator {
public:
    BuildAllocator() : CountingAllocator("classic locale") {}

    void* allocateNoThrowImpl(size_t n, const void* caller) override
    {
        return given(CountingAllocator::allocateNoThrowImpl(n, caller));
    }
    void* allocateAlignedNoThrowImpl(size_t n, size_t alignment, const void* caller) override
    {
        return given(CountingAllocator::allocateAlignedNoThrowImpl(n, alignment, caller));
    }
    void deallocateImpl(void* p, const void* caller) override
    {
        taken_.push_back(p);
        CountingAllocator::deallocateImpl(p, caller);
    }

    size_t fail_at_ = 0;
    std::vector<void*> given_;
    std::vector<void*> taken_;

protected:
    bool fails_request(size_t k) override { return k == fail_at_; }

private:
    void* given(void* p)
    {
        if (p != nullptr)
            given_.push_back(p);
        return p;
    }
};

// Never destroyed: the classic locale keeps its blocks until the end.
BuildAllocator& buildAllocator()
{
    static BuildAllocator* const a = new BuildAllocator;
    return *a;
}

// No output of its own: the library's standard streams stay in use.
class NoStreams : public kub_extern::standard_io {
public:
    input_getter standard_input() override { return [] { return static_cast<kub::istream*>(nullptr); }; }
    output_getter standard_output() override { return [] { return static_cast<kub::ostream*>(nullptr); }; }
    output_getter standard_error() override { return [] { return static_cast<kub::ostream*>(nullptr); }; }
};

class Provider : public kub_extern::import_provider {
public:
    kub::allocator& emergency_allocator() override { return heap(); }
    kub::allocator& global_allocator() override { return heap(); }
    kub::allocator& composite_allocator() override { return heap(); }
    kub::allocator& allocate_only_allocator() override { return heap(); }
    kub::allocator& null_allocator() override { return heap(); }
    kub::allocator& exception_allocator() override { return heap(); }
    kub::allocator& emergency_exception_allocator() override { return heap(); }
    kub::allocator& adp_allocator(const void*) override { return heap(); }
    kub::allocator& locale_allocator() override { return buildAllocator(); }
    kub_extern::unhandled& unhandled_callback() override { return kub_extern::getKubCrashHandlers(); }
    kub_extern::out_of_memory& out_of_memory_callback() override { return kub_extern::getKubCrashHandlers(); }
    kub_extern::forgotten& forgotten_callback() override { return kub_extern::getKubCrashHandlers(); }
    kub_extern::caught& caught_callback() override { return kub_extern::getKubCrashHandlers(); }
    kub_extern::stacktrace& stacktrace_callback() override { return kub_extern::getKubCrashHandlers(); }
    kub_extern::standard_io& standard_io_callback() override { return streams_; }
    size_t faultprot_strlen(const char* s) override { return std::strlen(s); }
    size_t faultprot_strncpy(char* dst, const char* src, size_t n) override
    {
        std::strncpy(dst, src, n);
        return n;
    }
    const void* get_aux_vector() override { return nullptr; }

private:
    static kub::allocator& heap() { return kub_extern::getKubMallocAllocator(); }
    NoStreams streams_;
};

struct Attempt {
    bool failed;
    int error_no;
    std::vector<void*> given;
    std::vector<void*> taken;
};

std::vector<Attempt>& attempts()
{
    static std::vector<Attempt>* const a = new std::vector<Attempt>;
    return *a;
}

// Every request of the build fails once, in turn, until a build succeeds.
// It runs ahead of every initialiser without a priority, the library's
// classic-locale initialiser among them.
struct LateClassicBuild {
    LateClassicBuild()
    {
        BuildAllocator& a = buildAllocator();
        for (size_t k = 1; k <= 1000 && !built_; ++k) {
            a.given_.clear();
            a.taken_.clear();
            a.fail_at_ = a.requests() + k;
            try {
                kub::locale::classic();
                a.fail_at_ = 0;
                attempts().push_back({false, 0, a.given_, a.taken_});
                built_ = true;
            } catch (const kub::bad_alloc& e) {
                attempts().push_back({true, e.error_no(), a.given_, a.taken_});
                e.mark_processed();
            }
        }
    }
    bool built_ = false;
};

LateClassicBuild lateClassicBuild __attribute__((init_priority(1000)));

}  // namespace

kub_extern::import_provider* get_kub_import()
{
    static Provider p;
    return &p;
}

namespace {

TEST(ClassicLocaleBuild, EachFailedRequestUndoesTheBuildInReverseAndTheNextCallBuildsAgain)
{
    ASSERT_TRUE(lateClassicBuild.built_);
    const std::vector<Attempt>& all = attempts();
    ASSERT_LE(29u, all.size()) << "the classic locale was built before this unit's initialiser, or in few requests";
    const Attempt& built = all.back();
    EXPECT_FALSE(built.failed);
    for (size_t k = 0; k + 1 < all.size(); ++k) {
        const Attempt& a = all[k];
        SCOPED_TRACE(::testing::Message() << "request " << k + 1 << " fails");
        EXPECT_TRUE(a.failed);
        EXPECT_EQ(1000002, a.error_no);
        EXPECT_EQ(k, a.given.size()) << "the requests before the failing one were served";
        std::vector<void*> reversed(a.given.rbegin(), a.given.rend());
        EXPECT_EQ(reversed, a.taken) << "every block came back, the newest first";
    }
    EXPECT_EQ(all.size() - 1, built.given.size()) << "the good build makes as many requests as failed before";

    const kub::locale& classic = kub::locale::classic();
    const kub::ctype<char>& ct = kub::use_facet<kub::ctype<char> >(classic);
    EXPECT_EQ('x', ct.widen('x'));
    EXPECT_TRUE(kub::locale() == classic) << "the global locale shares the one body";
    EXPECT_LE(built.given.size() - built.taken.size(), buildAllocator().live_blocks());
}

}  // namespace
