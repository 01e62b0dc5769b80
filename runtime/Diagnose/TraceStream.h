// Trace streams and the process's one trace output handler.
//
// A TraceStream is an output stream for one message of one topic at one
// level, opened with the writer's source file and line. It is on when the
// topic has a key and its level is at least the message's; an off stream is
// bad from the start, takes no clock reading and writes nothing. An on stream
// collects text in its own 511-character area and hands it out in chunks to
// the installed handler's doOutput: whenever the area fills, at every flush,
// and at destruction, which adds a final newline. Without a handler, chunks
// are dropped. Nothing is allocated.
//
// The handler is installed with setOutputHandler (which takes over the
// caller's reference and answers the one it replaced) and removed with
// resetOutputHandler. Streams reach it without a lock; removal waits until the
// last stream using the old handler has let go, so a handler is never
// released during its doOutput or flush. A handler must not install or
// remove handlers from inside those calls. A handler object derives from both
// TraceBaseOutputHandler and TraceOutputHandler; one without the latter makes
// the stream raise std::bad_cast.
//
// TraceEntryExit writes "Enter <name>" and, at the exit, "Exit <name>(<n>usec)"
// or, while an exception unwinds, "ExcExit <name>(<n>usec)" followed by the
// pending exception.
#ifndef RUNTIME_DIAGNOSE_TRACESTREAM_H
#define RUNTIME_DIAGNOSE_TRACESTREAM_H

#include <stdint.h>

#include "kub/ext/hnd/handle"
#include "kub/memory"
#include "kub/ostream"
#include "runtime/Container/SafePointer.h"
#include "runtime/Diagnose/DiagTopic.h"

namespace Diagnose {

class TraceStream;

namespace impl {

class TraceBuffer : public kub::basic_streambuf<char, kub::char_traits<char> > {
public:
    class Callback {
    public:
        virtual void flushTraceBuffer(const char* data) = 0;
        virtual ~Callback() {}
    };

    enum { BUFFER_SIZE = 512 };

    TraceBuffer() : m_pCB(nullptr) {}

protected:
    // Starts collecting for cb.
    void attach_(Callback* cb);
    int sync() override;
    int_type overflow(int_type ch) override;

private:
    void restart_() { setp(m_Buffer, m_Buffer + BUFFER_SIZE - 1); }

    Callback* m_pCB;
    char m_Buffer[BUFFER_SIZE];
};

}  // namespace impl

class TraceBaseOutputHandler;
typedef kub::refcounted_handle<TraceBaseOutputHandler> TraceOutputHandlerHandle;

class TraceStream : private impl::TraceBuffer,
                    private impl::TraceBuffer::Callback,
                    public kub::basic_ostream<char, kub::char_traits<char> > {
public:
    TraceStream(const TraceTopic& topic, TraceLevel level, const char* fileName, int line);
    ~TraceStream() override;

    void flushTraceBuffer(const char* data) override;
    static void flushTrace();

    bool isTraceActive() const { return m_IsTraceOn; }
    const TraceTopic& getTopic() const { return m_Topic; }
    TraceLevel getLevel() const { return m_Level; }
    const char* getFileName() const { return m_FileName; }
    const char* getBaseName() const { return m_BaseName; }
    int getLineNumber() const { return m_LineNumber; }
    int getBufferIndex() const { return m_BufferIndex; }
    uint64_t getTimestamp() const { return m_Timestamp; }
    bool isClosed() const { return m_IsClosed; }
    void setClosed() { m_IsClosed = true; }

private:
    const TraceTopic& m_Topic;
    const TraceLevel m_Level;
    const bool m_IsTraceOn;
    bool m_IsClosed;
    const char* m_FileName;
    const char* m_BaseName;
    const int m_LineNumber;
    int m_BufferIndex;
    uint64_t m_Timestamp;
};

class TraceStreamSPI {
public:
    // flushTrace, with library exceptions marked processed and swallowed.
    static void shutdownTrace();
};

class TraceBaseOutputHandler : public kub::allocated_refcounted {
public:
    virtual void flush() = 0;
    virtual void shutdown() = 0;

    static Container::SafePointerHandle<TraceBaseOutputHandler> getOutputHandler();
    static TraceOutputHandlerHandle setOutputHandler(TraceOutputHandlerHandle& handler);
    static TraceOutputHandlerHandle resetOutputHandler();

protected:
    explicit TraceBaseOutputHandler(kub::allocator& alloc) : allocated_refcounted(alloc) {}
};

class TraceOutputHandler {
public:
    virtual void doOutput(TraceStream& stream, TraceLevel level, const char* data) = 0;
    virtual ~TraceOutputHandler() {}
};

class TraceEntryExit {
public:
    TraceEntryExit() : m_pStream(nullptr), m_IsActive(false), m_pFuncName(nullptr) {}
    virtual ~TraceEntryExit();
    TraceEntryExit(const TraceEntryExit&) = delete;
    TraceEntryExit& operator=(const TraceEntryExit&) = delete;

    void traceEntry(const TraceTopic& topic, TraceLevel level, const char* funcName, const char* fileName, int line);
    void traceExit(const char* fileName, int line, bool updateTimestamp);

private:
    void closeStream_();

    TraceStream* m_pStream;
    alignas(TraceStream) unsigned char m_StreamObjSpace[sizeof(TraceStream)];
    bool m_IsActive;
    const char* m_pFuncName;
};

}  // namespace Diagnose

#endif
