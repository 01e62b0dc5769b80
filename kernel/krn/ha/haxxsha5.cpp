// SHA-512: the shared SHA-2 block function over 64-bit words. SHA-384
// (haxxsha3.cpp) runs on the same block function through haxxsha64.h.
#include "kernel/krn/ha/haxxsha5.h"

#include "kernel/krn/ha/haxxsha2core.h"
#include "kernel/krn/ha/haxxsha64.h"

void haSHA512ProcessMessageBlock(uint64_t* H, const unsigned char* block)
{
    haSha2Core<uint64_t>::compress(H, block);
}

int haSHA512Reset(haSHA512Context* context) { return haSha64Frame::reset(context, haSHA512_H0); }

int haSHA512Input(haSHA512Context* context, const unsigned char* message_array, unsigned int length)
{
    return haSha64Frame::input(context, message_array, length);
}

int haSHA512Result(haSHA512Context* context, unsigned char Message_Digest[haSHA512HashSize])
{
    return haSha64Frame::result(context, Message_Digest, haSHA512HashSize);
}
