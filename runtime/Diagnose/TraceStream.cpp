/*
 * Collects trace text in a fixed buffer and passes it in chunks to the process's one output
 * handler. Characters written to a TraceStream land in the TraceBuffer it derives from; when that
 * fills or is flushed, sync() calls back into flushTraceBuffer(), which borrows the handler for
 * just that call. Installing and removing handlers is serialised by a mutex that writers do not
 * take. TraceEntryExit keeps one stream open between traceEntry() and traceExit(), so that the
 * entry time survives until the exit line.
 */
#include "runtime/Diagnose/TraceStream.h"

#include <string.h>

#include <new>
#include <typeinfo>

#include "runtime/Diagnose/PendingException.h"
#include "runtime/Execution/RunOnce.h"
#include "runtime/Synchronization/LockedScope.h"
#include "runtime/impl/Timer.h"

namespace Diagnose {

// --- the buffer ------------------------------------------------------------------------

namespace impl {

void TraceBuffer::attach_(Callback* cb)
{
    m_pCB = cb;
    restart_();
}

int TraceBuffer::sync()
{
    // The put area ends one character before the array does, so with all 511 characters used
    // pptr() is m_Buffer + 511 and the terminator still fits. Without a callback the restart
    // discards the text.
    if (m_pCB != nullptr && pptr() != pbase()) {
        *pptr() = '\0';
        m_pCB->flushTraceBuffer(m_Buffer);
    }
    restart_();
    return 0;
}

TraceBuffer::int_type TraceBuffer::overflow(int_type ch)
{
    // Emptying the full area makes room for ch: the 512th character of an unflushed message
    // becomes the first of the second chunk. For eof there is nothing to store, and 0 rather than
    // eof reports success.
    sync();
    if (traits_type::eq_int_type(ch, traits_type::eof()))
        return 0;
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
    return ch;
}

}  // namespace impl

// --- the holder of the output handler ----------------------------------------------------------

namespace {

struct TraceHandlerGlobals {
    Container::SafePointerHolder<TraceBaseOutputHandler> holder;
    Synchronization::SystemMutex mutex;
};

// Raw storage, so the holder and mutex are built at first use, whatever the order of static
// constructors, and no destructor runs at exit while streams may still write.
alignas(TraceHandlerGlobals) unsigned char s_GlobalsSpace[sizeof(TraceHandlerGlobals)];
TraceHandlerGlobals* s_pGlobals = nullptr;
bool s_GlobalsCreated = false;

void createGlobals(void*)
{
    TraceHandlerGlobals* globals = new (s_GlobalsSpace) TraceHandlerGlobals;
    __atomic_thread_fence(__ATOMIC_RELEASE);
    __atomic_store_n(&s_pGlobals, globals, __ATOMIC_RELEASE);
}

TraceHandlerGlobals& globals()
{
    TraceHandlerGlobals* g = __atomic_load_n(&s_pGlobals, __ATOMIC_ACQUIRE);
    if (g == nullptr) {
        Execution::runOnceUnchecked(createGlobals, nullptr, s_GlobalsCreated);
        g = __atomic_load_n(&s_pGlobals, __ATOMIC_ACQUIRE);
    }
    return *g;
}

const char* baseNameOf(const char* fileName)
{
    if (fileName == nullptr)
        return "";
    // A slash wins where both separators occur: "a/b\c.cpp" gives "b\c.cpp", while "b\c.cpp" gives
    // "c.cpp".
    const char* slash = ::strrchr(fileName, '/');
    if (slash != nullptr)
        return slash + 1;
    const char* backslash = ::strrchr(fileName, '\\');
    return backslash != nullptr ? backslash + 1 : fileName;
}

bool isOn(const TraceTopic& topic, TraceLevel level)
{
    // A topic at Trace_Error (1) lets Trace_Fatal (0) and Trace_Error through but not
    // Trace_Warning (2).
    return topic.m_Topic.m_pTopicKey != nullptr && topic.m_Topic.getActiveLevel() >= level;
}

}  // namespace

Container::SafePointerHandle<TraceBaseOutputHandler> TraceBaseOutputHandler::getOutputHandler()
{
    return globals().holder.get();
}

TraceOutputHandlerHandle TraceBaseOutputHandler::setOutputHandler(TraceOutputHandlerHandle& handler)
{
    if (!handler)
        Diagnose::AssertError::triggerAssert("handler.is_valid()", __FILE__, __LINE__);
    TraceHandlerGlobals& g = globals();
    Synchronization::LockedScope<Synchronization::SystemMutex, true> lock(g.mutex);
    TraceBaseOutputHandler* object = handler.get();
    // The holder keeps the reference the caller's handle had.
    object->addReference();
    handler.reset();
    // The mutex makes this reset and the set below one exchange among installers; a stream that
    // writes between them finds no handler and drops its chunk. The flush and trace that follow
    // can run under the mutex because streams reach the handler without it.
    TraceOutputHandlerHandle previous(g.holder.reset());
    g.holder.set(object);
    TraceStream::flushTrace();
    if (TRACE_BASIS.m_Topic.getActiveLevel() > Trace_Interface) {
        TraceStream trace(TRACE_BASIS, Trace_Debug, __FILE__, __LINE__);
        trace << "Tracing initialized";
    }
    return previous;
}

TraceOutputHandlerHandle TraceBaseOutputHandler::resetOutputHandler()
{
    TraceHandlerGlobals& g = globals();
    Synchronization::LockedScope<Synchronization::SystemMutex, true> lock(g.mutex);
    return TraceOutputHandlerHandle(g.holder.reset());
}

// --- the stream -------------------------------------------------------------------------------

TraceStream::TraceStream(const TraceTopic& topic, TraceLevel level, const char* fileName, int line)
    : basic_ostream(isOn(topic, level) ? static_cast<impl::TraceBuffer*>(this) : nullptr, kub::ios_base::goodbit),
      m_Topic(topic), m_Level(level), m_IsTraceOn(rdbuf() != nullptr), m_IsClosed(false), m_FileName(fileName),
      m_BaseName(nullptr), m_LineNumber(line), m_BufferIndex(0), m_Timestamp(0)
{
    if (!m_IsTraceOn)
        return;
    m_Timestamp = Basis::Timer::getMicroTimer();
    m_BaseName = baseNameOf(fileName);
    attach_(this);
}

TraceStream::~TraceStream()
{
    // Set before the last flush, so that a handler can ask isClosed() during doOutput and learn
    // that the message is ending.
    m_IsClosed = true;
    if (!m_IsTraceOn)
        return;
    try {
        put('\n');
        flush();
    } catch (const kub::exception& e) {
        e.mark_processed();
    }
}

void TraceStream::flushTraceBuffer(const char* data)
{
    if (!m_IsTraceOn || *data == '\0')
        return;
    Container::SafePointerHandle<TraceBaseOutputHandler> handler = TraceBaseOutputHandler::getOutputHandler();
    if (!handler)
        return;
    TraceOutputHandler* output = dynamic_cast<TraceOutputHandler*>(handler.get());
    if (output == nullptr)
        throw std::bad_cast();
    output->doOutput(*this, m_Level, data);
    // Counted after the call, so the handler sees getBufferIndex() 0 for the first chunk and 1 for
    // the second.
    ++m_BufferIndex;
    handler.release();
}

void TraceStream::flushTrace()
{
    Container::SafePointerHandle<TraceBaseOutputHandler> handler = TraceBaseOutputHandler::getOutputHandler();
    if (handler) {
        handler->flush();
        handler.release();
    }
}

void TraceStreamSPI::shutdownTrace()
{
    try {
        TraceStream::flushTrace();
    } catch (const kub::exception& e) {
        e.mark_processed();
    }
}

// --- entry and exit -------------------------------------------------------------------------------

TraceEntryExit::~TraceEntryExit() { closeStream_(); }

void TraceEntryExit::closeStream_()
{
    if (m_pStream != nullptr) {
        TraceStream* stream = m_pStream;
        m_pStream = nullptr;
        stream->~TraceStream();
    }
}

void TraceEntryExit::traceEntry(const TraceTopic& topic, TraceLevel level, const char* funcName,
                                const char* fileName, int line)
{
    closeStream_();
    m_pFuncName = funcName;
    m_pStream = new (m_StreamObjSpace) TraceStream(topic, level, fileName, line);
    m_IsActive = true;
    *m_pStream << "Enter " << funcName;
    kub::endl(*m_pStream);
}

void TraceEntryExit::traceExit(const char* fileName, int line, bool updateTimestamp)
{
    if (m_pStream == nullptr)
        return;
    // Taken before the stream may be replaced, since a new one starts with its own timestamp.
    // Entry at 1000 and exit at 1250 give "(250usec)".
    const uint64_t elapsed = Basis::Timer::getMicroTimer() - m_pStream->getTimestamp();
    if (updateTimestamp) {
        const TraceTopic& topic = m_pStream->getTopic();
        const TraceLevel level = m_pStream->getLevel();
        if (fileName == nullptr || line == 0) {
            fileName = m_pStream->getFileName();
            line = m_pStream->getLineNumber();
        }
        // The space holds one stream, so the old one must end before the next is built. The values
        // needed from it were read above.
        closeStream_();
        m_pStream = new (m_StreamObjSpace) TraceStream(topic, level, fileName, line);
    }
    TraceStream& out = *m_pStream;
    if (!kub::uncaught_exception()) {
        out << "Exit " << m_pFuncName << "(" << static_cast<unsigned long long>(elapsed) << "usec)";
    } else {
        out << "ExcExit " << m_pFuncName << "(" << static_cast<unsigned long long>(elapsed) << "usec)";
        kub::endl(out);
        PendingException::dumpPendingException(out, nullptr);
    }
    closeStream_();
    m_IsActive = false;
}

}  // namespace Diagnose
