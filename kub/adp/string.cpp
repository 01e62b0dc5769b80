// The adapter string's own error site, and both instantiations in full.
#include "kub/adp/string"

#include <cstdio>

#include "kub/exception"

namespace kub_adp {
namespace impl {

void adpOutOfRange(int line, size_t pos, size_t length)
{
    // TEMPORARY SEAM until kub::out_of_range exists:
    // kub::throwOutOfRange("kub/adp/string", line, pos, 0, length).
    char idx[16], end[16];
    std::snprintf(idx, sizeof idx, "%d", static_cast<int>(pos));
    std::snprintf(end, sizeof end, "%d", static_cast<int>(length));
    kub::exception e("kub/adp/string", line, kub__ERR_KUB_OUTOFRANGE(), __builtin_return_address(0));
    e.define_argument("IDX", idx, false);
    e.define_argument("BEG", "0", false);
    e.define_argument("END", end, false);
    kub::tThrow(e);
}

}  // namespace impl

template class basic_string<char>;
template class basic_string<wchar_t>;

}  // namespace kub_adp
