// Runs an operation of the date and time module that must raise, and reports
// what it raised: class, throw site and the arguments as their texts.
#ifndef TESTS_KUB_IMPL_TIME_ERROR_PROBE_H
#define TESTS_KUB_IMPL_TIME_ERROR_PROBE_H

#include <gtest/gtest.h>

#include <string>

#include "kub/exception"
#include "kub/stdexcept"

struct TimeError {
    std::string cls;  // "null_pointer", "overflow_error", "time_conversion_error", "time_overflow_error"
    std::string file;
    int line = 0;
    std::string msg;  // MSG, empty when there is none
    std::string val;  // VAL as decimal text, empty when there is none
    std::string fields;  // "SEC MIN HRS DAY MNT YRS" of the six-field form, else empty
};

// Class name of e; the most derived of the classes the module raises.
inline std::string timeErrorClass(const kub::exception& e)
{
    if (dynamic_cast<const kub::time_overflow_error*>(&e))
        return "time_overflow_error";
    if (dynamic_cast<const kub::overflow_error*>(&e))
        return "overflow_error";
    if (dynamic_cast<const kub::time_conversion_error*>(&e))
        return "time_conversion_error";
    if (dynamic_cast<const kub::null_pointer*>(&e))
        return "null_pointer";
    return "other";
}

template <class F>
TimeError raisedBy(F f)
{
    TimeError r;
    try {
        f();
        ADD_FAILURE() << "nothing was raised";
    } catch (const kub::exception& e) {
        e.mark_processed();
        r.cls = timeErrorClass(e);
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
        // Number and template of each kind.
        if (r.cls == "time_overflow_error") {
            EXPECT_EQ(e.error_no(), 1000025);
            EXPECT_STREQ(e.what(), "Time overflow \"$MSG$\": $VAL$");
        } else if (r.cls == "overflow_error") {
            EXPECT_EQ(e.error_no(), 1000024);
            EXPECT_STREQ(e.what(), "Integer overflow");
        } else if (r.cls == "null_pointer") {
            EXPECT_EQ(e.error_no(), 1000021);
        } else if (r.cls == "time_conversion_error") {
            EXPECT_EQ(e.error_no(), 1000026);
            EXPECT_STREQ(e.what(), r.fields.empty() ? "Time conversion \"$MSG$\": $VAL$"
                                                    : "Time conversion $SEC$:$MIN$:$HRS$ $DAY$.$MNT$.$YRS$");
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
