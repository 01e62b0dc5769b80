// The adapter string's own error site, and both instantiations in full.
#include "kub/adp/string"

#include "kub/stdexcept"

namespace kub_adp {
namespace impl {

void adpOutOfRange(int line, size_t pos, size_t length)
{
    kub::throwOutOfRange("kub/adp/string", line, static_cast<ptrdiff_t>(pos), 0, static_cast<ptrdiff_t>(length));
}

}  // namespace impl

template class basic_string<char>;
template class basic_string<wchar_t>;

}  // namespace kub_adp
