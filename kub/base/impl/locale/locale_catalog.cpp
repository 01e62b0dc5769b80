// The category catalog: one name table and one spin-lock word per category.
#include "kub/base/impl/locale/locale_catalog.h"

#include <new>

#include "kub/base/impl/locale/locale_impl.h"

namespace kub {
namespace impl {

// Multiplies by 5 and adds one byte at a time: "de" gives 5 * 100 + 101 = 601. The cast keeps
// bytes above 127 positive whether char is signed or not, and long names simply wrap in unsigned
// arithmetic.
size_t LocStringHash::operator()(const basic_string<char>& s) const
{
    unsigned int h = 0;
    for (size_t i = 0; i < s.size(); ++i)
        h = 5 * h + static_cast<unsigned char>(s[i]);
    return h;
}

// Sizes are compared first, so the character comparison never runs past the shorter string.
bool LocStringEqual::operator()(const basic_string<char>& a, const basic_string<char>& b) const
{
    return a.size() == b.size() && char_traits<char>::compare(a.c_str(), b.c_str(), a.size()) == 0;
}

// Zero-initialised on first use: no table, lock free.
CodeHashType* ctypeHash()
{
    // The first member is the table, made by acquireCategory when it is needed; the second is the
    // lock word that guards it. Each category has its own pair, so work on one does not wait for
    // another.
    static CodeHashType h;
    return &h;
}
CodeHashType* numericHash()
{
    static CodeHashType h;
    return &h;
}
CodeHashType* timeHash()
{
    static CodeHashType h;
    return &h;
}
CodeHashType* collateHash()
{
    static CodeHashType h;
    return &h;
}
CodeHashType* monetaryHash()
{
    static CodeHashType h;
    return &h;
}
CodeHashType* messagesHash()
{
    static CodeHashType h;
    return &h;
}
// Kept apart from the ctype table although both use ctype names: the tables store void*, and a
// shared entry would hand a ctype object to a caller that casts it to codecvt.
CodeHashType* codecvtHash()
{
    static CodeHashType h;
    return &h;
}

namespace {

// Call it with the category's lock held, as both callers do. Without the lock another thread could
// insert a name between the emptiness test and the destruction.
void destroyTableIfEmpty(CodeHashType* code_map)
{
    if (code_map->first != nullptr && code_map->first->empty())
        destroy(code_map->first, Locale::locale_allocator());
}

}  // namespace

// Resolves the name first, then looks it up and, if it is new, creates the object under one lock,
// so two threads asking for the same name cannot create two objects. Every non-null result is one
// holding that needs its own release.
void* acquireCategory(const char*& p_name, char* buf, KubLocale_name_hint* hint, localExtractNameFunc_t extract_name,
                      localCreateFunc_t create_obj, localDefaultNameFunc_t default_name, CodeHashType* code_map,
                      int* err_code)
{
    *err_code = 0;
    // A non-empty name is reduced to this category's part. If extraction yields null, the call
    // ends before the table is touched, with whatever code the extraction set.
    if (*p_name != '\0') {
        const char* extracted = extract_name(p_name, buf, hint, err_code);
        if (extracted == nullptr)
            return nullptr;
        p_name = extracted;
    } else {
        // A default that is null or empty falls back to "C", so the key below is never built from
        // a null default.
        const char* dflt = default_name(buf);
        p_name = dflt != nullptr && *dflt != '\0' ? dflt : "C";
    }
    allocator& ma = Locale::locale_allocator();
    // Built from the resolved name, so a composite name and a plain one that lead to the same
    // category name share an entry. The string is made before the spin lock is taken, which keeps
    // that work out of the locked part.
    const basic_string<char> key(p_name, ma);

    // Held until return, creation included. Otherwise another thread could find the unfinished
    // entry and take its null object for a result.
    const SpinLockScope::Exclusive lock(&code_map->second);
    if (code_map->first == nullptr)
        code_map->first = new (ma.allocate(sizeof(Category_Map))) Category_Map(ma);
    Category_Map& table = *code_map->first;
    // One call both searches and reserves the place. Inserting the {null, 0} placeholder before
    // creation means that running out of memory here cannot strand a platform object.
    const pair<Category_Map::iterator, bool> entry = table.insert(key, pair<void*, unsigned int>(nullptr, 0));
    if (!entry.second) {
        // The name is already in use: the count goes from 1 to 2, say, and the same object is
        // returned. The hint plays no part, since nothing is created.
        ++entry.first->second.second;
        return entry.first->second.first;
    }
    void* obj = create_obj(p_name, hint, err_code);
    if (obj == nullptr) {
        // The placeholder must go, or the next acquisition of this name would count it and return
        // its null object instead of trying again.
        table.erase(entry.first);
        destroyTableIfEmpty(code_map);
        return nullptr;
    }
    // The count starts at 1 for this caller. The iterator is still good because the lock has kept
    // other threads from changing the table.
    entry.first->second = pair<void*, unsigned int>(obj, 1);
    return obj;
}

// The caller passes only the object, so its name is asked from the platform and used as the key.
// Reading it needs no lock: the caller's own holding keeps the object alive until the count is
// lowered below.
void releaseCategory(void* cat, localDestroyFunc_t destroy_fun, localNameFunc_t get_name, CodeHashType* code_map)
{
    if (cat == nullptr)
        return;
    char buf[256];
    const char* name = get_name(cat, buf);
    if (name == nullptr)
        return;
    const basic_string<char> key(name, Locale::locale_allocator());

    const SpinLockScope::Exclusive lock(&code_map->second);
    if (code_map->first == nullptr)
        return;
    Category_Map& table = *code_map->first;
    // The lookup by name is the quick way. Its hit counts only if the entry holds this same
    // object, because another object may be stored under that name.
    Category_Map::iterator it = table.find(key);
    // A platform may record another name than the one acquired ("POSIX" as
    // "C"): the entry is the one that holds this very object.
    if (it == table.end() || it->second.first != cat) {
        // Walks the whole table comparing object pointers. If no entry holds the object, the call
        // returns without changing any count.
        for (it = table.begin(); it != table.end() && it->second.first != cat; ++it) {
        }
        if (it == table.end())
            return;
    }
    // With two holders the count drops to 1 and the object stays; only the step from 1 to 0 goes
    // on to destroy it.
    if (--it->second.second != 0)
        return;
    // Destroyed while the lock is held and before the entry goes, so no other thread can acquire
    // an object that is being torn down.
    destroy_fun(cat);
    table.erase(it);
    destroyTableIfEmpty(code_map);
}

namespace {

// The adapter's typed operations as the catalog's untyped ones.
void* LocalCtypeCreate(const char* nm, KubLocale_name_hint* hint, int* err)
{
    // The typed pointer turns into void* here. The name and destroy functions of the same category
    // cast it back, so the functions of one group must stay together with one table.
    return KubLocale_ctype_create(nm, hint, err);
}
const char* LocCtypeName(const void* cat, char* buf)
{
    return KubLocale_ctype_name(static_cast<const KubLocale_ctype*>(cat), buf);
}
void LocalCtypeDestroy(void* cat) { KubLocale_ctype_destroy(static_cast<KubLocale_ctype*>(cat)); }
const char* LocalCtypeDefault(char* buf) { return KubLocale_ctype_default(buf); }

void* LocalNumericCreate(const char* nm, KubLocale_name_hint* hint, int* err)
{
    return KubLocale_numeric_create(nm, hint, err);
}
const char* _Loc_numeric_name(const void* cat, char* buf)
{
    return KubLocale_numeric_name(static_cast<const KubLocale_numeric*>(cat), buf);
}
void LocalNumericDestroy(void* cat) { KubLocale_numeric_destroy(static_cast<KubLocale_numeric*>(cat)); }
const char* LocalNumericDefault(char* buf) { return KubLocale_numeric_default(buf); }

void* LocTimeCreate(const char* nm, KubLocale_name_hint* hint, int* err)
{
    return KubLocale_time_create(nm, hint, err);
}
const char* LocalTimeName(const void* cat, char* buf)
{
    return KubLocale_time_name(static_cast<const KubLocale_time*>(cat), buf);
}
void LocalTimeDestroy(void* cat) { KubLocale_time_destroy(static_cast<KubLocale_time*>(cat)); }
const char* LocalTimeDefault(char* buf) { return KubLocale_time_default(buf); }

void* LocalCollateCreate(const char* nm, KubLocale_name_hint* hint, int* err)
{
    return KubLocale_collate_create(nm, hint, err);
}
const char* LocalCollateName(const void* cat, char* buf)
{
    return KubLocale_collate_name(static_cast<const KubLocale_collate*>(cat), buf);
}
void LocalCollateDestroy(void* cat) { KubLocale_collate_destroy(static_cast<KubLocale_collate*>(cat)); }
const char* LocalCollateDefault(char* buf) { return KubLocale_collate_default(buf); }

void* LocalMonetaryCreate(const char* nm, KubLocale_name_hint* hint, int* err)
{
    return KubLocale_monetary_create(nm, hint, err);
}
const char* LocalMonetaryName(const void* cat, char* buf)
{
    return KubLocale_monetary_name(static_cast<const KubLocale_monetary*>(cat), buf);
}
void LocalMonetaryDestroy(void* cat) { KubLocale_monetary_destroy(static_cast<KubLocale_monetary*>(cat)); }
const char* LocalMonetaryDefault(char* buf) { return KubLocale_monetary_default(buf); }

void* LocMessagesCreate(const char* nm, KubLocale_name_hint* hint, int* err)
{
    return KubLocale_messages_create(nm, hint, err);
}
const char* LocalMessagesName(const void* cat, char* buf)
{
    return KubLocale_messages_name(static_cast<const KubLocale_messages*>(cat), buf);
}
void LocalMessagesDestroy(void* cat) { KubLocale_messages_destroy(static_cast<KubLocale_messages*>(cat)); }
const char* LocalMessagesDefault(char* buf) { return KubLocale_messages_default(buf); }

// This group has no default-name function; acquireCodecvt passes the ctype one instead.
void* LocalCodecvtCreate(const char* nm, KubLocale_name_hint* hint, int* err)
{
    return KubLocale_codecvt_create(nm, hint, err);
}
const char* LocalCodecvtName(const void* cat, char* buf)
{
    return KubLocale_codecvt_name(static_cast<const KubLocale_codecvt*>(cat), buf);
}
void LocalCodecvtDestroy(void* cat) { KubLocale_codecvt_destroy(static_cast<KubLocale_codecvt*>(cat)); }

}  // namespace

// The cast back from void* is right because ctypeHash() is filled through LocalCtypeCreate.
// Changing the table or the create function alone would break it.
KubLocale_ctype* acquireCtype(const char*& name, char* buf, KubLocale_name_hint* hint, int* err_code)
{
    return static_cast<KubLocale_ctype*>(acquireCategory(name, buf, hint, KubLocale_extract_ctype_name,
                                                         LocalCtypeCreate, LocalCtypeDefault, ctypeHash(), err_code));
}
KubLocale_numeric* acquireNumeric(const char*& name, char* buf, KubLocale_name_hint* hint, int* err_code)
{
    return static_cast<KubLocale_numeric*>(acquireCategory(name, buf, hint, KubLocale_extract_numeric_name,
                                                           LocalNumericCreate, LocalNumericDefault, numericHash(),
                                                           err_code));
}
KubLocale_time* acquireTime(const char*& name, char* buf, KubLocale_name_hint* hint, int* err_code)
{
    return static_cast<KubLocale_time*>(acquireCategory(name, buf, hint, KubLocale_extract_time_name, LocTimeCreate,
                                                        LocalTimeDefault, timeHash(), err_code));
}
KubLocale_collate* acquireCollate(const char*& name, char* buf, KubLocale_name_hint* hint, int* err_code)
{
    return static_cast<KubLocale_collate*>(acquireCategory(name, buf, hint, KubLocale_extract_collate_name,
                                                           LocalCollateCreate, LocalCollateDefault, collateHash(),
                                                           err_code));
}
KubLocale_monetary* acquireMonetary(const char*& name, char* buf, KubLocale_name_hint* hint, int* err_code)
{
    return static_cast<KubLocale_monetary*>(acquireCategory(name, buf, hint, KubLocale_extract_monetary_name,
                                                            LocalMonetaryCreate, LocalMonetaryDefault,
                                                            monetaryHash(), err_code));
}
KubLocale_messages* acquireMessages(const char*& name, char* buf, KubLocale_name_hint* hint, int* err_code)
{
    return static_cast<KubLocale_messages*>(acquireCategory(name, buf, hint, KubLocale_extract_messages_name,
                                                            LocMessagesCreate, LocalMessagesDefault, messagesHash(),
                                                            err_code));
}
KubLocale_codecvt* acquireCodecvt(const char*& name, char* buf, KubLocale_name_hint* hint, int* err_code)
{
    return static_cast<KubLocale_codecvt*>(acquireCategory(name, buf, hint, KubLocale_extract_ctype_name,
                                                           LocalCodecvtCreate, LocalCtypeDefault, codecvtHash(),
                                                           err_code));
}

// The table must be the one the object was acquired from. In another table the search would find
// nothing, and the holding would never be given back.
void releaseCtype(KubLocale_ctype* cat) { releaseCategory(cat, LocalCtypeDestroy, LocCtypeName, ctypeHash()); }
void releaseNumeric(KubLocale_numeric* cat)
{
    releaseCategory(cat, LocalNumericDestroy, _Loc_numeric_name, numericHash());
}
void releaseTime(KubLocale_time* cat) { releaseCategory(cat, LocalTimeDestroy, LocalTimeName, timeHash()); }
void releaseCollate(KubLocale_collate* cat)
{
    releaseCategory(cat, LocalCollateDestroy, LocalCollateName, collateHash());
}
void releaseMonetary(KubLocale_monetary* cat)
{
    releaseCategory(cat, LocalMonetaryDestroy, LocalMonetaryName, monetaryHash());
}
void releaseMessages(KubLocale_messages* cat)
{
    releaseCategory(cat, LocalMessagesDestroy, LocalMessagesName, messagesHash());
}
void releaseCodecvt(KubLocale_codecvt* cat)
{
    releaseCategory(cat, LocalCodecvtDestroy, LocalCodecvtName, codecvtHash());
}

}  // namespace impl
}  // namespace kub
