// Expansion of a stored message over its parameters, and the byte-buffer output.
#include "kub/exception"

#include <cstring>

namespace kub {

namespace {

bool sameName(const msg_parameter* p, const char* name, size_t len)
{
    return p->name_len_ == len && std::memcmp(p->name_, name, len) == 0;
}

// Takes the parameter after prev (or the first when prev is null) out of the list.
msg_parameter* unlinkAfter(msg_parameter* prev, msg_parameter** first, msg_parameter** last)
{
    msg_parameter* p = prev != nullptr ? prev->p_next_ : *first;
    if (prev != nullptr)
        prev->p_next_ = p->p_next_;
    else
        *first = p->p_next_;
    if (*last == p)
        *last = prev;
    return p;
}

// Puts p behind prev (at the front when prev is null).
void linkAfter(msg_parameter* prev, msg_parameter* p, msg_parameter** first, msg_parameter** last)
{
    msg_parameter*& slot = prev != nullptr ? prev->p_next_ : *first;
    p->p_next_ = slot;
    slot = p;
    if (p->p_next_ == nullptr)
        *last = p;
}

// The parameter that fills the placeholder `name`, moved to just after used
// (the last used parameter), or null when none of that name is unused.
// A forced parameter of the name further on wins over an unforced one: it is
// moved behind the unforced one, which then counts as used too.
msg_parameter* takeParameter(const char* name, size_t len, msg_parameter* used, msg_parameter** first,
                             msg_parameter** last)
{
    msg_parameter* prev = used;
    msg_parameter* p = used != nullptr ? used->p_next_ : *first;
    while (p != nullptr && !sameName(p, name, len)) {
        prev = p;
        p = p->p_next_;
    }
    if (p == nullptr)
        return nullptr;
    if (prev != used)
        linkAfter(used, unlinkAfter(prev, first, last), first, last);
    if (p->force_)
        return p;
    for (msg_parameter* q = p; q->p_next_ != nullptr; q = q->p_next_) {
        if (q->p_next_->force_ && sameName(q->p_next_, name, len)) {
            msg_parameter* forced = unlinkAfter(q, first, last);
            linkAfter(p, forced, first, last);
            return forced;
        }
    }
    return p;
}

}  // namespace

msg_parameter::out_ifc::~out_ifc() {}

void msg_parameter::expand(const char* text, size_t length, out_ifc& out, msg_parameter** first,
                           msg_parameter** last)
{
    msg_parameter* used = nullptr;
    bool escape = false;
    size_t i = 0;
    while (i < length) {
        const char c = text[i];
        if (!escape && c == '\\') {
            escape = true;
            ++i;
            continue;
        }
        if (!escape && c == start_tag) {
            if (i + 1 >= length || text[i + 1] == end_tag)
                break;
            const void* end = std::memchr(text + i + 1, end_tag, length - i - 1);
            if (end == nullptr)
                break;
            const size_t k = size_t(static_cast<const char*>(end) - text);
            msg_parameter* p = takeParameter(text + i + 1, k - i - 1, used, first, last);
            bool written;
            if (p == nullptr) {
                written = out.write(text + i, k - i + 1);
            } else {
                written = out.write(p->value(), p->val_size_);
                used = p;
            }
            i = k + 1;
            // A piece that did not fit ends the output, remainders included:
            // what was written stays a beginning of the whole text.
            if (!written)
                return;
            continue;
        }
        escape = false;
        ++i;
        if (!out.write(&c, 1))
            return;
    }
    for (msg_parameter* p = used != nullptr ? used->p_next_ : *first; p != nullptr; p = p->p_next_) {
        if (!out.remainder(p->name_, p->name_len_, p->value(), p->val_size_))
            break;
    }
}

void message_node::expand(msg_parameter::out_ifc& out) const
{
    // Reordering keeps repeated expansions of the message alike; it changes
    // nothing a reader of the message can see.
    message_node* self = const_cast<message_node*>(this);
    msg_parameter::expand(message(), length_, out, &self->prm_first_, &self->prm_last_);
}

size_t message_node::expand(char* buffer, size_t size) const
{
    msg_byte_stream s(buffer, unsigned(size));
    expand(s);
    return s.size();
}

void exception_node::expand_(msg_parameter::out_ifc& out) const
{
    if (msg_owner_)
        msg_param_.expand(out);
    else if (align_ != nullptr)
        out.write(align_, std::strlen(align_));
}

unsigned exception_node::expand(char* buffer, unsigned size) const
{
    msg_byte_stream s(buffer, size);
    expand_(s);
    return unsigned(s.size());
}

// --- msg_byte_stream -------------------------------------------------------------

msg_byte_stream::msg_byte_stream(char* buffer, unsigned size)
    : buffer_(buffer), buf_lim_(buffer + size), buf_ptr_(buffer)
{
}

msg_byte_stream::~msg_byte_stream()
{
    if (buf_ptr_ < buf_lim_)
        *buf_ptr_ = '\0';
    else if (buf_ptr_ != buffer_)
        buf_ptr_[-1] = '\0';
}

bool msg_byte_stream::write(const char* text, size_t n)
{
    if (size_t(buf_lim_ - buf_ptr_) < n)
        return false;
    std::memcpy(buf_ptr_, text, n);
    buf_ptr_ += n;
    return true;
}

bool msg_byte_stream::remainder(const char* name, uint32_t name_len, const char* value, uint32_t value_len)
{
    if (name_len != 0)
        return write("; $", 3) && write(name, name_len) && write("$=", 2) && write(value, value_len);
    return write(". ", 2) && write(value, value_len);
}

}  // namespace kub
