// The one allocator of the client side: encoded strings, the console object
// and its strings, the configuration buffers and the shared trace file's
// object all take their memory from it and give it back to it.
//
// Contract: clientlib_allocator() never fails, keeps no state of its own and
// returns the same object on every call, from any thread: the library's
// process-wide allocator, which lives as long as the process.
#ifndef MERVAK_IMPL_CLIENTLIBALLOCATOR_H
#define MERVAK_IMPL_CLIENTLIBALLOCATOR_H

#include "kub/memory"

namespace MERVAK {

kub::allocator& clientlib_allocator();

}  // namespace MERVAK

#endif
