// Exception type registrations: every library class is in the type table
// before main, writes its own tag, and a stored exception reads back as an
// object of its own class.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>
#include <typeinfo>
#include <vector>

#include "kub/exception"
#include "kub/ios"
#include "kub/istream"
#include "kub/new"
#include "kub/sstream"
#include "kub/stdexcept"
#include "kub/string"
#include "kub/typeinfo"
#include "support/counting_allocator.h"
#include "support/failing_allocator.h"
#include "support/serial_words.h"

namespace {

using test_support::CountingAllocator;
using test_support::FailingAllocator;
using test_support::word;
// Owns an exception together with the allocator its memory came from, which get_allocator() gives
// back.
typedef kub::auto_ptr<kub::exception, kub::default_deleter> Owner;

kub::allocator& heap() { return kub_extern::getKubMallocAllocator(); }

// Closes the class part of a stored exception. In decimal it is 4207599105, the form in which the
// error arguments below show it.
const std::string kEndMarker = word(0xFACADE01u);

std::string serialized(const kub::exception& e)
{
    kub::ostringstream os(heap());
    e.serialize(os, true);
    // Stored bytes contain zeros, so the copy must use the length.
    const kub::string s = os.str();
    return std::string(s.data(), s.length());
}

// A byte stream that lives as long as the reader.
struct Reader {
    explicit Reader(const std::string& bytes)
        : buf_(bytes.data(), bytes.size(), heap()), is_(&buf_, kub::ios_base::goodbit)
    {
    }
    // Declared before is_, which takes its address: the buffer is built first and destroyed last.
    kub::stringbuf buf_;
    kub::istream is_;
};

// One expected class: its id, its exact dynamic type, and the bytes a creator should request for
// an object of it.
struct TypeRow {
    uint16_t id;
    const std::type_info* type;
    size_t size;
};

// The class data a creator reads before the end marker: regex_error's code.
std::string ownData(uint16_t id, uint32_t regex_code) { return id == 20 ? word(regex_code) : std::string(); }

const std::vector<TypeRow>& allTypes()
{
    // The id is the low half of the class tag: 20 gives 0xFACE0000 + 20 = 0xFACE0014. The loops
    // below cover just the classes listed here, so a new class needs a row.
    static const std::vector<TypeRow> rows = {
        {1, &typeid(kub::bad_alloc), sizeof(kub::bad_alloc)},
        {2, &typeid(kub::bad_cast), sizeof(kub::bad_cast)},
        {3, &typeid(kub::bad_typeid), sizeof(kub::bad_typeid)},
        {4, &typeid(kub::bad_exception), sizeof(kub::bad_exception)},
        {5, &typeid(kub::logic_error), sizeof(kub::logic_error)},
        {6, &typeid(kub::domain_error), sizeof(kub::domain_error)},
        {7, &typeid(kub::invalid_argument), sizeof(kub::invalid_argument)},
        {8, &typeid(kub::length_error), sizeof(kub::length_error)},
        {9, &typeid(kub::out_of_range), sizeof(kub::out_of_range)},
        {10, &typeid(kub::runtime_error), sizeof(kub::runtime_error)},
        {11, &typeid(kub::overflow_error), sizeof(kub::overflow_error)},
        {12, &typeid(kub::range_error), sizeof(kub::range_error)},
        {13, &typeid(kub::underflow_error), sizeof(kub::underflow_error)},
        {14, &typeid(kub::null_pointer), sizeof(kub::null_pointer)},
        {15, &typeid(kub::ios_base::failure), sizeof(kub::ios_base::failure)},
        {16, &typeid(kub::invalid_iterator_error), sizeof(kub::invalid_iterator_error)},
        {17, &typeid(kub::rvalue_error), sizeof(kub::rvalue_error)},
        {18, &typeid(kub::incomparable_iterators), sizeof(kub::incomparable_iterators)},
        {19, &typeid(kub::invalid_unicode_symbol), sizeof(kub::invalid_unicode_symbol)},
        {20, &typeid(kub::regex_error), sizeof(kub::regex_error)},
        {21, &typeid(kub::wrong_enum_type), sizeof(kub::wrong_enum_type)},
        {22, &typeid(kub::time_overflow_error), sizeof(kub::time_overflow_error)},
        {23, &typeid(kub::time_conversion_error), sizeof(kub::time_conversion_error)},
        {24, &typeid(kub::bad_weak_ptr), sizeof(kub::bad_weak_ptr)},
        {30, &typeid(kub::bad_numa_alloc), sizeof(kub::bad_numa_alloc)},
    };
    return rows;
}

// Takes the bytes that follow the tag, because the id already stands for the tag. The reader ends
// with this call, while the returned object lives on.
Owner create(uint16_t id, const std::string& bytes, kub::allocator& a)
{
    Reader r(bytes);
    // An unregistered id yields a null creator, which is called here unchecked, so callers must
    // pass a registered id.
    const kub::exception_creator creator = kub::exception_by_type(id);
    return creator(r.is_, a);
}

TEST(ExceptionTypes, TagsOfTheClasses)
{
    EXPECT_EQ(0xFACE0005u, kub::logic_error::type_no);
    EXPECT_EQ(0xFACE000Fu, kub::ios_base::failure::type_no);
    EXPECT_EQ(0xFACE0014u, kub::regex_error::type_no);
    EXPECT_EQ(0xFACE001Eu, kub::bad_numa_alloc::type_no);
    EXPECT_EQ(0xFACE0001u, kub::bad_alloc::type_no);
    EXPECT_EQ(0xFACE0002u, kub::bad_cast::type_no);
}

TEST(ExceptionTypes, TypeHeaderBytesOfTheExamples)
{
    const std::string numa = word(0xFACE001Eu) + kEndMarker;
    const Owner numa_obj = create(30, kEndMarker, heap());
    // The root class writes id 0 in its tag, followed directly by the end marker. regex_error is
    // the one with a word in between, its code.
    const struct {
        const char* what;
        std::string bytes;
        std::string expected;
    } rows[] = {
        {"logic_error", serialized(kub::logic_error("f", 1, "m")), "\xFA\xCE\x00\x05\xFA\xCA\xDE\x01"},
        {"regex_error code 4", serialized(kub::regex_error("f", 1, kub::regex_constants::error_brack, nullptr)),
         std::string("\xFA\xCE\x00\x14\x00\x00\x00\x04\xFA\xCA\xDE\x01", 12)},
        {"bad_numa_alloc", serialized(*numa_obj), "\xFA\xCE\x00\x1E\xFA\xCA\xDE\x01"},
        {"ios_base::failure", serialized(kub::ios_base::failure("f", 1)), "\xFA\xCE\x00\x0F\xFA\xCA\xDE\x01"},
        {"bad_cast", serialized(kub::bad_cast("f", 1)), "\xFA\xCE\x00\x02\xFA\xCA\xDE\x01"},
        {"the root", serialized(kub::exception("f", 1, 5, "m", nullptr)), std::string("\xFA\xCE\x00\x00", 4) + kEndMarker},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.expected, r.bytes.substr(0, r.expected.size())) << r.what;
}

// Registered by the time main runs; ids no class of the library takes stay empty.
TEST(ExceptionTypes, EveryClassIsRegisteredBeforeMain)
{
    for (const TypeRow& r : allTypes())
        EXPECT_NE(nullptr, kub::exception_by_type(r.id)) << r.id;
    // Id 0 is the root's: it appears in a tag, but no creator is registered for it.
    for (uint16_t free_id : {0, 25, 26, 28, 29, 31})
        EXPECT_EQ(nullptr, kub::exception_by_type(free_id)) << free_id;
}

// Each creator places an empty object of its class in memory of the given
// allocator, reads the whole header and writes its own tag back.
TEST(ExceptionTypes, CreatorsMakeAnEmptyObjectOfTheirClass)
{
    for (const TypeRow& r : allTypes()) {
        // A fresh counter for each class, so the numbers below describe a single object.
        CountingAllocator a;
        {
            // The trailing "rest" shows where reading stopped: after the creator returns, the next
            // byte must still be 'r'.
            Reader in(ownData(r.id, 7) + kEndMarker + "rest");
            Owner p = kub::exception_by_type(r.id)(in.is_, a);
            ASSERT_TRUE(p) << r.id;
            EXPECT_TRUE(typeid(*p) == *r.type) << r.id << " is " << typeid(*p).name();
            EXPECT_EQ(&a, p.get_allocator()) << r.id;
            // One block of exactly the object's size means that the object was placed without any
            // message data, which is why what() gives the fallback text.
            EXPECT_EQ(1u, a.live_blocks()) << r.id;
            EXPECT_EQ(r.size, a.live_bytes()) << r.id;
            EXPECT_EQ("exception: no.", std::string(p->what()).substr(0, 14)) << r.id << ": an object without data";
            EXPECT_EQ(uint32_t('r'), uint32_t(in.is_.rdbuf()->sgetc())) << r.id << ": read past the header";
            // Tag and end marker make 8 bytes. For id 20 the 4 bytes of the code lie between them,
            // which makes 12.
            EXPECT_EQ(word(0xFACE0000u + r.id) + ownData(r.id, 7) + kEndMarker, serialized(*p).substr(0, r.id == 20 ? 12 : 8))
                << r.id;
        }
        // Stands after the inner block because the owner must be destroyed first to return its
        // memory.
        a.expect_all_returned();
    }
}

TEST(ExceptionTypes, RegexCreatorTakesTheCodeRead)
{
    const Owner p = create(20, word(7) + kEndMarker, heap());
    const kub::regex_error* re = dynamic_cast<const kub::regex_error*>(p.get());
    ASSERT_NE(nullptr, re);
    EXPECT_EQ(kub::regex_constants::error_badbrace, re->code());
}

TEST(ExceptionTypes, CreatorWithoutTheEndMarkerRaisesBeforeAllocating)
{
    for (const TypeRow& r : allTypes()) {
        CountingAllocator a;
        // A word that looks like a class tag stands where the end marker belongs.
        Reader in(ownData(r.id, 7) + word(0xFACE0005u));
        try {
            kub::exception_by_type(r.id)(in.is_, a);
            ADD_FAILURE() << r.id << ": no exception";
        } catch (const kub::runtime_error& e) {
            e.mark_processed();
            // typeid demands exactly runtime_error, as the catch clause would also accept a class
            // derived from it.
            EXPECT_TRUE(typeid(e) == typeid(kub::runtime_error)) << r.id;
            EXPECT_EQ(1000027, e.error_no()) << r.id;
            EXPECT_STREQ("kub/base/impl/exception_types", e.file().str_) << r.id;
            // The words are reported in decimal: 4207804421 is 0xFACE0005, the word found, and
            // 4207599105 is 0xFACADE01, the one wanted.
            EXPECT_STREQ("4207804421", e.get_msgarg_by_name("CURRENT")) << r.id;
            EXPECT_STREQ("4207599105", e.get_msgarg_by_name("EXPECT")) << r.id;
        }
        // The creator has to check the whole header before it asks for memory, so a bad stream
        // costs no allocation.
        EXPECT_EQ(0u, a.requests()) << r.id;
    }
}

TEST(ExceptionTypes, CreatorAllocationFailureLeavesNothing)
{
    // The first request is the one for the object itself.
    FailingAllocator a(1);
    Reader in(kEndMarker);
    // Without this flag the test would also pass if the creator returned normally.
    bool raised = false;
    try {
        kub::exception_by_type(9)(in.is_, a);
    } catch (const kub::bad_alloc& e) {
        e.mark_processed();
        raised = true;
    }
    EXPECT_TRUE(raised);
    a.expect_all_returned();
}

// Read back, each stored object is of its own class: caught by the exact
// type after do_throw().
TEST(ExceptionTypes, StoredExceptionsReadBackAsTheirOwnClass)
{
    for (const TypeRow& r : allTypes()) {
        const Owner empty = create(r.id, ownData(r.id, 3) + kEndMarker, heap());
        // Unlike the input of create(), these bytes begin with the tag, from which deserialize()
        // finds the creator.
        Reader in(serialized(*empty));
        const Owner back = kub::exception::deserialize(in.is_, heap());
        ASSERT_TRUE(back) << r.id;
        EXPECT_TRUE(typeid(*back) == *r.type) << r.id << " is " << typeid(*back).name();
        try {
            // The object must throw itself as its own class. Although it is caught by a base
            // reference, typeid still sees the thrown type.
            back->do_throw();
        } catch (const kub::exception& e) {
            e.mark_processed();
            EXPECT_TRUE(typeid(e) == *r.type) << r.id;
        }
    }
}

// Stores and reads back the original, throws the result and returns its first message with the
// arguments filled in. A catch as anything but E is reported with the type that arrived.
template <class E>
std::string readBackAndCatch(const kub::exception& original)
{
    Reader in(serialized(original));
    const Owner back = kub::exception::deserialize(in.is_, heap());
    try {
        back->do_throw();
    } catch (const E& caught) {
        // E may be std::bad_alloc, which is no kub::exception, so the cast has to go across
        // through the complete object at run time.
        const kub::exception& e = dynamic_cast<const kub::exception&>(caught);
        e.mark_processed();
        char text[128];
        e.begin()->expand(text, sizeof text);
        return text;
    } catch (const kub::exception& e) {
        e.mark_processed();
        ADD_FAILURE() << "caught as " << typeid(e).name();
    }
    // Reached after a catch of the wrong type. The callers expect non-empty texts, so their
    // comparison fails as well.
    return "";
}

TEST(ExceptionTypes, MessagesAndClassComeBackTogether)
{
    // The arguments after file and line are index, begin and end: 5, 0 and 3 must survive storing
    // for the text to be complete.
    EXPECT_EQ("Index 5 out of range [0, 3)", readBackAndCatch<kub::out_of_range>(kub::out_of_range("f", 1, 5, 0, 3)));
    EXPECT_EQ("broken", readBackAndCatch<kub::ios_base::failure>(kub::ios_base::failure("f", 2, "broken")));
    EXPECT_EQ("RValue change: s", readBackAndCatch<kub::rvalue_error>(kub::rvalue_error("f", 3, "s")));
    EXPECT_EQ("Allocation failed why", readBackAndCatch<kub::bad_alloc>(kub::bad_alloc("f", 4, "why", true)));
    // The same exception can also be caught through its standard base class.
    EXPECT_EQ("Allocation failed why", readBackAndCatch<std::bad_alloc>(kub::bad_alloc("f", 4, "why", true)));

    // The code is class data and travels apart from the messages, so it is checked here with an
    // exception that has both.
    const kub::regex_error re("f", 5, kub::regex_constants::error_badbrace, nullptr);
    Reader in(serialized(re));
    const Owner back = kub::exception::deserialize(in.is_, heap());
    const kub::regex_error* r = dynamic_cast<const kub::regex_error*>(back.get());
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(kub::regex_constants::error_badbrace, r->code());
}

// The short form including the throw location line, because the flag is false.
std::string shortText(const kub::exception& e)
{
    const kub::string s = e.what(heap(), false);
    return std::string(s.data(), s.length());
}

// A stored code may be any 32-bit value, negative ones included: read back, it
// is kept, shown and written again as it came.
TEST(ExceptionTypes, RegexCodeOfAnyValueTravelsAsItCame)
{
    // Codes 0 and 14 still have texts of their own. From 15 on, and for values that are negative
    // as int, the general "regex_error" stands.
    const struct {
        uint32_t code;
        const char* msg;
    } rows[] = {
        {0u, "regex_error(error_collate): The expression contained an invalid collating element name."},
        {14u, "regex_error(error_syntax)"},
        {15u, "regex_error"},
        {16u, "regex_error"},
        {0x7FFFFFFFu, "regex_error"},
        {0x80000000u, "regex_error"},
        {0xFFFFFFFFu, "regex_error"},
        {uint32_t(-5), "regex_error"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        const uint32_t code = row.code;
        // The same 32 bits read as signed: 0xFFFFFFFF becomes -1 and 0x80000000 becomes
        // -2147483648.
        const int value = int(code);
        const kub::regex_error original("f", 9, kub::regex_constants::error_type(value), nullptr);
        const std::string bytes = serialized(original);
        EXPECT_EQ(word(0xFACE0014u) + word(code) + kEndMarker, bytes.substr(0, 12));
        // The plus sign is fixed text and the number brings its own sign, so code -1 reads
        // "ERR_KUB_REGEXP+-1:regex_error".
        const std::string text = "exception 1000037: Regular expression error no.ERR_KUB_REGEXP+" +
                                 std::to_string(value) + ":" + row.msg +
                                 "\nNO exception throw location recorded. Stack generation system error.\n";
        EXPECT_EQ(text, shortText(original));

        Reader in(bytes);
        const Owner back = kub::exception::deserialize(in.is_, heap());
        const kub::regex_error* r = dynamic_cast<const kub::regex_error*>(back.get());
        ASSERT_NE(nullptr, r);
        EXPECT_EQ(value, int(r->code()));
        // Compares the complete output, messages included, so storing a read-back object again
        // must change no byte.
        EXPECT_EQ(bytes, serialized(*r));
        EXPECT_EQ(text, shortText(*r));
    }
}

TEST(ExceptionTypes, SecondRegistratorRegistersNothing)
{
    const kub::exception_creator before = kub::exception_by_type(9);
    // Registering the same class again must neither abort nor replace the creator, in contrast to
    // the foreign creator in the death test below.
    kub::out_of_range::type_registrator again;
    (void)again;
    EXPECT_EQ(before, kub::exception_by_type(9));
}

// Serves only as a creator different from the registered one. Just its address is used.
Owner otherCreator(kub::istream&, kub::allocator&) { return Owner(); }

TEST(ExceptionTypesDeathTest, ReusingALibraryIdAborts)
{
    // The statement runs in a child process, so the type table of this process keeps its entry for
    // id 9. The pattern leaves the source line open and expects the id in hex.
    EXPECT_DEATH(kub::register_exception_type(9, &otherCreator),
                 "^ABORT\\[kub/impl/error_code:[0-9]+\\]: Exception type is already registered: 0x9\n");
}

}  // namespace
