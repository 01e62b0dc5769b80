// SHA-256: the shared SHA-2 block function over 32-bit words; framing and
// state rules come from haxxfrm.h.
#include "kernel/krn/ha/haxxsha2.h"

#include "kernel/krn/ha/haxxfrm.h"
#include "kernel/krn/ha/haxxsha2core.h"

namespace {

void haSHA256ProcessMessageBlock(uint32_t* H, const unsigned char* block)
{
    haSha2Core<uint32_t>::compress(H, block);
}

typedef haShaFrame<uint32_t, haSHA256Context, haSHA256ProcessMessageBlock> Frame;

} // namespace

int haSHA256Reset(haSHA256Context* context) { return Frame::reset(context, haSHA256_H0); }

int haSHA256Input(haSHA256Context* context, const unsigned char* message_array, unsigned int length)
{
    return Frame::input(context, message_array, length);
}

int haSHA256Result(haSHA256Context* context, unsigned char Message_Digest[haSHA256HashSize])
{
    return Frame::result(context, Message_Digest, haSHA256HashSize);
}
