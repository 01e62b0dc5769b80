/*
 * Constant stubs: each ignores its arguments, so no string, memory or stream is read or changed,
 * and the results carry none of the meaning they have in the UTF-16 forms.
 */
#include "kernel/i18n/qoru16/u16_uc.h"

std::size_t strlenU(const QOR_UTF16*) { return 0; }
QOR_UTF16* strcatU(QOR_UTF16*, const QOR_UTF16*) { return nullptr; }
QOR_UTF16* strchrU(const QOR_UTF16*, int) { return nullptr; }
// 0 comes back for any two strings and does not mean that they are equal; strncmpU and memcmpU
// behave alike.
int strcmpU(const QOR_UTF16*, const QOR_UTF16*) { return 0; }
// Null instead of dest, so the result cannot be passed on as a string.
QOR_UTF16* strcpyU(QOR_UTF16*, const QOR_UTF16*) { return nullptr; }
std::size_t strcspnU(const QOR_UTF16*, const QOR_UTF16*) { return 0; }
QOR_UTF16* strdupU(const QOR_UTF16*) { return nullptr; }
QOR_UTF16* strncatU(QOR_UTF16*, const QOR_UTF16*, std::size_t) { return nullptr; }
int strncmpU(const QOR_UTF16*, const QOR_UTF16*, std::size_t) { return 0; }
QOR_UTF16* strncpyU(QOR_UTF16*, const QOR_UTF16*, std::size_t) { return nullptr; }
QOR_UTF16* strpbrkU(const QOR_UTF16*, const QOR_UTF16*) { return nullptr; }
QOR_UTF16* strrchrU(const QOR_UTF16*, int) { return nullptr; }
std::size_t strspnU(const QOR_UTF16*, const QOR_UTF16*) { return 0; }
QOR_UTF16* strstrU(const QOR_UTF16*, const QOR_UTF16*) { return nullptr; }
QOR_UTF16* strtokU(QOR_UTF16*, const QOR_UTF16*) { return nullptr; }
QOR_UTF16* strtok_rU(QOR_UTF16*, const QOR_UTF16*, QOR_UTF16**) { return nullptr; }
int memcmpU(const QOR_UTF16*, const QOR_UTF16*, std::size_t) { return 0; }
QOR_UTF16* memchrU(const QOR_UTF16*, int, std::size_t) { return nullptr; }
QOR_UTF16* memsetU(QOR_UTF16*, int, std::size_t) { return nullptr; }
// 0 is neither the unit written nor a failure here.
int fputcU(int, FILE*) { return 0; }
int fputsU(const QOR_UTF16*, FILE*) { return 0; }
int putsU(const QOR_UTF16*) { return 0; }
