// The long and short texts of an exception and its throw location.
#include <cstring>

#include "kub/exception"
#include "kub/ostream"
#include "kub/sstream"
#include "kub/string"

namespace kub {

namespace {

// Renders an exception as text for a stream or a string. The public print calls and what() pass a
// prefix type to print_, which picks the heading through writeHead overloads and then walks two
// levels: the nodes of one exception, and the exceptions nested behind it. After the nodes of each
// exception, print_stack writes its throw location unless the caller suppressed it. Exceptions are
// marked processed as they are printed.
const char* const statusTexts[] = {
    "Bad allocation in exception object",
    "Bad allocation in exception parameter",
    "Bad allocation in exception callback trace",
    "Bad allocation in exception message",
};

void putLine(ostream& os, const char* text)
{
    os << text;
    endl(os);
}

void writeHead(ostream& os, const Impl::LongPrefix&, long index, const exception_node& n)
{
    os << "exception";
    os.width(3);
    os << index << ": no." << long(n.error_no()) << "  (";
    // No file shows as an empty one: a name travels as length 0 either way,
    // and printing a null name would fail the stream and cut the line.
    if (n.file().str_ != nullptr)
        n.file().print(os);
    os.put(':');
    os << long(n.line());
    os.put(')');
    os.put('\n');
    os.write("    ", 4);
}

void writeHead(ostream& os, const Impl::ShortPrefix&, long, const exception_node& n)
{
    os << "exception " << long(n.error_no());
    os.put(':');
    os.put(' ');
}

}  // namespace

template <class Prefix>
void exception::print_(ostream& os, const Prefix& prefix, bool suppress_stack, bool suppress_nested_stack) const
{
    exception current(p_fst_);
    // An exception without a body has no nodes to walk, so the plain what() text is all that gets
    // printed.
    if (current.body_() == nullptr) {
        os << exception::what();
        endl(os);
        os.flush();
        return;
    }
    current.mark_processed();
    {
        ostream_guard saved(os);
        // With the mask empty, setting badbit below, or a failed write in the loop, does not throw
        // halfway through the text.
        os.exceptions(ios_base::goodbit);
        if (os.rdbuf() == nullptr)
            os.setstate(ios_base::badbit);
        for (long i = 1;; ++i) {
            // All nodes of one exception share the index i; it rises only when the outer loop
            // moves on to a nested exception.
            for (const exception_node* n = &current.body_()->node_; n != nullptr; n = n->next()) {
                writeHead(os, prefix, i, *n);
                n->expand(os);
                const int status = n->bad_alloc();
                // Only the low two bits choose a text, which keeps the index within the table,
                // while the code is printed whole: status 5 picks entry 1 and shows code 5. Status
                // 4 has both bits clear and adds nothing.
                if ((status & 3) != 0) {
                    // A status read from a foreign stream may be any number.
                    os << "; \"" << statusTexts[status & 3] << "\" (code:" << long(status);
                    os.put(')');
                }
                endl(os);
            }
            // suppress_nested_stack still lets the first exception, i == 1, show its location.
            if (!suppress_stack && !(suppress_nested_stack && i != 1))
                current.print_stack(os);
            exception next = current.get_next();
            if (next.body_() == nullptr)
                break;
            next.mark_processed();
            // The swap makes the nested exception current; the one just printed leaves with next
            // at the end of this pass.
            current.swap_(next);
        }
    }
    os.flush();
}

// The template body is visible only here, so both prefixes are instantiated explicitly for callers
// elsewhere.
template void exception::print_(ostream&, const Impl::LongPrefix&, bool, bool) const;
template void exception::print_(ostream&, const Impl::ShortPrefix&, bool, bool) const;

void exception::print(ostream& os) const
{
    if (f_print_ != nullptr)
        f_print_(*this, os);
    else
        print_(os, Impl::LongPrefix(), false, false);
    mark_processed();
}

void exception::print_default(ostream& os, bool suppress_stack, bool suppress_nested_stack) const
{
    print_(os, Impl::LongPrefix(), suppress_stack, suppress_nested_stack);
    mark_processed();
}

ostream& operator<<(ostream& os, const exception& e)
{
    e.print(os);
    return os;
}

basic_string_retval<char> exception::what(allocator& a, bool suppress_stack) const
{
    ostringstream os(a);
    print_(os, Impl::ShortPrefix(), suppress_stack, false);
    return basic_string_retval<char>(os.str());
}

void exception::print_stack(ostream& os) const
{
    const exception_data* d = body_();
    if (d == nullptr) {
        putLine(os, "NO exception throw location recorded. Allocation of exp.data failed.");
        return;
    }
    if (d->stack_ && d->p_buff_ != nullptr && d->buff_sz_ > 0) {
        putLine(os, "exception throw location:");
        kub_extern::import::print_stack_trace(&os, static_cast<void**>(d->p_buff_), d->buff_sz_);
        endl(os);
        return;
    }
    // Without the stack flag the buffer holds ready text. It is written by its length, so it needs
    // no terminating null.
    if (!d->stack_ && d->p_buff_ != nullptr) {
        os.write(static_cast<const char*>(d->p_buff_), int(d->buff_sz_));
        return;
    }
    // Reached when there is no buffer, or when a stack was flagged but holds no frames; the node's
    // status then gives the reason.
    switch (const int status = d->node_.bad_alloc()) {
    case exception_node::stack_suppressed:
        putLine(os, "NO exception throw location recorded. Stack generation suppressed.");
        break;
    case exception_node::stack_failed:
        putLine(os, "NO exception throw location recorded. Stack generation system error.");
        break;
    case exception_node::no_stack_memory:
        putLine(os, "NO exception throw location recorded. Allocation of stack data failed.");
        break;
    default:
        os << "NO exception throw location recorded. Bad alloc.code: " << long(status);
        endl(os);
        break;
    }
}

}  // namespace kub
