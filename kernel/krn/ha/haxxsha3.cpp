// SHA-384: the SHA-512 core with its own initial value, cut to 48 bytes.
#include "kernel/krn/ha/haxxsha3.h"

#include "kernel/krn/ha/haxxsha64.h"
#include "kernel/krn/ha/haxxtab.h"

int haSHA384Reset(haSHA384Context* context) { return haSha64Frame::reset(context, haSHA384_H0); }

int haSHA384Input(haSHA384Context* context, const unsigned char* message_array, unsigned int length)
{
    return haSha64Frame::input(context, message_array, length);
}

int haSHA384Result(haSHA384Context* context, unsigned char Message_Digest[haSHA384HashSize])
{
    return haSha64Frame::result(context, Message_Digest, haSHA384HashSize);
}
