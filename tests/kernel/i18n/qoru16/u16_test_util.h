// Small helpers for tests of the UTF-16 library: unit buffers from literals.
#pragma once

#include "kernel/flat/qortypes.h"

#include <string>
#include <vector>

using Units = std::vector<QOR_UTF16>;

// The units of s, its terminator, then `extra` units of `fill`.
inline Units units(const char16_t* s, std::size_t extra = 0, QOR_UTF16 fill = u'#')
{
    Units u;
    for (; *s != 0; ++s)
        u.push_back(*s);
    u.push_back(0);
    u.insert(u.end(), extra, fill);
    return u;
}

// Widens a byte buffer unit by unit (bytes taken unsigned), keeping NULs.
inline Units widen(const std::string& bytes)
{
    Units u;
    for (unsigned char c : bytes)
        u.push_back(c);
    return u;
}

// The string at p, up to its terminator.
inline std::u16string text(const QOR_UTF16* p)
{
    std::u16string s;
    for (; *p != 0; ++p)
        s.push_back(static_cast<char16_t>(*p));
    return s;
}
