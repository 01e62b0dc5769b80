// The code base assumes the i386 data model; a build that silently targets
// another one would pass many tests and break every stored layout.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <ctime>
#include <type_traits>

TEST(Platform, DataModelIsI386)
{
    static_assert(sizeof(long) == 4 && sizeof(void*) == 4 && sizeof(size_t) == 4);
    static_assert(sizeof(wchar_t) == 4 && std::is_signed<wchar_t>::value);
    static_assert(sizeof(long double) == 12 && LDBL_MANT_DIG == 64);
    static_assert(sizeof(time_t) == 4);
    static_assert(alignof(long long) == 4, "i386 aligns 64-bit members to 4");
    SUCCEED();
}
