// Basic value types of the client library's interface, shared by the trace
// flag record, the console and the shared trace file.
#ifndef MERVAK_IMPL_CLIENTTYPES_H
#define MERVAK_IMPL_CLIENTTYPES_H

#include <cstdint>

typedef bool MERVAK_Bool;
typedef int32_t MERVAK_Int4;

#endif
