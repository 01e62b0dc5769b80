#include "runtime/Diagnose/SystemError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kub/ext/message_argument"
#include "kub/ostream"

namespace Diagnose {

int getSystemError() { return errno; }

void getSystemErrorMessage(int rc, char* buffer, unsigned bufferSize)
{
    static const char kUnknownPrefix[] = "Unknown error ";
    if (rc == 0) {
        std::strncpy(buffer, "[no error]", bufferSize);
    } else {
        // The GNU form: the text may be a static one rather than own. A whole
        // text is asked for, so that a short buffer cannot hide the platform's
        // "Unknown error" text from the test below.
        char own[SYSTEM_ERROR_TEXT_SIZE];
        const char* text = strerror_r(rc, own, sizeof own);
        if (text == nullptr || std::strncmp(text, kUnknownPrefix, sizeof kUnknownPrefix - 1) == 0)
            std::snprintf(buffer, bufferSize, "[unknown error code %d]", rc);
        else
            std::strncpy(buffer, text, bufferSize);
    }
    buffer[bufferSize - 1] = '\0';
}

}  // namespace Diagnose

namespace kub {

exception& operator<<(exception& e, const msgarg_sysrc& rc)
{
    char text[Diagnose::SYSTEM_ERROR_TEXT_SIZE];
    Diagnose::getSystemErrorMessage(rc.getRC(), text, sizeof text);
    return e << msgarg_int64("sysrc", static_cast<long long>(rc.getRC())) << msgarg_text("sysmsg", text);
}

basic_ostream<char, char_traits<char> >& operator<<(basic_ostream<char, char_traits<char> >& out,
                                                     const msgarg_sysrc& rc)
{
    char text[Diagnose::SYSTEM_ERROR_TEXT_SIZE];
    Diagnose::getSystemErrorMessage(rc.getRC(), text, sizeof text);
    return out << rc.getRC() << " " << "(" << text << ")";
}

}  // namespace kub
