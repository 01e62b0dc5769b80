// From the client library's encoding values to the legacy layer's
// descriptors. UTF-16 and any value outside the enumeration have none.
#ifndef MERVAK_SUPPORT_STRINGHANDLING_LEGACY_H
#define MERVAK_SUPPORT_STRINGHANDLING_LEGACY_H

#include "Interfaces/MERVAK/impl/support/char_encoding.h"
#include "Interfaces/MERVAK/impl/support/legacy_vsp77.h"

namespace support {
namespace legacy {

// The descriptor of e, or null.
const tsp77encoding* get_legacy_encoding(support::UC::char_encoding e);

}  // namespace legacy
}  // namespace support

#endif
