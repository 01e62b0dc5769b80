/*
 * Serves microsecond clocks through function pointers that replace themselves on first use, and
 * turns microsecond timestamps into text and back. The first timer call lands in an initial
 * function, which swaps the pointers under a mutex and then calls the public getter again, now
 * reaching the real clock. Formatting writes one field at a time into the caller's buffer. Parsing
 * moves a single cursor through date, time of day, fraction and zone in that order, each step
 * stopping at the delimiter the next one tests.
 */
#include "runtime/impl/Timer.h"

#include <sys/time.h>
#include <time.h>

#include <new>

#include "kub/ext/buffer_stream"
#include "kub/ext/message_argument"
#include "kub/ext/strtoint.h"
#include "kub/ext/time"
#include "runtime/Execution/RunOnce.h"
#include "runtime/Synchronization/LockedScope.h"
#include "runtime/System/SysTime.h"
#include "runtime/impl/RuntimeErrors.h"

namespace Basis {

class TimerImpl {
public:
    static uint64_t initialMicroTimer();
    static uint64_t initialHiPerfTimer();
    static uint64_t gettimeofday_MicroTimer();
    static uint64_t identityConvert(uint64_t delta) { return delta; }

private:
    static void switchClocks();
    static Synchronization::SystemMutex& get_TimerMutex();
    static void create_TimerMutex(void* target);

