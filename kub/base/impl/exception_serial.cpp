// The binary form of an exception: big-endian words and counted byte strings.
#include <cstring>
#include <new>

#include "kub/error_code"
#include "kub/exception"
#include "kub/istream"
#include "kub/ostream"
#include "kub/sstream"
#include "kub/stdexcept"
#include "kub/string"

namespace kub {

namespace {

const char kExceptionFile[] = "kub/base/impl/exception";

// The word after a message's text is either message_tag or a stack length, with 0 for no stack.
// The tags are all above max_string_length, 16777216, so one word is enough to tell these cases
// apart.
enum : uint32_t {
    nodata_tag = 0xDEFACED2u,
    message_tag = 0xADDDEED2u,
    end_tag = 0xADDEDCABu,
};

// A string length above this is taken for damage, not for data.
const uint32_t max_string_length = 16u << 20;
// The line reported for a length that cannot be right.
const int bad_length_line = 1590;

const char importedText[] = "Bad allocation in exception object (imported)";

// The length goes first and no NUL is written. A null pointer is allowed with length 0, which is
// how a missing file name is stored.
void writeString(ostream& os, const char* s, size_t n)
{
    exception::write_int(os, unsigned(n));
    if (n != 0)
        os.write(s, int(n));
}

void writeText(ostream& os, const ostringstream& text)
{
    const string s = text.str();
    writeString(os, s.data(), s.length());
}

// A length word that the rest of the stream can hold; anything else would
// make an allocation that wraps or one the data cannot fill.
uint32_t readLength(istream& is)
{
    // A length of 16777216 still passes and 16777217 is refused, so the len + 1 used in later
    // allocations cannot wrap.
    const uint32_t len = exception::read_int(is);
    if (len > max_string_length)
        exception::throwBadPattern(bad_length_line, len, max_string_length, __builtin_return_address(0));
    return len;
}

void readExactly(istream& is, char* dst, uint32_t len)
{
    is.read(dst, len);
    if (is.gcount() != streamsize(len))
        exception::throwBadPattern(bad_length_line, len, unsigned(is.gcount()), __builtin_return_address(0));
}

// A NUL-terminated copy of len bytes of the stream, owned until released.
class ReadName {
public:
    // Length 0 leaves the pointer null, meaning no name. A released copy ends up in a node and is
    // freed by destroy_ through the body's allocator, so the body must use the same allocator as
    // this reader.
    ReadName(istream& is, allocator& a) : a_(a), p_(nullptr)
    {
        const uint32_t len = readLength(is);
        if (len == 0)
            return;
        char* p = static_cast<char*>(a.allocate(len + 1, __builtin_return_address(0)));
        // A throwing constructor runs no destructor: a short stream gives the
        // copy back here.
        try {
            readExactly(is, p, len);
        } catch (...) {
            a.deallocate(p);
            throw;
        }
        p[len] = '\0';
        p_ = p;
    }
    ~ReadName()
    {
        if (p_ != nullptr)
            a_.deallocate(p_);
    }
    ReadName(const ReadName&) = delete;
    ReadName& operator=(const ReadName&) = delete;

