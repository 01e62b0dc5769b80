// The format flags, stream states, open modes and seek directions of the
// streams, with the bitwise operators that let them combine without casts.
// The values are fixed: facets and streams test the bits directly, and every
// enumeration is 4 bytes wide.
#ifndef KUB_BASE_IMPL_IOS_FLAGS_H
#define KUB_BASE_IMPL_IOS_FLAGS_H

#include <cstddef>

namespace kub {

// Defines the signed size and offset types and the enumerations behind the stream flags. A macro
// gives the three bit-set enumerations typed bitwise operators, and static assertions stop the
// build if a width or a mask changes.
typedef ptrdiff_t streamsize;
typedef ptrdiff_t streamoff;

namespace impl {

enum IosFmtflags {
    _S_boolalpha = 1,
    _S_dec = 2,
    _S_fixed = 4,
    _S_hex = 8,
    _S_internal = 16,
    _S_left = 32,
    _S_oct = 64,
    _S_right = 128,
    _S_scientific = 256,
    _S_showbase = 512,
    _S_showpoint = 1024,
    _S_showpos = 2048,
    _S_skipws = 4096,
    _S_unitbuf = 8192,
    _S_uppercase = 16384,
    // The field masks clear a whole group before one of its bits is set: skipws with dec is 4098,
    // without basefield 4096, and with hex 4104. Setting hex alone would leave dec on as well.
    _S_adjustfield = _S_left | _S_right | _S_internal,
    _S_basefield = _S_dec | _S_oct | _S_hex,
    _S_floatfield = _S_scientific | _S_fixed,
    // A value of 65536 does not fit 16 bits, so no compiler setting can shrink the enumeration
    // below 4 bytes.
    _S_ios_fmtflags_end = 1 << 16
};

enum IosIostate {
    _S_goodbit = 0,
    _S_badbit = 1,
    _S_eofbit = 2,
    _S_failbit = 4,
    _S_any_error = 0,
    _S_ios_iostate_end = 1 << 16
};

enum IosOpenmode {
    _S_app = 1,
    _S_ate = 2,
    _S_bin = 4,
    _S_in = 8,
    _S_out = 16,
    _S_trunc = 32,
    _S_sync = 64,
    _S_ios_openmode_end = 1 << 16
};

// Directions are alternatives, not bits to combine, so this enumeration gets no operators below.
enum IosSeekdir { _S_beg = 0, _S_cur = 1, _S_end = 2, _S_ios_seekdir_end = 1 << 16 };

static_assert(sizeof(IosFmtflags) == 4 && sizeof(IosIostate) == 4 && sizeof(IosOpenmode) == 4 &&
                  sizeof(IosSeekdir) == 4,
              "stream enumerations are 4 bytes");
static_assert(_S_adjustfield == 176 && _S_basefield == 74 && _S_floatfield == 260, "field masks");

// The built-in operators yield int, which does not convert back to an enumeration.
// Argument-dependent lookup finds these from outside the namespace too.
#define KUB_IOS_BIT_OPERATORS(E)                                                   \
    inline E operator&(E a, E b) { return E(static_cast<int>(a) & static_cast<int>(b)); } \
    inline E operator|(E a, E b) { return E(static_cast<int>(a) | static_cast<int>(b)); } \
    inline E operator^(E a, E b) { return E(static_cast<int>(a) ^ static_cast<int>(b)); } \
    inline E operator~(E a) { return E(~static_cast<int>(a)); }                   \
    inline E& operator&=(E& a, E b) { return a = a & b; }                          \
    inline E& operator|=(E& a, E b) { return a = a | b; }                          \
    inline E& operator^=(E& a, E b) { return a = a ^ b; }

KUB_IOS_BIT_OPERATORS(IosFmtflags)
KUB_IOS_BIT_OPERATORS(IosIostate)
KUB_IOS_BIT_OPERATORS(IosOpenmode)

#undef KUB_IOS_BIT_OPERATORS

}  // namespace impl
}  // namespace kub

#endif
