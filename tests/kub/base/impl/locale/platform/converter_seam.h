// A seam in the test binary around mbrtowc (wrapped at link time). While an
// EndlessConverter lives, the converter behind it never stops giving: a call
// with the initial state decodes as the C library does and leaves a state
// that is not the initial one; every call with such a state takes no byte,
// gives L'~' and changes the state again. Without one, mbrtowc is libc's.
// While a NulAsPattern lives, the NUL byte decodes as in ISO_11548-1 under
// any converter: one byte taken, U+2800 given.
// mbrtowcCalls() counts every call, so that a test can tell decoding passes.
#ifndef TESTS_KUB_BASE_IMPL_LOCALE_PLATFORM_CONVERTER_SEAM_H
#define TESTS_KUB_BASE_IMPL_LOCALE_PLATFORM_CONVERTER_SEAM_H

class EndlessConverter {
public:
    EndlessConverter();
    ~EndlessConverter();
    EndlessConverter(const EndlessConverter&) = delete;
    EndlessConverter& operator=(const EndlessConverter&) = delete;
};

class NulAsPattern {
public:
    NulAsPattern();
    ~NulAsPattern();
    NulAsPattern(const NulAsPattern&) = delete;
    NulAsPattern& operator=(const NulAsPattern&) = delete;
};

unsigned long mbrtowcCalls();

#endif
