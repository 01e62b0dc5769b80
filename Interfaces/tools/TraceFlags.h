// The trace flag string and its parsed form. All trace settings of the client
// library travel as one short text: items separated by ':', each starting
// with its case-sensitive letter, values right after the letter, all off
// being the empty text. It is the value of the TRACEFLAGS record and the
// content of a process slot of the shared trace file.
//
// Contract: the constructor never fails and ignores what it does not
// understand (a slot's "R" reads as all defaults); toString writes the items
// in a fixed order, and reading what toString wrote gives back every field it
// wrote (fields of items not written come back at their defaults).
#ifndef MERVAK_TOOLS_TRACEFLAGS_H
#define MERVAK_TOOLS_TRACEFLAGS_H

#include "Interfaces/MERVAK/impl/ClientTypes.h"
#include "Interfaces/MERVAK/impl/TraceSharedMemory.h"
#include "kub/string"

namespace MERVAK {

struct TraceFlags {
    // Reads a NUL-terminated text (not null); at most its first 4095 bytes.
    explicit TraceFlags(const char* text);

    // The flag string, on the client allocator.
    kub::string toString() const;

    MERVAK_Bool m_call;                           // c
    MERVAK_Bool m_api;                            // A
    MERVAK_Bool m_debug;                          // d
    TraceSharedMemory::ProfileAction m_profile;   // G<action>
    MERVAK_Bool m_packet;                         // p<size>
    MERVAK_Bool m_sql;                            // a
    MERVAK_Bool m_distribution;                   // D
    MERVAK_Int4 m_packetsize;
    MERVAK_Int4 m_filesize;                       // s<size>; -1: unlimited
    MERVAK_Bool m_timestamp;                      // T
    MERVAK_Bool m_stop_on_error;                  // e<code>[/<count>]
    MERVAK_Int4 m_errorcode;
    MERVAK_Int4 m_errorcount;                     // 0: not given
    MERVAK_Bool m_compressed;                     // z

    static const int TEXT_LIMIT = 4095;
    static const MERVAK_Int4 DEFAULT_PACKET_SIZE = 1000;
    static const MERVAK_Int4 MINIMUM_FILE_SIZE = 8192;
};

}  // namespace MERVAK

#endif
