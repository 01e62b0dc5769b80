// The exceptions of the client library's encoding support, each a
// kub::runtime_error without data of its own whose do_throw() throws its own
// class. Raise them through kub::tThrow. This system raises only
// invalid_character_encoding (error 200901); the other three are for callers.
#ifndef MERVAK_SUPPORT_CHAR_ERROR_REGISTRY_H
#define MERVAK_SUPPORT_CHAR_ERROR_REGISTRY_H

#include "kub/stdexcept"

namespace support {
namespace UC {

// An operation got an encoding it does not support.
class invalid_character_encoding : public kub::impl::exception_class<invalid_character_encoding, kub::runtime_error> {
public:
    invalid_character_encoding(const char* file, int line);

protected:
    invalid_character_encoding() {}
};

// An invalid character.
class invalid_character : public kub::impl::exception_class<invalid_character, kub::runtime_error> {
public:
    invalid_character(const char* file, int line, const kub::error_code& code) : exception_class(file, line, code) {}

protected:
    invalid_character() {}
};

// A character cut off at the end of its input.
class incomplete_character : public kub::impl::exception_class<incomplete_character, kub::runtime_error> {
public:
    incomplete_character(const char* file, int line, const kub::error_code& code)
        : exception_class(file, line, code)
    {
    }

protected:
    incomplete_character() {}
};

// No room for a character's output.
class character_output_overflow
    : public kub::impl::exception_class<character_output_overflow, kub::runtime_error> {
public:
    character_output_overflow(const char* file, int line, const kub::error_code& code)
        : exception_class(file, line, code)
    {
    }

protected:
    character_output_overflow() {}
};

}  // namespace UC
}  // namespace support

#endif
