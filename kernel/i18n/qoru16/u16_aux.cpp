#include "kernel/i18n/qoru16/u16_aux.h"

std::size_t ascii7bitToU16(CHAR_T* dest, const char* src, std::size_t len)
{
    for (std::size_t i = 0; i < len; ++i) {
        dest[i] = static_cast<unsigned char>(src[i]);
        if (src[i] == 0)
            return i;
    }
    return len;
}
