// Runs an operation of the date and time module that must raise, and reports
// what it raised: class, throw site and the arguments as their texts.
#ifndef TESTS_KUB_IMPL_TIME_ERROR_PROBE_H
#define TESTS_KUB_IMPL_TIME_ERROR_PROBE_H

#include <gtest/gtest.h>

#include <string>

#include "kub/impl/time_raise.h"

struct TimeError {
    std::string cls;  // "null_pointer", "overflow_error", "time_conversion_error", "time_overflow_error"
    std::string file;
    int line = 0;
    std::string msg;  // MSG, empty when there is none
    std::string val;  // VAL as decimal text, empty when there is none
    std::string fields;  // "SEC MIN HRS DAY MNT YRS" of the six-field form, else empty
};

template <class F>
TimeError raisedBy(F f)
{
    TimeError r;
    try {
        f();
        ADD_FAILURE() << "nothing was raised";
    } catch (const kub::impl::time_raise_seam& e) {
        static const char* const names[] = {"null_pointer", "overflow_error", "time_conversion_error",
                                            "time_overflow_error"};
        r.cls = names[e.kind_];
        r.file = e.file_;
        r.line = e.line_;
        if (e.msg_) {
            r.msg = e.msg_;
            r.val = std::to_string(e.val_);
        }
        if (e.has_fields_) {
            for (int i = 0; i < 6; ++i)
                r.fields += (i ? " " : "") + std::to_string(e.fields_[i]);
        }
    }
    return r;
}

// The whole record as one text, so that a table row compares in one step.
inline std::string describe(const TimeError& e)
{
    std::string s = e.cls + " " + e.file + ":" + std::to_string(e.line);
    if (!e.msg.empty())
        s += " \"" + e.msg + "\" " + e.val;
    if (!e.fields.empty())
        s += " [" + e.fields + "]";
    return s;
}

#endif