    const char* get() const { return p_; }
    char* release()
    {
        char* p = p_;
        p_ = nullptr;
        return p;
    }

private:
    allocator& a_;
    char* p_;
};

}  // namespace

// Shifting makes the order independent of the machine: 0x01020304 goes out as the bytes 1, 2, 3,
// 4.
void exception::write_int(ostream& os, unsigned v)
{
    const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    os.write(bytes, 4);
}

unsigned exception::read_int(istream& is)
{
    // Bytes that the read does not fill stay zero, so an exhausted stream yields 0, which the tag
    // checks in inflate reject. The unsigned type prevents sign extension in the shifts.
    unsigned char bytes[4] = {0, 0, 0, 0};
    is.read(reinterpret_cast<char*>(bytes), 4);
    return unsigned(bytes[0]) << 24 | unsigned(bytes[1]) << 16 | unsigned(bytes[2]) << 8 | bytes[3];
}

// The two words are read in different places: the first by deserialize to find a creator, the
// second by default_creator.
void exception::store_type(ostream& os) const
{
    write_int(os, bais_typeid);
    write_int(os, nodata_flag);
}

void exception::serialize(ostream& os, bool suppress_stack) const
{
    store_type(os);
    deflate(os, suppress_stack);
}

// Writes one record per message, then the body's stack as text, and goes on with the next chained
// body until end_tag closes the whole. Arguments are not stored as such; what remains of them is
// the text that expand produces.
void exception::deflate(ostream& os, bool suppress_stack) const
{
    // Built from the body and not as a copy of this object, which would take over its
    // registration. The extra reference keeps the body alive while it is written.
    exception current(p_fst_);
    if (current.body_() == nullptr) {
        write_int(os, nodata_tag);
        write_int(os, unsigned(err_no_));
        write_int(os, unsigned(line_));
        writeString(os, file_.str_, file_.str_ != nullptr ? file_.len() : 0);
        return;
    }
    allocator& a = default_allocator();
    for (;;) {
        for (const exception_node* n = &current.body_()->node_; n != nullptr; n = n->next()) {
            write_int(os, message_tag);
            write_int(os, unsigned(n->error_no()));
            write_int(os, unsigned(n->bad_alloc()));
            write_int(os, unsigned(n->line()));
            const faultprot_cstring file = n->file();
            writeString(os, file.str_, file.str_ != nullptr ? file.len() : 0);
            ostringstream text(a);
            n->expand(text);
            writeText(os, text);
        }
        if (suppress_stack) {
            write_int(os, 0);
        } else {
            ostringstream stack(a);
            current.print_stack(stack);
            writeText(os, stack);
        }
        // get_next also marks the body as processed, so writing a chain to its end leaves its
        // bodies marked.
        exception next = current.get_next();
        if (next.body_() == nullptr)
            break;
        // next now holds the body just written and drops that reference at the end of the pass.
        current.swap_(next);
    }
    write_int(os, end_tag);
}

auto_ptr<exception, default_deleter> exception::deserialize(istream& is, allocator& a)
{
    const unsigned word = read_int(is);
    if ((word & bais_typeid) != bais_typeid)
        throwBadPattern(1615, word, bais_typeid, __builtin_return_address(0));
    // The type number is the low half; the high half only has to carry the
    // root tag's bits.
    exception_creator creator = exception_by_type(uint16_t(word & 0xFFFFu));
    // Owned before inflate runs, so if bad data makes it throw, the object is destroyed with
    // whatever part of the chain it had read.
    auto_ptr<exception, default_deleter> result(creator != nullptr ? creator(is, a) : default_creator(is, a));
    if (result)
        result->inflate(is);
    return impl::auto_ptr_ref<exception, default_deleter>(result);
}

auto_ptr<exception, default_deleter> exception::default_creator(istream& is, allocator& a)
{
    // Checked before the allocation, so a wrong tag leaves nothing to free.
    const unsigned tag = read_int(is);
    if (tag != nodata_flag)
        throwBadPattern(1596, tag, nodata_flag, __builtin_return_address(0));
    void* block = a.allocate(sizeof(exception), __builtin_return_address(0));
    exception* e = new (block) exception(static_cast<volatile exception_data*>(nullptr));
    impl::auto_ptr_ref<exception, default_deleter> ref = {e, &a};
    return ref;
}

// node_ is left unset, and the caller must fill it before anything can throw. Plain stores are
// enough because no other thread knows the body yet. The count of 1 belongs to the importing
// object.
exception_data* exception::new_imported_body_(allocator& a, size_t text_len, int err_no)
{
    void* block = a.allocate(sizeof(exception_data) + text_len + 1, __builtin_return_address(0));
    exception_data* d = new (block) exception_data;
    d->p_next_ = nullptr;
    d->pc_.pointer_ = 0;
    d->pc_.counter_ = 1;
    d->p_ma_ = &a;
    d->err_no_ = err_no;
    d->buff_sz_ = 0;
    d->done_ = 0;
    d->stack_ = 0;
    d->unused_ = 0;
    d->p_buff_ = nullptr;
    return d;
}

// Reverses deflate on an object that has no body yet, since p_fst_ is overwritten without a
// release. The inner loop gathers the messages of one body, the outer one follows the chain.
void exception::inflate(istream& is)
{
    allocator& a = default_allocator();
    unsigned word = read_int(is);
    if (word == nodata_tag) {
        err_no_ = int(read_int(is));
        line_ = int(read_int(is));
        ReadName file(is, a);
        // Without a file name no body is made; the error number and line in the object itself are
        // enough to answer.
        if (file.get() == nullptr)
            return;
        exception_data* d = new_imported_body_(a, 0, err_no_);
        exception_node& n = d->node_;
        n.p_next_ = nullptr;
        n.line_ = line_;
        n.err_no_ = err_no_;
        n.bad_alloc_ = exception_node::complete;
        // The text is a static array, so the node must not own it; destroy_ then leaves msg_param_
        // alone.
        n.msg_owner_ = false;
        n.align_ = importedText;
        n.file_owner_ = true;
        n.file_ = file.release();
        p_fst_ = d;
        p_lst_ = &n;
        file_ = n.file_;
        return;
    }
    if (word != message_tag)
        throwBadPattern(1581, word, message_tag, __builtin_return_address(0));

    exception_data* previous = nullptr;
    for (bool first_exception = true;; first_exception = false) {
        exception_data* body = nullptr;
        exception_node* last = nullptr;
        do {
            const int err_no = int(read_int(is));
            const int status = int(read_int(is));
            const int line = int(read_int(is));
            ReadName file(is, a);
            const uint32_t len = readLength(is);
            exception_node* n;
            if (body == nullptr) {
                body = new_imported_body_(a, len, err_no);
                // Owned from here on: whatever fails later frees it with this object.
                if (first_exception) {
                    p_fst_ = body;
                    err_no_ = err_no;
                    line_ = line;
                } else {
                    // A predecessor and a count of 0 say that the chain alone owns this body, so
                    // unlink_pred returns true and it is freed with the head.
                    body->pc_.pointer_ = reinterpret_cast<uintptr_t>(previous);
                    body->pc_.counter_ = 0;
                    previous->p_next_ = body;
                }
                n = &body->node_;
            } else {
                void* block = a.allocate(sizeof(exception_node) + len + 1, __builtin_return_address(0));
                n = new (block) exception_node;
                n->p_next_ = nullptr;
                n->file_owner_ = false;
                n->msg_owner_ = false;
                last->p_next_ = n;
            }
            n->p_next_ = nullptr;
            n->line_ = line;
            n->err_no_ = err_no;
            n->bad_alloc_ = status;
            // Has to be asked before release, after which get returns null.
            n->file_owner_ = file.get() != nullptr;
            n->file_ = file.release();
            n->msg_owner_ = true;
            // Fills the text with blanks and ends it with a NUL, so the node is already complete
            // and can be destroyed if the read below fails.
            n->msg_param_.init(nullptr, len);
            // The object's own fields describe the first body; later bodies are reached through
            // their links.
            if (first_exception) {
                p_lst_ = n;
                if (n == &body->node_)
                    file_ = n->file_;
            }
            last = n;
            readExactly(is, n->msg_param_.text_(), len);
            word = read_int(is);
        } while (word == message_tag);
        if (word != 0) {
            if (word > max_string_length)
                throwBadPattern(bad_length_line, word, max_string_length, __builtin_return_address(0));
            char* stack = static_cast<char*>(a.allocate(word + 1, __builtin_return_address(0)));
            // Attached before the read, so a short stream frees it with the body. buff_sz_ counts
            // bytes of text here.
            body->p_buff_ = stack;
            body->buff_sz_ = word;
            readExactly(is, stack, word);
            stack[word] = '\0';
        }
        previous = body;
        // After the stack, message_tag opens a new chained body; directly after a text it adds a
        // message to the current one.
        word = read_int(is);
        if (word == end_tag)
            return;
        if (word != message_tag)
            throwBadPattern(1576, word, end_tag, __builtin_return_address(0));
    }
}

void exception::throwBadPattern(int line, unsigned current, unsigned expected, const void* caller)
{
    runtime_error e(kExceptionFile, line, kub__ERR_KUB_RUNTIME(), caller);
    // The text goes in before its two values because define_argument attaches to the last message.
    e << error_message(kExceptionFile, line, kub__ERR_KUB_RUNTIME().error_no(),
                       "Exception deserialization. Bad data pattern: $CURRENT$, expected: $EXPECT$");
    e << msgarg_uint("CURRENT", current) << msgarg_uint("EXPECT", expected);
    tThrow(e);
}

}  // namespace kub
