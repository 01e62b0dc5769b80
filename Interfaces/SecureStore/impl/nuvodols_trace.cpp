// The record store's trace and error text.
#include "Interfaces/SecureStore/impl/nuvodols_trace.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "Interfaces/SecureStore/impl/nuvodols_memory.h"

namespace {

// Appended to every format so that a cut result can be told from a whole one.
const char kEndMark[] = "##DOLS_ENDMARK##";
// The mark's 16 characters without the terminator, as they are compared at the end of a text.
const size_t kEndMarkLen = sizeof(kEndMark) - 1;
const size_t kStep = 1024;
NUvoDOLsTraceFunction externalTraceFunction = nullptr;
int externalTraceMaxLevel = 0;

// The error text of the running call and its allocated size. The two change together: a null
// buffer goes with size 0.
QOR_UC* nuvodols_pErrorTextBuffer = nullptr;
size_tU nuvodols_errorTextBufferAllocatedLength = 0;

// The trace's own blocks.
#define TRACE_ALLOC_U(n) static_cast<QOR_UC*>(nuvodols_allocQuiet((n), __FILE__, __LINE__))

// Formats into *pBuf (of *pSize characters, allocated here when null) until
// the end mark shows the text is whole, growing in steps of kStep; the mark is
// cut off. False when memory ran out (the buffer is then freed).
bool formatWhole(QOR_UC** pBuf, size_tU* pSize, const char* fmtWithMark, va_list ap)
{
    for (;;) {
        if (*pBuf == nullptr) {
            *pBuf = TRACE_ALLOC_U(*pSize);
            if (*pBuf == nullptr)
                return false;
        }
        // vsnprintf uses up the argument list it is given, and the loop may format a second time,
        // so each round works on a copy.
        va_list copy;
        va_copy(copy, ap);
        const int r = vsnprintf(*pBuf, *pSize, fmtWithMark, copy);
        va_end(copy);
        // A formatting error yields an empty message instead of a failure, since a false result
        // means that memory ran out.
        if (r < 0) {
            (*pBuf)[0] = '\0';
            return true;
        }
        // vsnprintf returns the length the full text needs, even when it was cut. With 1024
        // characters and n = 2000 the next size is (2000 / 1024 + 1) * 1024 = 2048, enough for the
        // text and its terminator.
        const size_t n = static_cast<size_t>(r);
        if (n < *pSize && n >= kEndMarkLen && memcmp(*pBuf + n - kEndMarkLen, kEndMark, kEndMarkLen) == 0) {
            (*pBuf)[n - kEndMarkLen] = '\0';
            return true;
        }
        NUVODOLS_FREE(*pBuf);
        *pBuf = nullptr;
        // The size the stepwise growth would end at, reached in one step.
        *pSize = (n / kStep + 1) * kStep;
    }
}

// Turns plain arguments into the va_list that formatWhole expects.
bool formatWholeV(QOR_UC** pBuf, size_tU* pSize, const char* fmtWithMark, ...)
{
    va_list ap;
    va_start(ap, fmtWithMark);
    const bool ok = formatWhole(pBuf, pSize, fmtWithMark, ap);
    va_end(ap);
    return ok;
}

void sendToCallback(int level, const QOR_UC* message)
{
    const QOR_UC* source = nuvodols_g_trace_source_name ? nuvodols_g_trace_source_name : "";
    // The 45 covers the fixed parts: 14 characters of prefix, brackets and blanks, up to 11 for
    // the number and one terminator.
    const size_t size = strlen(message) + strlen(source) + 45;
    QOR_UC* line = TRACE_ALLOC_U(size);
    if (line == nullptr)
        return;
    snprintf(line, size, "NUvoDOLs: %s [%s %d]", message, source, nuvodols_g_trace_line_number);
    externalTraceFunction(level, line);
    // The line lives only during the callback, which has to copy whatever it wants to keep.
    NUVODOLS_FREE(line);
}

// Newest message first; a message repeated at the head stands once.
void collectErrorText(const QOR_UC* message)
{
    if (nuvodols_pErrorTextBuffer == nullptr) {
        nuvodols_pErrorTextBuffer = TRACE_ALLOC_U(kStep);
        if (nuvodols_pErrorTextBuffer == nullptr)
            return;
        nuvodols_errorTextBufferAllocatedLength = kStep;
        nuvodols_pErrorTextBuffer[0] = '\0';
    }
    const size_t oldLen = strlen(nuvodols_pErrorTextBuffer);
    const size_t msgLen = strlen(message);
    // Compares over the message's length because older messages may follow the newest one in the
    // buffer. An empty message matches too and adds nothing.
    if (oldLen != 0 && strncmp(nuvodols_pErrorTextBuffer, message, msgLen) == 0)
        return;
    // The new text is written into the buffer that holds the old one, so the old text has to be
    // read from a copy. "B" after "A" gives "B <-- A".
    QOR_UC* old = TRACE_ALLOC_U(oldLen + 1);
    if (old == nullptr)
        return;
    memcpy(old, nuvodols_pErrorTextBuffer, oldLen + 1);
    const bool ok = oldLen == 0
        ? formatWholeV(&nuvodols_pErrorTextBuffer, &nuvodols_errorTextBufferAllocatedLength, "%s##DOLS_ENDMARK##",
                       message)
        : formatWholeV(&nuvodols_pErrorTextBuffer, &nuvodols_errorTextBufferAllocatedLength,
                       "%s <-- %s##DOLS_ENDMARK##", message, old);
    // formatWhole has freed the buffer and set it to null, so the size goes back to 0 and the next
    // error starts afresh.
    if (!ok)
        nuvodols_errorTextBufferAllocatedLength = 0;
    NUVODOLS_FREE(old);
}

// numberMasks counts pairs, not addresses. The copy lets the pairs be read from the start again
// for the next byte; the caller's list is not advanced.
bool isMasked(const QOR_RAW* p, int numberMasks, va_list masks)
{
    va_list ap;
    va_copy(ap, masks);
    bool masked = false;
    for (int i = 0; i < numberMasks && !masked; ++i) {
        const QOR_RAW* start = va_arg(ap, const QOR_RAW*);
        const QOR_RAW* end = va_arg(ap, const QOR_RAW*);
        masked = p >= start && p < end;
    }
    va_end(ap);
    return masked;
}

}  // namespace

