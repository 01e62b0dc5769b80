/*
 * Converts between time_t and local time so that, while the setting is on, the wall clock does not
 * jump back when daylight saving ends: it runs at half speed across the double interval, the
 * repeated span before and after the switch. The conversions first look for such an interval with
 * IsDoubleInterval_GetInterval, then halve or double the distance from its start. The static forms
 * and mktime_cont remember the last interval found. ContLoct_Init supplies the parameter function
 * and makes the setting be read anew.
 */
#include "kernel/flat/contloct.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

int PPCurrent = 0;   // 0 unread, 1 on, 2 off
// Taken again only when it is 0 or an instant outside a double interval is converted, so a setting
// changed within an interval does not make the clock jump there.
int PPBuffer = 0;    // the snapshot conversions use
CONTLOCT_PARAM_FUNC gparam = nullptr;

// Half-open; the default 0 to 0 is empty and holds no instant, which forces a search.
struct DoubleInterval {
    time_t start = 0;
    time_t end = 0;
    bool holds(time_t t) const { return t >= start && t < end; }
};
DoubleInterval localtime_interval;
DoubleInterval mktime_interval;

struct tm static_tm;
char static_ctime[27];

const time_t kProbe = 7200;

// -1: conversion failed.
int dst_of(time_t t)
{
    struct tm tmv;
    if (localtime_r(&t, &tmv) == nullptr)
        return -1;
    return tmv.tm_isdst > 0 ? 1 : 0;
}

bool local(time_t t, struct tm* out)
{
    return localtime_r(&t, out) != nullptr;
}

bool same_hm(const struct tm& a, const struct tm& b)
{
    return a.tm_hour == b.tm_hour && a.tm_min == b.tm_min;
}

// From a daylight-saving instant: the last daylight-saving second, found
// minute-wise then second-wise. -1 on a failed conversion.
time_t last_dst_second(time_t from)
{
    time_t s = from;
    int dst;
    while ((dst = dst_of(s + 60)) == 1)
        s += 60;
    if (dst < 0)
        return -1;
    while ((dst = dst_of(s + 1)) == 1)
        ++s;
    return dst < 0 ? -1 : s;
}

// Offset difference measured at the switch behind the daylight-saving
// instant `from`: the distance to where the wall clock shows s's time again.
time_t measure_offset(time_t from)
{
    // Expects `from` in daylight saving. Returns 0 if the time does not recur within four hours,
    // -1 on a failed conversion.
    time_t s = last_dst_second(from);
    struct tm ts, tx;
    if (s < 0 || !local(s, &ts))
        return -1;
    time_t x = s + 1;
    for (;;) {
        if (!local(x, &tx))
            return -1;
        if (same_hm(tx, ts))
            break;
        x += 60;
        if (x - s > 2 * kProbe)   // no repeat within reach: no double interval
            return 0;
    }
    // The minute steps can land past the wanted second, so back up one minute and go on by
    // seconds.
    x -= 60;
    for (;;) {
        if (!local(x, &tx))
            return -1;
        if (same_hm(tx, ts) && tx.tm_sec == ts.tm_sec)
            return x - s;
        ++x;
        if (x - s > 2 * kProbe)
            return 0;
    }
}

int refresh_snapshot()
{
    PPBuffer = getPPContTime();
    return PPBuffer;
}

int snapshot()
{
    return PPBuffer != 0 ? PPBuffer : refresh_snapshot();
}

// The instant whose plain local time `t` shows; `iv` is the caller's remembered
// interval or, for the _r form, a local one.
bool convert(time_t t, DoubleInterval* iv, struct tm* res)
{
    if (!iv->holds(t)) {
        time_t s, e;
        int r = IsDoubleInterval_GetInterval(t, &s, &e);
        if (r < 0) {
            errno = ERANGE;
            return false;
        }
        if (r == 0) {
            refresh_snapshot();
            if (localtime_r(&t, res) == nullptr) {
                errno = ERANGE;
                return false;
            }
            return true;
        }
        iv->start = s;
        iv->end = e;
    }
    // With a one-hour shift the interval lasts 7200 s: start + 1800 shows start + 900, and the
    // last second shows start + 3599, just before the switch.
    time_t shown = snapshot() == 1 ? iv->start + (t - iv->start) / 2 : t;
    if (localtime_r(&shown, res) == nullptr) {
        errno = ERANGE;
        return false;
    }
    return true;
}

}  // namespace

int IsDst(time_t t)
{
    struct tm tmv;
    if (localtime_r(&t, &tmv) == nullptr)
        return -1;
    return tmv.tm_isdst;
}

int IsDoubleInterval(time_t t)
{
    time_t s, e;
    return IsDoubleInterval_GetInterval(t, &s, &e);
}

