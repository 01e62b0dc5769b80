// Link-time seams of the named-locale tests (see link_options.cmake): every
// acquisition from the category catalog and every platform category creation
// is counted, one acquisition can be made to fail with a chosen code, and the
// locale allocator can be replaced for a while.
#ifndef TESTS_KUB_BASE_IMPL_LOCALE_NAMED_CATALOG_SEAM_H
#define TESTS_KUB_BASE_IMPL_LOCALE_NAMED_CATALOG_SEAM_H

#include "kub/memory"

namespace seam {

enum Category { kCtype, kNumeric, kTime, kCollate, kMonetary, kMessages, kCodecvt, kCategories };

struct Counts {
    int acquisitions[kCategories];
    int creations[kCategories];  // platform objects made (codecvt is not counted)
};

const Counts& counts();
// Zeroes the counts and disarms a failure.
void reset();
// The n-th acquisition (from 1, counted since reset) of cat is given back at
// once and answered with null and code instead.
void failAcquisition(Category cat, int n, int code);
// The allocator Locale::locale_allocator() answers outside the locale unit
// itself; null restores the real one.
void setLocaleAllocator(kub::allocator* a);

}  // namespace seam

#endif
