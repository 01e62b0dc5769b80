// Helpers of the UTF-16 library: widening of byte text, and the library's
// diagnostics (trace level and sink, trace messages, dumps, fixed reports).
//
// Every finished trace text goes to one process-wide sink in a single call
// (initially u16_trace_to_stderr), so texts of different threads do not mix
// within a call. u16_traceMsg and u16_traceFopen trace whatever the level;
// each report below says which level it needs. The settings are shared
// without a lock: make them before threads start. Nothing here fails: texts
// are cut to their buffers.
#pragma once

#include "kernel/flat/qortypes.h"

#include <cstdio>

// The unit type inside the UTF-16 library.
typedef QOR_UTF16 CHAR_T;
// 7-bit texts of the diagnostics.
typedef char CHAR_B7_T;

enum u16_boolean { u16_false = 0, u16_true = 1 };

// Each byte becomes the unit of the same (unsigned) value, up to and including
// the terminator or until len units are written. Returns the units written
// before the terminator, len when the limit was reached; nothing for len 0.
std::size_t ascii7bitToU16(CHAR_T* dest, const char* src, std::size_t len);

enum NlsuiTraceLevel { none = 0, low = 1, medium = 4, high = 16 };

typedef void (*TRACE_FUNC_T)(const char* buffer, int number_of_chars);
typedef char u16_cmdline_buf_t[257];

extern NlsuiTraceLevel u16_trace_level; // initially medium
extern TRACE_FUNC_T u16_trace_func;     // initially u16_trace_to_stderr
extern u16_cmdline_buf_t u16_cmdline;
extern int u16_cmdline_traced;          // set by the first trace message

// Sets the level and, when p is not null, the sink; then traces a notice of
// the new level (none when the old level was at most medium and l is none).
void u16_set_trace(TRACE_FUNC_T p, NlsuiTraceLevel l);
// Writes the bytes and a newline to standard error.
void u16_trace_to_stderr(const CHAR_B7_T* buffer, int number_of_chars);
// Keeps at most 256 characters; the first trace message shows them.
void u16_set_cmdline(const CHAR_B7_T* cmdline);

// One message: a header line with file, line, pid and time, the command line
// in the first message of the process, msg (cut to fit 1,024 bytes) and, when
// endMsg is not 0, the end marker.
void u16_traceMsg(const CHAR_B7_T* msg, const CHAR_B7_T* fileId, int line, int endMsg);
void u16_endTraceMsg();

// Hex and character dumps, one sink call per line (16 bytes, or 8 units).
void u16_rawDump(const QOR_RAW* rawAddr, int rawLen);
void u16_charDump(const CHAR_T* charAddr, int charLen);
void u16_rawStrDump(const QOR_RAW* rawAddr);
// bytes_read is a record: its first byte counts the bytes after it. The units
// from wcs up to wp follow, the last 80 of them at most.
void u16_rawAndCharDump(const QOR_RAW* bytes_read, const CHAR_T* wcs, const CHAR_T* wp);
// Only with NLSUI_FILE_TRACE set, not empty and not "0": consumes and dumps
// up to 80 bytes of the stream.
void u16_rawFileDumpOpt(FILE* stream);
// Returns str; traces the start of a string at an odd address.
CHAR_T* dbgAlignCheckStringU16(char* str);

// Fixed reports.
void u16_unknownFormatStr(const CHAR_T* format, const CHAR_B7_T conv, const CHAR_B7_T* file_name,
                          int line);
void u16_array_short(const CHAR_B7_T* constant, const CHAR_B7_T* function_name,
                     const CHAR_B7_T* array_name, const CHAR_B7_T* file_name, int line);
// Always leaves errno at ENOMEM, so a caller may return right after it.
void u16_malloc_error(const CHAR_B7_T* function_name, const CHAR_B7_T* file_name, int line);
// Finds the fault by decoding src again (into dest, at most len units, when
// dest is not null) and traces it with the bytes around it.
void u16_utf8conv_error(CHAR_T* dest, const char* src, std::size_t len, const CHAR_B7_T* fileId,
                        int line, CHAR_B7_T* funcId);
void u16_traceFopen(const CHAR_B7_T* wpath, int fd, const CHAR_B7_T* funcId,
                    const CHAR_B7_T* fileId, int line);
void u16_internalErrorMsg(const CHAR_B7_T* fileId, int line);
