// Identifiers of the classic message facets (their operations are inline in
// the facet header).
#include "kub/base/message_facets"

namespace kub {

template <>
const locale::id messages<char>::id = {7};
template <>
const locale::id messages<wchar_t>::id = {20};

}  // namespace kub
