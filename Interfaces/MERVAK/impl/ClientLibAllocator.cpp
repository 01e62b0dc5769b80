/*
 * Hands out the library's global allocator by reference and keeps nothing itself.
 */
#include "Interfaces/MERVAK/impl/ClientLibAllocator.h"

namespace MERVAK {

kub::allocator& clientlib_allocator()
{
    return kub::allocator::internal_global_allocator();
}

}  // namespace MERVAK