    static Synchronization::SystemMutex* s_pTimerMutex;
    static bool s_timerMutexCreated;
};

Timer::TimerFunction Timer::s_fMicroTimer = TimerImpl::initialMicroTimer;
Timer::TimerFunction Timer::s_fHiPerfTimer = TimerImpl::initialHiPerfTimer;
Timer::ConvertFunction Timer::s_fHiPerfTimerConvert = nullptr;
// The stored offset is a multiple of 1000, so no computed value can equal the -1 that marks it as
// not yet computed.
int64_t Timer::s_TimeZone = -1;

Synchronization::SystemMutex* TimerImpl::s_pTimerMutex = nullptr;
bool TimerImpl::s_timerMutexCreated = false;

namespace {
// The mutex is built in place in this static storage, so it needs no heap and no destructor runs
// for it at exit.
alignas(Synchronization::SystemMutex) unsigned char s_timerMutexStorage[sizeof(Synchronization::SystemMutex)];
}  // namespace

void TimerImpl::create_TimerMutex(void* target)
{
    Synchronization::SystemMutex* mutex = new (s_timerMutexStorage) Synchronization::SystemMutex;
    __atomic_thread_fence(__ATOMIC_RELEASE);
    // Stored last, so a thread that loads the pointer with acquire in get_TimerMutex finds a fully
    // constructed mutex behind it.
    __atomic_store_n(static_cast<Synchronization::SystemMutex**>(target), mutex, __ATOMIC_RELEASE);
}

Synchronization::SystemMutex& TimerImpl::get_TimerMutex()
{
    Synchronization::SystemMutex* mutex = __atomic_load_n(&s_pTimerMutex, __ATOMIC_ACQUIRE);
    if (mutex == nullptr) {
        Execution::runOnceUnchecked(create_TimerMutex, &s_pTimerMutex, s_timerMutexCreated);
        mutex = __atomic_load_n(&s_pTimerMutex, __ATOMIC_ACQUIRE);
    }
    return *mutex;
}

// The high-resolution pointers are published before the micro-timer, so a
// reader that sees the new micro-timer also sees the others.
void TimerImpl::switchClocks()
{
    Synchronization::LockedScope<Synchronization::SystemMutex, false> scope(get_TimerMutex());
    // Several threads can arrive here from the initial functions. Only the first finds the initial
    // pointer still in place; the others leave the finished switch alone.
    if (__atomic_load_n(&Timer::s_fMicroTimer, __ATOMIC_ACQUIRE) == &initialMicroTimer) {
        __atomic_store_n(&Timer::s_fHiPerfTimer, &gettimeofday_MicroTimer, __ATOMIC_RELAXED);
        __atomic_store_n(&Timer::s_fHiPerfTimerConvert, &identityConvert, __ATOMIC_RELAXED);
        __atomic_thread_fence(__ATOMIC_RELEASE);
        __atomic_store_n(&Timer::s_fMicroTimer, &gettimeofday_MicroTimer, __ATOMIC_RELEASE);
    }
}

uint64_t TimerImpl::initialMicroTimer()
{
    switchClocks();
    return Timer::getMicroTimer();
}

uint64_t TimerImpl::initialHiPerfTimer()
{
    switchClocks();
    return Timer::getHiPerfTimer();
}

uint64_t TimerImpl::gettimeofday_MicroTimer()
{
    struct timeval tv;
    ::gettimeofday(&tv, nullptr);
    // The seconds are widened before the multiplication, so the product is computed in 64 bits
    // even where time_t has 32.
    return uint64_t(tv.tv_sec) * 1000000 + uint64_t(tv.tv_usec);
}

uint64_t Timer::getTimer() { return uint64_t(int64_t(::time(nullptr))); }

void Timer::initializeTimezone()
{
    __atomic_store_n(&s_TimeZone, int64_t(System::timeZoneDelta()) * 1000, __ATOMIC_RELAXED);
}

// --- text form ---------------------------------------------------------------

namespace {

// The width is set anew for each number, while the '0' fill is set once by formatTimestamp: 7 at
// width 2 gives "07".
void field(kub::ostream& os, unsigned value, int width)
{
    os.width(width);
    os << value;
}

}  // namespace

char* Timer::formatTimestamp(uint64_t usec, char* buffer, size_t bufSize, int flags)
{
    kub::buffer_stream<1u> out(buffer, bufSize);
    kub::ostream& os = out.getStream();
    if (usec == 0) {
        os << "<none>";
        return buffer;
    }
    // The three masks cover separate bits, so one value of each kind can be combined: 289 is 256 +
    // 32 + 1, milliseconds in ISO form in UTC.
    const int zone = flags & TF_ZONE_MASK;
    const int form = flags & TF_FORM_MASK;
    const int precision = flags & TF_PREC_MASK;

    struct tm tim;
    System::EmergencyLocalOrGmtTime(time_t(usec / 1000000), tim, zone == TF_ZONE_LOCAL);
    os.fill('0');
    field(os, unsigned(tim.tm_year + 1900), 4);
    os << "-";
    field(os, unsigned(tim.tm_mon + 1), 2);
    os << "-";
    field(os, unsigned(tim.tm_mday), 2);
    os << (form == TF_FORM_ISO ? "T" : " ");
    field(os, unsigned(tim.tm_hour), 2);
    os << ":";
    field(os, unsigned(tim.tm_min), 2);
    os << ":";
    field(os, unsigned(tim.tm_sec), 2);

    const unsigned fraction = unsigned(usec % 1000000);
    if (precision == TF_PREC_USEC) {
        os << ".";
        field(os, fraction, 6);
    } else if (precision == TF_PREC_MSEC) {
        os << ".";
        field(os, fraction / 1000, 3);
    }

    // The long and ISO forms always name their zone; the short form marks only UTC. parseTimestamp
    // takes text without a zone as UTC, so short local text reads back shifted by the local
    // offset.
    if (form == TF_FORM_LONG || form == TF_FORM_ISO) {
        if (zone == TF_ZONE_LOCAL) {
            if (__atomic_load_n(&s_TimeZone, __ATOMIC_RELAXED) == -1)
                initializeTimezone();
            const int64_t offset = __atomic_load_n(&s_TimeZone, __ATOMIC_RELAXED);
            // The sign is written separately, so hours and minutes come from the absolute value:
            // -12600000000 gives 3 and 30, written "-03:30".
            const uint64_t magnitude = uint64_t(offset < 0 ? -offset : offset);
            os << (offset >= 0 ? "+" : "-");
            field(os, unsigned(magnitude / 3600000000ull), 2);
            os << ":";
            field(os, unsigned(magnitude % 3600000000ull / 60000000), 2);
        } else {
            os << "Z";
        }
    } else if (zone == TF_ZONE_UTC) {
        os << "Z";
    }
    return buffer;
}

namespace {

const uint64_t USEC_PER_SECOND = 1000000;
const uint64_t USEC_PER_DAY = 86400 * USEC_PER_SECOND;

class TimestampReader {
public:
    explicit TimestampReader(const char* text) : text_(text), p_(text) {}

    uint64_t read();

private:
    // Never returns, which lets callers leave variables unset on the branches that end here. It
    // reports the whole text, not the part left at the cursor.
    [[noreturn]] void invalid() const
    {
        kub::exception e(__FILE__, __LINE__, Basis__ERR_BASE_TIMESTAMP());
        e << kub::msgarg_text("timestamp", text_);
        kub::tThrow(e);
    }

    // A number and how many characters it took (blanks and sign included).
    uint64_t number(size_t& length)
    {
        const char* end = p_;
        const uint64_t n = kub::strtoint<unsigned long long, char>(p_, &end, 10);
        length = size_t(end - p_);
        p_ = end;
        return n;
    }
    unsigned number16()
    {
        const char* end = p_;
        const unsigned n = kub::strtoint<unsigned short, char>(p_, &end, 10);
        p_ = end;
        return n;
    }
    // strchr also matches the terminating zero, so the end of the text has to be excluded first.
    static bool isOneOf(char c, const char* set) { return c != '\0' && __builtin_strchr(set, c) != nullptr; }

