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

// Numbers and templates each class's exception must carry.
inline void checkDefinition(const kub::impl::time_raise_seam& e)
{
    static const int numbers[] = {1000021, 1000024, 1000026, 1000025};
    EXPECT_EQ(e.error_no(), numbers[e.which()]);
    if (e.which() == kub::impl::time_raise_seam::time_overflow_error) {
        EXPECT_STREQ(e.what(), "Time overflow \"$MSG$\": $VAL$");
    }
}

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
        checkDefinition(e);
        r.cls = names[e.which()];
        r.file = e.file().c_str();
        r.line = e.line();
        // Arguments in the order they were attached.
        const kub::message_node* node = e.begin()->msg_node();
        for (const kub::msg_parameter* p = node ? node->first() : nullptr; p; p = p->p_next_) {
            const std::string name(p->name_, p->name_len_);
            if (name == "MSG")
                r.msg = p->value();
            else if (name == "VAL")
                r.val = p->value();
            else
                r.fields += (r.fields.empty() ? "" : " ") + std::string(p->value());
        }
        if (!r.fields.empty()) {
            EXPECT_STREQ(e.what(), "Time conversion $SEC$:$MIN$:$HRS$ $DAY$.$MNT$.$YRS$");
        } else if (e.which() == kub::impl::time_raise_seam::time_conversion_error) {
            EXPECT_STREQ(e.what(), "Time conversion \"$MSG$\": $VAL$");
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
