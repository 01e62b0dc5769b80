// Out-of-class members of kub::basic_string; included by kub/string only.
//
// The cores below run after the member's read-only and position checks: each
// does its length-change check, grows (which unshares), moves the tail and
// writes, so a failure leaves the string as it was.
#ifndef KUB_BASE_IMPL_STRING_OPS_H
#define KUB_BASE_IMPL_STRING_OPS_H

namespace kub {

// Changes and searches a string whose buffer may be shared with others or lie inside the object.
// Edits in the middle meet in open_gap_, which makes the buffer writable, shifts the tail and sets
// the new size; the caller then fills the gap. A source inside the string itself is tracked by
// offset, not pointer, because the buffer can move and the tail does move. Lengths are worked out
// in size_t, and a shrinking edit relies on its wrap-around.
template <class CharT, class Traits>
void basic_string<CharT, Traits>::raw_resize(size_t n, bool shrink)
{
    this->chkRValue_(impl::strl_raw_resize_r);
    this->capacityCheck_(n, impl::strl_raw_resize_cap);
    // A shrink request matters only when n fits cap_; above that it is handled like a plain
    // resize.
    if (shrink && n <= cap_) {
        if (this->rsrv_ == cap_) {
            this->size_ = n;
            this->bx_.buf_[n] = CharT();
            return;
        }
        // A shared string skips tidy_ and takes the general path below.
        if (!this->shared_()) {
            this->tidy_(n);
            return;
        }
    }
    // Growing sets the terminator and the size but not the units between the old size and n, so
    // the caller has to write those.
    if (n > this->size_) {
        CharT* p = this->grow_(n);
        p[n] = CharT();
        this->size_ = n;
    } else {
        this->trim_(n);
    }
}

template <class CharT, class Traits>
void basic_string<CharT, Traits>::swap(basic_string& other)
{
    // With one common allocator the representations can simply change places. Swapping a string
    // with itself also ends here and does nothing.
    if (this->p_ma_ == other.p_ma_) {
        if (&other != this)
            this->swap_(other);
        return;
    }
    this->chkRValue_(impl::strl_swap_this);
    other.chkRValue_(impl::strl_swap_other);
    // Each copy is made with the allocator of the string that will receive it. Both exist before
    // either string changes, so a failed allocation leaves the two as they were.
    basic_string for_other(*this, other.get_allocator());
    basic_string for_this(other, this->get_allocator());
    // The old representations leave with the temporaries, each through its
    // own allocator.
    this->swap_(for_this);
    other.swap_(for_other);
}

template <class CharT, class Traits>
basic_string<CharT, Traits>& basic_string<CharT, Traits>::replace(const CharT* i1, const CharT* i2, CharT* first,
                                                                 CharT* last)
{
    this->chkRValue_(impl::strl_replace_str_r);
    // The pointer is turned into an index first, since i1 may no longer point into the buffer once
    // the replacement has made it writable.
    size_t pos = this->own_off_(i1);
    this->rangeCheck_(impl::strl_replace_str_p, pos);
    // Writable pointers may alias anything: copy the source first.
    basic_string tmp(first, size_t(last - first), this->get_allocator());
    replace_src_(pos, size_t(i2 - i1), tmp.cdata_(), tmp.size_);
    return *this;
}

template <class CharT, class Traits>
size_t basic_string<CharT, Traits>::erase_all(CharT c)
{
    this->chkRValue_(impl::strl_erase_all);
    // The search comes before own_cpy_, so a string without c is neither copied nor unshared. The
    // index found stays valid in the new buffer.
    size_t first = find(c);
    if (first == npos)
        return 0;
    CharT* p = this->own_cpy_();
    // Kept units slide down over the removed ones in one pass. For "abcabc" without 'b', out
    // starts at 1 and ends at 4, giving "acac" and a result of 2.
    size_t out = first;
    for (size_t i = first + 1; i < this->size_; ++i)
        if (!Traits::eq(p[i], c))
            p[out++] = p[i];
    size_t removed = this->size_ - out;
    this->size_ = out;
    p[out] = CharT();
    return removed;
}

template <class CharT, class Traits>
size_t basic_string<CharT, Traits>::replace_all(CharT from, CharT to)
{
    this->chkRValue_(impl::strl_replace_all);
    size_t first = find(from);
    if (first == npos)
        return 0;
    // Made writable only once a match is known. The length stays the same, so size and terminator
    // need no update.
    CharT* p = this->own_cpy_();
    size_t count = 0;
    for (size_t i = first; i < this->size_; ++i)
        if (Traits::eq(p[i], from)) {
            p[i] = to;
            ++count;
        }
    return count;
}

template <class CharT, class Traits>
size_t basic_string<CharT, Traits>::find(const CharT* s, size_t pos, size_t n) const
{
    size_t size = this->size_;
    // An empty pattern matches at pos itself, up to and including the end of the string.
    if (n == 0)
        return pos <= size ? pos : npos;
    // Written as a subtraction so that a huge n cannot overflow pos + n; pos is known to be below
    // size by then.
    if (pos >= size || n > size - pos)
        return npos;
    const CharT* d = this->cdata_();
    // The last start at which n units still fit. Looking for "abd" in "abcabd" gives last at 3:
    // the start at 0 fails on the compare, the next 'a' is found at 3 and matches.
    const CharT* last = d + (size - n);
    for (const CharT* p = d + pos; p <= last; ++p) {
        p = Traits::find(p, size_t(last - p) + 1, s[0]);
        if (p == nullptr)
            return npos;
        if (Traits::compare(p + 1, s + 1, n - 1) == 0)
            return size_t(p - d);
    }
    return npos;
}

template <class CharT, class Traits>
size_t basic_string<CharT, Traits>::rfind(const CharT* s, size_t pos, size_t n) const
{
    size_t size = this->size_;
    if (n > size)
        return npos;
    // The search starts at the last place where the pattern fits, or at pos if that is lower. An
    // empty pattern therefore returns the smaller of pos and size.
    size_t i = size - n;
    if (pos < i)
        i = pos;
    const CharT* d = this->cdata_();
    for (;; --i) {
        if (n == 0 || Traits::compare(d + i, s, n) == 0)
            return i;
        // Tested before the decrement, because i is unsigned and would wrap below 0.
        if (i == 0)
            return npos;
    }
}

// The four set finders: the first (forward) or last position at or before pos
// whose unit is (any) or is not (!any) one of the n units at s.
template <class CharT, class Traits>
size_t basic_string<CharT, Traits>::scan_(const CharT* s, size_t pos, size_t n, bool any, bool forward) const
{
    size_t size = this->size_;
    const CharT* d = this->cdata_();
    if (forward) {
        // With an empty set no unit counts as found, so "any" gives npos and "not any" gives pos,
        // if that lies inside the string.
        for (size_t i = pos; i < size; ++i)
            if ((n != 0 && Traits::find(s, n, d[i]) != nullptr) == any)
                return i;
        return npos;
    }
    // Must precede the loop, where size - 1 would wrap for an empty string.
    if (size == 0)
        return npos;
    for (size_t i = pos < size - 1 ? pos : size - 1;; --i) {
        if ((n != 0 && Traits::find(s, n, d[i]) != nullptr) == any)
            return i;
        if (i == 0)
            return npos;
    }
}

template <class CharT, class Traits>
void basic_string<CharT, Traits>::append_(const basic_string& src, size_t pos, size_t n)
{
    size_t k = clamp_(src.size_, pos, n);
    this->overflowCheck_(k, this->size_, impl::strl_append_str_core);
    if (k == 0)
        return;
    CharT* p = this->grow_(this->size_ + k);
    // Read after growing: src may be this string, or share its old block.
    Traits::move(p + this->size_, src.cdata_() + pos, k);
    this->size_ += k;
    p[this->size_] = CharT();
}

template <class CharT, class Traits>
void basic_string<CharT, Traits>::append_(const CharT* s, size_t n)
{
    this->overflowCheck_(n, this->size_, impl::strl_append_ptr_core);
    if (n == 0)
        return;
    // s is read after this call, so it has to stay readable across it.
    CharT* p = this->grow_(this->size_ + n);
    Traits::copy(p + this->size_, s, n);
    this->size_ += n;
    p[this->size_] = CharT();
}

template <class CharT, class Traits>
void basic_string<CharT, Traits>::append_(size_t n, CharT c)
{
    this->overflowCheck_(n, this->size_, impl::strl_append_fill_core);
    if (n == 0)
        return;
    CharT* p = this->grow_(this->size_ + n);
    Traits::assign(p + this->size_, n, c);
    this->size_ += n;
    p[this->size_] = CharT();
}

// Makes room for a + d units at pos in place of a units, and returns the buffer with that room
// still to be filled. A negative change arrives as a wrapped d: with size 10, pos 2, a 5 and three
// new units, d is -2, the tail moves from 7 to 5 and the size becomes 8. The range pos + a must
// not pass the old size, or the tail length wraps.
template <class CharT, class Traits>
CharT* basic_string<CharT, Traits>::open_gap_(size_t pos, size_t a, size_t d)
{
    size_t old = this->size_;
    CharT* p = this->grow_(old + d);
    Traits::move(p + pos + a + d, p + pos + a, old - pos - a);
    this->size_ = old + d;
    p[this->size_] = CharT();
    return p;
}

template <class CharT, class Traits>
void basic_string<CharT, Traits>::insert_own_(size_t pos, size_t pos2, size_t n)
{
    size_t k = clamp_(this->size_, pos2, n);
    this->overflowCheck_(k, this->size_, impl::strl_insert_own_core);
    if (k == 0)
        return;
    CharT* p = open_gap_(pos, 0, k);
    // Source units below pos stayed, those at or after pos moved up by k.
    size_t low_end = pos2 + k < pos ? pos2 + k : pos;
    // The part of the source before pos. Inserting "bcd" of "abcdef" at 2 has pos2 1 and k 3, so
    // low is 1: 'b' is read at 1 and "cd" at 5, giving "abbcdcdef".
    size_t low = pos2 < low_end ? low_end - pos2 : 0;
    Traits::copy(p + pos, p + pos2, low);
    Traits::copy(p + pos + low, p + pos2 + low + k, k - low);
}

template <class CharT, class Traits>
void basic_string<CharT, Traits>::insert_src_(size_t pos, const CharT* s, size_t n)
{
    this->overflowCheck_(n, this->size_, impl::strl_insert_ptr_core);
    size_t off;
    // Own text is passed on as an offset, as s would be stale after the gap opens.
    if (this->is_own_(s, off)) {
        insert_own_(pos, off, n);
        return;
    }
    if (n == 0)
        return;
    CharT* p = open_gap_(pos, 0, n);
    Traits::copy(p + pos, s, n);
}

template <class CharT, class Traits>
void basic_string<CharT, Traits>::insert_fill_(size_t pos, size_t n, CharT c)
{
    if (n == 0)
        return;
    this->overflowCheck_(n, this->size_, impl::strl_insert_fill_core);
    CharT* p = open_gap_(pos, 0, n);
    Traits::assign(p + pos, n, c);
}

template <class CharT, class Traits>
void basic_string<CharT, Traits>::replace_own_(size_t pos, size_t len, size_t pos2, size_t len2)
{
    size_t a = clamp_(this->size_, pos, len);
    size_t b = clamp_(this->size_, pos2, len2);
    size_t d = b - a;
    this->overflowCheck_(b, this->size_, impl::strl_replace_own_core, a);
    size_t old = this->size_;
    // A longer replacement opens the gap first, a shorter or equal one reads its source first.
    if (b > a) {
        CharT* p = open_gap_(pos, a, d);
        // Source units below pos + a stayed, the others moved up by d.
        size_t low_end = pos2 + b < pos + a ? pos2 + b : pos + a;
        // Putting "cde" over "bc" in "abcdef" has a 2, b 3 and d 1. The 'c' at 2 stayed, so low is
        // 1; "de" is read from 4, after the shift, and the result is "acdedef".
        size_t low = pos2 < low_end ? low_end - pos2 : 0;
        Traits::move(p + pos, p + pos2, low);
        Traits::copy(p + pos + low, p + pos2 + low + d, b - low);
    } else {
        CharT* p = this->grow_(old + d);
        // The source goes into place before the tail closes up, since the tail could overwrite it.
        // The b units written end at or before pos + a, so they leave the tail intact.
        Traits::move(p + pos, p + pos2, b);
        Traits::move(p + pos + b, p + pos + a, old - pos - a);
        this->size_ = old + d;
        p[this->size_] = CharT();
    }
}

template <class CharT, class Traits>
void basic_string<CharT, Traits>::replace_src_(size_t pos, size_t len, const CharT* s, size_t n)
{
    size_t a = clamp_(this->size_, pos, len);
    this->overflowCheck_(n, this->size_, impl::strl_replace_ptr_core, a);
    size_t off;
    if (this->is_own_(s, off)) {
        replace_own_(pos, len, off, n);
        return;
    }
    // n - a wraps when the new text is shorter, which open_gap_ expects.
    CharT* p = open_gap_(pos, a, n - a);
    if (n != 0)
        Traits::copy(p + pos, s, n);
}

template <class CharT, class Traits>
void basic_string<CharT, Traits>::replace_fill_(size_t pos, size_t len, size_t count, CharT c)
{
    size_t a = clamp_(this->size_, pos, len);
    this->overflowCheck_(count, this->size_, impl::strl_replace_fill_d, a);
    // Two fill units over four at position 1 of "abcdef" pass a wrapped -2 and leave 'a', the two
    // units and 'f'.
    CharT* p = open_gap_(pos, a, count - a);
    Traits::assign(p + pos, count, c);
}

}  // namespace kub

#endif
