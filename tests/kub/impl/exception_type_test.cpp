#include "kub/impl/exception_type.h"

#include <gtest/gtest.h>

#include "kub/stdexcept"

namespace {

TEST(ExceptionType, TagIsTheRootTagPlusTheId)
{
    EXPECT_EQ(0xFACE0000u, kub::impl::exception_type_no(0));
    EXPECT_EQ(0xFACE0005u, kub::impl::exception_type_no(5));
    EXPECT_EQ(0xFACE001Eu, kub::impl::exception_type_no(30));
}

TEST(ExceptionType, EndMarkerPassesAndAnyOtherWordRaisesTheMemoryError)
{
    EXPECT_NO_THROW(kub::impl::checkCreatorEndMarker(0xFACADE01u, "kub/x", 1, nullptr));
    try {
        kub::impl::checkCreatorEndMarker(0xFACE0005u, "kub/impl/exception_type", 77, nullptr);
        FAIL() << "no exception";
    } catch (const kub::runtime_error& e) {
        e.mark_processed();
        EXPECT_EQ(1000027, e.error_no());
        EXPECT_EQ(77, e.line());
        EXPECT_STREQ("4207804421", e.get_msgarg_by_name("CURRENT"));
        EXPECT_STREQ("4207599105", e.get_msgarg_by_name("EXPECT"));
    }
}

kub::auto_ptr<kub::exception, kub::default_deleter> testCreator(kub::istream&, kub::allocator&)
{
    return kub::auto_ptr<kub::exception, kub::default_deleter>();
}

// Id 27 is free for other components; a second registrator run registers
// nothing, so it neither aborts nor changes the entry.
TEST(ExceptionType, RegistrationRunsOnce)
{
    bool registered = false;
    kub::impl::registerExceptionTypeOnce(registered, 27, &testCreator);
    EXPECT_TRUE(registered);
    EXPECT_EQ(&testCreator, kub::exception_by_type(27));
    kub::impl::registerExceptionTypeOnce(registered, 27, nullptr);
    EXPECT_EQ(&testCreator, kub::exception_by_type(27));
}

}  // namespace
