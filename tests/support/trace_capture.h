// Records what the runtime's trace streams hand out: a RecordingTraceHandler
// keeps every chunk (text, level, chunk index, base name and line of its
// stream) and counts flushes; a RuntimeTraceCapture installs a fresh one with
// TRACE_BASIS at a given level for its own life and restores both after.
#ifndef TESTS_SUPPORT_TRACE_CAPTURE_H
#define TESTS_SUPPORT_TRACE_CAPTURE_H

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/Diagnose/TraceStream.h"

struct TraceChunk {
    std::string text;
    int level;
    int index;
    std::string baseName;
    int line;
};

class RecordingTraceHandler : public Diagnose::TraceBaseOutputHandler, public Diagnose::TraceOutputHandler {
public:
    explicit RecordingTraceHandler(kub::allocator& a) : TraceBaseOutputHandler(a) {}
    void doOutput(Diagnose::TraceStream& stream, Diagnose::TraceLevel level, const char* data) override;
    void flush() override { ++flushes; }
    void shutdown() override {}

    std::vector<TraceChunk> chunks();
    std::vector<std::string> texts();
    void clear();

    std::atomic<int> flushes{0};

private:
    std::mutex mutex_;
    std::vector<TraceChunk> chunks_;
};

// A handler of type H built on the library's malloc allocator, in a handle.
template <class H>
Diagnose::TraceOutputHandlerHandle MakeTraceHandler(H*& raw)
{
    kub::allocator& heap = kub_extern::getKubMallocAllocator();
    raw = new (heap.allocate(sizeof(H))) H(heap);
    return Diagnose::TraceOutputHandlerHandle(raw);
}

class RuntimeTraceCapture {
public:
    explicit RuntimeTraceCapture(int level);
    ~RuntimeTraceCapture();
    RuntimeTraceCapture(const RuntimeTraceCapture&) = delete;
    RuntimeTraceCapture& operator=(const RuntimeTraceCapture&) = delete;

    RecordingTraceHandler& handler() { return *handler_; }
    std::vector<std::string> texts() { return handler_->texts(); }

private:
    RecordingTraceHandler* handler_ = nullptr;
    Diagnose::TraceOutputHandlerHandle previous_;
    int8_t oldLevel_;
};

#endif
