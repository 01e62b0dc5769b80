// Trace topics: named switches of the runtime's tracing, and the
// process-wide registry in which a topic is found by its key.
//
// A topic may be a static object with constant initial values (level, key,
// description, kind) and everything else zero; init() completes it in place
// (registry node and level mutex in m_Storage, nothing allocated) and
// registers it when it has a key. A message of a level is produced only when
// the topic's level is at least that level; the level is one byte, read
// without a lock and changed under the topic's mutex.
//
// Lookups take no lock (see Container::FastRegistry) and find the most
// recently registered topic with the key first; no duplicate check is made.
// destroy() unregisters the topic, then returns it to its uninitialised
// state. It waits only for the walks under way when it unlinked the topic (a
// lookup, or an iterator until it is released); walks that begin later cannot
// meet the topic and do not hold destroy() up, however they overlap.
//
// TRACE_BASIS ("Basis", "Basis operations") is registered before main at
// level 0; nothing in the system raises it.
#ifndef RUNTIME_DIAGNOSE_DIAGTOPIC_H
#define RUNTIME_DIAGNOSE_DIAGTOPIC_H

#include <stdint.h>

#include "runtime/Container/FastRegistry.h"

namespace Diagnose {

enum TraceLevel {
    Trace_Default = -3,
    Trace_None = -2,
    Trace_Undefined = -1,
    Trace_Fatal = 0,
    Trace_Error = 1,
    Trace_Warning = 2,
    Trace_Info = 3,
    Trace_Interface = 4,
    Trace_Debug = 5,
    Trace_InterfaceFull = 6,
    Trace_FullDebug = 7,
    Trace_LevelMax = 7
};

struct DiagTopic;
typedef Container::FastRegistryDefaultObjectBase<DiagTopic> DiagTopicRegistryBaseObject;

struct DiagTopic {
    enum Kind { Kind_Trace = 0 };
    enum { RegSize = 1, MtxSize = 4 };

    void init();
    void init(Kind kind, const char* topicKey);
    int8_t setGlobalLevel(int8_t newLevel);
    int8_t getActiveLevel() const { return __atomic_load_n(&m_GlobalLevel, __ATOMIC_RELAXED); }
    void destroy();

    static void registerDiagTopic(DiagTopic& topic);
    static void unregisterDiagTopic(DiagTopic& topic);
    static DiagTopic* findByKey(const char* key);
    static DiagTopic* findByKeyNoCase(const char* key);
    static Container::FastRegistry<DiagTopic>::iterator begin();
    static Container::FastRegistry<DiagTopic>::iterator end();

    int8_t m_GlobalLevel;
    const char* m_pTopicKey;
    const char* m_pTopicDescription;
    Kind m_Kind;
    void* m_pUserData;
    DiagTopicRegistryBaseObject* m_pRegister;
    Synchronization::SystemMutex* m_pLock;
    uint64_t m_Storage[RegSize + MtxSize];
};

struct TraceTopic {
    DiagTopic m_Topic;
};

class DiagTopicSingleton {
public:
    static DiagTopicSingleton& instance();

    Container::FastRegistry<DiagTopic> m_Registry;
};

extern TraceTopic TRACE_BASIS;

static_assert(sizeof(Synchronization::SystemMutex) <= DiagTopic::MtxSize * 8, "the mutex fits its storage");
static_assert(sizeof(DiagTopicRegistryBaseObject) <= DiagTopic::RegSize * 8, "the node fits its storage");
static_assert(alignof(DiagTopicSingleton) == 8, "the registry's 64-bit count word is compared and swapped whole");

}  // namespace Diagnose

namespace Container {

template <>
struct FastRegistryTraits<Diagnose::DiagTopic> {
    static Diagnose::DiagTopicRegistryBaseObject& next(Diagnose::DiagTopic& topic);
};

}  // namespace Container

#endif
