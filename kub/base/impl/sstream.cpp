// The string buffer: areas in a kub::basic_string that grows by doubling.
#include "kub/sstream"

namespace kub {

namespace {

// The least capacity asked for on growth: a capacity of 100 doubles to 200 and is raised to 512,
// while 600 simply becomes 1200.
const size_t kFirstCapacity = 512;

bool has_(impl::IosOpenmode mode, impl::IosOpenmode bit)
{
    return (mode & bit) != 0;
}

}  // namespace

// No area is set up here. The first character written arrives in overflow, which accepts a null
// put area and allocates then.
basic_stringbuf<char>::basic_stringbuf(allocator& a) : mode_(openmode(impl::_S_in | impl::_S_out)), string_(a) {}

basic_stringbuf<char>::basic_stringbuf(openmode mode, allocator& a) : mode_(mode), string_(a) {}

basic_stringbuf<char>::basic_stringbuf(const string_type& s, allocator& a)
    : mode_(openmode(impl::_S_in | impl::_S_out)), string_(s.data(), s.size(), a)
{
    adopt_string_(0);
}

// With app or ate, writing starts behind the initial text ("abc" gives offset 3); otherwise it
// starts at 0 and overwrites it. Reading starts at 0 in either case.
basic_stringbuf<char>::basic_stringbuf(const string_type& s, openmode mode, allocator& a)
    : mode_(mode), string_(s.data(), s.size(), a)
{
    adopt_string_(has_(mode, impl::_S_app) || has_(mode, impl::_S_ate) ? string_.size() : 0);
}

basic_stringbuf<char>::basic_stringbuf(const char* s, size_t n, allocator& a)
    : mode_(openmode(impl::_S_in | impl::_S_out)), string_(s, n, a)
{
    adopt_string_(0);
}

basic_stringbuf<char>::basic_stringbuf(const char* s, size_t n, openmode mode, allocator& a)
    : mode_(mode), string_(s, n, a)
{
    adopt_string_(has_(mode, impl::_S_app) || has_(mode, impl::_S_ate) ? n : 0);
}

basic_stringbuf<char>::basic_stringbuf(const basic_stringbuf& other, allocator& a) : mode_(other.mode_), string_(a)
{
    _M_buf_locale = other._M_buf_locale;
    string_.assign(other.text_(), other.size());
    // Both positions are offsets into the text, which starts the new string.
    sync_(string_.nc_str(), size_t(other.in_cur_ - other.in_beg_), size_t(other.out_cur_ - other.out_beg_));
}

basic_stringbuf<char>::~basic_stringbuf() {}

// Rebuilds the areas over base, with the read position at i and the write position at o. For a
// lent array i is its length instead. in_end_ doubles as the end of the text, which is why a
// write-only buffer still gets an empty get area placed there.
void basic_stringbuf<char>::sync_(char* base, size_t i, size_t o)
{
    char* endg = base + string_.size();
    char* endp = base + string_.capacity();
    if (base != string_.data()) {
        // A lent array: its n characters are the text, and it never grows.
        endg += i;
        // The length is now part of endg, so reading starts at the front. setbuf(s, 16) gives both
        // areas the end s + 16.
        i = 0;
        endp = endg;
    }
    if (has_(mode_, impl::_S_in))
        setg(base, base + i, endg);
    if (has_(mode_, impl::_S_out)) {
        setp(base, endp);
        // setp leaves the position at the start of the area, so the offset is added afterwards.
        out_cur_ += o;
        if (!has_(mode_, impl::_S_in))
            setg(endg, endg, endg);
    }
}

void basic_stringbuf<char>::adopt_string_(size_t o)
{
    // The areas write straight into the storage: a view must become an own
    // copy, and a block shared with another string must be unshared first.
    if (string_.rvalue()) {
        string_type own(string_.data(), string_.size(), string_.get_allocator());
        string_.swap(own);
    }
    sync_(string_.nc_str(), 0, o);
}

// Hands the text to s and takes over the old content of s as the new text. Characters written
// through the areas do not change the size of string_, so the real length is committed before the
// exchange.
void basic_stringbuf<char>::swap(string_type& s)
{
    char* beg = text_begin_();
    if (beg != nullptr) {
        char* end = text_end_();
        const size_t len = size_t(end - beg);
        if (beg == string_.data()) {
            *end = '\0';
            string_.raw_resize(len, true);
        } else {
            // A lent array: nothing may be written outside it, so the text
            // is copied into the string instead of committed in place.
            string_.assign(beg, len);
        }
    }
    string_.swap(s);
    // The areas still point into the storage that s now owns and must be rebuilt over the new one.
    adopt_string_(has_(mode_, impl::_S_app) || has_(mode_, impl::_S_ate) ? string_.size() : 0);
}

basic_stringbuf<char>::string_type basic_stringbuf<char>::str() const
{
    return string_type(text_(), size(), string_.get_allocator());
}

// The NUL sits just behind the text, where the next character written will land, so the pointer
// should be fetched again after a write.
const char* basic_stringbuf<char>::c_str() const
{
    char* text = text_begin_();
    if (text == nullptr)
        return string_.c_str();
    if (text == string_.data()) {
        // The string's storage has room for a NUL behind its capacity.
        *text_end_() = '\0';
        return text;
    }
    // The text of a lent array fills the array and has no room for a NUL:
    // it is copied into the string, which holds nothing else meanwhile.
    string_.assign(text, size());
    return string_.c_str();
}

// This also ends the use of a lent array, because the areas return to the storage of string_.
void basic_stringbuf<char>::clear()
{
    string_.clear();
    adopt_string_(0);
}

size_t basic_stringbuf<char>::size() const
{
    const char* text = text_begin_();
    return text == nullptr ? string_.size() : size_t(text_end_() - text);
}

// Pulls the end of the text up to the write position; it never moves it back. Writing 5 characters
// over "abc" from offset 0 moves the end from 3 to 5. Reads and seeks call this first, since plain
// writes advance out_cur_ alone.
void basic_stringbuf<char>::update_egptr_()
{
    if (out_cur_ != nullptr && out_cur_ > in_end_) {
        if (has_(mode_, impl::_S_in))
            in_end_ = out_cur_;
        else
            setg(out_cur_, out_cur_, out_cur_);
    }
}

streamsize basic_stringbuf<char>::showmanyc()
{
    if (!has_(mode_, impl::_S_in))
        return -1;
    update_egptr_();
    return in_end_ - in_cur_;
}

basic_stringbuf<char>::int_type basic_stringbuf<char>::underflow()
{
    if (!has_(mode_, impl::_S_in))
        return -1;
    update_egptr_();
    // The cast keeps a byte of 0xFF at 255, distinct from the -1 that means no character.
    return in_cur_ < in_end_ ? static_cast<unsigned char>(*in_cur_) : -1;
}

// Steps back one character. -1 means step back without comparing, and success is then reported as
// 0. A different character replaces the old one only in a writable buffer: after reading "ab",
// putting back 'x' leaves "ax".
basic_stringbuf<char>::int_type basic_stringbuf<char>::pbackfail(int_type ch)
{
    if (in_cur_ == in_beg_)
        return -1;
    if (ch == -1) {
        --in_cur_;
        return 0;
    }
    if (ch == static_cast<unsigned char>(in_cur_[-1])) {
        --in_cur_;
        return ch;
    }
    if (!has_(mode_, impl::_S_out))
        return -1;
    *--in_cur_ = char(ch);
    return ch;
}

basic_stringbuf<char>::int_type basic_stringbuf<char>::overflow(int_type ch)
{
    if (!has_(mode_, impl::_S_out))
        return -1;
    if (ch == -1)
        return 0;
    if (out_cur_ < out_end_) {
        *out_cur_++ = char(ch);
        return ch;
    }
    // The put area is full here, or there is none yet.
    size_t len = string_.capacity() * 2;
    if (len < kFirstCapacity)
        len = kFirstCapacity;
    // A lent array never grows (the string may hold a copy of its text).
    if (out_beg_ != nullptr && out_beg_ != string_.data())
        return -1;

    string_type grown(string_.get_allocator());
    grown.reserve(len);
    if (out_beg_ != nullptr)
        grown.append(out_beg_, size_t(out_end_ - out_beg_));
    // The new character goes in before sync_ so that the string's size, and with it in_end_,
    // covers it. A full area of 512 becomes a size of 513 with the write position restored to 512,
    // then stepped to 513.
    grown.push_back(char(ch));
    // Positions travel as offsets because the storage is replaced; without areas both are 0.
    const size_t i = size_t(in_cur_ - in_beg_);
    const size_t o = size_t(out_cur_ - out_beg_);
    string_.swap(grown);
    sync_(string_.nc_str(), i, o);
    ++out_cur_;
    return ch;
}

// The array stays the caller's and must outlive its use here. A null array or a negative length
// changes nothing.
basic_streambuf<char>* basic_stringbuf<char>::setbuf(char* s, streamsize n)
{
    if (s == nullptr || n < 0)
        return this;
    // Must come before sync_, which adds the string's size to the end of the area.
    string_.clear();
    sync_(s, size_t(n), 0);
    return this;
}

// Moves one position, or both when which names both, the mode allows both and way is not _S_cur.
// Any other request naming both fails with -1.
streampos basic_stringbuf<char>::seekoff(streamoff off, seekdir way, openmode which)
{
    streampos ret(-1);
    bool testin = has_(mode_, impl::_S_in) && has_(which, impl::_S_in);
    bool testout = has_(mode_, impl::_S_out) && has_(which, impl::_S_out);
    const bool testboth = testin && testout && way != impl::_S_cur;
    testin = testin && !has_(which, impl::_S_out);
    testout = testout && !has_(which, impl::_S_in);

    char* beg = testin ? in_beg_ : out_beg_;
    if ((beg == nullptr && off != 0) || (!testin && !testout && !testboth))
        return ret;
    // Must run before out_cur_ moves back, or characters written since the last update would fall
    // outside the text.
    update_egptr_();

    streamoff newoffi = off;
    streamoff newoffo = off;
    if (way == impl::_S_cur) {
        newoffi += in_cur_ - beg;
        newoffo += out_cur_ - beg;
    } else if (way == impl::_S_end) {
        newoffi = newoffo = off + (in_end_ - beg);
    }
    // Targets are bounded by the text, not the capacity: in a text of 5, an offset of -2 from the
    // end gives 3, and 6 from the start fails.
    const streamoff limit = in_end_ - beg;
    if ((testin || testboth) && newoffi >= 0 && newoffi <= limit) {
        in_cur_ = beg + newoffi;
        ret = streampos(newoffi);
    }
    if ((testout || testboth) && newoffo >= 0 && newoffo <= limit) {
        out_cur_ = beg + newoffo;
        ret = streampos(newoffo);
    }
    return ret;
}

// Unlike seekoff, this moves whichever of the named positions the mode allows, so a read-only
// buffer accepts a request naming both.
streampos basic_stringbuf<char>::seekpos(streampos pos, openmode which)
{
    const bool testin = has_(mode_, impl::_S_in) && has_(which, impl::_S_in);
    const bool testout = has_(mode_, impl::_S_out) && has_(which, impl::_S_out);
    char* beg = testin ? in_beg_ : out_beg_;
    if (beg == nullptr && pos.off_ != 0)
        return streampos(-1);
    if (testin || testout) {
        update_egptr_();
        if (pos.off_ >= 0 && pos.off_ <= in_end_ - beg) {
            if (testin)
                in_cur_ = beg + pos.off_;
            if (testout)
                out_cur_ = beg + pos.off_;
            return pos;
        }
    }
    return streampos(-1);
}

}  // namespace kub
