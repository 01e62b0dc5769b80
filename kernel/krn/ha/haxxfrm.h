// Message framing shared by the SHA units (internal): buffering into blocks,
// the bit count, the padding of FIPS 180 and the state rules of the reference
// interface (Computed, Corrupted). Word is the algorithm's word (32 or 64 bit);
// the length field is two words, the block the size of Message_Block.
#ifndef KERNEL_KRN_HA_HAXXFRM_H
#define KERNEL_KRN_HA_HAXXFRM_H

#include <stdint.h>
#include <string.h>

#include "kernel/krn/ha/haxxdef.h"

// Turns a block compression function into a streaming hash over a context owned by the caller. The
// calls run reset, input as often as needed, then result: input counts the bits, fills
// Message_Block and compresses full blocks, and result pads once and writes the digest from
// Intermediate_Hash. Message_Block_Index stays below the block size between calls, so the first
// padding byte always has room. Errors in message length or call order stick in Corrupted until
// reset.
template <class Word, class Ctx, void (*Compress)(Word* hash, const unsigned char* block)>
struct haShaFrame {
    static const unsigned int kBlock = sizeof(static_cast<Ctx*>(nullptr)->Message_Block);
    static const unsigned int kWord = sizeof(Word);

    static int reset(Ctx* c, const Word* initial)
    {
        if (c == nullptr)
            return haNull;
        memset(c, 0, sizeof *c);
        // Copies the whole state, so initial must hold as many words as Intermediate_Hash.
        memcpy(c->Intermediate_Hash, initial, sizeof c->Intermediate_Hash);
        return haSuccess;
    }

    static int input(Ctx* c, const unsigned char* msg, unsigned int len)
    {
        if (len == 0)
            return haSuccess;
        if (c == nullptr || msg == nullptr)
            return haNull;
        // Once Computed is set the padding is part of the hash, so no more bytes can be added; the
        // stored error makes result fail from then on too.
        if (c->Computed)
            return c->Corrupted = haStateError;
        if (c->Corrupted)
            return c->Corrupted;
        if (!count_bits(c, len))
            return c->Corrupted = haInputTooLong;

        unsigned int idx = static_cast<unsigned int>(c->Message_Block_Index);
        if (idx != 0) {
            const unsigned int take = len < kBlock - idx ? len : kBlock - idx;
            memcpy(c->Message_Block + idx, msg, take);
            idx += take;
            msg += take;
            len -= take;
            if (idx < kBlock) {
                c->Message_Block_Index = static_cast<int>(idx);
                return haSuccess;
            }
            Compress(c->Intermediate_Hash, c->Message_Block);
        }
        // The buffer is empty here, so full blocks are compressed straight from the caller's
        // memory. With 64-byte blocks, 10 bytes buffered and 150 new ones, 54 complete the first
        // block, 64 go through here and 32 are kept.
        for (; len >= kBlock; msg += kBlock, len -= kBlock)
            Compress(c->Intermediate_Hash, msg);
        memcpy(c->Message_Block, msg, len);
        c->Message_Block_Index = static_cast<int>(len);
        return haSuccess;
    }

    static int result(Ctx* c, unsigned char* digest, unsigned int digest_len)
    {
        if (c == nullptr || digest == nullptr)
            return haNull;
        if (c->Corrupted)
            return c->Corrupted;
        if (!c->Computed) {
            pad(c);
            // The block held message bytes; nothing of the message stays behind.
            memset(c->Message_Block, 0, kBlock);
            c->Length_Low = 0;
            c->Length_High = 0;
            c->Computed = 1;
        }
        // Big-endian within each word: with 4-byte words, byte 5 is word 1 shifted right by 16.
        // digest_len must not exceed the size of Intermediate_Hash.
        for (unsigned int i = 0; i < digest_len; ++i)
            digest[i] = static_cast<unsigned char>(
                c->Intermediate_Hash[i / kWord] >> (8 * (kWord - 1 - i % kWord)));
        return haSuccess;
    }

private:
    static bool count_bits(Ctx* c, unsigned int len)
    {
        const uint64_t bits = static_cast<uint64_t>(len) << 3;
        const Word add_low = static_cast<Word>(bits);
        const Word add_high = kWord == 4 ? static_cast<Word>(bits >> 32) : 0;
        const Word low = static_cast<Word>(c->Length_Low + add_low);
        const Word carry = low < add_low ? 1 : 0;
        // Comparing with the complement finds an overflow before either length word is changed.
        if (static_cast<Word>(add_high + carry) > static_cast<Word>(~c->Length_High))
            return false;
        c->Length_Low = low;
        c->Length_High = static_cast<Word>(c->Length_High + add_high + carry);
        return true;
    }

    static void store_be(unsigned char* p, Word w)
    {
        for (unsigned int i = 0; i < kWord; ++i)
            p[i] = static_cast<unsigned char>(w >> (8 * (kWord - 1 - i)));
    }

    static void pad(Ctx* c)
    {
        const unsigned int length_field = 2 * kWord;
        unsigned int idx = static_cast<unsigned int>(c->Message_Block_Index);
        c->Message_Block[idx++] = 0x80;
        // With 64-byte blocks the length takes the last 8 bytes. After 55 buffered bytes the 0x80
        // brings idx to 56 and one block is enough; after 56 bytes idx is 57 and the length moves
        // to a second block.
        if (idx > kBlock - length_field) {
            memset(c->Message_Block + idx, 0, kBlock - idx);
            Compress(c->Intermediate_Hash, c->Message_Block);
            idx = 0;
        }
        memset(c->Message_Block + idx, 0, kBlock - length_field - idx);
        store_be(c->Message_Block + kBlock - length_field, c->Length_High);
        store_be(c->Message_Block + kBlock - kWord, c->Length_Low);
        Compress(c->Intermediate_Hash, c->Message_Block);
        c->Message_Block_Index = 0;
    }
};

#endif
