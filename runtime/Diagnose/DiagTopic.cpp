/*
 * Keeps the diagnostic topics in one process-wide registry that can be searched by key. init()
 * builds a topic's list node and mutex inside its own m_Storage and links the topic if it has a
 * key; destroy() unlinks it before taking these away. The registry is reached through a singleton
 * created on first use, so topics can be set up during static initialisation in any order.
 */
#include "runtime/Diagnose/DiagTopic.h"

#include <string.h>

#include <new>

#include "kub/import"
#include "runtime/Execution/RunOnce.h"
#include "runtime/Synchronization/LockedScope.h"
#include "runtime/impl/BasisString.h"

namespace Container {

Diagnose::DiagTopicRegistryBaseObject& FastRegistryTraits<Diagnose::DiagTopic>::next(Diagnose::DiagTopic& topic)
{
    if (topic.m_pRegister == nullptr)
        kub_extern::import::abort(__FILE__, __LINE__, "FastRegistryTraits<Diagnose::DiagTopic>::next: zero registry pointer");
    return *topic.m_pRegister;
}

}  // namespace Container

namespace Diagnose {

namespace {

// Raw bytes get no destructor call at exit, so topics can still be unregistered during static
// destruction.
alignas(DiagTopicSingleton) unsigned char s_SingletonSpace[sizeof(DiagTopicSingleton)];
DiagTopicSingleton* s_pSingleton = nullptr;
bool s_SingletonCreated = false;

void createSingleton(void* target)
{
    DiagTopicSingleton* singleton = new (s_SingletonSpace) DiagTopicSingleton;
    __atomic_thread_fence(__ATOMIC_RELEASE);
    __atomic_store_n(static_cast<DiagTopicSingleton**>(target), singleton, __ATOMIC_RELEASE);
}

Container::FastRegistry<DiagTopic>& registry() { return DiagTopicSingleton::instance().m_Registry; }

}  // namespace

DiagTopicSingleton& DiagTopicSingleton::instance()
{
    DiagTopicSingleton* singleton = __atomic_load_n(&s_pSingleton, __ATOMIC_ACQUIRE);
    if (singleton == nullptr) {
        Execution::runOnceUnchecked(createSingleton, &s_pSingleton, s_SingletonCreated);
        // createSingleton stores through its target and not into the local, so the pointer has to
        // be read again.
        singleton = __atomic_load_n(&s_pSingleton, __ATOMIC_ACQUIRE);
    }
    return *singleton;
}

void DiagTopic::init()
{
    if (m_pRegister != nullptr)
        return;
    DiagTopicRegistryBaseObject* node = new (&m_Storage[0]) DiagTopicRegistryBaseObject();
    node->m_pNext = nullptr;
    // Must be set before registering: registerObject calls next(), which aborts on a null node.
    m_pRegister = node;
    m_pLock = new (&m_Storage[RegSize]) Synchronization::SystemMutex;
    // A topic without a key stays out of the list, so the searches can compare m_pTopicKey without
    // a null test.
    if (m_pTopicKey != nullptr)
        registerDiagTopic(*this);
}

void DiagTopic::init(Kind kind, const char* topicKey)
{
    m_GlobalLevel = 0;
    // Only the pointer is kept, for key and description alike, so the string must outlive the
    // topic.
    m_pTopicKey = topicKey;
    m_pTopicDescription = topicKey;
    m_pUserData = nullptr;
    m_pRegister = nullptr;
    m_Kind = kind;
    init();
}

int8_t DiagTopic::setGlobalLevel(int8_t newLevel)
{
    if (m_pLock == nullptr)
        init();
    Synchronization::LockedScope<Synchronization::SystemMutex, true> lock(*m_pLock);
    // Read under the lock, so of two concurrent calls each returns the level it replaced.
    const int8_t old = m_GlobalLevel;
    __atomic_store_n(&m_GlobalLevel, newLevel, __ATOMIC_RELAXED);
    return old;
}

void DiagTopic::destroy()
{
    if (m_pRegister == nullptr)
        return;
    if (m_pTopicKey != nullptr) {
        // Returns only when no walk can stand on the topic any more. Key, mutex and node may go
        // only after that, because walks read the key and the node.
        unregisterDiagTopic(*this);
        m_pTopicKey = nullptr;
    }
    m_pLock->~SystemMutex();
    m_pLock = nullptr;
    m_pRegister = nullptr;
}

void DiagTopic::registerDiagTopic(DiagTopic& topic) { registry().registerObject(topic); }

void DiagTopic::unregisterDiagTopic(DiagTopic& topic) { registry().unregisterObject(topic); }

DiagTopic* DiagTopic::findByKey(const char* key)
{
    // Among duplicate keys the most recently registered topic is found, since registering links in
    // front.
    return registry().find([key](const DiagTopic& t) { return ::strcmp(t.m_pTopicKey, key) == 0; });
}

DiagTopic* DiagTopic::findByKeyNoCase(const char* key)
{
    return registry().find([key](const DiagTopic& t) { return Basis::strcasecmp(t.m_pTopicKey, key) == 0; });
}

Container::FastRegistry<DiagTopic>::iterator DiagTopic::begin() { return registry().begin(); }

Container::FastRegistry<DiagTopic>::iterator DiagTopic::end() { return registry().end(); }

TraceTopic TRACE_BASIS = {{Trace_Fatal, "Basis", "Basis operations", DiagTopic::Kind_Trace, nullptr, nullptr, nullptr, {}}};

namespace {

// Registers the runtime's own topic before main.
struct RuntimeDefinitionsInitializer {
    RuntimeDefinitionsInitializer() { TRACE_BASIS.m_Topic.init(); }
} s_RuntimeDefinitionsInitializer;

}  // namespace

}  // namespace Diagnose
