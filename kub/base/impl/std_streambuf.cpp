// The standard-descriptor buffer and the standard streams.
#include "kub/std_streambuf"

#include <errno.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "kub/import"

namespace kub {

// The host's line-prefix hook, when the process has one.
const char* getStandardPrefix(char* buffer, size_t size) __attribute__((weak));

namespace {

// An undefined weak function has a null address, so it is tested before the call. A null result
// means that lines get no prefix.
const char* hostPrefix(char* buffer, size_t size)
{
    return getStandardPrefix != nullptr ? getStandardPrefix(buffer, size) : nullptr;
}

impl::StdIoSeam& seam()
{
    // A function-local static is ready even when a stream is used during the initialization of
    // another file's globals.
    static impl::StdIoSeam s = {::read, ::write, hostPrefix};
    return s;
}

// One write of [b, e) retried on EINTR: the bytes accepted, 0 on failure.
size_t writeChars(int fd, const char* b, const char* e)
{
    for (;;) {
        const ssize_t k = seam().write(fd, b, size_t(e - b));
        if (k >= 0)
            return size_t(k);
        // EINTR means that the signal came before any byte was written, so the same range can be
        // sent again.
        if (errno != EINTR)
            return 0;
    }
}

// Writes [b, e) in full; returns e, or where a real error stopped it.
const char* writeAll(int fd, const char* b, const char* e)
{
    while (b < e) {
        const size_t k = writeChars(fd, b, e);
        // Stopping at 0 also keeps a write that accepts nothing from looping forever.
        if (k == 0)
            break;
        b += k;
    }
    return b;
}

// Function-local objects that no exit handler destroys.
template <class T>
class NeverDestroyed {
public:
    template <class... A>
    explicit NeverDestroyed(A... a)
    {
        // Builds the object in raw storage whose release runs no destructor of T, so the streams
        // stay usable in exit handlers and static destructors.
        new (raw_) T(a...);
    }
    T* get() { return reinterpret_cast<T*>(raw_); }

private:
    alignas(T) unsigned char raw_[sizeof(T)];
};

}  // namespace

// Returns the previous functions so that the caller can put them back.
impl::StdIoSeam impl::setStdIoSeam(const StdIoSeam& s)
{
    StdIoSeam old = seam();
    seam() = s;
    return old;
}

impl::StdIoSeam impl::defaultStdIoSeam()
{
    StdIoSeam s = {::read, ::write, hostPrefix};
    return s;
}

std_streambuf::std_streambuf(StreamName nm)
    : name_(nm), mode_(nm == std_in ? impl::_S_in : impl::_S_out), unbuf_(nm == std_err), new_prefix_(true),
      text_(true)
{
    if (mode_ == impl::_S_out)
        setp(buffer_, buffer_ + buf_size_());
    else
        setg(buffer_, buffer_, buffer_);
}

// Writes nothing itself; pending output has to go out through sync or destroy beforehand.
std_streambuf::~std_streambuf() {}

void std_streambuf::destroy()
{
    if (mode_ == impl::_S_in)
        sync_(0);
    else
        sync();
}

// Resets the area with the first n bytes of buffer_ as its content: unread input, or output still
// to be written.
void std_streambuf::sync_(size_t n)
{
    if (mode_ == impl::_S_in) {
        setg(buffer_, buffer_, buffer_ + n);
    } else {
        setp(buffer_, buffer_ + buf_size_());
        out_cur_ += n;
    }
}

// Moves the unwritten tail to the front; with 100 bytes pending and 60 written, 40 move. The
// ranges may overlap, hence memmove, and n is taken before sync_ resets out_cur_.
void std_streambuf::keep_from_(const char* p)
{
    const size_t n = size_t(out_cur_ - p);
    std::memmove(buffer_, p, n);
    sync_(n);
}

// Writes the prefix once per line, before the line's first byte. new_prefix_ is cleared only after
// success, so a failed prefix is tried again.
bool std_streambuf::checkPrefix_()
{
    if (!new_prefix_)
        return true;
    char buffer[128];
    const char* prefix = seam().prefix(buffer, 127);
    if (prefix != nullptr) {
        // The hook's text may lack its NUL: at most 127 characters are taken,
        // copied so that the TAB never lands outside the buffer.
        char line[128];
        size_t n = strnlen(prefix, 127);
        std::memcpy(line, prefix, n);
        line[n] = '\t';
        if (writeAll(fd_(), line, line + n + 1) != line + n + 1)
            return false;
    }
    new_prefix_ = false;
    return true;
}

// Writes the finished lines and returns the start of the unfinished rest. On failure it returns
// null, having already moved the unwritten bytes to the front, so callers must not do that again.
// A NUL moves the start past itself: "ab\0cd\n" puts out "cd\n".
char* std_streambuf::out_lines_()
{
    char* b = out_beg_;
    for (char* p = out_beg_; p < out_cur_; ++p) {
        if (*p == '\n') {
            if (!checkPrefix_()) {
                keep_from_(b);
                return nullptr;
            }
            const char* done = writeAll(fd_(), b, p + 1);
            if (done != p + 1) {
                // Lines already out must not be written again.
                keep_from_(done);
                return nullptr;
            }
            new_prefix_ = true;
            b = p + 1;
        } else if (*p == '\0') {
            b = p + 1;
        }
    }
    return b;
}

std_streambuf::int_type std_streambuf::overflow(int_type ch)
{
    if (mode_ != impl::_S_out)
        return -1;
    if (ch == -1)
        return 0;
    if (out_cur_ < out_end_) {
        *out_cur_++ = char(ch);
        return ch;
    }
    if (text_) {
        char* p = out_lines_();
        if (p == nullptr)
            return -1;
        if (p == out_beg_) {
            // No line end in the whole area: a long line goes out in pieces,
            // with one prefix at its start.
            if (!checkPrefix_())
                return -1;
            const size_t k = writeChars(fd_(), out_beg_, out_end_);
            if (k == 0)
                return -1;
            p += k;
        }
        // At least one byte has left the area by now, which guarantees a slot for ch below.
        keep_from_(p);
    } else {
        const size_t k = writeChars(fd_(), out_beg_, out_end_);
        if (k == 0)
            return -1;
        keep_from_(out_beg_ + k);
    }
    *out_cur_++ = char(ch);
    return ch;
}

// In text mode finished lines go first, then the rest with its prefix. As new_prefix_ stays false
// after a partial line, syncing "ab" and then writing "c\n" gives one prefix, not two.
int std_streambuf::sync()
{
    if (mode_ != impl::_S_out || out_beg_ == nullptr || out_beg_ >= out_cur_)
        return 0;
    const char* p = out_beg_;
    if (text_) {
        p = out_lines_();
        if (p == nullptr)
            return -1;
        if (p < out_cur_ && !checkPrefix_()) {
            keep_from_(p);
            return -1;
        }
    }
    const char* done = writeAll(fd_(), p, out_cur_);
    // What was not accepted stays in the buffer for the next attempt.
    if (done != out_cur_) {
        keep_from_(done);
        return -1;
    }
    sync_(0);
    return 0;
}

std_streambuf::int_type std_streambuf::underflow()
{
    if (mode_ != impl::_S_in)
        return -1;
    if (in_cur_ < in_end_)
        return static_cast<unsigned char>(*in_cur_);
    // The area is emptied first, so a failed read leaves nothing stale to be read.
    sync_(0);
    return underflow_impl(buffer_, buf_size);
}

std_streambuf::int_type std_streambuf::underflow_impl(char* buffer, size_t size)
{
    for (;;) {
        const ssize_t k = seam().read(fd_(), buffer, size);
        if (k > 0) {
            setg(buffer, buffer, buffer + k);
            return static_cast<unsigned char>(*buffer);
        }
        // End of input and a real error both give -1. errno is consulted only for a negative
        // result, as a read of 0 does not set it.
        if (k == 0 || errno != EINTR)
            return -1;
    }
}

// With an empty area this performs a real read and can therefore block.
streamsize std_streambuf::showmanyc()
{
    if (mode_ != impl::_S_in)
        return -1;
    if (in_cur_ < in_end_)
        return in_end_ - in_cur_;
    if (underflow() == -1)
        return -1;
    return in_end_ - in_cur_;
}

istream* getGlbCin()
{
    // The buffer is built before the stream that keeps a pointer to it.
    static NeverDestroyed<std_streambuf> buf(std_streambuf::std_in);
    static NeverDestroyed<istream> stream(static_cast<basic_streambuf<char>*>(buf.get()), impl::_S_goodbit);
    return stream.get();
}

ostream* getGlbCout()
{
    static NeverDestroyed<std_streambuf> buf(std_streambuf::std_out);
    static NeverDestroyed<ostream> stream(static_cast<basic_streambuf<char>*>(buf.get()), impl::_S_goodbit);
    return stream.get();
}

ostream* getGlbCerr()
{
    static NeverDestroyed<std_streambuf> buf(std_streambuf::std_err);
    static NeverDestroyed<ostream> stream(static_cast<basic_streambuf<char>*>(buf.get()), impl::_S_goodbit);
    return stream.get();
}

namespace {

// Ties standard input to standard output on the first use of any standard
// stream.
struct CoutCinBinder {
    CoutCinBinder()
    {
        // Uses the built-in streams directly; going through standardStream would re-enter the
        // binder while it is being initialized.
        ostream* out = getGlbCout();
        getGlbCin()->tie(out);
    }
};

void getCoutCinBinder()
{
    static CoutCinBinder binder;
    (void)binder;
}

// Resolves a stream on first use, from the import provider if there is one and from own otherwise,
// and caches the function, not the stream. A provider installed after that is not consulted. If
// the provider hands back a null function, nothing is cached and the lookup repeats on the next
// call.
template <class Stream>
Stream& standardStream(Stream* (*volatile& getter)(), Stream* (*own)(),
                       Stream* (*(kub_extern::standard_io::*pick)())())
{
    // Pairs with the release store below; threads racing here may each do the lookup.
    Stream* (*g)() = __atomic_load_n(&getter, __ATOMIC_ACQUIRE);
    if (g == nullptr) {
        getCoutCinBinder();
        kub_extern::import_provider* p = kub_extern::get_import();
        g = p != nullptr ? (p->standard_io_callback().*pick)() : own;
        __atomic_store_n(&getter, g, __ATOMIC_RELEASE);
    }
    Stream* s = g != nullptr ? g() : nullptr;
    // A provider's null stream falls back to the built-in one, so the reference is valid.
    return s != nullptr ? *s : *own();
}

}  // namespace

istream& getStandardInput()
{
    // Starts as a constant null, so it needs no run-time initialization.
    static istream* (*volatile getter)() = nullptr;
    return standardStream(getter, getGlbCin, &kub_extern::standard_io::standard_input);
}

ostream& getStandardOutput()
{
    static ostream* (*volatile getter)() = nullptr;
    return standardStream(getter, getGlbCout, &kub_extern::standard_io::standard_output);
}

ostream& getStandardError()
{
    static ostream* (*volatile getter)() = nullptr;
    return standardStream(getter, getGlbCerr, &kub_extern::standard_io::standard_error);
}

istream& impl::StdInp::stream()
{
    return getStandardInput();
}

// The argument only selects the overload; its value is not used.
void impl::StdInp::tie(const StdOut*) const
{
    stream().tie(&StdOut::stream());
}

void impl::StdInp::tie(const StdErr*) const
{
    stream().tie(&StdErr::stream());
}

ostream& impl::StdOut::stream()
{
    return getStandardOutput();
}

ostream& impl::StdErr::stream()
{
    return getStandardError();
}

}  // namespace kub
