// Small helpers for tests of the UTF-16 library: unit buffers from literals.
#pragma once

#include "kernel/flat/qortypes.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using Units = std::vector<QOR_UTF16>;

// The units of s, its terminator, then `extra` units of `fill`.
inline Units units(const char16_t* s, std::size_t extra = 0, QOR_UTF16 fill = u'#')
{
    Units u;
    for (; *s != 0; ++s)
        u.push_back(*s);
    u.push_back(0);
    u.insert(u.end(), extra, fill);
    return u;
}

// Widens a byte buffer unit by unit (bytes taken unsigned), keeping NULs.
inline Units widen(const std::string& bytes)
{
    Units u;
    for (unsigned char c : bytes)
        u.push_back(c);
    return u;
}

// The string at p, up to its terminator.
inline std::u16string text(const QOR_UTF16* p)
{
    std::u16string s;
    for (; *p != 0; ++p)
        s.push_back(static_cast<char16_t>(*p));
    return s;
}

// Catches the trace texts of the UTF-16 library while it lives, at the given
// level, and puts the settings back after.
#include "kernel/i18n/qoru16/u16_aux.h"

class TraceCapture {
public:
    explicit TraceCapture(NlsuiTraceLevel level)
        : level_(u16_trace_level), func_(u16_trace_func), traced_(u16_cmdline_traced)
    {
        texts().clear();
        u16_trace_level = level;
        u16_trace_func = &TraceCapture::sink;
        u16_cmdline_traced = 1;
    }
    ~TraceCapture()
    {
        u16_trace_level = level_;
        u16_trace_func = func_;
        u16_cmdline_traced = traced_;
    }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    static std::vector<std::string>& texts()
    {
        static std::vector<std::string> t;
        return t;
    }
    // True when some text holds `part`.
    static bool saw(const std::string& part)
    {
        for (const std::string& t : texts())
            if (t.find(part) != std::string::npos)
                return true;
        return false;
    }

private:
    static void sink(const char* buffer, int n) { texts().emplace_back(buffer, static_cast<std::size_t>(n)); }
    NlsuiTraceLevel level_;
    TRACE_FUNC_T func_;
    int traced_;
};

// A stream into memory; bytes() flushes and returns what was written.
class MemoryStream {
public:
    MemoryStream() : file_(open_memstream(&buf_, &size_)) {}
    ~MemoryStream()
    {
        std::fclose(file_);
        std::free(buf_);
    }
    FILE* file() { return file_; }
    std::string bytes()
    {
        std::fflush(file_);
        return std::string(buf_, size_);
    }

private:
    char* buf_ = nullptr;
    std::size_t size_ = 0;
    FILE* file_;
};

// A stream that takes `limit` bytes and then fails every write; unbuffered
// unless a mode and buffer size are given.
class FailingStream {
public:
    explicit FailingStream(std::size_t limit, int mode = _IONBF, std::size_t size = 0)
        : limit_(limit), buffer_(size)
    {
        cookie_io_functions_t io{};
        io.write = &FailingStream::write;
        file_ = fopencookie(this, "w", io);
        std::setvbuf(file_, buffer_.empty() ? nullptr : buffer_.data(), mode, size);
    }
    ~FailingStream() { std::fclose(file_); }
    FILE* file() { return file_; }
    // What reached the sink once the buffer is flushed (or failed to be).
    const std::string& bytes()
    {
        std::fflush(file_);
        return taken_;
    }

private:
    static ssize_t write(void* cookie, const char* buf, std::size_t size)
    {
        FailingStream* self = static_cast<FailingStream*>(cookie);
        std::size_t n = 0;
        while (n < size && self->taken_.size() < self->limit_)
            self->taken_.push_back(buf[n++]);
        return n == 0 ? -1 : static_cast<ssize_t>(n);
    }
    std::size_t limit_;
    std::vector<char> buffer_;
    std::string taken_;
    FILE* file_;
};
