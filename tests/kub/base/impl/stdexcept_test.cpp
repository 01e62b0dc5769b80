// The exception class families: tree, default definitions, constructor
// forms, the special constructors and the throw functions.
#include "kub/stdexcept"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "kub/new"
#include "kub/typeinfo"

namespace {

// Builds exceptions of the kub classes and checks number, stored text, arguments, exact class and
// catchability. Row types describe the classes, one each, and the typed tests run the same checks
// over every row; fixed tables then cover the constructor forms, the special constructors and the
// throw functions. Because what() returns the template with its $NAME$ placeholders unexpanded,
// text and arguments are compared separately, the arguments through argsOf. Tests call
// mark_processed() on an exception once they have looked at it.
typedef std::vector<std::pair<std::string, std::string>> Args;

// The arguments of the first message, in list order.
Args argsOf(const kub::exception& e)
{
    Args out;
    // Only the first node is read. A missing node and a node without parameters both give an empty
    // list, so callers need no null check.
    const kub::message_node* m = e.begin()->msg_node();
    for (const kub::msg_parameter* p = m != nullptr ? m->first() : nullptr; p != nullptr; p = p->p_next_)
        out.emplace_back(p->name_, p->value());
    return out;
}

// Subclasses that reach the protected default constructors.
struct NumaProbe : kub::bad_numa_alloc {};

// One row per class: how to build one, what it must answer, a base that
// catches it, a class beside it that must not, and its standard base.
#define ROW(Name, Cls, Base, Unrelated, Std, Number, What, ...)       \
    struct Name {                                                      \
        typedef Cls type;                                              \
        typedef Base base;                                             \
        typedef Unrelated unrelated;                                   \
        typedef Std standard;                                          \
        static type make() { return type(__VA_ARGS__); }               \
        static constexpr int number = Number;                              \
        static const char* what() { return What; }                     \
    }

// Marks a row without a standard base. It selects the empty checkStandardBase and switches off the
// second throw in ThrownAsItsExactClass.
struct NoStd {};

ROW(LogicRow, kub::logic_error, kub::exception, kub::runtime_error, NoStd, 1000014, "Logic error", "f", 1, kub__ERR_KUB_LOGIC());
// A text passed to the constructor replaces the class text but not the class number: "x" comes
// back with 1000015.
ROW(DomainRow, kub::domain_error, kub::logic_error, kub::runtime_error, NoStd, 1000015, "x", "f", 1, "x");
ROW(InvalidArgRow, kub::invalid_argument, kub::logic_error, kub::domain_error, NoStd, 1000010, "Invalid argument", "f", 1);
ROW(LengthRow, kub::length_error, kub::logic_error, kub::out_of_range, NoStd, 1000016, "Length error", "f", 1, kub__ERR_KUB_LENGTH());
// The values 5, 0 and 3 must not show up in the expected text, since what() leaves $IDX$, $BEG$
// and $END$ in place.
ROW(OutOfRangeRow, kub::out_of_range, kub::logic_error, kub::length_error, NoStd, 1000003, "Index $IDX$ out of range [$BEG$, $END$)", "f", 1, 5, 0, 3);
ROW(WrongEnumRow, kub::wrong_enum_type, kub::logic_error, kub::out_of_range, NoStd, 1000019, "Unexpected enum type $TYP$: $DESRC$", "f", 1, 3, "e");
ROW(RuntimeRow, kub::runtime_error, kub::exception, kub::logic_error, NoStd, 1000013, "Runtime error", "f", 1, kub__ERR_KUB_RUNTIME());
ROW(OverflowRow, kub::overflow_error, kub::runtime_error, kub::range_error, NoStd, 1000024, "Integer overflow", "f", 1);
// The base here is overflow_error, not runtime_error, so the typed tests also catch through a
// class one level further down the tree.
ROW(TimeOverflowRow, kub::time_overflow_error, kub::overflow_error, kub::underflow_error, NoStd, 1000025, "Time overflow \"$MSG$\": $VAL$", "f", 1, "add", 12);
ROW(RangeRow, kub::range_error, kub::runtime_error, kub::overflow_error, NoStd, 1000012, "Range error", "f", 1);
ROW(UnderflowRow, kub::underflow_error, kub::runtime_error, kub::overflow_error, NoStd, 1000017, "Underflow error", "f", 1, kub__ERR_KUB_UNDERFLOW());
ROW(NullPointerRow, kub::null_pointer, kub::runtime_error, kub::logic_error, NoStd, 1000021, "Null pointer dereference", "f", 1);
ROW(UnicodeRow, kub::invalid_unicode_symbol, kub::runtime_error, kub::null_pointer, NoStd, 1000032, "Invalid unicode character", "f", 1);
ROW(RegexRow, kub::regex_error, kub::runtime_error, kub::logic_error, NoStd, 1000037, "Regular expression error no.ERR_KUB_REGEXP+$ERR_NO$:$ERR_MSG$", "f", 1, kub::regex_constants::error_paren, nullptr);
ROW(TimeConversionRow, kub::time_conversion_error, kub::runtime_error, kub::overflow_error, NoStd, 1000026, "Time conversion $SEC$:$MIN$:$HRS$ $DAY$.$MNT$.$YRS$", "f", 1, 5, 4, 3, 2, 1, 2000);
ROW(IteratorRow, kub::invalid_iterator_error, kub::exception, kub::incomparable_iterators, NoStd, 1000006, "Incompatible or invalid iterator", "f", 1);
ROW(RvalueRow, kub::rvalue_error, kub::exception, kub::logic_error, NoStd, 1000011, "RValue change: $STR$", "f", 1, "s");
ROW(IncomparableRow, kub::incomparable_iterators, kub::exception, kub::invalid_iterator_error, NoStd, 1000020, "Iterators point to different $CLS$ containers", "f", 1, "vector");
ROW(WeakPtrRow, kub::bad_weak_ptr, kub::exception, kub::runtime_error, NoStd, 1000023, "Bad weak_ptr", "f", 1);
// From this row to BadExceptionRow a standard class is named as well, so these exceptions are also
// thrown and caught through their std base.
ROW(BadAllocRow, kub::bad_alloc, kub::exception, kub::bad_cast, std::bad_alloc, 1000002, "Allocation failed $REASON$", "f", 1, true);
ROW(BadCastRow, kub::bad_cast, kub::exception, kub::bad_typeid, std::bad_cast, 1000009, "Bad cast $REASON$", "f", 1);
ROW(BadTypeidRow, kub::bad_typeid, kub::exception, kub::bad_cast, std::bad_typeid, 1000018, "Null pointer in typeid $REASON$", "f", 1);
ROW(BadExceptionRow, kub::bad_exception, kub::exception, kub::bad_alloc, std::bad_exception, 1000022, "Unexpected exception $REASON$", "f", 1);
#undef ROW

// Written out by hand because ROW calls a constructor directly, and the default constructor of
// this class is protected.
struct NumaRow {
    typedef kub::bad_numa_alloc type;
    typedef kub::bad_alloc base;
    typedef kub::bad_cast unrelated;
    typedef std::bad_alloc standard;
    static type make()
    {
        // Returning the probe copies only its bad_numa_alloc part, so the result has exactly the
        // class that the typeid checks expect, not NumaProbe.
        NumaProbe p;
        return p;
    }
    // CopiesShareTheBody tests for this number to leave out its equality check, so the two places
    // must change together.
    static constexpr int number = -2;
    // Null means that no text is expected; NumberAndStoredTemplate then skips the comparison.
    static const char* what() { return nullptr; }
};

// The fixture holds nothing. A row reaches the tests as TypeParam, and the tests use its typedefs
// and static functions.
template <class Row>
class ExceptionClass : public testing::Test {};

// A row runs only if it is listed here; defining it with ROW alone adds no test.
typedef testing::Types<LogicRow, DomainRow, InvalidArgRow, LengthRow, OutOfRangeRow, WrongEnumRow, RuntimeRow,
                       OverflowRow, TimeOverflowRow, RangeRow, UnderflowRow, NullPointerRow, UnicodeRow, RegexRow,
                       TimeConversionRow, IteratorRow, RvalueRow, IncomparableRow, WeakPtrRow, BadAllocRow,
                       BadCastRow, BadTypeidRow, BadExceptionRow, NumaRow>
    Rows;
TYPED_TEST_SUITE(ExceptionClass, Rows);

TYPED_TEST(ExceptionClass, NumberAndStoredTemplate)
{
    typedef typename TypeParam::type E;
    E e = TypeParam::make();
    EXPECT_EQ(TypeParam::number, e.error_no());
    // EXPECT_STREQ compares characters, so the text may live in any buffer.
    if (TypeParam::what() != nullptr) {
        EXPECT_STREQ(TypeParam::what(), e.what());
    }
    e.mark_processed();
}

// The cast goes sideways, from the kub root to a standard class that the root does not derive
// from. Only dynamic_cast can do that, and it finds the base through the class of the complete
// object.
template <class Std>
void checkStandardBase(const kub::exception& caught)
{
    const Std* s = dynamic_cast<const Std*>(&caught);
    // A failed ASSERT leaves only this function: the null pointer is not used below, and the
    // caller still reaches its mark_processed().
    ASSERT_NE(nullptr, s);
    // EXPECT_EQ on two char pointers compares addresses, so equal text in two separate buffers
    // would fail.
    EXPECT_EQ(caught.what(), s->what()) << "one text through both bases";
    // The root comes first: a pointer to the object is one to its kub::exception.
    EXPECT_EQ(static_cast<const void*>(&caught), dynamic_cast<const void*>(s));
}

// Rows without a standard base land here, which lets the typed test make the same call for every
// row.
template <>
void checkStandardBase<NoStd>(const kub::exception&)
{
}

// Throws twice at most: first to be caught as the kub base, then, for rows that have one, as the
// standard base.
TYPED_TEST(ExceptionClass, ThrownAsItsExactClass)
{
    typedef typename TypeParam::type E;
    typedef typename TypeParam::base Base;
    typedef typename TypeParam::unrelated Unrelated;
    bool caught = false;
    try {
        try {
            E e = TypeParam::make();
            // The unrelated handler stands nearer to the throw and is tried first. If it matched,
            // the outer handler would never run and caught would stay false.
            kub::tThrow(e);
        } catch (const Unrelated&) {
            ADD_FAILURE() << "caught by an unrelated class";
        }
    } catch (const Base& b) {
        caught = true;
        // typeid on a reference to a polymorphic object gives the class of the complete object, so
        // this fails if tThrow throws a copy cut down to Base.
        EXPECT_EQ(typeid(E), typeid(b));
        EXPECT_EQ(TypeParam::number, b.error_no());
        checkStandardBase<typename TypeParam::standard>(b);
        b.mark_processed();
    }
    EXPECT_TRUE(caught);
    // An ordinary if, so the block is compiled for NoStd rows too, although it never runs for
    // them. For those the handler type becomes std::exception, because the dynamic_cast inside
    // needs a polymorphic type and NoStd is not one.
    if (!std::is_same<typename TypeParam::standard, NoStd>::value) {
        caught = false;
        try {
            E e = TypeParam::make();
            kub::tThrow(e);
        } catch (const typename std::conditional<std::is_same<typename TypeParam::standard, NoStd>::value,
                                                 std::exception, typename TypeParam::standard>::type& s) {
            caught = true;
            // The handler sees only the standard side, and mark_processed() belongs to the kub
            // side, so the cast crosses back. The reference form throws if there is no such base.
            dynamic_cast<const kub::exception&>(s).mark_processed();
        }
        EXPECT_TRUE(caught);
    }
}

// Covers copy construction and assignment, and checks that destroying a copy leaves the source
// readable.
TYPED_TEST(ExceptionClass, CopiesShareTheBody)
{
    typedef typename TypeParam::type E;
    E e = TypeParam::make();
    // A string of its own, not a pointer, so that the last comparison still has the old text if
    // the shared body has changed.
    const std::string text = e.what();
    {
        // The inner block destroys the copy before e is read again.
        E copy(e);
        EXPECT_EQ(typeid(E), typeid(copy));
        if (e.error_no() != -2) {
            EXPECT_TRUE(copy == e);
        }
        // The addresses are compared: a copy must return the very same buffer, not equal
        // characters.
        EXPECT_EQ(e.what(), copy.what());
    }
    E assigned = TypeParam::make();
    // The target already holds an exception with a body of its own, so the assignment has to
    // replace one body by another.
    assigned = e;
    EXPECT_EQ(e.error_no(), assigned.error_no());
    EXPECT_EQ(text, e.what()) << "the body outlived the copy";
    e.mark_processed();
}

// Only some classes of the families have the forms without text or definition.
static_assert(std::is_constructible<kub::invalid_argument, const char*, int>::value, "form 8");
// The form numbers are those of the cases in ConstructorForms: 7 is file, line and caller, 8 is
// file and line alone.
static_assert(std::is_constructible<kub::overflow_error, const char*, int, const void*>::value, "form 7");
static_assert(std::is_constructible<kub::range_error, const char*, int>::value, "form 8");
static_assert(std::is_constructible<kub::null_pointer, const char*, int>::value, "form 8");
// From here on the absence of a form is the rule. Adding such a constructor to one of these
// classes stops the build at its line.
static_assert(!std::is_constructible<kub::underflow_error, const char*, int>::value, "no form 8");
static_assert(!std::is_constructible<kub::domain_error, const char*, int>::value, "no form 8");
static_assert(!std::is_constructible<kub::logic_error, const char*, int>::value, "no form 8");
static_assert(!std::is_constructible<kub::runtime_error, const char*, int>::value, "no form 8");
static_assert(!std::is_constructible<kub::length_error, const char*, int>::value, "no form 8");
static_assert(!std::is_constructible<kub::out_of_range, const char*, int>::value, "no form 8");
// The trait asks from outside the class, where a protected constructor counts as absent; a
// subclass such as NumaProbe can still use it.
static_assert(!std::is_default_constructible<kub::logic_error>::value, "protected default constructor");
static_assert(!std::is_default_constructible<kub::bad_numa_alloc>::value, "protected default constructor");
static_assert(std::is_base_of<kub::overflow_error, kub::time_overflow_error>::value, "tree");
static_assert(std::is_base_of<kub::runtime_error, kub::null_pointer>::value, "tree");
static_assert(!std::is_base_of<std::exception, kub::logic_error>::value, "no standard base");
static_assert(sizeof(kub::logic_error) == sizeof(kub::exception), "no data of its own");
// This holds only with four-byte pointers. The class is polymorphic, so with pointers aligned to
// eight bytes both sizes would be multiples of eight and could not differ by four.
static_assert(sizeof(kub::regex_error) == sizeof(kub::exception) + 4, "the code after the root");
// The standard base adds one pointer, its virtual table pointer, and no data.
static_assert(sizeof(kub::bad_cast) == sizeof(kub::exception) + sizeof(void*), "the standard base after the root");

// null_pointer serves as the sample because it has all eight forms. Number and text come from the
// arguments where given and from the class otherwise: form 4 passes the range definition and gets
// 1000012 and "Range error", form 6 passes only "own" and keeps 1000021.
TEST(ConstructorForms, NumberTemplateOfEachForm)
{
    // Typed as const void*, so a third argument of caller picks form 7, while a string literal in
    // that place picks form 6.
    const void* caller = kub::exception::CALLER_SUPPRESS_STACK_TRACE;
    struct Case {
        const char* name;
        kub::null_pointer e;
        int number;
        const char* what;
    } cases[] = {
        {"1", kub::null_pointer("f", 1, 7, "seven", caller), 7, "seven"},
        {"2", kub::null_pointer("f", 1, 7, "x"), 7, "x"},
        {"3", kub::null_pointer("f", 1, kub__ERR_KUB_RANGE(), caller), 1000012, "Range error"},
        {"4", kub::null_pointer("f", 1, kub__ERR_KUB_RANGE()), 1000012, "Range error"},
        {"5", kub::null_pointer("f", 1, "own", caller), 1000021, "own"},
        {"6", kub::null_pointer("f", 1, "own"), 1000021, "own"},
        {"7", kub::null_pointer("f", 1, caller), 1000021, "Null pointer dereference"},
        {"8", kub::null_pointer("f", 1), 1000021, "Null pointer dereference"},
    };
    for (Case& c : cases) {
        EXPECT_EQ(c.number, c.e.error_no()) << "form " << c.name;
        EXPECT_STREQ(c.what, c.e.what()) << "form " << c.name;
        // The line is the second constructor argument, 1 in every case, and must arrive unchanged
        // whichever form is used.
        EXPECT_EQ(1, c.e.line()) << "form " << c.name;
        c.e.mark_processed();
    }
    // A caller of CALLER_SUPPRESS_STACK_TRACE reached the root: status 4.
    EXPECT_EQ(kub::exception_node::stack_suppressed, cases[0].e.begin()->bad_alloc());
    // Index 6 is form 7, where caller is the third argument; index 0 is form 1, where it comes
    // last.
    EXPECT_EQ(kub::exception_node::stack_suppressed, cases[6].e.begin()->bad_alloc());
}

TEST(ConstructorForms, RuntimeErrorWithATextKeepsItsNumber)
{
    kub::runtime_error e("f", 1, "text");
    EXPECT_EQ(1000013, e.error_no());
    EXPECT_STREQ("text", e.what());
    e.mark_processed();
}

// The vectors are compared whole, so a missing, additional or swapped argument fails. Values are
// held as text: 1LL << 40 must arrive as "1099511627776", which a cut to 32 bits would turn into
// 0. A bad_cast built without a reason still carries REASON with an empty value, which differs
// from an empty list.
TEST(SpecialConstructors, ArgumentsInTheirOrder)
{
    struct Case {
        const char* name;
        // Each class is cut down to the root when stored here, which lets one table hold them all.
        // The arguments survive because they are reached through the root.
        kub::exception e;
        Args args;
    } cases[] = {
        {"out_of_range", kub::out_of_range("f", 1, 5, 0, 3), {{"IDX", "5"}, {"BEG", "0"}, {"END", "3"}}},
        {"out_of_range negative", kub::out_of_range("f", 1, -1, 0, 3, nullptr), {{"IDX", "-1"}, {"BEG", "0"}, {"END", "3"}}},
        {"wrong_enum_type", kub::wrong_enum_type("f", 1, -3, "colour"), {{"TYP", "-3"}, {"DESRC", "colour"}}},
        {"time_conversion_error", kub::time_conversion_error("f", 1, 5, 4, 3, 2, 1, 2000),
         {{"SEC", "5"}, {"MIN", "4"}, {"HRS", "3"}, {"DAY", "2"}, {"MNT", "1"}, {"YRS", "2000"}}},
        {"time_conversion_error text", kub::time_conversion_error("f", 1, "parse", -12), {{"MSG", "parse"}, {"VAL", "-12"}}},
        {"time_overflow_error", kub::time_overflow_error("f", 1, "add", 1LL << 40), {{"MSG", "add"}, {"VAL", "1099511627776"}}},
        {"rvalue_error", kub::rvalue_error("f", 1, "ro"), {{"STR", "ro"}}},
        {"incomparable_iterators", kub::incomparable_iterators("f", 1, "list"), {{"CLS", "list"}}},
        {"regex_error", kub::regex_error("f", 1, kub::regex_constants::error_brack, nullptr),
         {{"ERR_NO", "4"}, {"ERR_MSG", "regex_error(error_brack): The expression contained mismatched [ and ]."}}},
        {"regex_error text", kub::regex_error("f", 1, kub::regex_constants::error_stack, "deep"), {{"ERR_NO", "12"}, {"ERR_MSG", "deep"}}},
        {"bad_cast", kub::bad_cast("f", 1), {{"REASON", ""}}},
        {"bad_typeid from std", kub::bad_typeid("f", 1, std::bad_typeid()), {{"REASON", std::bad_typeid().what()}}},
        {"bad_exception caller", kub::bad_exception("f", 1, static_cast<const void*>(nullptr)), {{"REASON", ""}}},
    };
    for (Case& c : cases) {
        EXPECT_EQ(c.args, argsOf(c.e)) << c.name;
        c.e.mark_processed();
    }
}

// One number, two templates: the form with six time fields has $SEC$ to $YRS$ under the same
// 1000026, so the number alone does not tell which arguments are attached.
TEST(SpecialConstructors, TimeConversionTextFormHasItsOwnTemplate)
{
    kub::time_conversion_error e("f", 1, "parse", 12);
    EXPECT_EQ(1000026, e.error_no());
    EXPECT_STREQ("Time conversion \"$MSG$\": $VAL$", e.what());
    e.mark_processed();
}

TEST(SpecialConstructors, RegexCodeAndTexts)
{
    kub::regex_error e("f", 1, kub::regex_constants::error_badbrace, nullptr);
    EXPECT_EQ(kub::regex_constants::error_badbrace, e.code());
    // The code is a member of regex_error itself, so the copy constructor has to carry it along
    // besides the shared body.
    kub::regex_error copy(e);
    EXPECT_EQ(kub::regex_constants::error_badbrace, copy.code());
    e.mark_processed();
    // Codes 13 and 14 give a name without a sentence. On either side of the known codes, at 15 and
    // -1, the plain "regex_error" comes back instead of a null pointer.
    const struct {
        int exp;
        const char* text;
    } rows[] = {
        {0, "regex_error(error_collate): The expression contained an invalid collating element name."},
        {8, "regex_error(error_range): The expression contained an invalid character range, such as [b-a] in most "
            "encodings."},
        {13, "regex_error(error_parse)"},
        {14, "regex_error(error_syntax)"},
        {15, "regex_error"},
        {-1, "regex_error"},
    };
    for (const auto& r : rows)
        EXPECT_STREQ(r.text, kub::regex_error::stringify(r.exp)) << r.exp;
}

TEST(LanguageSupport, ConversionFormSharesTheBodyAndTakesTheClass)
{
    kub::runtime_error source("f", 3, "source");
    // The second argument only selects the constructor and the standard base: the text stays
    // "source", not that of the std::bad_cast.
    kub::bad_cast converted(source, std::bad_cast());
    EXPECT_TRUE(converted == source);
    EXPECT_STREQ("source", converted.what());
    EXPECT_STREQ("source", static_cast<const std::bad_cast&>(converted).what());
    kub::bad_alloc oom(source, std::bad_alloc());
    EXPECT_TRUE(oom == source);
    // An empty value becomes null and passes; otherwise the literal is compared with null, and its
    // words appear in the failure message. The conversion must not leave a reason text in the body
    // it shares with source.
    EXPECT_EQ(nullptr, source.get_msgarg_by_name("REASON")[0] == '\0' ? nullptr : "REASON attached");
    try {
        // Thrown as the converted class and caught by its standard base, the exception still shows
        // the text of the runtime_error it was made from.
        kub::tThrow(oom);
    } catch (const std::bad_alloc& s) {
        EXPECT_EQ(typeid(kub::bad_alloc), typeid(s));
        EXPECT_STREQ("source", s.what());
    }
    source.mark_processed();
}

// --- throw functions ----------------------------------------------------------------

template <class Catch, class F>
Catch caughtFrom(F f)
{
    try {
        f();
    } catch (const Catch& e) {
        // Marked through the reference first, then returned by value, because the thrown object
        // ends with the handler. An exception of another class passes through to the test
        // framework.
        e.mark_processed();
        return e;
    }
    ADD_FAILURE() << "nothing thrown";
    // There may be no default Catch to return, so the function leaves by an int, which ends the
    // calling test as well.
    throw 0;
}

TEST(ThrowFunctions, OutOfRangeBothWaysGiveTheSameException)
{
    kub::out_of_range a = caughtFrom<kub::out_of_range>([] { kub::throwOutOfRange("f", 7, 5, 0, 3); });
    kub::out_of_range b = caughtFrom<kub::out_of_range>([] { kub::impl::throwOutOfRange("f", 7, 5, 0, 3); });
    // Pointers in the list avoid further copies, and both exceptions go through the same checks.
    for (const kub::out_of_range* e : {&a, &b}) {
        EXPECT_EQ(1000003, e->error_no());
        EXPECT_EQ(7, e->line());
        EXPECT_STREQ("Index $IDX$ out of range [$BEG$, $END$)", e->what());
        // The parentheses around Args keep the macro from splitting its braces at the commas.
        EXPECT_EQ((Args{{"IDX", "5"}, {"BEG", "0"}, {"END", "3"}}), argsOf(*e));
    }
    // The overload with a text keeps the number of the class but attaches no arguments, so $X$
    // stays in the text as it was passed.
    kub::out_of_range c = caughtFrom<kub::out_of_range>([] { kub::impl::throwOutOfRange("f", 8, "no $X$"); });
    EXPECT_EQ(1000003, c.error_no());
    EXPECT_STREQ("no $X$", c.what());
    EXPECT_TRUE(argsOf(c).empty());
}

TEST(ThrowFunctions, ThrowTheirClassWithItsDefinition)
{
    const struct {
        const char* name;
        // File and line are the whole signature, so namespace members and the global
        // throw_kub_bad_allocation fit in one table.
        void (*f)(const char*, int);
        int number;
        const char* what;
        // A reference, since std::type_info cannot be copied.
        const std::type_info& type;
    } rows[] = {
        {"throwNullPointer", kub::throwNullPointer, 1000021, "Null pointer dereference", typeid(kub::null_pointer)},
        {"throwOverflow", kub::throwOverflow, 1000024, "Integer overflow", typeid(kub::overflow_error)},
        {"throwInvalidSorting", kub::throwInvalidSorting, 1000008, "Invalid sorting", typeid(kub::runtime_error)},
        {"throwBadZipData", kub::throwBadZipData, 1000033, "Corrupted compressed data", typeid(kub::runtime_error)},
        {"throw_kub_bad_allocation", throw_kub_bad_allocation, 1000002, "Allocation failed $REASON$", typeid(kub::bad_alloc)},
    };
    for (const auto& r : rows) {
        try {
            r.f("f", 4);
            // Reached only if the function returns, which none of these may do.
            ADD_FAILURE() << r.name;
        } catch (const kub::exception& e) {
            EXPECT_EQ(r.number, e.error_no()) << r.name;
            EXPECT_STREQ(r.what, e.what()) << r.name;
            // Number and class are separate checks: throwInvalidSorting and throwBadZipData have
            // numbers of their own but throw a plain runtime_error.
            EXPECT_EQ(r.type, typeid(e)) << r.name;
            e.mark_processed();
        }
    }
}

TEST(ThrowFunctions, RegexThrows)
{
    kub::regex_error r = caughtFrom<kub::regex_error>(
        [] { kub::regex_error::doThrow("f", 1, kub::regex_constants::error_paren, nullptr); });
    EXPECT_EQ(kub::regex_constants::error_paren, r.code());

    // An interrupt is thrown as the root class itself, so a handler for runtime_error, which
    // catches every regex_error, lets it pass to the outer one.
    bool plain = false;
    try {
        try {
            kub::regex_error::doThrowUserInterrupt("f", 2);
        } catch (const kub::runtime_error&) {
            ADD_FAILURE() << "a user interrupt is no runtime_error";
        }
    } catch (const kub::exception& e) {
        plain = true;
        EXPECT_EQ(typeid(kub::exception), typeid(e));
        EXPECT_EQ(1000093, e.error_no());
        EXPECT_STREQ("Abort flag set", e.what());
        e.mark_processed();
    }
    EXPECT_TRUE(plain);
}

}  // namespace
