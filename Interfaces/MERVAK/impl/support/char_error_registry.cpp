/*
 * Ties the unsupported-encoding exception to its error definition, so whoever raises it passes
 * only file and line.
 */
#include "Interfaces/MERVAK/impl/support/char_error_registry.h"

#include "Interfaces/MERVAK/impl/ErrorDefinitions.h"

namespace support {
namespace UC {

namespace {
// The template argument is the accessor function itself, not the record it returns.
const kub::impl::ErrorCode<support__ERR_SUPPORT_INVALID_CHARACTER_ENCODING> ERR_SUPPORT_INVALID_CHARACTER_ENCODING;
}

invalid_character_encoding::invalid_character_encoding(const char* file, int line)
    : exception_class(file, line, ERR_SUPPORT_INVALID_CHARACTER_ENCODING)
{
}

}  // namespace UC
}  // namespace support
