// Stream buffers that meet a planned failure, for copies between a stream
// and another buffer. Each is a template over its base, so that one fixture
// serves kub::basic_streambuf<char> and, as the reference, std::streambuf.
// A planned kub::exception is kept in thrown_, which tells afterwards
// whether it was dumped (is_processed); a test that lets one escape into a
// reference run marks it processed itself.
#ifndef TESTS_SUPPORT_PLANNED_BUFFERS_H
#define TESTS_SUPPORT_PLANNED_BUFFERS_H

#include <pthread.h>

#include <ios>
#include <stdexcept>
#include <string>

#include "kub/exception"
#include "kub/ios"
#include "kub/streambuf"

namespace test_support {

// The failures a test buffer plans.
struct Planned {
    enum Action { kNone, kEof, kThrowKub, kThrowStd, kThrowOther, kSyncFails };
};

// Throws what action plans; a kub::exception is kept in thrown. Other
// actions return.
inline void throwPlanned(Planned::Action action, kub::exception& thrown)
{
    switch (action) {
    case Planned::kThrowKub: {
        kub::exception e("kub/test", 1, 1000001, "planned", nullptr);
        thrown = e;
        kub::tThrow(e);
    }
    case Planned::kThrowStd:
        throw std::runtime_error("planned");
    case Planned::kThrowOther:
        throw 7;
    default:
        break;
    }
}

// What left an operation on a planned buffer: nothing, a stream failure
// ("basic_ios::clear" of either library), or what the buffer threw.
enum Escaped { kNothing, kFailure, kKub, kStd, kOther };

template <class Fn>
Escaped escapedFrom(Fn fn)
{
    try {
        fn();
    } catch (const kub::ios_base::failure&) {
        return kFailure;
    } catch (const std::ios_base::failure&) {
        return kFailure;
    } catch (const kub::exception&) {
        return kKub;
    } catch (const std::exception&) {
        return kStd;
    } catch (int) {
        return kOther;
    }
    return kNothing;
}

// A destination without a put area: every character reaches overflow, and
// the k-th one (from 1) meets the planned failure (kEof refuses it).
template <class Base>
class PlannedSink : public Base, public Planned {
public:
    PlannedSink(Action action, int k) : action_(action), k_(k) {}

    std::string text_;
    Action action_;
    int k_;
    kub::exception thrown_;

protected:
    typename Base::int_type overflow(typename Base::int_type ch) override
    {
        if (ch == -1)
            return 0;
        if (int(text_.size()) + 1 == k_) {
            if (action_ == kEof)
                return -1;
            throwPlanned(action_, thrown_);
        }
        text_ += char(ch);
        return ch;
    }
};

// A source that gives its text and then meets the planned failure where it
// would have to refill past the end (kNone: the end of input). The text
// comes in one get area, or one character per refill (the reference copies
// a larger get area to its destination in one block, which leaves the source
// unmoved when the destination throws halfway).
template <class Base>
class PlannedSource : public Base, public Planned {
public:
    PlannedSource(const char* text, Action action, bool one_by_one = false) : text_(text), action_(action)
    {
        char* p = &text_[0];
        this->setg(p, p, p + (one_by_one && !text_.empty() ? 1 : text_.size()));
    }
    long consumed() const { return long(this->gptr() - this->eback()); }

    std::string text_;
    Action action_;
    kub::exception thrown_;

protected:
    typename Base::int_type underflow() override
    {
        if (this->egptr() < &text_[0] + text_.size()) {
            this->setg(this->eback(), this->gptr(), this->egptr() + 1);
            return (unsigned char)*this->gptr();
        }
        throwPlanned(action_, thrown_);
        return -1;
    }
};

// Cancels its thread on the first character written to it or read from it.
class CancellingBuf : public kub::basic_streambuf<char> {
protected:
    int_type overflow(int_type ch) override
    {
        cancel();
        return ch;
    }
    int_type underflow() override
    {
        cancel();
        return -1;
    }

private:
    static void cancel()
    {
        pthread_cancel(pthread_self());
        pthread_testcancel();
    }
};

// Runs fn on a thread of its own and joins it; true when that thread ended
// cancelled (the forced unwind went on through whatever fn called).
template <class Fn>
bool endsCancelled(Fn fn)
{
    pthread_t t;
    if (pthread_create(
            &t, nullptr,
            [](void* f) -> void* {
                (*static_cast<Fn*>(f))();
                return nullptr;
            },
            &fn) != 0)
        return false;
    void* result = nullptr;
    return pthread_join(t, &result) == 0 && result == PTHREAD_CANCELED;
}

}  // namespace test_support

#endif
