/*
 * Unpacks a kub::exception into a plain RaisedAssert, and installs an assertion handler that
 * throws this copy, so that a failed assertion unwinds to the test.
 */
#include "support/assert_capture.h"

#include "kub/exception"
#include "runtime/Diagnose/AssertError.h"

namespace {

void throwDescription(const Diagnose::AssertError& e)
{
    RaisedAssert raised = DescribeException(e);
    throw raised;
}

}  // namespace

RaisedAssert DescribeException(const kub::exception& e)
{
    RaisedAssert r;
    r.number = e.error_no();
    char text[1024];
    e.begin()->expand(text, sizeof text);
    r.message = text;
    const kub::message_node* node = e.begin()->msg_node();
    // Without a node there are no arguments. The name is copied by its length, so it needs no
    // terminating NUL.
    for (const kub::msg_parameter* p = node ? node->first() : nullptr; p != nullptr; p = p->p_next_)
        r.args.emplace_back(std::string(p->name_, p->name_len_), p->value());
    e.mark_processed();
    return r;
}

AssertCapture::AssertCapture() { Diagnose::AssertError::setAssertErrorHandler(throwDescription); }

AssertCapture::~AssertCapture() { Diagnose::AssertError::setAssertErrorHandler(nullptr); }
