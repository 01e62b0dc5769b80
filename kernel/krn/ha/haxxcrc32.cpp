// Table-driven reflected CRC-32 (ISO-HDLC); the table is in haxxtab.h.
#include "kernel/krn/ha/haxxcrc32.h"

#include "kernel/krn/ha/haxxtab.h"

void haCRC32Init(haCRC32Context* context)
{
    if (context == nullptr)
        return;
    context->Hash = 0;  // the finished CRC of no data
    context->Computed = 0;
}

void haCRC32Update(haCRC32Context* context, const unsigned char* input, unsigned int inputLen)
{
    if (context == nullptr || input == nullptr)
        return;
    // Hash holds the finished (complemented) value, so undo that to continue.
    uint32_t crc = ~context->Hash;
    for (unsigned int i = 0; i < inputLen; ++i)
        crc = haCRC32_Table[(crc ^ input[i]) & 0xFF] ^ (crc >> 8);
    context->Hash = ~crc;
}

void haCRC32Final(haCRC32Context* context, unsigned char digest[4])
{
    if (context == nullptr || digest == nullptr)
        return;
    digest[0] = static_cast<unsigned char>(context->Hash >> 24);
    digest[1] = static_cast<unsigned char>(context->Hash >> 16);
    digest[2] = static_cast<unsigned char>(context->Hash >> 8);
    digest[3] = static_cast<unsigned char>(context->Hash);
    context->Computed = 1;
}
