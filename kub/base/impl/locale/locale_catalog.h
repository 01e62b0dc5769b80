// The category catalog: shares the platform's category objects (see
// c_locale.h) by locale name among everything that needs them. The first
// acquisition of a name creates the object, later ones count it; each holder
// gives it back with exactly one release, and the last release destroys it.
//
// acquireX(name, buf, hint, err_code):
// - name: the requested locale name (not null); an empty name stands for the
//   environment's default, a composite name for its part of this category.
//   On return name points at the name used, which may lie in buf (256
//   characters, to outlive the use of name);
// - *err_code: 0, or the adapter's code when the platform cannot create the
//   object (2; 3 for codecvt); a composite name without this category gives
//   null with 0;
// - out of memory raises kub::bad_alloc and leaves no entry behind.
// releaseX(cat): gives back one holding; null is ignored.
//
// Holders use the objects without a lock. The codecvt catalog takes its names
// from the ctype part of a composite name and from the ctype default.
#ifndef KUB_BASE_IMPL_LOCALE_LOCALE_CATALOG_H
#define KUB_BASE_IMPL_LOCALE_LOCALE_CATALOG_H

#include "kub/base/impl/locale/c_locale.h"
#include "kub/hash_map"
#include "kub/string"
#include "kub/utility"

namespace kub {
namespace impl {

KubLocale_ctype* acquireCtype(const char*& name, char* buf, KubLocale_name_hint* hint, int* err_code);
KubLocale_numeric* acquireNumeric(const char*& name, char* buf, KubLocale_name_hint* hint, int* err_code);
KubLocale_time* acquireTime(const char*& name, char* buf, KubLocale_name_hint* hint, int* err_code);
KubLocale_collate* acquireCollate(const char*& name, char* buf, KubLocale_name_hint* hint, int* err_code);
KubLocale_monetary* acquireMonetary(const char*& name, char* buf, KubLocale_name_hint* hint, int* err_code);
KubLocale_messages* acquireMessages(const char*& name, char* buf, KubLocale_name_hint* hint, int* err_code);
KubLocale_codecvt* acquireCodecvt(const char*& name, char* buf, KubLocale_name_hint* hint, int* err_code);

void releaseCtype(KubLocale_ctype* cat);
void releaseNumeric(KubLocale_numeric* cat);
void releaseTime(KubLocale_time* cat);
void releaseCollate(KubLocale_collate* cat);
void releaseMonetary(KubLocale_monetary* cat);
void releaseMessages(KubLocale_messages* cat);
void releaseCodecvt(KubLocale_codecvt* cat);

// The machinery behind them, open to tests: a table per category from the
// name used for an acquisition to {object, number of holders}, with the lock
// word of the category beside it.
struct LocStringHash {
    size_t operator()(const basic_string<char>& s) const;
};
struct LocStringEqual {
    bool operator()(const basic_string<char>& a, const basic_string<char>& b) const;
};
typedef hash_map<basic_string<char>, pair<void*, unsigned int>, LocStringHash, LocStringEqual, hash_vectorbuckets>
    Category_Map;
typedef pair<Category_Map*, volatile int> CodeHashType;

typedef const char* (*localExtractNameFunc_t)(const char*, char*, KubLocale_name_hint*, int*);
typedef void* (*localCreateFunc_t)(const char*, KubLocale_name_hint*, int*);
typedef const char* (*localDefaultNameFunc_t)(char*);
typedef const char* (*localNameFunc_t)(const void*, char*);
typedef void (*localDestroyFunc_t)(void*);

CodeHashType* ctypeHash();
CodeHashType* numericHash();
CodeHashType* timeHash();
CodeHashType* collateHash();
CodeHashType* monetaryHash();
CodeHashType* messagesHash();
CodeHashType* codecvtHash();

void* acquireCategory(const char*& p_name, char* buf, KubLocale_name_hint* hint, localExtractNameFunc_t extract_name,
                      localCreateFunc_t create_obj, localDefaultNameFunc_t default_name, CodeHashType* code_map,
                      int* err_code);
void releaseCategory(void* cat, localDestroyFunc_t destroy_fun, localNameFunc_t get_name, CodeHashType* code_map);

}  // namespace impl
}  // namespace kub

#endif
