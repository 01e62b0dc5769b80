// The assertion's binary type header, its creator's check word, and the
// registration of type 100 before main.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kub/istream"
#include "kub/sstream"
#include "runtime/Diagnose/AssertError.h"
#include "runtime/impl/RuntimeErrors.h"
#include "support/assert_capture.h"

namespace {

using Diagnose::AssertError;

kub::allocator& heap() { return kub_extern::getKubMallocAllocator(); }

// Most significant byte first: 0xFACE0064 becomes FA CE 00 64. The length is passed explicitly
// because a zero byte would otherwise end the string.
std::string word(uint32_t v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return std::string(b, 4);
}

// buf_ must stay declared before is_: members are built in declaration order, and the stream is
// given the buffer's address.
struct Reader {
    explicit Reader(const std::string& bytes)
        : buf_(bytes.data(), bytes.size(), heap()), is_(&buf_, kub::ios_base::goodbit)
    {
    }
    kub::stringbuf buf_;
    kub::istream is_;
};

TEST(AssertErrorType, RegisteredBeforeMain)
{
    // The low part, 0x64, is the 100 under which the creator is looked up.
    EXPECT_EQ(0xFACE0064u, AssertError::type_no);
    EXPECT_EQ(&AssertError::creator, kub::exception_by_type(100));
}

TEST(AssertErrorType, StoresItsTag)
{
    const AssertError e("s.cpp", 1, kub__ERR_KUB_UNREACHABLE(), nullptr);
    kub::ostringstream os(heap());
    e.store_type(os);
    const kub::string s = os.str();
    EXPECT_EQ(word(0xFACE0064u) + word(0xFACADE01u), std::string(s.data(), s.length()));
}

TEST(AssertErrorType, CreatorChecksTheWordAfterTheTag)
{
    // The stream starts at the check word, without the tag: the creator expects its caller to have
    // read the tag already.
    Reader good(word(0xFACADE01u));
    kub::auto_ptr<kub::exception, kub::default_deleter> made = AssertError::creator(good.is_, heap());
    ASSERT_TRUE(made.get() != nullptr);
    EXPECT_TRUE(dynamic_cast<AssertError*>(made.get()) != nullptr);

    Reader bad(word(0x12345678u));
    try {
        AssertError::creator(bad.is_, heap());
        ADD_FAILURE() << "no exception";
    } catch (const kub::runtime_error& e) {
        const RaisedAssert r = DescribeException(e);
        EXPECT_EQ(1000027, r.number);
        // The arguments are the two words in decimal: 0x12345678 is 305419896 and 0xFACADE01 is
        // 4207599105.
        EXPECT_EQ((std::vector<std::pair<std::string, std::string> >{{"CURRENT", "305419896"},
                                                                       {"EXPECT", "4207599105"}}),
                  r.args);
    }
}

TEST(AssertErrorType, RoundTripKeepsTheClass)
{
    AssertError e("r.cpp", 42, Synchronization__ERR_SYS_SEM_WAIT(), "rc == 0", nullptr);
    kub::ostringstream os(heap());
    e.serialize(os, true);
    const kub::string bytes = os.str();
    Reader reader(std::string(bytes.data(), bytes.length()));
    // Unlike the direct creator calls above, this starts from the complete bytes. The tag selects
    // the registered creator, so the result is an AssertError again and not just a plain
    // exception.
    kub::auto_ptr<kub::exception, kub::default_deleter> back = kub::exception::deserialize(reader.is_, heap());
    ASSERT_TRUE(back.get() != nullptr);
    const AssertError* a = dynamic_cast<AssertError*>(back.get());
    ASSERT_TRUE(a != nullptr);
    EXPECT_EQ(2010014, a->error_no());
    EXPECT_EQ(42, a->line());
    // Position 0 means the restored text begins with the original one; anything after it is left
    // open.
    EXPECT_EQ(0u, std::string(a->what()).find(e.what()));
    e.mark_processed();
    back->mark_processed();
}

}  // namespace
