// UTF-16 wrappers around libc, file-system and loader calls.
//
// Each string argument is converted to UTF-8 in a bounded local buffer (paths
// 4,097 bytes, commands 2,048, environment and symbol names 256, file modes
// 64, time formats 256). When it does not fit, the system is not called: the
// wrapper fails with ENAMETOOLONG and its call's failure result (-1, or null
// for fopenU16, dlopenU16, dlsymU16 and getenvU16). A null string argument
// goes to libc as null. Otherwise each returns what its libc call returns.
//
// getenvU16 hands out copies that stay valid only until 128 further calls of
// it have been made; a variable set to the empty text gives a static empty
// string that the caller must not free. putenvU16's buffers belong to the
// environment. The two environment tables are guarded by one mutex;
// dlerrorU16's result is one static buffer shared by all threads.
#pragma once

#include "kernel/flat/qortypes.h"
#include "kernel/i18n/qoru16/u16_aux.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <sys/types.h>

int mkdirU16(const QOR_UTF16* wpath, mode_t mode);
int chmodU16(const QOR_UTF16* wpath, mode_t mode);
int chdirU16(const QOR_UTF16* wpath);
int accessU16(const QOR_UTF16* wpath, int mode);
int removeU16(const QOR_UTF16* wpath);
int renameU16(const QOR_UTF16* wfrom, const QOR_UTF16* wto);
void* dlopenU16(const QOR_UTF16* pathname, int mode);
void* dlsymU16(void* handle, const QOR_UTF16* name);
int systemU16(const QOR_UTF16* wstring);
FILE* fopenU16(const QOR_UTF16* wpath, const QOR_UTF16* wmode);
// The mode is read from the arguments only when oflag holds O_CREAT.
int openU16(const QOR_UTF16* wpath, int oflag, ...);
int vopenU16(const QOR_UTF16* wpath, int oflag, va_list rest_params);
QOR_UTF16* getenvU16(const QOR_UTF16* wname);
int putenvU16(const QOR_UTF16* wstring);
// The text's length in units, or 0 when it is empty, cannot be made, or does
// not fit `length` units with its terminator.
std::size_t strftimeU16(QOR_UTF16* wstring, std::size_t length, const QOR_UTF16* wformat,
                        const struct tm* tmdate);
// Null on failure (ERANGE when the name needs size units or more). With a
// null wbuf the result is a new array of size units, freed by the caller.
QOR_UTF16* getcwdU16(QOR_UTF16* wbuf, std::size_t size);
QOR_UTF16* dlerrorU16();

// Null-terminated arrays of UTF-16 copies, freed with nlsui_freeenvironU. An
// allocation failure ends the process (exit -1), and so does a command-line
// string that is not UTF-8; such an environment string is left out.
QOR_UTF16** nlsui_alloc_wcsar(int cnt, char** p);
QOR_UTF16** nlsui_alloc_env(char** envp);
QOR_UTF16** nlsui_getenvironU();
int nlsui_freeenvironU(QOR_UTF16** ep);

// Forwarders to the library's diagnostics.
void nlsui_malloc_error(const CHAR_B7_T* function_name, const CHAR_B7_T* file_name, int line);
void nlsui_utf8conv_error(CHAR_T* dest, const char* src, std::size_t len, const CHAR_B7_T* fileId,
                          int line, CHAR_B7_T* funcId);
void nlsui_array_short(const CHAR_B7_T* constant, const CHAR_B7_T* function_name,
                       const CHAR_B7_T* array_name, const CHAR_B7_T* file_name, int line);
void nlsui_internalErrorMsg(const CHAR_B7_T* fileId, int line);
void nlsui_set_trace(TRACE_FUNC_T p, NlsuiTraceLevel l);
// Traces the last 80 units of the path, each reduced to its low byte.
void nlsui_traceFopen(const QOR_UTF16* wpath, int fd, const CHAR_B7_T* funcId,
                      const CHAR_B7_T* fileId, int line);

// Returns addr. An odd address is reported on standard error and ends the
// process with abort, unless QORCASTRAW2UCCHK is exactly "0".
QOR_UTF16* nlsui_cast_raw2uc(const void* addr, const QOR_UTF16* file, int line);
