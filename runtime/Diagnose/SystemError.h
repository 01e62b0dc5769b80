// System error numbers as the runtime reports them.
//
// getSystemError() is the calling thread's errno. getSystemErrorMessage() puts
// the text of an error number into the caller's buffer, always NUL-terminated
// and cut to bufferSize - 1 characters (bufferSize must be at least 1):
// "[no error]" for 0, "[unknown error code <n>]" for numbers the platform does
// not know. Threads never share text.
//
// kub::msgarg_sysrc carries an error number into an exception, where it becomes
// the two arguments "sysrc" (the number) and "sysmsg" (its text), in this
// order, on the exception's last message; onto a stream it is written as the
// number, a blank and the text in parentheses.
#ifndef RUNTIME_DIAGNOSE_SYSTEMERROR_H
#define RUNTIME_DIAGNOSE_SYSTEMERROR_H

#include "kub/exception"
#include "kub/iosfwd"

namespace Diagnose {

typedef int SysRC;

// What the runtime's callers pass as the buffer of a system-error text.
const unsigned SYSTEM_ERROR_TEXT_SIZE = 256;

int getSystemError();
void getSystemErrorMessage(int rc, char* buffer, unsigned bufferSize);

}  // namespace Diagnose

namespace kub {

class msgarg_sysrc {
public:
    explicit msgarg_sysrc(Diagnose::SysRC rc) : m_RC(rc) {}
    Diagnose::SysRC getRC() const { return m_RC; }

private:
    Diagnose::SysRC m_RC;
};

exception& operator<<(exception& e, const msgarg_sysrc& rc);
basic_ostream<char, char_traits<char> >& operator<<(basic_ostream<char, char_traits<char> >& out,
                                                     const msgarg_sysrc& rc);

}  // namespace kub

#endif