    uint64_t date();
    uint64_t timeOfDay();
    uint64_t fraction();
    int64_t zoneMinutes();

    const char* const text_;
    const char* p_;
};

uint64_t TimestampReader::date()
{
    size_t length = 0;
    const uint64_t n = number(length);
    unsigned year, month, day;
    // The character behind the first number picks the form. The compact one needs its 'T', so
    // 240101T splits into 24, 1 and 1, while 240101 alone is refused. No century is added here.
    if (*p_ == 'T') {
        if (length != 6)
            invalid();
        year = unsigned(n / 10000);
        month = unsigned(n / 100 % 100);
        day = unsigned(n % 100);
    } else if (*p_ == '-' || *p_ == ':') {
        // A year beyond 32 bits must not wrap into the valid range.
        year = n > 0xFFFFFFFFull ? 0xFFFFFFFFu : unsigned(n);
        ++p_;
        month = number16();
        if (*p_ != '-' && *p_ != ':')
            invalid();
        ++p_;
        day = number16();
    } else {
        invalid();
    }
    return uint64_t(kub::time_date(year, month, day).days()) * USEC_PER_DAY;
}

// Hour, minute and second are not limited to their usual ranges.
uint64_t TimestampReader::timeOfDay()
{
    size_t length = 0;
    const uint64_t t = number(length);
    uint64_t hour = 0, minute = 0, second = 0;
    if (*p_ == ':') {
        // Capped so that a huge hour cannot overflow the sum below.
        hour = t > 0xFFFF ? 0xFFFF : t;
        ++p_;
        minute = number16();
        if (*p_ == ':') {
            ++p_;
            second = number16();
        }
    } else if (isOneOf(*p_, "Z+-,.") || *p_ == '\0') {
        // hh, hhmm or hhmmss; a lone hour of one digit only at the end.
        if (length == 2 || (length == 1 && *p_ == '\0'))
            hour = t;
        else if (length == 4)
            hour = t / 100, minute = t % 100;
        else if (length == 6)
            hour = t / 10000, minute = t / 100 % 100, second = t % 100;
        else
            invalid();
    } else {
        invalid();
    }
    // 24:00 gives exactly USEC_PER_DAY and so rolls over into the next date.
    return ((hour * 60 + minute) * 60 + second) * USEC_PER_SECOND;
}

uint64_t TimestampReader::fraction()
{
    if (*p_ != '.' && *p_ != ',')
        return 0;
    ++p_;
    size_t length = 0;
    uint64_t f = number(length);
    if (length > 6)
        invalid();
    // Missing digits count as trailing zeros: ".5" has length 1 and is multiplied by ten five
    // times, giving 500000.
    for (; length < 6; ++length)
        f *= 10;
    return f;
}

// Has to run last, as it accepts nothing behind the zone.
int64_t TimestampReader::zoneMinutes()
{
    if (*p_ == '\0')
        return 0;
    if (*p_ == 'Z') {
        ++p_;
        if (*p_ != '\0')
            invalid();
        return 0;
    }
    if (*p_ != '+' && *p_ != '-')
        invalid();
    const int64_t sign = *p_ == '-' ? -1 : 1;
    ++p_;
    size_t length = 0;
    const uint64_t n = number(length);
    uint64_t hours, minutes;
    if (*p_ == ':') {
        hours = n;
        ++p_;
        minutes = number16();
    } else if (length == 2) {
        hours = n, minutes = 0;
    } else if (length == 4) {
        hours = n / 100, minutes = n % 100;
    } else {
        invalid();
    }
    if (*p_ != '\0' || hours > 0xFFFFFFFFull)
        invalid();
    return sign * int64_t(hours * 60 + minutes);
}

uint64_t TimestampReader::read()
{
    if (text_ == nullptr)
        invalid();
    const uint64_t base = date();
    if (*p_ == '\0')
        return base;
    if (*p_ != 'T' && *p_ != ' ')
        invalid();
    ++p_;
    const uint64_t clock = timeOfDay();
    const uint64_t micros = fraction();
    const uint64_t value = base + micros + clock;
    const int64_t offset = zoneMinutes() * int64_t(60 * USEC_PER_SECOND);
    // A zone that leads before 1970 has no value.
    if (offset > 0 && uint64_t(offset) > value)
        invalid();
    // A zone ahead of UTC is subtracted: 01:00 at +01:00 on 1970-01-01 gives 0. A negative offset
    // wraps when cast, and the unsigned subtraction then adds its size.
    return value - uint64_t(offset);
}

}  // namespace

uint64_t Timer::parseTimestamp(const char* timestamp) { return TimestampReader(timestamp).read(); }

}  // namespace Basis