// Set by the macros just before a call and read when the callback line is built. The name points
// to a __FILE__ literal and is not freed.
const QOR_UC* nuvodols_g_trace_source_name = nullptr;
int nuvodols_g_trace_line_number = 0;

// A null function switches off the callback and the hex dumps, but error messages are still
// collected. A maximum of 0 lets only messages of level 0 through.
void NUvoDOLsSetTraceCallback(NUvoDOLsTraceFunction traceFunction, const int maxLevel)
{
    externalTraceFunction = traceFunction;
    externalTraceMaxLevel = maxLevel;
}

namespace {

// The message of fmt and its arguments, from the trace's own blocks; null
// when memory ran out.
QOR_UC* formatMessage(const QOR_UC* fmt, va_list ap)
{
    const size_t fmtLen = strlen(fmt) + kEndMarkLen + 1;
    QOR_UC* fmtWithMark = TRACE_ALLOC_U(fmtLen);
    if (fmtWithMark == nullptr)
        return nullptr;
    // The mark becomes part of the format, so it appears at the end of the output only when
    // everything before it was written.
    snprintf(fmtWithMark, fmtLen, "%s%s", fmt, kEndMark);
    QOR_UC* message = nullptr;
    size_tU size = kStep;
    const bool ok = formatWhole(&message, &size, fmtWithMark, ap);
    NUVODOLS_FREE(fmtWithMark);
    return ok ? message : nullptr;
}

// Traces the message of fmt and its arguments and hands it out, to be
// freed by the caller; null when no message is made (memory short).
QOR_UC* traceMessage(TraceLevel traceLevel, const QOR_UC* fmt, va_list ap)
{
    if (nuvodols_isLowMemory())
        return nullptr;
    QOR_UC* message = formatMessage(fmt, ap);
    if (message == nullptr)
        return nullptr;
    // Two decisions are made here: the level shown to the callback and whether the text counts as
    // an error. NUVODOLS_TRC2_RETURNED is reported at level 2 yet collected as an error; a level
    // of 7 is reported as 0 and collected too.
    int level = 0;
    bool isError = true;
    if (traceLevel >= NUVODOLS_TRC1 && traceLevel <= NUVODOLS_TRC3) {
        level = traceLevel;
        isError = false;
    } else if (traceLevel == NUVODOLS_TRC2_RETURNED) {
        level = NUVODOLS_TRC2;
    }
    // The callback's maximum has no influence on the collecting below, so the error text is
    // complete even when tracing is off.
    if (externalTraceFunction != nullptr && level <= externalTraceMaxLevel)
        sendToCallback(level, message);
    if (isError)
        collectErrorText(message);
    return message;
}

// Owns both of its texts until they are replaced, taken or freed.
nuvodolsObstacle gObstacle = {nullptr, nullptr, 0};

}  // namespace

