// Stream state: ios_base and basic_ios<char>.
#include <climits>
#include <cstring>
#include <new>
#include <utility>

#include "kub/base/num_put"
#include "kub/error_code"
#include "kub/ios"
#include "kub/streambuf"

namespace kub {

namespace {

// Keeps the formatting state, error state, callbacks and per-stream words that the streams build
// on. The constructor leaves a bare object; init must run before use to set the defaults, the
// buffer and the cached facets. Callback nodes and large word tables come from one shared
// allocator, which lets streams share nodes and trade tables. Errors are recorded in buf_state_
// and become exceptions when the mask exception_ asks for it. Cached facet pointers have to follow
// each change of the locale.
const char kIosBaseFile[] = "kub/base/impl/ios_base";
const char kIosFile[] = "kub/ios";

// Built on first use, so a stream constructed during static initialisation already finds it.
allocator& getIOSAllocator()
{
    static allocator_handle ios_allocator =
        allocator::global_allocator().createSubAllocator("kub::IOS base", tovi_inherited);
    return *ios_allocator;
}

}  // namespace

// Both statics start from constants, so they hold their values before any dynamic initialiser
// runs.
volatile int ios_base::Init::s_refcount_ = 0;
bool ios_base::Init::s_synced_with_stdio_ = true;

KUB_OWN_RETURN_ADDRESS ios_base::failure::failure(const char* fname, int line)
    : exception_class(fname, line, kub__ERR_KUB_STREAM_FAILURE(), __builtin_return_address(0))
{
}

KUB_OWN_RETURN_ADDRESS ios_base::failure::failure(const char* fname, int line, const char* p_msg)
    : exception_class(fname, line, kub__ERR_KUB_STREAM_FAILURE().error_no(), p_msg, __builtin_return_address(0))
{
}

void impl::throwIosFailure(const char* file, int line, const char* text)
{
    ios_base::failure e(file, line, text);
    tThrow(e);
}

// word_ points into the object itself at first, so an ios_base must not be copied byte by byte.
ios_base::ios_base()
    : precision_(0), width_(0), flags_(fmtflags(0)), exception_(goodbit), buf_state_(goodbit), callbacks_(nullptr),
      word_size_(local_word_size), word_(local_word_)
{
}

ios_base::~ios_base()
{
    // The erase callbacks run while the words still exist, since they may release what a word
    // points to. After destroy_ the list is empty and the table inline, so these three steps find
    // nothing left to do.
    call_callbacks_(erase_event);
    dispose_callbacks_();
    deallocate_words_();
}

void ios_base::init_()
{
    precision_ = 6;
    width_ = 0;
    flags_ = skipws | dec;
    ios_locale_ = locale();
}

locale ios_base::imbue(const locale& loc)
{
    // The old locale is copied before it is overwritten, and callbacks run once the new one is in
    // place.
    locale old(ios_locale_);
    ios_locale_ = loc;
    call_callbacks_(imbue_event);
    return old;
}

// Hands out a new index per call without a lock: the first call returns 0 + 1 + 4 = 5, the second
// 6.
int ios_base::xalloc()
{
    static volatile int s_top = 0;
    int v = s_top;
    for (;;) {
        const int found = __sync_val_compare_and_swap(&s_top, v, v + 1);
        if (found == v)
            return v + 1 + 4;
        // Another thread was faster: had it moved the counter from 3 to 4, the retry swaps 4 for 5
        // and returns 9.
        v = found;
    }
}

bool ios_base::sync_with_stdio(bool sync)
{
    const bool old = Init::s_synced_with_stdio_;
    Init::s_synced_with_stdio_ = sync;
    return old;
}

void ios_base::register_callback(event_callback fn, int index)
{
    CallbackList* node = static_cast<CallbackList*>(getIOSAllocator().allocate(sizeof(CallbackList)));
    // New nodes go to the front, so callbacks run in the reverse order of their registration.
    node->next_ = callbacks_;
    node->fn_ = fn;
    node->index_ = index;
    // A count of 0 means one owner; copyfmt adds a reference for each further stream that shares
    // the list.
    node->refcount_ = 0;
    callbacks_ = node;
}

// A library exception from one callback is dumped and the next callback still runs. Any other type
// would leave a noexcept function and end the program.
void ios_base::call_callbacks_(event ev) noexcept
{
    for (CallbackList* node = callbacks_; node != nullptr; node = node->next_) {
        try {
            node->fn_(ev, *this, node->index_);
        } catch (const exception& e) {
            e.dump();
        }
    }
}

void ios_base::dispose_callbacks_() noexcept
{
    if (callbacks_ == nullptr)
        return;
    allocator& a = getIOSAllocator();
    CallbackList* node = callbacks_;
    // A node still owned elsewhere keeps itself and the list behind it.
    while (node != nullptr && node->remove_reference() == 0) {
        // The link is read before its node is freed.
        CallbackList* next = node->next_;
        a.deallocate(node);
        node = next;
    }
    callbacks_ = nullptr;
}

ios_base::PIWords* ios_base::allocate_words_(int n)
{
    return static_cast<PIWords*>(getIOSAllocator().allocateNoThrow(size_t(n) * sizeof(PIWords)));
}

void ios_base::deallocate_words_() noexcept
{
    if (word_ != nullptr && word_ != local_word_) {
        getIOSAllocator().deallocate(word_);
        // Callers must point word_ at a valid table again before the next access.
        word_ = nullptr;
    }
}

ios_base::PIWords& ios_base::grow_words_(int ix, bool iword)
{
    static_assert(sizeof(PIWords) == 8, "a word entry is 8 bytes");
    // Negative indexes, and those whose table size would not fit 32 bits,
    // are no more valid than the largest int.
    const int max_words = int(0xFFFFFFFFu / sizeof(PIWords));
    if (ix >= 0 && ix < local_word_size) {
        if (word_ != local_word_) {
            for (int k = 0; k < word_size_ && k < local_word_size; ++k)
                local_word_[k] = word_[k];
            deallocate_words_();
            word_ = local_word_;
        }
        word_size_ = local_word_size;
        return local_word_[ix];
    }
    // The limit is 4294967295 / 8 = 536870911 entries. Index 536870910 is the last one accepted:
    // its table takes 4294967288 bytes, which still fits 32 bits.
    const bool invalid = ix < 0 || ix == INT_MAX || ix >= max_words;
    PIWords* table = invalid ? nullptr : allocate_words_(ix + 1);
    if (table == nullptr) {
        buf_state_ |= badbit;
        // Without a matching mask the failure shows only as badbit, and the caller gets a dummy
        // entry instead.
        if (exception_ & buf_state_) {
            if (invalid)
                impl::throwIosFailure(kIosBaseFile, 156, "kub::ios_base::grow_words_ is not valid");
            impl::throwIosFailure(kIosBaseFile, 141, "kub::ios_base::grow_words_ allocation failed");
        }
        // The dummy is cleared on each failure, because an earlier caller may have written through
        // the reference it got.
        if (iword)
            word_zero_.iword_ = 0;
        else
            word_zero_.pword_ = nullptr;
        return word_zero_;
    }
    // The table grows to exactly what the index needs: index 9 gives 10 entries. Old entries are
    // copied before their table is freed.
    const int n = ix + 1;
    for (int k = 0; k < word_size_; ++k)
        table[k] = word_[k];
    for (int k = word_size_; k < n; ++k)
        new (&table[k]) PIWords();
    deallocate_words_();
    word_ = table;
    word_size_ = n;
    return table[ix];
}

// The cached pointers are null for facets the locale lacks. They do not keep the facets alive, so
// this must run again whenever ios_locale_ changes.
void basic_ios<char, char_traits<char> >::cache_locale_(const locale& loc) noexcept
{
    const locale::facet* f = loc.getFacet_(ctype_type::id);
    ctype_ = f != nullptr ? static_cast<const ctype_type*>(loc.useFacet_(ctype_type::id)) : nullptr;
    const locale::id& put_id = impl::getFacetId(static_cast<const num_put_type*>(nullptr));
    num_put_ = loc.getFacet_(put_id) != nullptr ? static_cast<const num_put_type*>(loc.useFacet_(put_id)) : nullptr;
    // num_get may still be incomplete here; a facet is its own locale::facet
    // base at offset 0, so the address is the facet's.
    const locale::id& get_id = impl::getFacetId(static_cast<const num_get_type*>(nullptr));
    num_get_ = loc.getFacet_(get_id) != nullptr
                   ? static_cast<const num_get_type*>(static_cast<const void*>(loc.useFacet_(get_id)))
                   : nullptr;
}

void basic_ios<char, char_traits<char> >::init(streambuf_type* sb, iostate mask)
{
    // init_ comes first because the facets are cached from the locale it sets.
    init_();
    cache_locale_(ios_locale_);
    fill_ = 0;
    fill_init_ = false;
    tie_ = nullptr;
    exception_ = mask;
    streambuf_ = sb;
    // A null buffer is recorded as badbit when the mask is empty and raised as a failure
    // otherwise.
    if (sb != nullptr)
        buf_state_ = goodbit;
    else if (mask == goodbit)
        buf_state_ = badbit;
    else
        impl::throwIosFailure(kIosFile, 639, "kub::basic_ios<Char,Traits>::init invalid buffer");
}

basic_ios<char, char_traits<char> >::streambuf_type* basic_ios<char, char_traits<char> >::rdbuf(streambuf_type* sb)
{
    streambuf_type* old = streambuf_;
    streambuf_ = sb;
    // clear() looks at the new buffer: null sets badbit and may throw, with the buffer already
    // replaced.
    clear();
    return old;
}

basic_ios<char, char_traits<char> >& basic_ios<char, char_traits<char> >::copyfmt(const basic_ios& rhs)
{
    if (this == &rhs)
        return *this;
    // The only step that can fail comes first: a shortage leaves this stream
    // as it was.
    PIWords* words = local_word_;
    if (rhs.word_size_ > local_word_size)
        words = static_cast<PIWords*>(getIOSAllocator().allocate(size_t(rhs.word_size_) * sizeof(PIWords)));
    CallbackList* shared = rhs.callbacks_;
    // The reference is taken before this stream drops its own list; if both already share one
    // list, it must not be freed in between.
    if (shared != nullptr)
        shared->add_reference();
    // The old callbacks still see the old words, which are replaced further down.
    call_callbacks_(erase_event);
    dispose_callbacks_();
    callbacks_ = shared;

    for (int k = 0; k < rhs.word_size_; ++k)
        words[k] = rhs.word_[k];
    // When the inline table was in use and is used again, there is nothing to free.
    if (word_ != words)
        deallocate_words_();
    word_ = words;
    word_size_ = rhs.word_size_;

    flags_ = rhs.flags_;
    width_ = rhs.width_;
    precision_ = rhs.precision_;
    tie_ = rhs.tie_;
    fill_ = rhs.fill_;
    fill_init_ = rhs.fill_init_;
    ios_locale_ = rhs.ios_locale_;
    cache_locale_(ios_locale_);
    call_callbacks_(copyfmt_event);
    // The mask comes last because setting it may throw if the current state matches it; by then
    // the format is complete. The buffer and the error state are not copied.
    exceptions(rhs.exception_);
    return *this;
}

locale basic_ios<char, char_traits<char> >::imbue(const locale& loc)
{
    locale old(ios_base::imbue(loc));
    // The cached facets are refreshed before the buffer is told of the new locale.
    cache_locale_(loc);
    if (streambuf_ != nullptr)
        streambuf_->pubimbue(loc);
    return old;
}

// Exchanges everything but the stream buffers, which stay with their streams.
void basic_ios<char, char_traits<char> >::swap_(basic_ios& rhs)
{
    if (this == &rhs)
        return;
    std::swap(precision_, rhs.precision_);
    std::swap(width_, rhs.width_);
    std::swap(flags_, rhs.flags_);
    std::swap(exception_, rhs.exception_);
    std::swap(buf_state_, rhs.buf_state_);
    std::swap(callbacks_, rhs.callbacks_);
    std::swap(word_zero_, rhs.word_zero_);
    // An inline table stays with its object; only heap tables change hands.
    PIWords* const heap = word_ != local_word_ ? word_ : nullptr;
    PIWords* const rhs_heap = rhs.word_ != rhs.local_word_ ? rhs.word_ : nullptr;
    for (int k = 0; k < local_word_size; ++k)
        std::swap(local_word_[k], rhs.local_word_[k]);
    // If this stream had a heap table and rhs an inline one, rhs takes the heap table and this
    // stream returns to its own inline array, whose entries were swapped above.
    word_ = rhs_heap != nullptr ? rhs_heap : local_word_;
    rhs.word_ = heap != nullptr ? heap : rhs.local_word_;
    std::swap(word_size_, rhs.word_size_);
    std::swap(ios_locale_.impl_, rhs.ios_locale_.impl_);
    std::swap(tie_, rhs.tie_);
    std::swap(fill_, rhs.fill_);
    std::swap(fill_init_, rhs.fill_init_);
    std::swap(ctype_, rhs.ctype_);
    std::swap(num_put_, rhs.num_put_);
    std::swap(num_get_, rhs.num_get_);
    // The lists have changed sides by now, so each callback is called with the stream it now
    // belongs to.
    call_callbacks_(swap_event);
    rhs.call_callbacks_(swap_event);
}

void basic_ios<char, char_traits<char> >::destroy_() noexcept
{
    call_callbacks_(erase_event);
    dispose_callbacks_();
    deallocate_words_();
    // Back to the inline table, so that the base destructor finds nothing to free.
    word_ = local_word_;
    word_size_ = local_word_size;
    for (int k = 0; k < local_word_size; ++k)
        local_word_[k] = PIWords();
    word_zero_ = PIWords();
}

void basic_ios<char, char_traits<char> >::clear(iostate st)
{
    // The state is replaced, not added to, and stored before any throw so that a handler can read
    // it. Without a buffer badbit is always included.
    buf_state_ = streambuf_ != nullptr ? st : st | badbit;
    if (exception_ & buf_state_)
        impl::throwIosFailure(kIosFile, 175, "basic_ios::clear");
}

// Fields are written directly, so restoring the mask cannot throw from the destructor. The error
// state is left alone, which keeps errors from the guarded stretch visible.
basic_ios<char, char_traits<char> >::stream_guard::~stream_guard()
{
    basic_ios& s = const_cast<basic_ios&>(*p_stream_);
    s.fill();
    s.fill_ = fill_ch_;
    s.width_ = width_;
    s.precision_ = precision_;
    s.flags_ = flags_;
    s.exception_ = exception_;
}

basic_ios<char, char_traits<char> >::exception_switch::exception_switch(const basic_ios& s, iostate)
    : p_stream_(&s), org_state_(s.exception_), org_buf_state_(s.buf_state_)
{
    basic_ios& w = const_cast<basic_ios&>(s);
    w.exception_ = goodbit;
    // A stream without a buffer keeps its state, since nothing can be written to it.
    if (w.streambuf_ != nullptr)
        w.buf_state_ = goodbit;
}

basic_ios<char, char_traits<char> >::exception_switch::~exception_switch()
{
    basic_ios& w = const_cast<basic_ios&>(*p_stream_);
    w.exception_ = org_state_;
    // Old and new bits are merged: failbit (4) from before and eofbit (2) set meanwhile give 6. No
    // exception is raised here even if the restored mask matches.
    w.buf_state_ |= org_buf_state_;
}

}  // namespace kub
