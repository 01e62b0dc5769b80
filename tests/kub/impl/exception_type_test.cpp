#include "kub/impl/exception_type.h"

#include <gtest/gtest.h>

#include "kub/istream"
#include "kub/sstream"
#include "kub/stdexcept"

#include <typeinfo>

namespace {

// A class's tag is the root tag plus its id, and the creator registered
// under that id rebuilds the class from the header its store_type writes.
TEST(ExceptionType, TagLeadsBackToTheClass)
{
    kub::allocator& a = kub_extern::getKubMallocAllocator();
    const kub::logic_error logic("f", 1, 1000001, "m", nullptr);
    const kub::out_of_range range("f", 1, 3, 0, 2);
    const kub::runtime_error runtime("f", 1, 1000001, "m", nullptr);
    const struct {
        const kub::exception* e;
        uint16_t id;
    } rows[] = {{&logic, 5}, {&range, 9}, {&runtime, 10}};
    for (const auto& row : rows) {
        kub::ostringstream os(a);
        row.e->serialize(os, true);
        const kub::string bytes = os.str();
        ASSERT_LE(4u, bytes.size());
        const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
        const uint32_t tag = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
        EXPECT_EQ(kub::impl::exception_type_no(row.id), tag);
        EXPECT_EQ(0xFACE0000u + row.id, tag);

        kub::stringbuf buf(bytes, a);
        kub::istream is(&buf, kub::ios_base::goodbit);
        kub::auto_ptr<kub::exception, kub::default_deleter> back = kub::exception::deserialize(is, a);
        ASSERT_TRUE(bool(back));
        EXPECT_EQ(typeid(*row.e), typeid(*back.get())) << row.id;
        back->mark_processed();
    }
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
