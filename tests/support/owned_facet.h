// A facet built by a test and owned by it: facets have protected destructors,
// so the owner deletes through the facet base's virtual one. Includes only
// the locale header, which every facet header brings itself.
#ifndef TESTS_SUPPORT_OWNED_FACET_H
#define TESTS_SUPPORT_OWNED_FACET_H

#include <memory>
#include <utility>

#include "kub/locale"

namespace test_support {

struct FacetDelete {
    void operator()(kub::locale::facet* f) const { delete f; }
};
template <class F>
using Owned = std::unique_ptr<F, FacetDelete>;

template <class F, class... Args>
Owned<F> Make(Args&&... args)
{
    return Owned<F>(new F(std::forward<Args>(args)...));
}

}  // namespace test_support

#endif