void nuvodols_trace(TraceLevel traceLevel, const QOR_UC* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    QOR_UC* message = traceMessage(traceLevel, fmt, ap);
    va_end(ap);
    if (message != nullptr)
        NUVODOLS_FREE(message);
}

void nuvodols_traceObstacle(const QOR_UC* file, QOR_BOOL lineNamesFile, const QOR_UC* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    QOR_UC* message = traceMessage(NUVODOLS_TRCERR, fmt, ap);
    va_end(ap);
    if (message == nullptr)
        return;
    // The older obstacle goes before the copy is made, so a failed copy leaves none instead of a
    // stale one.
    nuvodols_freeObstacle(&gObstacle);
    const size_t fileSize = strlen(file) + 1;
    QOR_UC* copy = TRACE_ALLOC_U(fileSize);
    if (copy == nullptr) {
        NUVODOLS_FREE(message);
        return;
    }
    memcpy(copy, file, fileSize);
    // The message passes to gObstacle here and is therefore not freed as it is in nuvodols_trace.
    gObstacle = {message, copy, static_cast<QOR_BOOL>(lineNamesFile ? 1 : 0)};
}

void nuvodols_freeObstacle(nuvodolsObstacle* pObstacle)
{
    if (pObstacle->pLine != nullptr)
        NUVODOLS_FREE(pObstacle->pLine);
    if (pObstacle->pFile != nullptr)
        NUVODOLS_FREE(pObstacle->pFile);
    *pObstacle = {nullptr, nullptr, 0};
}

// Ownership moves to the caller, and emptying gObstacle keeps nuvodols_freeErrorText from freeing
// the same texts. The target is overwritten without being freed, so it must not own texts
// beforehand.
void nuvodols_takeObstacle(nuvodolsObstacle* pObstacle)
{
    *pObstacle = gObstacle;
    gObstacle = {nullptr, nullptr, 0};
}

// Calls nuvodols_trace directly, not through the macro, so the dump lines carry the call site of
// whoever asked for the dump.
void nuvodols_hextrace(const QOR_RAW* startAddr, const unsigned length, const int numberMasks, ...)
{
    if (externalTraceFunction == nullptr || externalTraceMaxLevel < NUVODOLS_TRC3)
        return;
    if (startAddr == nullptr) {
        nuvodols_trace(NUVODOLS_TRC3, "Binary dump: Incoming data are NULL");
        return;
    }
    va_list masks;
    va_start(masks, numberMasks);
    for (unsigned offset = 0; offset < length; offset += 16) {
        // Each byte takes three places, two digits and a blank: byte 5 fills places 15 and 16. The
        // areas start out blank, so a short last line keeps its columns; 20 bytes give one full
        // line and one with four.
        char hexArea[49];
        char charArea[17];
        memset(hexArea, ' ', 48);
        memset(charArea, ' ', 16);
        hexArea[48] = '\0';
        charArea[16] = '\0';
        for (unsigned i = 0; i < 16 && offset + i < length; ++i) {
            const QOR_RAW* p = startAddr + offset + i;
            if (isMasked(p, numberMasks, masks)) {
                hexArea[3 * i] = '*';
                hexArea[3 * i + 1] = '*';
                charArea[i] = '*';
            } else {
                static const char digits[] = "0123456789ABCDEF";
                hexArea[3 * i] = digits[*p >> 4];
                hexArea[3 * i + 1] = digits[*p & 0x0F];
                // Bytes outside printable ASCII become a dot, so the dump cannot break the line.
                charArea[i] = (*p >= 0x20 && *p <= 0x7E) ? static_cast<char>(*p) : '.';
            }
        }
        nuvodols_trace(NUVODOLS_TRC3, "    %08X %s %s", offset, hexArea, charArea);
    }
    va_end(masks);
}

// The pointer leads into the collecting buffer, which the next error message may rewrite or move,
// so the text has to be copied before further store calls.
const QOR_UC* nuvodols_errorText()
{
    return (nuvodols_pErrorTextBuffer != nullptr && nuvodols_pErrorTextBuffer[0] != '\0')
        ? nuvodols_pErrorTextBuffer
        : nullptr;
}

void nuvodols_freeErrorText()
{
    nuvodols_freeObstacle(&gObstacle);
    if (nuvodols_pErrorTextBuffer != nullptr)
        NUVODOLS_FREE(nuvodols_pErrorTextBuffer);
    nuvodols_pErrorTextBuffer = nullptr;
    nuvodols_errorTextBufferAllocatedLength = 0;
}
