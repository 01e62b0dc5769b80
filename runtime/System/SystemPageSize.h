// The page size to which memory mappings are aligned. The system is asked on
// the first call only; the answer is kept for the life of the process
// (concurrent first calls store the same value).
#ifndef RUNTIME_SYSTEM_SYSTEMPAGESIZE_H
#define RUNTIME_SYSTEM_SYSTEMPAGESIZE_H

#include <stdint.h>

namespace System {

uint32_t getSystemPageSize();

namespace impl {
// The system's answer; replaceable so that a test can count the questions.
typedef int (*PageSizeQuery)();
extern PageSizeQuery s_pageSizeQuery;
// 0 until the system was asked.
extern uint32_t s_systemPageSize;
}  // namespace impl

}  // namespace System

#endif
