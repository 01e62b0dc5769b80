// Expansion of a message onto an output stream.
#include <climits>
#include <cstring>

#include "kub/exception"
#include "kub/ostream"

namespace kub {

namespace {

// The mask field of a stream, reached without the state check of
// exceptions(mask): putting a mask back must not throw.
struct ios_fields : basic_ios<char> {
    static iostate ios_base::*mask() { return &ios_fields::exception_; }
};

bool isTrailingBlank(char c) { return c == ' ' || c == '\n' || c == '\r'; }

}  // namespace

msg_write_stream::msg_write_stream(ostream& os) : postr_(&os), multiline_remainder_(false)
{
    out_str_store_.p_stream_ = &os;
    out_str_store_.org_state_ = os.exceptions();
    os.*ios_fields::mask() = ios_base::goodbit;
    if (os.rdbuf() != nullptr)
        os.clear();
}

// Only the mask comes back: the state is what writing the message left.
msg_write_stream::~msg_write_stream()
{
    *out_str_store_.p_stream_.*ios_fields::mask() = ios_base::iostate(out_str_store_.org_state_);
}

bool msg_write_stream::write(const char* text, size_t n)
{
    if (!postr_->good())
        return false;
    while (n > 0 && postr_->good()) {
        const int piece = n > size_t(INT_MAX) ? INT_MAX : int(n);
        postr_->write(text, piece);
        text += piece;
        n -= size_t(piece);
    }
    return postr_->good();
}

bool msg_write_stream::remainder(const char* name, uint32_t name_len, const char* value, uint32_t value_len)
{
    bool multiline = false;
    for (uint32_t i = 0; i < value_len && !multiline; ++i)
        multiline = value[i] == '\n';
    uint32_t len = value_len;
    while (len > 0 && isTrailingBlank(value[len - 1]))
        --len;
    const bool after_multiline = multiline_remainder_;
    multiline_remainder_ = multiline;
    if (name_len != 0) {
        const char* prefix = multiline ? "\n$" : after_multiline ? "$" : "; $";
        if (!write(prefix, std::strlen(prefix)) || !write(name, name_len) || !write("$=", 2))
            return false;
        if (multiline && !write("\n", 1))
            return false;
    } else if (!(multiline ? write("\n", 1) : write(". ", 2))) {
        return false;
    }
    if (!write(value, len))
        return false;
    return !multiline || write("\n", 1);
}

ostream& message_node::expand(ostream& os) const
{
    msg_write_stream out(os);
    expand(out);
    return os;
}

ostream& exception_node::expand(ostream& os) const
{
    msg_write_stream out(os);
    expand_(out);
    return os;
}

}  // namespace kub
