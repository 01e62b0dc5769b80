// Constructors with arguments of their own, and the throw functions.
#include "kub/stdexcept"

namespace kub {

// Gives the error types their error codes and named arguments, and raises the finished objects. A
// constructor passes file, line and code to its base class, then streams values such as IDX or MSG
// into the object. The throw functions build such an object as a local variable and hand it to
// tThrow, so a calling site needs only one plain function call. For out_of_range, init_ is the one
// place that sets the three index arguments, whether a constructor runs it or
// impl::throwOutOfRange calls it afterwards.
out_of_range::out_of_range(const char* fname, int line, ptrdiff_t idx, ptrdiff_t idx_lo, ptrdiff_t idx_hi)
    : standard_family(fname, line, kub__ERR_KUB_OUTOFRANGE())
{
    init_(idx, idx_lo, idx_hi);
}

// Hands caller on to the base class; the index arguments are set exactly as in the constructor
// without it.
out_of_range::out_of_range(const char* fname, int line, ptrdiff_t idx, ptrdiff_t idx_lo, ptrdiff_t idx_hi,
                           const void* caller)
    : standard_family(fname, line, kub__ERR_KUB_OUTOFRANGE(), caller)
{
    init_(idx, idx_lo, idx_hi);
}

// The true_type tag selects a constructor that sets no index arguments. Whoever uses it has to
// call init_ before the throw if IDX, BEG and END are to be present.
out_of_range::out_of_range(const char* fname, int line, true_type)
    : standard_family(fname, line, kub__ERR_KUB_OUTOFRANGE())
{
}

// Carries a text in place of the index arguments: the base class gets the bare error number
// together with msg. The return address is taken inside this constructor, so it points into the
// code that called it.
out_of_range::out_of_range(const char* fname, int line, const char* msg, true_type)
    : standard_family(fname, line, kub__ERR_KUB_OUTOFRANGE().error_no(), msg, __builtin_return_address(0))
{
}

// The arguments are signed 64-bit values, so a negative index stays readable: index -1 with limits
// 0 and 5 gives IDX -1, BEG 0 and END 5.
void out_of_range::init_(ptrdiff_t idx, ptrdiff_t idx_lo, ptrdiff_t idx_hi)
{
    *this << msgarg_int64("IDX", idx) << msgarg_int64("BEG", idx_lo) << msgarg_int64("END", idx_hi);
}

wrong_enum_type::wrong_enum_type(const char* fname, int line, int tp, const char* strng)
    : exception_class(fname, line, kub__ERR_KUB_INVALID_TYPE())
{
    *this << msgarg_int64("TYP", tp) << msgarg_text("DESRC", strng);
}

time_overflow_error::time_overflow_error(const char* fname, int line, const char* msg, int64_t v)
    : exception_class(fname, line, kub__ERR_KUB_TIME_OVERFLOW())
{
    *this << msgarg_text("MSG", msg) << msgarg_int64("VAL", v);
}

invalid_unicode_symbol::invalid_unicode_symbol(const char* fname, int line)
    : exception_class(fname, line, kub__ERR_KUB_INVALID_SYMBOL())
{
}

// ERR_MSG is filled even when err_msg is null, because stringify then supplies a text for the
// number. The number itself is kept twice, in error_code_ for code and in ERR_NO for the message.
regex_error::regex_error(const char* fname, int line, regex_constants::error_type err_no, const char* err_msg)
    : exception_class(fname, line, kub__ERR_KUB_REGEXP()), error_code_(err_no)
{
    *this << msgarg_int("ERR_NO", err_no) << msgarg_text("ERR_MSG", err_msg != nullptr ? err_msg : stringify(err_no));
}

const char* regex_error::stringify(int exp)
{
    // An entry's position is the number that selects it, so inserting or reordering entries shifts
    // the texts of other numbers: 4 picks error_brack.
    static const char* const texts[] = {
        "regex_error(error_collate): The expression contained an invalid collating element name.",
        "regex_error(error_ctype): The expression contained an invalid character class name.",
        "regex_error(error_escape): The expression contained an invalid escaped character, or a trailing escape.",
        "regex_error(error_backref): The expression contained an invalid back reference.",
        "regex_error(error_brack): The expression contained mismatched [ and ].",
        "regex_error(error_paren): The expression contained mismatched ( and ).",
        "regex_error(error_brace): The expression contained mismatched { and }.",
        "regex_error(error_badbrace): The expression contained an invalid range in a { expression }.",
        "regex_error(error_range): The expression contained an invalid character range, such as [b-a] in most "
        "encodings.",
        "regex_error(error_space): There was insufficient memory to convert the expression into a finite state "
        "machine.",
        "regex_error(error_badrepeat): One of *?+{ was not preceded by a valid regular expression.",
        "regex_error(error_complexity): The complexity of an attempted match against a regular expression "
        "exceeded a pre-set level.",
        "regex_error(error_stack): There was insufficient memory to determine whether the regular expression "
        "could match the specified character sequence.",
        "regex_error(error_parse)",
        "regex_error(error_syntax)",
    };
    const int count = int(sizeof(texts) / sizeof(texts[0]));
    // A number outside the table is allowed and gives the bare name. With 15 entries, 14 gives the
    // error_syntax text, while 15 and -1 both give "regex_error".
    return exp >= 0 && exp < count ? texts[exp] : "regex_error";
}

void regex_error::doThrow(const char* file, int line, regex_constants::error_type tp, const char* err_msg)
{
    regex_error e(file, line, tp, err_msg);
    tThrow(e);
}

// Raises the general exception type, not regex_error, so a handler for regex errors does not take
// an interrupt for a bad expression.
void regex_error::doThrowUserInterrupt(const char* file, int line)
{
    exception e(file, line, kub__ERR_KUB_ABORT_FLAG_SET());
    tThrow(e);
}

time_conversion_error::time_conversion_error(const char* fname, int line, uint32_t scn, uint32_t mint,
                                             uint32_t hrs, uint32_t dys, uint32_t mon, uint32_t yrs)
    : exception_class(fname, line, kub__ERR_KUB_TIME_CONVERSION())
{
    *this << msgarg_uint("SEC", scn) << msgarg_uint("MIN", mint) << msgarg_uint("HRS", hrs)
          << msgarg_uint("DAY", dys) << msgarg_uint("MNT", mon) << msgarg_uint("YRS", yrs);
}

// The names between dollar signs in the template are those of the two arguments added in the body,
// so they have to change together.
time_conversion_error::time_conversion_error(const char* fname, int line, const char* msg, int64_t v)
    : exception_class(fname, line, kub__ERR_KUB_TIME_CONVERSION().error_no(), "Time conversion \"$MSG$\": $VAL$",
                      __builtin_return_address(0))
{
    *this << msgarg_text("MSG", msg) << msgarg_int64("VAL", v);
}

invalid_iterator_error::invalid_iterator_error(const char* fname, int line)
    : exception_class(fname, line, kub__ERR_KUB_ITER_INVALID())
{
}

rvalue_error::rvalue_error(const char* fname, int line, const char* msg)
    : exception_class(fname, line, kub__ERR_KUB_RVALUE_CAST())
{
    *this << msgarg_text("STR", msg);
    // The body of debugCrash is empty, so control returns, the constructor finishes and the object
    // can still be thrown.
    impl::debugCrash(fname, line, "rvalue assignment", kub__ERR_KUB_RVALUE_CAST().error_no());
}

incomparable_iterators::incomparable_iterators(const char* fname, int line, const char* cls_name)
    : exception_class(fname, line, kub__ERR_KUB_ITER_MISMATCH())
{
    *this << msgarg_text("CLS", cls_name);
    impl::debugCrash(fname, line, "incomparable iterators", kub__ERR_KUB_ITER_MISMATCH().error_no());
}

bad_weak_ptr::bad_weak_ptr(const char* fname, int line) : exception_class(fname, line, kub__ERR_KUB_BAD_WEAK_PTR())
{
}

// --- throw functions -------------------------------------------------------------

void throwOutOfRange(const char* fName, int lnNmb, ptrdiff_t idx, ptrdiff_t idx_lo, ptrdiff_t idx_hi)
{
    out_of_range e(fName, lnNmb, idx, idx_lo, idx_hi);
    tThrow(e);
}

// Sets the same three arguments as the function outside impl, but in two steps: the tagged
// constructor first, then init_.
void impl::throwOutOfRange(const char* fName, int lnNmb, ptrdiff_t idx, ptrdiff_t idx_lo, ptrdiff_t idx_hi)
{
    out_of_range e(fName, lnNmb, true_type());
    e.init_(idx, idx_lo, idx_hi);
    tThrow(e);
}

void impl::throwOutOfRange(const char* fName, int lnNmb, const char* msg)
{
    out_of_range e(fName, lnNmb, msg, true_type());
    tThrow(e);
}

void throwNullPointer(const char* fName, int lnNmb)
{
    null_pointer e(fName, lnNmb);
    tThrow(e);
}

void throwOverflow(const char* fName, int lnNmb)
{
    overflow_error e(fName, lnNmb);
    tThrow(e);
}

// The type is the general runtime_error, so only the error code tells this case from the one
// throwBadZipData raises.
void throwInvalidSorting(const char* fName, int lnNmb)
{
    runtime_error e(fName, lnNmb, kub__ERR_KUB_INVALID_SORTING());
    tThrow(e);
}

void throwBadZipData(const char* fName, int lnNmb)
{
    runtime_error e(fName, lnNmb, kub__ERR_KUB_ZIP_BAD_DATA());
    tThrow(e);
}

void impl::debugCrash(const char*, int, const char*, int) {}

}  // namespace kub
