// A seam in the test binary around mbrtowc (wrapped at link time). While an
// EndlessConverter lives, the converter behind it never stops giving: a call
// with the initial state decodes as the C library does and leaves a state
// that is not the initial one; every call with such a state takes no byte,
// gives L'~' and changes the state again. Without one, mbrtowc is libc's.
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

unsigned long mbrtowcCalls();

#endif
