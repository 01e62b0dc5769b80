/*
 * Implements a reference-counted exception whose details sit in a heap body shared by its copies.
 * A body embeds its first message node; later messages are linked behind it, each with its own
 * named arguments. One 64-bit word holds the reference count and a link to a preceding body, so
 * whole exceptions can be chained and released together. Throwing puts the object on a per-thread
 * list, and the copy constructor moves that place to the copy. The body's done_ flag decides
 * whether dropping the last reference reports the exception as forgotten.
 */
#include "kub/exception"

#include <cstring>
#include <new>

#include "kub/ext/numconv"
#include "kub/stdexcept"

namespace kub {

// Sits in the pointer half while a body is being linked behind another. Bodies are aligned, so no
// real predecessor can have the address 1.
const uintptr_t PREV_LINK_LOCK = 1;

const void* const exception::CALLER_SUPPRESS_STACK_TRACE = reinterpret_cast<const void*>(~uintptr_t(0));

namespace {

const char kExceptionFile[] = "kub/base/impl/exception";

typedef uint64_t __attribute__((may_alias)) cas_word;

// The link takes the low 32 bits and the count the high 32, so pack(0, 1) is 0x100000000: one
// reference and no predecessor.
uint64_t pack(uintptr_t pointer, uintptr_t counter) { return uint64_t(pointer) | uint64_t(counter) << 32; }
uintptr_t pointerOf(uint64_t w) { return uintptr_t(w); }
uintptr_t counterOf(uint64_t w) { return uintptr_t(w >> 32); }

template <class W>
cas_word* wordOf(const W& pc) { return reinterpret_cast<cas_word*>(const_cast<W*>(&pc)); }

template <class W>
uint64_t loadWord(const W& pc) { return __atomic_load_n(wordOf(pc), __ATOMIC_ACQUIRE); }

// On failure expected receives the word now in memory, so the loops below recompute the desired
// value from it and retry without another load.
template <class W>
bool casWord(W& pc, uint64_t& expected, uint64_t desired)
{
    return __atomic_compare_exchange_n(wordOf(pc), &expected, desired, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

size_t roundUp8(size_t n) { return (n + 7) & ~size_t(7); }

// Marks an object that is on no list. Null in p_next_reg_ means something else: registered, but
// last on the list. The two must not be confused.
const exception* const kNotRegistered = reinterpret_cast<const exception*>(uintptr_t(1));

bool isRealException(const exception* e) { return e != nullptr && e != kNotRegistered; }

}  // namespace

// --- message storage ---------------------------------------------------------

size_t msg_parameter::block_size(size_t value_len)
{
    // At least 4 bytes are reserved for the value: lengths 0 to 3 take 4, length 5 takes 6 with
    // its NUL.
    return offsetof(msg_parameter, value_) + (value_len + 1 < 4 ? 4 : value_len + 1);
}

// The value is copied into the tail of the block, but of the name just the pointer is kept, so the
// name must outlive the parameter. The block must have been sized by block_size for this length.
void msg_parameter::init(const char* name, const char* value, uint32_t length, bool force)
{
    p_next_ = nullptr;
    name_ = name;
    name_len_ = uint32_t(std::strlen(name));
    val_size_ = length;
    force_ = force;
    char* v = this->value();
    if (value != nullptr)
        std::memcpy(v, value, length);
    v[length] = '\0';
}

const char* msg_parameter::get_value_by_name(const char* name) const
{
    return std::strcmp(name_, name) == 0 ? value() : nullptr;
}

void message_node::init(const char* text, size_t length)
{
    char* t = text_();
    if (text != nullptr)
        std::memcpy(t, text, length);
    else
        std::memset(t, ' ', length);
    t[length] = '\0';
    length_ = length;
    prm_first_ = nullptr;
    prm_last_ = nullptr;
}

void message_node::destroy(allocator& a)
{
    for (msg_parameter* p = prm_first_; p != nullptr;) {
        msg_parameter* next = p->p_next_;
        a.deallocate(p);
        p = next;
    }
    prm_first_ = nullptr;
    prm_last_ = nullptr;
}

// Appends at the tail while the lookup returns the first match, so a name defined twice keeps
// answering with its earlier value. Without memory the list stays as it was and the result is
// false.
bool message_node::new_param(allocator& a, const char* name, const char* value, bool force)
{
    const size_t len = value != nullptr ? std::strlen(value) : 0;
    void* block = a.allocateNoThrow(msg_parameter::block_size(len), __builtin_return_address(0));
    if (block == nullptr)
        return false;
    msg_parameter* p = new (block) msg_parameter;
    p->init(name, value, uint32_t(len), force);
    if (prm_last_ != nullptr)
        prm_last_->p_next_ = p;
    else
        prm_first_ = p;
    prm_last_ = p;
    return true;
}

const char* message_node::get_param_value_by_name(const char* name) const
{
    for (const msg_parameter* p = prm_first_; p != nullptr; p = p->p_next_) {
        if (const char* v = p->get_value_by_name(name))
            return v;
    }
    return nullptr;
}

void exception_node::init_(const char* file, int line, int err_no, const char* text, size_t len)
{
    p_next_ = nullptr;
    file_ = kub_extern::import::stdFileName(file);
    line_ = line;
    err_no_ = err_no;
    bad_alloc_ = complete;
    file_owner_ = false;
    msg_owner_ = true;
    msg_param_.init(text, len);
}

// --- the body and its counting word -----------------------------------------

static_assert(alignof(pointer_counter_combination<volatile exception_data>) == 8, "64-bit CAS word must be 8-aligned");
static_assert(sizeof(pointer_counter_combination<volatile exception_data>) == 8, "one 64-bit word");
static_assert(sizeof(exception) == 32, "an exception object is 32 bytes");
static_assert(sizeof(exception_node) % alignof(exception_node) == 0, "node text follows the node");

// Clearing done_ means a new reference has to be dealt with again, even if the exception was
// marked processed before.
void exception_data::increment()
{
    uint64_t w = loadWord(pc_);
    while (!casWord(pc_, w, pack(pointerOf(w), counterOf(w) + 1))) {
    }
    done_ = 0;
}

// After the swap w still holds the old word, so a count of 1 there means that this call dropped
// the last reference. A body with a predecessor gives false even then, because the chain keeps it
// alive.
bool exception_data::decrement()
{
    uint64_t w = loadWord(pc_);
    while (!casWord(pc_, w, pack(pointerOf(w), counterOf(w) - 1))) {
    }
    return pointerOf(w) == 0 && counterOf(w) == 1;
}

// Claims the body for one chain. It fails when a predecessor is set or another thread is just
// linking the body, so two chains cannot both take it.
bool exception_data::lock_chain()
{
    uint64_t w = loadWord(pc_);
    do {
        if (pointerOf(w) != 0)
            return false;
    } while (!casWord(pc_, w, pack(PREV_LINK_LOCK, counterOf(w))));
    return true;
}

// Finishes the linking that lock_chain began. The count may change meanwhile, which just repeats
// the swap; a pointer half other than the lock means the protocol was broken and aborts.
void exception_data::update_pred(exception_data* pred)
{
    uint64_t w = loadWord(pc_);
    if (pointerOf(w) != PREV_LINK_LOCK)
        kub_extern::import::abort(kExceptionFile, 314, "Unexpected link, aborting: ", int(pointerOf(w)));
    while (!casWord(pc_, w, pack(reinterpret_cast<uintptr_t>(pred), counterOf(w)))) {
        if (pointerOf(w) != PREV_LINK_LOCK)
            kub_extern::import::abort(kExceptionFile, 320, "Unexpected link, aborting: ", int(pointerOf(w)));
    }
}

// Cuts the body off its predecessor. True means no exception object refers to it and the caller
// must destroy it; false leaves it standing alone, to be freed when its last holder calls
// decrement.
bool exception_data::unlink_pred()
{
    uint64_t w = loadWord(pc_);
    while (!casWord(pc_, w, pack(0, counterOf(w)))) {
    }
    return counterOf(w) == 0;
}

uintptr_t exception_data::counter_() const { return counterOf(loadWord(pc_)); }

// The first node is part of the body's own block, so it is not freed by itself. The allocator is
// fetched up front and the body goes last, because the node list starts inside it.
void exception_data::destroy_() noexcept
{
    allocator& a = *p_ma_;
    for (exception_node* n = &node_; n != nullptr;) {
        exception_node* next = n->p_next_;
        if (n->msg_owner_) {
            n->msg_param_.destroy(a);
            n->msg_owner_ = false;
        }
        if (n->file_owner_)
            a.deallocate(const_cast<char*>(n->file_.str_));
        if (n != &node_)
            a.deallocate(n);
        n = next;
    }
    if (p_buff_ != nullptr)
        a.deallocate(p_buff_);
    a.deallocate(this);
}

// --- building ------------------------------------------------------------------

void exception::init_(allocator& a, const char* file, int line, int err_no, const char* text, const void* caller)
{
    const size_t len = text != nullptr ? std::strlen(text) : 0;
    // Set before anything is allocated: if no body can be had, error_no, line, file and what
    // answer from these fields.
    file_ = kub_extern::import::stdFileName(file);
    line_ = line;
    err_no_ = err_no;
    p_fst_ = nullptr;
    p_lst_ = nullptr;

    void* block = a.allocateNoThrow(roundUp8(sizeof(exception_data) + len + 1), caller);
    if (block == nullptr)
        return;
    exception_data* d = new (block) exception_data;
    d->p_next_ = nullptr;
    __atomic_store_n(wordOf(d->pc_), pack(0, 1), __ATOMIC_RELEASE);
    d->p_ma_ = &a;
    d->err_no_ = err_no;
    d->buff_sz_ = 0;
    d->p_buff_ = nullptr;
    d->done_ = 0;
    d->stack_ = 1;
    d->unused_ = 0;
    d->node_.init_(file, line, err_no, text, len);

    if (caller == CALLER_SUPPRESS_STACK_TRACE) {
        d->node_.bad_alloc_ = exception_node::stack_suppressed;
    } else if (void* buffer = a.allocateNoThrow(exception_data::stack_size * sizeof(void*), caller)) {
        // A failed capture does not lose the exception. The buffer is given back, bad_alloc_
        // records the reason, and p_buff_ stays null so that stack_trace reports nothing.
        d->buff_sz_ = kub_extern::import::save_stack_trace(static_cast<void**>(buffer), exception_data::stack_size, caller);
        if (d->buff_sz_ == 0) {
            a.deallocate(buffer);
            d->node_.bad_alloc_ = exception_node::stack_failed;
        } else {
            d->p_buff_ = buffer;
        }
    } else {
        d->node_.bad_alloc_ = exception_node::no_stack_memory;
    }
    p_fst_ = d;
    p_lst_ = &d->node_;
}

void exception::init_(const exception& other)
{
    p_fst_ = other.p_fst_;
    p_lst_ = other.p_lst_;
    f_print_ = other.f_print_;
    file_ = other.file_;
    line_ = other.line_;
    err_no_ = other.err_no_;
    // Has to be set before register_on_thread_, which does nothing for an object that already
    // seems to be registered.
    p_next_reg_ = kNotRegistered;
    if (exception_data* d = body_())
        d->increment();
    // The copy takes over the registration of its source.
    if (other.p_next_reg_ != kNotRegistered) {
        // Registering first keeps the list from running empty in between. With source, X on the
        // list, it becomes copy, source, X, and unregistering then splices the source out to leave
        // copy, X.
        register_on_thread_();
        other.unregister_on_thread();
    }
}

exception::exception(allocator& a, const char* file, int line, const error_code& code, const void* caller)
    : p_next_reg_(kNotRegistered), f_print_(nullptr)
{
    init_(a, file, line, code.error_no(), code.message(), caller);
}

exception::exception(const char* file, int line, const error_code& code, const void* caller)
    : p_next_reg_(kNotRegistered), f_print_(nullptr)
{
    init_(default_allocator(), file, line, code.error_no(), code.message(), caller);
}

exception::exception(const char* file, int line, const error_code& code)
    : p_next_reg_(kNotRegistered), f_print_(nullptr)
{
    init_(default_allocator(), file, line, code.error_no(), code.message(), __builtin_return_address(0));
}

exception::exception(const char* file, int line, int err_no, const char* text, const void* caller)
    : p_next_reg_(kNotRegistered), f_print_(nullptr)
{
    init_(default_allocator(), file, line, err_no, text, caller);
}

// Joins an existing body and adds a reference. Null gives an exception without a body, with line
// -1 and error number -2. The fields come from the first node, while p_lst_ is moved to the last.
exception::exception(volatile exception_data* data)
    : p_fst_(data), p_next_reg_(kNotRegistered), p_lst_(nullptr), file_("UNDEFINED FILE NAME"), line_(-1),
      err_no_(-2), f_print_(nullptr)
{
    exception_data* d = body_();
    if (d == nullptr)
        return;
    d->increment();
    err_no_ = d->err_no_;
    line_ = d->node_.line_;
    if (d->node_.file_.str_ != nullptr)
        file_ = d->node_.file_;
    p_lst_ = &d->node_;
    while (p_lst_->p_next_ != nullptr)
        p_lst_ = p_lst_->p_next_;
}

exception::exception() : exception(static_cast<volatile exception_data*>(nullptr)) {}

exception::exception(const exception& other) { init_(other); }

exception::exception(const exception& other, plain_copy_tag)
    : p_fst_(other.p_fst_), p_next_reg_(kNotRegistered), p_lst_(other.p_lst_), file_(other.file_),
      line_(other.line_), err_no_(other.err_no_), f_print_(other.f_print_)
{
    if (exception_data* d = body_())
        d->increment();
}

// --- destruction ---------------------------------------------------------------

exception::~exception()
{
    // Comes before the body is released, since the handler may be passed this object and look into
    // it.
    unregister_on_thread();
    p_lst_ = nullptr;
    release_body_();
    p_fst_ = nullptr;
}

void exception::release_body_()
{
    exception_data* d = body_();
    if (d == nullptr || !d->decrement())
        return;
    if (!d->done_) {
        // The hook gets a complete exception: one reference, no predecessor.
        __atomic_store_n(wordOf(d->pc_), pack(0, 1), __ATOMIC_RELEASE);
        // With the count back at 1 the hook may copy the exception and drop the copy, going from 1
        // to 2 and back, without destroying the body a second time.
        kub_extern::import::forgotten_exception(*this);
    }
    // Read before destroy_ frees the body. If A, B and C are chained and another exception holds
    // B, A is destroyed and B cut loose; B and C then live until that holder is gone.
    exception_data* next = const_cast<exception_data*>(d->p_next_);
    d->destroy_();
    // Chained bodies go with it until one still has references of its own.
    while (next != nullptr && next->unlink_pred()) {
        exception_data* after = const_cast<exception_data*>(next->p_next_);
        next->destroy_();
        next = after;
    }
}

// --- assignment and comparison -----------------------------------------------

exception& exception::operator=(const exception& other)
{
    if (this == &other)
        return *this;
    exception tmp(other);
    swap_(tmp);
    // The replaced body is now in tmp and may be released with it. Marking it done keeps an
    // overwritten exception from being reported as forgotten.
    if (exception_data* old = tmp.body_())
        old->done_ = 1;
    return *this;
}

// p_next_reg_ is not exchanged: the thread's list points at the objects themselves, so moving the
// link with the contents would corrupt the list.
void exception::swap_(exception& other)
{
    volatile exception_data* fst = p_fst_;
    p_fst_ = other.p_fst_;
    other.p_fst_ = fst;
    exception_node* lst = p_lst_;
    p_lst_ = other.p_lst_;
    other.p_lst_ = lst;
    print_function f = f_print_;
    f_print_ = other.f_print_;
    other.f_print_ = f;
    faultprot_cstring file = file_;
    file_ = other.file_;
    other.file_ = file;
    int line = line_;
    line_ = other.line_;
    other.line_ = line;
    int err_no = err_no_;
    err_no_ = other.err_no_;
    other.err_no_ = err_no;
}

// --- accessors -------------------------------------------------------------------

int exception::error_no() const
{
    const exception_data* d = body_();
    return d != nullptr ? d->err_no_ : err_no_;
}

// Taken from the first message, so appending further ones does not change the answer.
int exception::line() const
{
    const exception_data* d = body_();
    return d != nullptr ? d->node_.line_ : line_;
}

faultprot_cstring exception::file() const
{
    const exception_data* d = body_();
    return d != nullptr && d->node_.file_.str_ != nullptr ? d->node_.file_ : file_;
}

int exception::stack_trace(void*** frames) const
{
    const exception_data* d = body_();
    // Imported bodies have stack_ at 0, because their p_buff_ holds printed text and not frame
    // addresses.
    if (d == nullptr || !d->stack_ || d->p_buff_ == nullptr)
        return 0;
    if (frames != nullptr)
        *frames = static_cast<void**>(d->p_buff_);
    return int(d->buff_sz_);
}

// Asking for the messages counts as handling the exception, so done_ is set here and stays so
// until a new copy, message or throw clears it.
message_iterator exception::begin() const
{
    exception_data* d = body_();
    if (d == nullptr)
        return end();
    d->done_ = 1;
    return message_iterator(&d->node_);
}

exception exception::get_next() const
{
    exception_data* d = body_();
    if (d == nullptr)
        return exception(static_cast<volatile exception_data*>(nullptr));
    d->done_ = 1;
    return exception(d->p_next_);
}

// Looks at the first message of each chained body and marks the bodies it visits as processed. A
// name that is not found gives the static array, so callers need no null check.
const char* exception::get_msgarg_by_name(const char* name) const
{
    static const char empty[] = "";
    if (name == nullptr || *name == '\0')
        return empty;
    for (exception_data* d = body_(); d != nullptr; d = const_cast<exception_data*>(d->p_next_)) {
        d->done_ = 1;
        if (const message_node* m = d->node_.msg_node()) {
            if (const char* v = m->get_param_value_by_name(name))
                return v;
        }
    }
    return empty;
}

// What answers when the body could not be had: built without allocation, in a
// buffer of each thread's own so that two threads cannot mix their texts.
namespace {

// Follows from the template: 26 characters up to the end of the number field and 2 for the bracket
// make 28. The 64 of the name then put the colon at 92 and the line number at 93.
const size_t fallbackFileAt = 28;
const size_t fallbackFileWidth = 64;

thread_local char fallbackText[] =
    "exception: no.            "
    " ("
    "                                                                "
    ":      "
    "). No further info because of bad allocation in exception object.";
static_assert(sizeof(fallbackText) == 165, "164 characters and a NUL");

// A fixed-width decimal field whose leading zeros show as blanks.
void putNumberField(char* field, int width, int value)
{
    itoa<int>(value, field, 10, width);
    for (int i = 0; i < width && field[i] == '0'; ++i)
        field[i] = ' ';
}

const char* fallbackWhat(int err_no, const char* file, int line)
{
    char* text = fallbackText;
    putNumberField(text + 15, 11, err_no);
    // Blanked on every call: a shorter name must not show the end of an earlier one.
    char* field = text + fallbackFileAt;
    std::memset(field, ' ', fallbackFileWidth);
    if (file != nullptr) {
        size_t len = std::strlen(file);
        // Long names keep their end: one of 70 characters loses its first 6. Short ones are set to
        // the right, so 10 characters start at position 54 of the field.
        const char* tail = len > fallbackFileWidth ? file + len - fallbackFileWidth : file;
        len = len > fallbackFileWidth ? fallbackFileWidth : len;
        std::memcpy(field + fallbackFileWidth - len, tail, len);
    }
    putNumberField(text + 93, 6, line);
    return text;
}

}  // namespace

const char* exception::what() const
{
    const exception_data* d = body_();
    if (d != nullptr)
        return d->node_.message();
    return fallbackWhat(err_no_, file_.str_, line_);
}

// --- extending ---------------------------------------------------------------------

exception_node* exception::last_node_()
{
    // Another copy of this exception may have appended messages since.
    while (p_lst_ != nullptr && p_lst_->p_next_ != nullptr)
        p_lst_ = p_lst_->p_next_;
    return p_lst_;
}

void exception::append_message(const char* file, int line, int err_no, const char* text)
{
    exception_data* d = body_();
    if (d == nullptr)
        return;
    exception_node* last = last_node_();
    if (last->is_short_())
        return;
    d->done_ = 0;
    const size_t len = text != nullptr ? std::strlen(text) : 0;
    void* block = d->p_ma_->allocateNoThrow(sizeof(exception_node) + len + 1, __builtin_return_address(0));
    if (block == nullptr) {
        // The lost message has no node of its own to say so, so the one before it carries the
        // note. Nothing is thrown to the caller.
        last->bad_alloc_ = exception_node::message_lost;
        return;
    }
    exception_node* n = new (block) exception_node;
    n->init_(file, line, err_no, text, len);
    last->p_next_ = n;
    p_lst_ = n;
}

void exception::define_argument(const char* name, const char* value, bool force)
{
    exception_data* d = body_();
    if (d == nullptr || name == nullptr)
        return;
    d->done_ = 0;
    exception_node* last = last_node_();
    // destroy_ frees arguments just for nodes with msg_owner_ set, so an argument added to another
    // node would never be released.
    if (last->is_short_() || !last->msg_owner_)
        return;
    if (!last->msg_param_.new_param(*d->p_ma_, name, value, force))
        last->bad_alloc_ = exception_node::argument_lost;
}

// Links the other body behind the end of this chain without changing its count. From then on the
// link keeps it alive, even after other is destroyed. The other object loses its place on the
// thread's list even when nothing gets linked.
void exception::append_exp(const exception& other)
{
    if (&other == this)
        return;
    other.unregister_on_thread();
    exception_data* mine = body_();
    exception_data* theirs = other.body_();
    if (mine == nullptr || theirs == nullptr || mine == theirs)
        return;
    // Appending a chain that already holds this body would close a ring that
    // no destruction could take apart and no tail search could leave.
    for (const volatile exception_data* b = theirs->p_next_; b != nullptr; b = b->p_next_) {
        if (b == mine)
            return;
    }
    if (!theirs->lock_chain())
        return;
    exception_data* tail;
    for (;;) {
        tail = mine;
        while (tail->p_next_ != nullptr)
            tail = const_cast<exception_data*>(tail->p_next_);
        volatile exception_data* expected = nullptr;
        // Another thread may have appended since the walk. The link is then no longer null, the
        // exchange fails, and the search for the tail starts over.
        if (__atomic_compare_exchange_n(&tail->p_next_, &expected, theirs, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE))
            break;
    }
    theirs->update_pred(tail);
    mine->done_ = 0;
    __atomic_thread_fence(__ATOMIC_RELEASE);
}

exception& operator<<(exception& e, const error_message& m)
{
    e.append_message(m.file_, m.line_, m.err_no_, m.format_);
    return e;
}

exception& operator<<(exception& e, const exception& other)
{
    e.append_exp(other);
    return e;
}

// --- registration on the thread ---------------------------------------------------

bool exception::register_on_thread_() const
{
    // The result is true just for a new registration, which lets register_on_thread add the
    // exception to the recent ones once and not on repeated calls.
    if (p_next_reg_ != kNotRegistered)
        return false;
    kub_extern::unhandled* h = kub_extern::import::get_unhandled_callback();
    const exception* r = h->get_registered_exception();
    if (r == this)
        kub_extern::import::abort(kExceptionFile, 810, "Infinite recursion on exc");
    p_next_reg_ = r;
    h->register_exception(*this);
    return true;
}

void exception::register_on_thread() const
{
    if (register_on_thread_())
        kub_extern::import::get_unhandled_callback()->add_recent_exception(*this);
}

// Gives null if the object was on no list or has been taken off. The handler comes back when the
// object counts as registered but this thread's list does not hold it; p_next_reg_ is then left
// for the caller to reset.
kub_extern::unhandled* exception::unregister_on_thread_() const
{
    if (p_next_reg_ == kNotRegistered)
        return nullptr;
    kub_extern::unhandled* h = kub_extern::import::get_unhandled_callback();
    const exception* first = h->get_registered_exception();
    if (first == this) {
        if (p_next_reg_ != nullptr)
            h->register_exception(*p_next_reg_);
        else
            h->unregister_exception(*this);
        p_next_reg_ = kNotRegistered;
        return nullptr;
    }
    for (const exception* e = first; isRealException(e); e = e->p_next_reg_) {
        if (e->p_next_reg_ == this) {
            e->p_next_reg_ = p_next_reg_;
            p_next_reg_ = kNotRegistered;
            return nullptr;
        }
    }
    {
        // The handler sees this one registered and unregistered again.
        logic_error lost(kExceptionFile, 856, kub__ERR_KUB_NOT_REGISTERED());
        lost.register_on_thread_();
    }
    return h;
}

// Resetting the link after the handler's call keeps the destructor from going through the same
// search and report again.
void exception::unregister_on_thread() const
{
    if (kub_extern::unhandled* h = unregister_on_thread_()) {
        h->unhandled_exception(*this);
        p_next_reg_ = kNotRegistered;
    }
}

exception* exception::get_first_registered()
{
    const exception* r = kub_extern::import::get_unhandled_callback()->get_registered_exception();
    return isRealException(r) ? const_cast<exception*>(r) : nullptr;
}

exception* exception::get_next_registered() const
{
    return isRealException(p_next_reg_) ? const_cast<exception*>(p_next_reg_) : nullptr;
}

// --- throwing and reporting -----------------------------------------------------------

void exception::prepare_throw_() const
{
    register_on_thread_();
    if (exception_data* d = body_())
        d->done_ = 0;
}

void exception::do_throw() const
{
    prepare_throw_();
    // The throw copies this object through the copy constructor, so the registration made by
    // prepare_throw_ moves to the thrown copy and this one can go away during unwinding.
    throw *this;
}

void impl::throw_check_base::throw_returned()
{
    kub_extern::import::abort(kExceptionFile, 256, "Throwing an exception returned, aborting");
}

void exception::dump() const
{
    // Marking has to follow the hook, since a copy made there would clear done_ again.
    kub_extern::import::caught_exception(*this);
    mark_processed();
}

void exception::mark_processed() const
{
    // The flag is in the shared body, so it holds for all copies at once.
    if (exception_data* d = body_())
        d->done_ = 1;
}

bool exception::is_processed() const
{
    const exception_data* d = body_();
    return d != nullptr && d->done_;
}

// The storage is emptied first because the new object is built in the same space. The plain copy
// leaves the registration with this object.
exception* exception::copy(auto_object<exception>& storage) const
{
    storage.reset_();
    exception* e = new (storage.space_()) exception(*this, plain_copy_tag());
    storage.set_(e);
    return e;
}

}  // namespace kub