// Returns 1 with both bounds set, 0 for an unambiguous instant, -1 on a failed conversion; the
// bounds are written only with 1.
int IsDoubleInterval_GetInterval(time_t t, time_t* Start_DoubleInterval,
                                 time_t* End_DoubleInterval)
{
    if (t <= kProbe)
        return 0;
    struct tm tm_t, tm_o;
    if (!local(t, &tm_t))
        return -1;
    const bool t_dst = tm_t.tm_isdst > 0;
    // A daylight-saving instant can only have the switch ahead of it, a standard one behind it, so
    // one probe two hours away is enough.
    time_t other = t_dst ? t + kProbe : t - kProbe;
    if (!local(other, &tm_o))
        return -1;
    if ((tm_o.tm_isdst > 0) == t_dst)
        return 0;
    const struct tm& earlier = t_dst ? tm_t : tm_o;
    const struct tm& later = t_dst ? tm_o : tm_t;
    // Only the fall back has daylight-saving first; a spring switch has the
    // earlier instant in standard time.
    if (!(earlier.tm_isdst > 0))
        return 0;
    time_t d;
    if (earlier.tm_min == later.tm_min) {
        // If the clock moved on just one hour in the two that passed, d = 7200 - 3600 = 3600.
        // Adding 24 covers midnight: 23 to 0 gives 1.
        int hours = (later.tm_hour - earlier.tm_hour + 24) % 24;
        d = kProbe - 3600 * hours;
    } else {
        d = measure_offset(t_dst ? t : other);
        if (d < 0)
            return -1;
    }
    if (d <= 0)
        return 0;
    return GetDoubleInterval(t, &tm_t, d, Start_DoubleInterval, End_DoubleInterval);
}

int GetDoubleInterval(time_t t, const struct tm* _tm, time_t offset,
                      time_t* Start_DoubleInterval, time_t* End_DoubleInterval)
{
    const time_t d = offset;
    struct tm before, after;
    if (!local(t - d, &before) || !local(t + d, &after))
        return -1;
    // Near a switch is not enough: the same hour and minute must show again one offset earlier or
    // later.
    if (!same_hm(*_tm, before) && !same_hm(*_tm, after))
        return 0;

    // Cheap guess first: the switch falls on a multiple of d, at m or m + d. Otherwise it is
    // searched for below.
    time_t m = t - t % d;
    int m0 = dst_of(m), m1 = dst_of(m - 1), md0 = dst_of(m + d), md1 = dst_of(m + d - 1);
    if (m0 < 0 || m1 < 0 || md0 < 0 || md1 < 0)
        return -1;
    time_t sw;
    if (m0 == 0 && m1 == 1) {
        sw = m;
    } else if (md0 == 0 && md1 == 1) {
        sw = m + d;
    } else {
        // Start from a standard-time instant after the switch, go back by minutes into daylight
        // saving, then pin down its last second.
        time_t x = t + d;
        int dst = dst_of(x);
        if (dst == 1)
            x = t + 2 * d;
        while ((dst = dst_of(x)) == 0)
            x -= 60;
        if (dst < 0)
            return -1;
        x += 60;
        while ((dst = dst_of(x)) == 0)
            --x;
        if (dst < 0)
            return -1;
        sw = x + 1;
    }
    *Start_DoubleInterval = sw - d;
    *End_DoubleInterval = sw + d;
    return 1;
}

struct tm* localtime_cont(const time_t* t)
{
    return convert(*t, &localtime_interval, &static_tm) ? &static_tm : nullptr;
}

struct tm* localtime_cont_r(const time_t* t, struct tm* res)
{
    // Starts empty, so each call searches again and leaves the shared interval alone.
    DoubleInterval iv;
    return convert(*t, &iv, res) ? res : nullptr;
}

char* ctime_cont(const time_t* t)
{
    return ctime_cont_r(t, static_ctime);
}

char* ctime_cont_r(const time_t* t, char* res)
{
    struct tm tmv;
    if (localtime_cont_r(t, &tmv) == nullptr)
        return nullptr;
    return asctime_r(&tmv, res);
}

time_t mktime_cont(struct tm* tm_in)
{
    time_t t = mktime(tm_in);
    if (!mktime_interval.holds(t)) {
        time_t s, e;
        int r = IsDoubleInterval_GetInterval(t, &s, &e);
        if (r == 0) {
            refresh_snapshot();
            return t;
        }
        if (r < 0) {
            std::fputs("mktime_cont: got NULL from localtime(&t)\n", stderr);
            return 0;
        }
        mktime_interval.start = s;
        mktime_interval.end = e;
    }
    struct tm copy = *tm_in;
    t = mktime(&copy);
    // Force the daylight-saving reading, which puts t in the first half of the interval, where
    // doubling stays within its bounds.
    if (copy.tm_isdst != 1) {
        copy.tm_isdst = 1;
        t = mktime(&copy);
    }
    // Inverse of the halving in convert: 900 s past the start gives start + 1800. Two neighbouring
    // instants show the same second, so the even one comes back.
    if (snapshot() == 1)
        return mktime_interval.start + 2 * (t - mktime_interval.start);
    return t;
}

int getPPContTime()
{
    if (PPCurrent != 0)
        return PPCurrent;
    const char* v = gparam != nullptr ? gparam("zdate/DSTswitch_contloctime") : nullptr;
    // Only an exact "off" disables; a missing function, a null or another value means on.
    PPCurrent = (v != nullptr && std::strcmp(v, "off") == 0) ? 2 : 1;
    return PPCurrent;
}

int abSet_contloctime(const char* /*name*/, const char* value)
{
    if (value == nullptr || std::strcmp(value, "on") == 0) {
        PPCurrent = 1;
        return 0;
    }
    if (std::strcmp(value, "off") == 0) {
        PPCurrent = 2;
        return 0;
    }
    // Unknown values are refused and the setting stays as it was.
    return 1;
}

int abTest_contloctime(const char* /*name*/, const char* /*value*/)
{
    return 0;
}

void ContLoct_Init(CONTLOCT_PARAM_FUNC fptr)
{
    PPCurrent = 0;
    PPBuffer = 0;
    gparam = fptr;
}
