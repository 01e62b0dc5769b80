// What the exception classes of the library share, so that each class states
// only its place in the tree, its default definition and its own constructors.
//
// exception_class<Self, Parent> gives a class derived from Parent the
// do_throw() that throws a copy of the exact class Self, and protected
// forwards to the root constructor forms. standard_family adds the numbered
// constructor forms of the two standard families: 1-6 always, 7-8 (the
// default definition alone) only when DefaultForms is set.
#ifndef KUB_IMPL_EXCEPTION_CLASS_H
#define KUB_IMPL_EXCEPTION_CLASS_H

#include <cstdint>
#include <type_traits>

#include "kub/exception"

// A constructor that records its own return address as the caller must not
// be inlined into its caller.
#define KUB_OWN_RETURN_ADDRESS __attribute__((noinline))

// The type registration an exception class declares first in its body: its
// tag type_no (exception::bais_typeid + id), the writer of its type header
// store_type, the reader creator that makes an empty object of the class,
// and the static registrator_ that puts creator into the exception type table
// before main. KUB_DEFINE_EXCEPTION_TYPE (kub/impl/exception_type.h) gives
// the definitions. The root kub::exception must be the object's first base:
// the creator's owning pointer holds the block's address as the root.
#define KUB_EXCEPTION_TYPE(id)                                                                    \
public:                                                                                           \
    static constexpr uint32_t type_no = ::kub::exception::bais_typeid + (id);                     \
    struct type_registrator {                                                                     \
        type_registrator();                                                                       \
    };                                                                                            \
                                                                                                  \
private:                                                                                          \
    static const type_registrator registrator_;                                                   \
    void store_type(::kub::ostream& os) const override;                                           \
    static ::kub::auto_ptr< ::kub::exception, ::kub::default_deleter> creator(::kub::istream& is, \
                                                                              ::kub::allocator& a);

namespace kub {
namespace impl {

template <class Self, class Parent>
class exception_class : public Parent {
public:
    [[noreturn]] void do_throw() const override
    {
        this->prepare_throw_();
        throw static_cast<const Self&>(*this);
    }

protected:
    exception_class() {}
    exception_class(const char* fname, int line, int err_no, const char* msg, const void* caller)
        : Parent(fname, line, err_no, msg, caller)
    {
    }
    exception_class(const char* fname, int line, const error_code& error, const void* caller)
        : Parent(fname, line, error, caller)
    {
    }
    exception_class(const char* fname, int line, const error_code& error) : Parent(fname, line, error) {}
    exception_class(allocator& a, const char* fname, int line, const error_code& error, const void* caller)
        : Parent(a, fname, line, error, caller)
    {
    }
    // The conversion form of the language-support classes: the copy shares the body.
    explicit exception_class(const Parent& other) : Parent(other) {}
};

typedef const error_code& (*error_accessor)();

template <class Self, class Parent, error_accessor Default, bool DefaultForms = false>
class standard_family : public exception_class<Self, Parent> {
    typedef exception_class<Self, Parent> base_;

public:
    standard_family(const char* fname, int line, int err_no, const char* msg, const void* caller)
        : base_(fname, line, err_no, msg, caller)
    {
    }
    KUB_OWN_RETURN_ADDRESS standard_family(const char* fname, int line, int err_no, const char* msg)
        : base_(fname, line, err_no, msg, __builtin_return_address(0))
    {
    }
    standard_family(const char* fname, int line, const error_code& error, const void* caller)
        : base_(fname, line, error, caller)
    {
    }
    standard_family(const char* fname, int line, const error_code& error) : base_(fname, line, error) {}
    standard_family(const char* fname, int line, const char* msg, const void* caller)
        : base_(fname, line, Default().error_no(), msg, caller)
    {
    }
    KUB_OWN_RETURN_ADDRESS standard_family(const char* fname, int line, const char* msg)
        : base_(fname, line, Default().error_no(), msg, __builtin_return_address(0))
    {
    }
    template <bool B = DefaultForms, typename std::enable_if<B, int>::type = 0>
    standard_family(const char* fname, int line, const void* caller) : base_(fname, line, Default(), caller)
    {
    }
    template <bool B = DefaultForms, typename std::enable_if<B, int>::type = 0>
    standard_family(const char* fname, int line) : base_(fname, line, Default())
    {
    }

protected:
    standard_family() {}
};

}  // namespace impl
}  // namespace kub

#endif
