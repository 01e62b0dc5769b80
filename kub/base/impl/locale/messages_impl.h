// The body of kub::messages_byname (see kub/base/message_facets): platform
// catalogs numbered process-wide, and for the wide facet the locale each
// catalog was opened with.
//
// CatalogNlCatdMap: catalog number <-> platform descriptor of one facet.
// Numbers come from one process-wide counter (1, 2, 3 ...) and are never
// handed out twice; a descriptor still recorded keeps its number. Looking up
// a number this map does not hold raises kub::out_of_range; a negative
// number gives the null descriptor.
//
// CatalogLocaleMap: descriptor -> locale of the open, kept only when the
// locale's wide ctype is not the classic class (a classic one widens the same
// way as the fallback, the classic locale). A by-name wide ctype decodes the
// catalog's texts with its character set; any other widens byte by byte.
//
// Messages: the one use of a platform messages object (owned, released on
// destruction), the numbers and, for the wide facet, the locales. Catalogs
// still open at destruction stay open.
#ifndef KUB_BASE_IMPL_LOCALE_MESSAGES_IMPL_H
#define KUB_BASE_IMPL_LOCALE_MESSAGES_IMPL_H

#include "kub/base/impl/locale/c_locale.h"
#include "kub/base/message_facets"
#include "kub/hash_map"

namespace kub {
namespace impl {

class CatalogNlCatdMap : public non_copyable {
public:
    explicit CatalogNlCatdMap(allocator& a) : dr_map_(a), rv_map_(a) {}

    // The number of cat: its recorded one, else the next of the process.
    int insert(kub_nl_catd_type cat);
    kub_nl_catd_type operator[](int key) const;
    // Forgets the number and its descriptor; an unknown number changes nothing.
    void erase(int key);

    hash_map<int, kub_nl_catd_type> dr_map_;
    hash_map<kub_nl_catd_type, int> rv_map_;
    // The last number handed out in the process.
    static volatile int s_count_;
};

class CatalogLocaleMap : public non_copyable {
public:
    typedef hash_map<kub_nl_catd_type, locale> map_type;

    explicit CatalogLocaleMap(allocator& a) : p_ma_(&a), p_map_(nullptr) {}
    ~CatalogLocaleMap();

    // Raises the bad-cast error when loc has no wide ctype; a key already
    // there keeps its locale.
    void insert(kub_nl_catd_type key, const locale& loc);
    // The locale of key, else the classic locale.
    locale lookup(kub_nl_catd_type key) const;
    void erase(kub_nl_catd_type key);

    const allocator* p_ma_;
    map_type* p_map_;
};

class Messages : public non_copyable {
public:
    // Acquires the messages object of name; raises the null-name and
    // creation errors with the category word "messages".
    Messages(bool is_wide, const char* name, allocator& ma);
    // Adopts the one use of msg its caller acquired.
    Messages(bool is_wide, KubLocale_messages* msg, allocator& ma);
    ~Messages();

    int do_open(const basic_string<char>& filename, const locale& loc) const;
    void do_get(basic_string<char>& astr, int c, int set, int msgid, const basic_string<char>& dfault) const;
    void do_get(basic_string<wchar_t>& astr, int c, int set, int msgid, const basic_string<wchar_t>& dfault) const;
    void do_close(int thecat) const;

    const allocator* p_ma_;
    KubLocale_messages* message_obj_;
    CatalogLocaleMap* cat_map_;
    // Changed by the const open and close (see the facet's contract).
    mutable CatalogNlCatdMap nl_cat_;

private:
    void makeLocaleMap_(bool is_wide);
};

}  // namespace impl
}  // namespace kub

#endif
