// DES through the single-DES coder: the published known-answer tests of NIST
// SP 800-17 (Appendix A and Tables B.1, B.2), the classic "Now is the time"
// vectors and Rivest's single-fault chain; then the coders' modes against
// golden data from an independent DES (nuvo_golden.txt) and their rules.
#include "kernel/krn/nuvo/nuvodes.h"

#include <gtest/gtest.h>

#include <string.h>

#include "nuvo_testutil.h"

namespace {

using nuvotest::Bytes;
using nuvotest::hex;
using nuvotest::unhex;

// On exactly one block coder 1 is plain DES.
Bytes ecb(const Bytes& key, Bytes block, bool decrypt = false)
{
    // The coder is always told eight bytes, so key and block must both hold at least that many;
    // nothing here checks it. The block comes in by value, and the caller's copy stays unchanged.
    if (decrypt)
        nuvodbv1__decode_block_v1(key.data(), 8, block.data(), 8);
    else
        nuvoebv1__encode_block_v1(key.data(), 8, block.data(), 8);
    return block;
}

// Each field is 16 hex digits, one DES block or key. One row serves both directions.
struct Kat {
    const char *key, *plain, *cipher;
};

// Table B.1 moves a single set bit through all 64 plaintext positions. Table B.2 does the same for
// the key but has only 56 rows: the low bit of each key byte is parity, so a byte steps from 80
// down to 02 and then goes back to 01.
const Kat kats[] = {
    // SP 800-17 Appendix A, sample round outputs.
    {"10316e028c8f3b4a", "0000000000000000", "82dcbafbdeab6602"},
    // Table B.1, variable plaintext, key 01..01.
    {"0101010101010101", "8000000000000000", "95f8a5e5dd31d900"},
    {"0101010101010101", "4000000000000000", "dd7f121ca5015619"},
    {"0101010101010101", "2000000000000000", "2e8653104f3834ea"},
    {"0101010101010101", "1000000000000000", "4bd388ff6cd81d4f"},
    {"0101010101010101", "0800000000000000", "20b9e767b2fb1456"},
    {"0101010101010101", "0400000000000000", "55579380d77138ef"},
    {"0101010101010101", "0200000000000000", "6cc5defaaf04512f"},
    {"0101010101010101", "0100000000000000", "0d9f279ba5d87260"},
    {"0101010101010101", "0080000000000000", "d9031b0271bd5a0a"},
    {"0101010101010101", "0040000000000000", "424250b37c3dd951"},
    {"0101010101010101", "0020000000000000", "b8061b7ecd9a21e5"},
    {"0101010101010101", "0010000000000000", "f15d0f286b65bd28"},
    {"0101010101010101", "0008000000000000", "add0cc8d6e5deba1"},
    {"0101010101010101", "0004000000000000", "e6d5f82752ad63d1"},
    {"0101010101010101", "0002000000000000", "ecbfe3bd3f591a5e"},
    {"0101010101010101", "0001000000000000", "f356834379d165cd"},
    {"0101010101010101", "0000800000000000", "2b9f982f20037fa9"},
    {"0101010101010101", "0000400000000000", "889de068a16f0be6"},
    {"0101010101010101", "0000200000000000", "e19e275d846a1298"},
    {"0101010101010101", "0000100000000000", "329a8ed523d71aec"},
    {"0101010101010101", "0000080000000000", "e7fce22557d23c97"},
    {"0101010101010101", "0000040000000000", "12a9f5817ff2d65d"},
    {"0101010101010101", "0000020000000000", "a484c3ad38dc9c19"},
    {"0101010101010101", "0000010000000000", "fbe00a8a1ef8ad72"},
    {"0101010101010101", "0000008000000000", "750d079407521363"},
    {"0101010101010101", "0000004000000000", "64feed9c724c2faf"},
    {"0101010101010101", "0000002000000000", "f02b263b328e2b60"},
    {"0101010101010101", "0000001000000000", "9d64555a9a10b852"},
    {"0101010101010101", "0000000800000000", "d106ff0bed5255d7"},
    {"0101010101010101", "0000000400000000", "e1652c6b138c64a5"},
    {"0101010101010101", "0000000200000000", "e428581186ec8f46"},
    {"0101010101010101", "0000000100000000", "aeb5f5ede22d1a36"},
    {"0101010101010101", "0000000080000000", "e943d7568aec0c5c"},
    {"0101010101010101", "0000000040000000", "df98c8276f54b04b"},
    {"0101010101010101", "0000000020000000", "b160e4680f6c696f"},
    {"0101010101010101", "0000000010000000", "fa0752b07d9c4ab8"},
    {"0101010101010101", "0000000008000000", "ca3a2b036dbc8502"},
    {"0101010101010101", "0000000004000000", "5e0905517bb59bcf"},
    {"0101010101010101", "0000000002000000", "814eeb3b91d90726"},
    {"0101010101010101", "0000000001000000", "4d49db1532919c9f"},
    {"0101010101010101", "0000000000800000", "25eb5fc3f8cf0621"},
    {"0101010101010101", "0000000000400000", "ab6a20c0620d1c6f"},
    {"0101010101010101", "0000000000200000", "79e90dbc98f92cca"},
    {"0101010101010101", "0000000000100000", "866ecedd8072bb0e"},
    {"0101010101010101", "0000000000080000", "8b54536f2f3e64a8"},
    {"0101010101010101", "0000000000040000", "ea51d3975595b86b"},
    {"0101010101010101", "0000000000020000", "caffc6ac4542de31"},
    {"0101010101010101", "0000000000010000", "8dd45a2ddf90796c"},
    {"0101010101010101", "0000000000008000", "1029d55e880ec2d0"},
    {"0101010101010101", "0000000000004000", "5d86cb23639dbea9"},
    {"0101010101010101", "0000000000002000", "1d1ca853ae7c0c5f"},
    {"0101010101010101", "0000000000001000", "ce332329248f3228"},
    {"0101010101010101", "0000000000000800", "8405d1abe24fb942"},
    {"0101010101010101", "0000000000000400", "e643d78090ca4207"},
    {"0101010101010101", "0000000000000200", "48221b9937748a23"},
    {"0101010101010101", "0000000000000100", "dd7c0bbd61fafd54"},
    {"0101010101010101", "0000000000000080", "2fbc291a570db5c4"},
    {"0101010101010101", "0000000000000040", "e07c30d7e4e26e12"},
    {"0101010101010101", "0000000000000020", "0953e2258e8e90a1"},
    {"0101010101010101", "0000000000000010", "5b711bc4ceebf2ee"},
    {"0101010101010101", "0000000000000008", "cc083f1e6d9e85f6"},
    {"0101010101010101", "0000000000000004", "d2fd8867d50d2dfe"},
    {"0101010101010101", "0000000000000002", "06e7ea22ce92708f"},
    {"0101010101010101", "0000000000000001", "166b40b44aba4bd6"},
    // Table B.2, variable key, plaintext 0.
    {"8001010101010101", "0000000000000000", "95a8d72813daa94d"},
    {"4001010101010101", "0000000000000000", "0eec1487dd8c26d5"},
    {"2001010101010101", "0000000000000000", "7ad16ffb79c45926"},
    {"1001010101010101", "0000000000000000", "d3746294ca6a6cf3"},
    {"0801010101010101", "0000000000000000", "809f5f873c1fd761"},
    {"0401010101010101", "0000000000000000", "c02faffec989d1fc"},
    {"0201010101010101", "0000000000000000", "4615aa1d33e72f10"},
    {"0180010101010101", "0000000000000000", "2055123350c00858"},
    {"0140010101010101", "0000000000000000", "df3b99d6577397c8"},
    {"0120010101010101", "0000000000000000", "31fe17369b5288c9"},
    {"0110010101010101", "0000000000000000", "dfdd3cc64dae1642"},
    {"0108010101010101", "0000000000000000", "178c83ce2b399d94"},
    {"0104010101010101", "0000000000000000", "50f636324a9b7f80"},
    {"0102010101010101", "0000000000000000", "a8468ee3bc18f06d"},
    {"0101800101010101", "0000000000000000", "a2dc9e92fd3cde92"},
    {"0101400101010101", "0000000000000000", "cac09f797d031287"},
    {"0101200101010101", "0000000000000000", "90ba680b22aeb525"},
    {"0101100101010101", "0000000000000000", "ce7a24f350e280b6"},
    {"0101080101010101", "0000000000000000", "882bff0aa01a0b87"},
    {"0101040101010101", "0000000000000000", "25610288924511c2"},
    {"0101020101010101", "0000000000000000", "c71516c29c75d170"},
    {"0101018001010101", "0000000000000000", "5199c29a52c9f059"},
    {"0101014001010101", "0000000000000000", "c22f0a294a71f29f"},
    {"0101012001010101", "0000000000000000", "ee371483714c02ea"},
    {"0101011001010101", "0000000000000000", "a81fbd448f9e522f"},
    {"0101010801010101", "0000000000000000", "4f644c92e192dfed"},
    {"0101010401010101", "0000000000000000", "1afa9a66a6df92ae"},
    {"0101010201010101", "0000000000000000", "b3c1cc715cb879d8"},
    {"0101010180010101", "0000000000000000", "19d032e64ab0bd8b"},
    {"0101010140010101", "0000000000000000", "3cfaa7a7dc8720dc"},
    {"0101010120010101", "0000000000000000", "b7265f7f447ac6f3"},
    {"0101010110010101", "0000000000000000", "9db73b3c0d163f54"},
    {"0101010108010101", "0000000000000000", "8181b65babf4a975"},
    {"0101010104010101", "0000000000000000", "93c9b64042eaa240"},
    {"0101010102010101", "0000000000000000", "5570530829705592"},
    {"0101010101800101", "0000000000000000", "8638809e878787a0"},
    {"0101010101400101", "0000000000000000", "41b9a79af79ac208"},
    {"0101010101200101", "0000000000000000", "7a9be42f2009a892"},
    {"0101010101100101", "0000000000000000", "29038d56ba6d2745"},
    {"0101010101080101", "0000000000000000", "5495c6abf1e5df51"},
    {"0101010101040101", "0000000000000000", "ae13dbd561488933"},
    {"0101010101020101", "0000000000000000", "024d1ffa8904e389"},
    {"0101010101018001", "0000000000000000", "d1399712f99bf02e"},
    {"0101010101014001", "0000000000000000", "14c1d7c1cffec79e"},
    {"0101010101012001", "0000000000000000", "1de5279dae3bed6f"},
    {"0101010101011001", "0000000000000000", "e941a33f85501303"},
    {"0101010101010801", "0000000000000000", "da99dbbc9a03f379"},
    {"0101010101010401", "0000000000000000", "b7fc92f91d8e92e9"},
    {"0101010101010201", "0000000000000000", "ae8e5caa3ca04e85"},
    {"0101010101010180", "0000000000000000", "9cc62df43b6eed74"},
    {"0101010101010140", "0000000000000000", "d863dbb5c59a91a0"},
    {"0101010101010120", "0000000000000000", "a1ab2190545b91d7"},
    {"0101010101010110", "0000000000000000", "0875041e64c570f7"},
    {"0101010101010108", "0000000000000000", "5a594528bebef1cc"},
    {"0101010101010104", "0000000000000000", "fcdb3291de21f0c0"},
    {"0101010101010102", "0000000000000000", "869efd7f9f265a09"},
    // The classic "Now is the time for all " blocks under 0123456789abcdef.
    {"0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815"},
    {"0123456789abcdef", "68652074696d6520", "6a271787ab8883f9"},
    {"0123456789abcdef", "666f7220616c6c20", "893d51ec4b563b53"},
};

TEST(NuvoDes, KnownAnswerTests)
{
    for (const Kat& k : kats) {
        EXPECT_EQ(hex(ecb(unhex(k.key), unhex(k.plain))), k.cipher) << "key " << k.key << " plain " << k.plain;
        // Starts from the published cipher text, not from the result above, so a fault in one
        // direction cannot hide or cause a failure in the other.
        EXPECT_EQ(hex(ecb(unhex(k.key), unhex(k.cipher), true)), k.plain) << "key " << k.key << " cipher " << k.cipher;
    }
}

// X(i+1) = E(Xi, Xi) for even i, D(Xi, Xi) for odd; X16 rules out every
// single fault in the tables and the key schedule (R. Rivest, "Testing
// implementations of DES").
TEST(NuvoDes, RivestChain)
{
    Bytes x = unhex("9474b8e8c73bca7d");
    // x is key and block at once. This works because ecb changes its own copy of the block, so the
    // key bytes stay intact during the call. Step 0 encrypts, step 1 decrypts, and step 15, a
    // decryption, yields X16.
    for (int i = 0; i < 16; ++i)
        x = ecb(x, x, i & 1);
    EXPECT_EQ(hex(x), "1b1a2ddb4c642438");
}

// Whole blocks under zero IV are CBC: block 2 of the classic vectors, entered
// as P2 XOR C1, must come out as the ECB answer.
TEST(NuvoDes, WholeBlocksAreCbcWithZeroVector)
{
    // The adjacent literals join into one string of 48 digits, giving three blocks of eight bytes.
    Bytes buf = unhex("4e6f772069732074" "68652074696d6520" "666f7220616c6c20");
    const Bytes c1 = unhex("3fa40e8a984d4815"), c2 = unhex("6a271787ab8883f9");
    // The chaining XORs the previous cipher block in once more, which cancels this one. The first
    // byte of block 2 is 0x68 ^ 0x3f = 0x57 here, and 0x57 ^ 0x3f is 0x68 again when DES sees it.
    for (int i = 0; i < 8; ++i) {
        buf[8 + i] ^= c1[i];
        buf[16 + i] ^= c2[i];
    }
    // Saved after the XOR, because decoding gives back what the coder was fed and not the classic
    // text.
    const Bytes plain = buf;
    const Bytes key = unhex("0123456789abcdef");
    nuvoebv1__encode_block_v1(key.data(), 8, buf.data(), static_cast<uint32_t>(buf.size()));
    EXPECT_EQ(hex(buf), "3fa40e8a984d4815" "6a271787ab8883f9" "893d51ec4b563b53");
    nuvodbv1__decode_block_v1(key.data(), 8, buf.data(), static_cast<uint32_t>(buf.size()));
    EXPECT_EQ(buf, plain);
}

// The arguments are key, key length in bytes, the buffer that is changed in place, and its length.
// The buffer length is 32 bits wide, while the key length has 16.
typedef void (*Coder)(const unsigned char*, uint16_t, unsigned char*, uint32_t);

// kind is matched against the first column of the golden file and also names the mode in failure
// messages. encode and decode have to be inverses of each other.
struct Mode {
    const char* kind;
    Coder encode, decode;
};

// A mode listed here also goes through the round-trip and equal-key tests. The golden test expects
// a fixed number of rows, so adding a mode means adding its golden data and raising that count.
const Mode modes[] = {
    {"ebv1", nuvoebv1__encode_block_v1, nuvodbv1__decode_block_v1},
    {"tiC", nuvote__t_encryptiC, nuvotd__t_decryptiC},
    {"toC", nuvote__t_encryptoC, nuvotd__t_decryptoC},
};

TEST(NuvoDes, ModesMatchIndependentReference)
{
    int checked = 0;
    for (const nuvotest::GoldenRow& r : nuvotest::golden()) {
        // At most one mode matches a row; rows of another kind, such as the payload cipher's
        // "penc", match none and are passed over.
        for (const Mode& m : modes) {
            if (r.kind != m.kind)
                continue;
            Bytes buf = r.plain;
            const uint16_t keylen = static_cast<uint16_t>(r.key.size());
            // The length comes from its own column and not from the size of the buffer, so the
            // plain column must hold at least that many bytes.
            m.encode(r.key.data(), keylen, buf.data(), r.length);
            EXPECT_EQ(hex(buf), hex(r.cipher)) << r.kind << " key " << hex(r.key) << " len " << r.length;
            // Decodes the buffer just encoded, so a wrong encoding usually makes this check fail
            // as well; look at the first failure of a row.
            m.decode(r.key.data(), keylen, buf.data(), r.length);
            EXPECT_EQ(buf, r.plain) << r.kind << " back, key " << hex(r.key) << " len " << r.length;
            ++checked;
        }
    }
    // 144 comparisons. A golden file that is missing, or that lost the rows of one mode, fails
    // here instead of passing unnoticed.
    EXPECT_EQ(checked, 3 * 4 * 12);
}

Bytes pattern(size_t n, int seed)
{
    // Sums are cut to a byte: seed 3 starts at 393 - 256 = 137, followed by 166. The shifted term
    // adds one more for each eight bytes.
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<unsigned char>(seed * 131 + i * 29 + (i >> 3));
    return b;
}

// Runs each mode through every key length from 0 to 16 and every buffer length from 0 to 40, so
// empty buffers, lone tails and whole blocks with and without a tail all meet short and full keys.
TEST(NuvoDes, RoundTripEveryLengthAndKeyLength)
{
    // Sixteen bytes, the longest key length used below, so no coder is offered a length beyond the
    // end of the key.
    const Bytes key = pattern(16, 7);
    for (const Mode& m : modes)
        for (uint16_t keylen = 0; keylen <= 16; ++keylen)
            for (uint32_t len = 0; len <= 40; ++len) {
                const Bytes plain = pattern(len, static_cast<int>(len + keylen));
                Bytes buf = plain;
                // The guard sits at index len, directly behind the data the coder is told about.
                // It also keeps the vector non-empty when len is 0.
                buf.push_back(0xa5);  // must stay untouched
                m.encode(key.data(), keylen, buf.data(), len);
                // In a buffer below one block, coder 1 only XORs a mask over the data, so a byte
                // whose mask byte is zero comes out unchanged. Over four bytes or more such a
                // match is not expected.
                if (len >= 4) {  // a single byte may map to itself
                    EXPECT_NE(Bytes(buf.begin(), buf.begin() + len), plain) << m.kind << " " << len;
                }
                m.decode(key.data(), keylen, buf.data(), len);
                // Checked after both calls, so a stray write by either of them is caught, unless
                // decoding happens to restore the byte.
                EXPECT_EQ(buf.back(), 0xa5) << m.kind << " wrote past the buffer";
                // The guard has to go before the comparison, since plain does not contain it.
                buf.pop_back();
                EXPECT_EQ(buf, plain) << m.kind << " keylen " << keylen << " len " << len;
            }
}

// Single-DES encoding of a whole buffer of any length, unlike ecb with its fixed block. keylen is
// passed on separately from the key's size, which lets the key tests claim fewer bytes than the
// vector holds.
Bytes encoded(const Bytes& key, uint16_t keylen, Bytes buf)
{
    nuvoebv1__encode_block_v1(key.data(), keylen, buf.data(), static_cast<uint32_t>(buf.size()));
    return buf;
}

TEST(NuvoDes, KeyRules)
{
    // 21 bytes make two whole blocks and a five-byte tail, so each key rule is tested on both
    // paths of the coder.
    const Bytes plain = pattern(21, 3);
    // Ten bytes: a full DES key and two more that must have no effect when keylen is 10.
    const Bytes key = unhex("133457799bbcdff1" "0e32");
    // Only the first eight bytes count.
    EXPECT_EQ(encoded(key, 10, plain), encoded(key, 8, plain));
    // Parity bits (the low bit of each byte) are ignored.
    Bytes flipped = key;
    // Only the lowest bit changes: 0x13 becomes 0x12 and 0x34 becomes 0x35.
    for (int i = 0; i < 8; ++i)
        flipped[i] ^= 1;
    EXPECT_EQ(encoded(flipped, 8, plain), encoded(key, 8, plain));
    // A short key is zero-filled; the bytes past keylen are never read.
    Bytes short_key = unhex("1334577900000000");
    Bytes dirty = unhex("13345779ffffffff");
    // With keylen 4 the key used is 13345779 followed by four zero bytes, whatever the vector
    // holds behind them.
    EXPECT_EQ(encoded(dirty, 4, plain), encoded(short_key, 8, plain));
    // Counterpart to the equalities above: with keylen 7 the last byte counts as 0x00 instead of
    // 0xf1. These differ in more than the parity bit, so the result has to change.
    EXPECT_NE(encoded(key, 7, plain), encoded(key, 8, plain));
}

// Below one block the buffer is XOR-ed with E_K(0) in both directions.
TEST(NuvoDes, ResidualOnlyIsMaskOfZeroBlock)
{
    const Bytes key = unhex("0123456789abcdef");
    // Eight zero bytes through one plain DES block give the mask; a buffer of len bytes uses its
    // first len bytes.
    const Bytes mask = ecb(key, Bytes(8, 0));
    for (uint32_t len = 1; len < 8; ++len) {
        const Bytes plain = pattern(len, 5);
        // Both copies start from the same plain bytes, so the decoder is not undoing the encoder
        // here. Equal results show that the two calls do the same thing below one block.
        Bytes enc = plain, dec = plain;
        nuvoebv1__encode_block_v1(key.data(), 8, enc.data(), len);
        nuvodbv1__decode_block_v1(key.data(), 8, dec.data(), len);
        for (uint32_t i = 0; i < len; ++i) {
            EXPECT_EQ(enc[i], plain[i] ^ mask[i]) << len;
            EXPECT_EQ(dec[i], enc[i]) << len;
        }
    }
}

// Rebuilds the three-pass mode from separate calls of coder 1: encode with the first half of the
// key, decode with the second, encode with the first again. Each call runs over the whole buffer
// with its own chaining before the next one starts, and that is what tells this mode from one that
// chains around the triple operation.
TEST(NuvoDes, InnerCbcIsThreeCoderPasses)
{
    const Bytes key = unhex("0123456789abcdef" "fedcba9876543210");
    // The second half gets its own vector, so that each single pass can be given an 8-byte key.
    const Bytes k2(key.begin() + 8, key.end());
    // Besides an empty buffer these cover a lone tail, one block, a block with a five-byte tail,
    // and four blocks. Tails matter because every pass has to treat them the way the combined call
    // does.
    for (uint32_t len : {0u, 5u, 8u, 13u, 32u}) {
        Bytes a = pattern(len, 9), b = a;
        // keylen is 16 here because both halves are needed, while the passes below are each told
        // 8.
        nuvote__t_encryptiC(key.data(), 16, a.data(), len);
        nuvoebv1__encode_block_v1(key.data(), 8, b.data(), len);
        nuvodbv1__decode_block_v1(k2.data(), 8, b.data(), len);
        nuvoebv1__encode_block_v1(key.data(), 8, b.data(), len);
        EXPECT_EQ(a, b) << len;
    }
}

// With K1 = K2 the EDE modes collapse to single DES.
TEST(NuvoDes, TripleDesWithEqualKeysIsSingleDes)
{
    const Bytes key = unhex("0123456789abcdef" "0123456789abcdef");
    // For coder 1 the result follows from its using only the first eight key bytes. For the other
    // two modes it depends on the middle decryption undoing the first encryption, which leaves one
    // encryption, and this must hold for the tails of lengths 3 and 27 too.
    for (const Mode& m : modes)
        for (uint32_t len : {3u, 8u, 27u}) {
            // The expected side generates the same pattern again, because a is overwritten by the
            // call.
            Bytes a = pattern(len, 11);
            m.encode(key.data(), 16, a.data(), len);
            EXPECT_EQ(a, encoded(key, 8, pattern(len, 11))) << m.kind << " " << len;
        }
}

} // namespace
