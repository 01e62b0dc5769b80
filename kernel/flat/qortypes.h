// Character and integer types of the kernel layer.
//
// The layer's plain functions are written against these names so that the
// character type of a build (`QOR_UC`, one byte here) is a single decision.
// `QOR_BOOL` holds 1 or 0; `QOR_UTF16` is one UTF-16 code unit.
#pragma once

#include <cstddef>
#include <cstdint>

typedef char QOR_CHAR;
typedef char QOR_UC;
typedef char QOR_A7;
typedef char QOR_B7;
typedef unsigned char QOR_B8;
typedef unsigned char QOR_RAW;
typedef unsigned char QOR_BOOL;
typedef std::uint16_t QOR_UTF16;
typedef int QOR_INT;
typedef unsigned int QOR_UINT;
typedef int QORRETURN;

typedef int intU;
typedef int intR;
typedef std::size_t size_tU;
typedef std::size_t size_tR;

static_assert(sizeof(QOR_UC) == 1, "QOR_UC is one byte in this build");
static_assert(sizeof(QOR_UTF16) == 2, "a UTF-16 unit is 16 bits");
