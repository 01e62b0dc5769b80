/*
 * Collects trace chunks under a mutex, and swaps the collecting handler in for the current one
 * while a capture lives.
 */
#include "support/trace_capture.h"

#include <gtest/gtest.h>

void RecordingTraceHandler::doOutput(Diagnose::TraceStream& stream, Diagnose::TraceLevel level, const char* data)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The text is copied, so a chunk doesn't depend on the stream's buffer; a null base name can't
    // initialise a std::string, hence the substitute.
    chunks_.push_back({data, level, stream.getBufferIndex(), stream.getBaseName() ? stream.getBaseName() : "(null)",
                       stream.getLineNumber()});
}

std::vector<TraceChunk> RecordingTraceHandler::chunks()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return chunks_;
}

std::vector<std::string> RecordingTraceHandler::texts()
{
    std::vector<std::string> out;
    // Walks a copy: chunks() takes the non-recursive mutex_ itself, so holding it here would
    // deadlock.
    for (const TraceChunk& c : chunks())
        out.push_back(c.text);
    return out;
}

void RecordingTraceHandler::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    chunks_.clear();
}

RuntimeTraceCapture::RuntimeTraceCapture(int level) : oldLevel_(Diagnose::TRACE_BASIS.m_Topic.setGlobalLevel(int8_t(level)))
{
    Diagnose::TraceOutputHandlerHandle h = MakeTraceHandler(handler_);
    // The test keeps a reference of its own, so the handler outlives removal.
    handler_->addReference();
    previous_ = Diagnose::TraceBaseOutputHandler::setOutputHandler(h);
}

RuntimeTraceCapture::~RuntimeTraceCapture()
{
    // An empty previous_ means there is no handler to put back, so the output handler is reset
    // instead.
    Diagnose::TraceOutputHandlerHandle removed = previous_ ? Diagnose::TraceBaseOutputHandler::setOutputHandler(previous_)
                                                           : Diagnose::TraceBaseOutputHandler::resetOutputHandler();
    // Nested captures must end in reverse order, or this check fails.
    EXPECT_EQ(handler_, removed.get());
    removed.reset();
    handler_->release();
    Diagnose::TRACE_BASIS.m_Topic.setGlobalLevel(oldLevel_);
}
