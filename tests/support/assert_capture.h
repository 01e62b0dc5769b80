// Turns the runtime's assertions into catchable test failures: while an
// AssertCapture lives, a Diagnose::AssertError raised on the constructing
// thread is marked processed and leaves its raise site as a RaisedAssert
// (number, expanded message and arguments in order) instead of ending the
// process. Install one per thread that is expected to raise.
#ifndef TESTS_SUPPORT_ASSERT_CAPTURE_H
#define TESTS_SUPPORT_ASSERT_CAPTURE_H

#include <string>
#include <utility>
#include <vector>

namespace kub {
class exception;
}  // namespace kub

struct RaisedAssert {
    int number = 0;
    std::string message;
    std::vector<std::pair<std::string, std::string> > args;
};

// The number, expanded first message and arguments of any exception.
RaisedAssert DescribeException(const kub::exception& e);

class AssertCapture {
public:
    AssertCapture();
    ~AssertCapture();
    AssertCapture(const AssertCapture&) = delete;
    AssertCapture& operator=(const AssertCapture&) = delete;
};

// What f raised as an assertion, or an empty RaisedAssert (number 0) when it
// returned normally.
template <class F>
RaisedAssert raised(F f)
{
    AssertCapture capture;
    try {
        f();
    } catch (const RaisedAssert& r) {
        return r;
    }
    return RaisedAssert();
}

#endif
