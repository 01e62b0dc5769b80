// Agreement with Python's hashlib, hmac, zlib and base64 over seeded inputs
// (ha_golden.txt, made by tools/ha_golden.py).
#include "kernel/krn/ha/haxxhmac.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "ha_testutil.h"

namespace {

using namespace hatest;

// Compares digests, HMAC, PBKDF2 and the text codecs with rows of a text file, where the first
// character of a line (D, M, P or E) says which test reads it. Each test loads its rows with
// golden, rebuilds the input bytes from a seed and a length with gen, runs the library and
// compares the outcome with the expected text in the rest of the row. The two constants are xored
// into the row's seed so that key and salt bytes come from a different stream than the data they
// are used with.
const uint32_t kKeySalt = 0x9E3779B9u;
const uint32_t kSaltSalt = 0x85EBCA6Bu;
// The order is the column order of the M rows: Hmac reads r[3 + a] for kFive[a]. SHA384 therefore
// stands before SHA512, although its enumerator has the higher value.
const haHashAlgorithm_et kFive[] = {HA_ALG_MD5, HA_ALG_SHA1, HA_ALG_SHA256, HA_ALG_SHA384, HA_ALG_SHA512};

// Returns the rows of one kind, split at white space and without the kind letter. A file that
// cannot be opened records a failure but still returns, with no rows; the exact row counts in the
// callers then stop the test, where a loop over nothing would pass.
std::vector<std::vector<std::string>> golden(char kind)
{
    std::ifstream in(MERVAK_SOURCE_DIR "/tests/kernel/krn/ha/ha_golden.txt");
    EXPECT_TRUE(in.good()) << "golden file missing";
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] != kind)
            continue;
        // Steps over the kind letter and the separator behind it. A matching line needs at least
        // two characters, because substr throws when its start lies past the end.
        std::istringstream fields(line.substr(2));
        std::vector<std::string> row;
        // Splitting at white space cannot yield an empty field, so the file writes one as "-". The
        // encoding of even one byte is two characters or longer, so the mark cannot be mistaken
        // for data.
        for (std::string f; fields >> f;)
            row.push_back(f == "-" ? "" : f);
        rows.push_back(row);
    }
    return rows;
}

// The golden digests are lower case, while the library's encoded digests are upper case. Only a to
// z change ('a' 97 becomes 'A' 65), whatever the locale.
std::string upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; });
    return s;
}

std::string b64_of(const Bytes& b)
{
    // Four characters for each started group of three bytes. For 16 bytes this is 4 * (5 + 1) =
    // 24, exactly the padded length, so the encoder must succeed with no room to spare; for 48
    // bytes it is 68 where 64 are needed, and the resize below cuts the rest.
    std::string out(4 * (b.size() / 3 + 1), '\0');
    unsigned int len = 0;
    EXPECT_EQ(haEncBase64UC(b.data(), static_cast<unsigned int>(b.size()), ALPHABET_UC_BASE64, 0, nullptr,
                            &out[0], static_cast<unsigned int>(out.size()), &len),
              0);
    out.resize(len);
    return out;
}

TEST(HaGolden, Digests)
{
    // Must follow the column order of the D rows: the digest for six[a] is r[2 + a], after the
    // seed and the length.
    const haHashAlgorithm_et six[] = {HA_ALG_MD5, HA_ALG_SHA1, HA_ALG_SHA256, HA_ALG_SHA384, HA_ALG_SHA512, HA_ALG_CRC32};
    const auto rows = golden('D');
    // The count is exact, so regenerating the file with more or fewer rows means changing it here
    // too.
    ASSERT_EQ(rows.size(), 301u);
    for (const auto& r : rows) {
        const uint32_t seed = static_cast<uint32_t>(std::stoul(r[0]));
        const Bytes data = gen(seed, std::stoul(r[1]));
        for (int a = 0; a < 6; ++a) {
            SCOPED_TRACE(testing::Message() << haGetAlgorithmName(six[a]) << " seed " << seed << " length " << data.size());
            const std::string& want = r[2 + a];
            EXPECT_EQ(dispatch(six[a], data, true, 0), want);
            // The same bytes go in again cut by seed, then through the algorithm's own functions
            // cut by seed + 1, so block boundaries are met at different offsets in the two runs.
            EXPECT_EQ(dispatch(six[a], data, false, seed), want);
            EXPECT_EQ(direct(six[a], data, false, seed + 1), want);
            haxx_CTX ctx;
            ASSERT_EQ(haHashAll(&ctx, data.data(), static_cast<unsigned int>(data.size()), six[a], 1, 1), 0);
            EXPECT_EQ(std::string(ctx.hex_encoded_digest), upper(want));
            EXPECT_EQ(ctx.hex_encoded_len, want.size());
            // The expected text comes from haEncBase64UC applied to the golden digest, so this
            // line ties haHashAll to the library's encoder, not directly to Python's Base64.
            EXPECT_EQ(std::string(ctx.base64_encoded_digest), b64_of(unhex(want)));
            EXPECT_EQ(ctx.base64_encoded_len, strlen(ctx.base64_encoded_digest));
        }
    }
}

TEST(HaGolden, Hmac)
{
    const auto rows = golden('M');
    ASSERT_EQ(rows.size(), 120u);
    for (const auto& r : rows) {
        const uint32_t seed = static_cast<uint32_t>(std::stoul(r[0]));
        const Bytes data = gen(seed, std::stoul(r[1]));
        const Bytes key = gen(seed ^ kKeySalt, std::stoul(r[2]));
        for (int a = 0; a < 5; ++a) {
            SCOPED_TRACE(testing::Message() << haGetAlgorithmName(kFive[a]) << " seed " << seed << " key "
                                            << key.size() << " data " << data.size());
            haxx_CTX ctx;
            ASSERT_EQ(haHMACAll(kFive[a], data.data(), static_cast<unsigned int>(data.size()), key.data(),
                                static_cast<unsigned int>(key.size()), 1, 0, &ctx),
                      0u);
            EXPECT_EQ(std::string(ctx.hex_encoded_digest), upper(r[3 + a]));
            // In pieces: the inner hash must not care where the data was cut.
            ASSERT_EQ(haHMACInit(kFive[a], key.data(), static_cast<unsigned int>(key.size()), &ctx), 0u);
            // For empty data the points are {0, 0}, which makes one piece of length 0. It is
            // skipped below, so haHMACFinal then follows haHMACInit with no update between them.
            const std::vector<size_t> at = cuts(data.size(), false, seed);
            for (size_t i = 0; i + 1 < at.size(); ++i) {
                const unsigned int piece = static_cast<unsigned int>(at[i + 1] - at[i]);
                if (piece != 0) {
                    ASSERT_EQ(haHMACUpdate(data.data() + at[i], piece, &ctx), 0u);
                }
            }
            ASSERT_EQ(haHMACFinal(0, 0, &ctx), 0u);
            // haHMACFinal is called with both text flags 0, so the raw digest is read and turned
            // into lower-case hex here.
            EXPECT_EQ(hex(ctx.digest.generic, ctx.hashsize), r[3 + a]);
        }
    }
}

TEST(HaGolden, Pbkdf2)
{
    const auto rows = golden('P');
    ASSERT_EQ(rows.size(), 35u);
    for (const auto& r : rows) {
        // The row names the algorithm as text, so these rows run through the name parser as well.
        const haHashAlgorithm_et alg = haGetAlgorithm(r[0].data(), static_cast<unsigned int>(r[0].size()));
        const uint32_t seed = static_cast<uint32_t>(std::stoul(r[1]));
        const Bytes password = gen(seed, std::stoul(r[2]));
        const Bytes salt = gen(seed ^ kSaltSalt, std::stoul(r[3]));
        const unsigned int iterations = static_cast<unsigned int>(std::stoul(r[4]));
        const unsigned int length = static_cast<unsigned int>(std::stoul(r[5]));
        SCOPED_TRACE(testing::Message() << r[0] << " seed " << seed << " length " << length);
        // haPBKDF2 gets one length, which is both the number of bytes wanted and the size of this
        // buffer; the two must stay equal.
        Bytes out(length);
        ASSERT_EQ(haPBKDF2(alg, password.data(), static_cast<unsigned int>(password.size()), salt.data(),
                           static_cast<unsigned int>(salt.size()), iterations, length, out.data()),
                  0u);
        EXPECT_EQ(hex(out), r[6]);
    }
}

TEST(HaGolden, Codecs)
{
    const auto rows = golden('E');
    ASSERT_EQ(rows.size(), 130u);
    for (const auto& r : rows) {
        const uint32_t seed = static_cast<uint32_t>(std::stoul(r[0]));
        const Bytes data = gen(seed, std::stoul(r[1]));
        SCOPED_TRACE(testing::Message() << "seed " << seed << " length " << data.size());
        // The file writes a line break as '.', since a real one would end the row. '.' is in no
        // Base64 alphabet, so replacing or removing it cannot touch encoded data.
        std::string lines = r[2];
        std::replace(lines.begin(), lines.end(), '.', '\n');
        std::string plain = r[2];
        plain.erase(std::remove(plain.begin(), plain.end(), '.'), plain.end());
        const unsigned int n = static_cast<unsigned int>(data.size());

        std::string out(lines.size() + 16, '\0');
        unsigned int len = 0;
        const unsigned char nl[] = "\n";
        ASSERT_EQ(haEncBase64SB(data.data(), n, ALPHABET_B7_BASE64, 76, nl,
                                reinterpret_cast<unsigned char*>(&out[0]), static_cast<unsigned int>(out.size()), &len),
                  0);
        EXPECT_EQ(out.substr(0, len), lines);
        ASSERT_EQ(haEncBase64UC(data.data(), n, ALPHABET_UC_BASE64URL, 0, nullptr, &out[0],
                                static_cast<unsigned int>(out.size()), &len),
                  0);
        EXPECT_EQ(out.substr(0, len), r[3]);
        // haHexEncodeBlob is given no capacity, so the buffer must hold all of its output
        // beforehand: two characters per byte when the spacing is 0.
        out.assign(2 * n + 1, '\0');
        len = haHexEncodeBlob(data.data(), n, &out[0], 0);
        EXPECT_EQ(out.substr(0, len), r[4]);

        // Decoding back: padded text as it is, the line-broken text with white
        // space skipped, base64url, and base16 in both letter cases.
        struct Back {
            std::string text;
            ha_alphabet_et sel;
            unsigned int flags;
        };
        const Back back[] = {{plain, ALPHABET_UC_BASE64, 0}, {lines, ALPHABET_UC_BASE64, 1},
                             {r[3], ALPHABET_UC_BASE64URL, 0}, {r[4], ALPHABET_UC_BASE16, 0},
                             {hex(data), ALPHABET_UC_BASE16, 0}};
        for (const Back& b : back) {
            // One byte more than the capacity n passed to the decoder. It keeps the value 0xEE
            // unless the decoder writes past its limit.
            Bytes dst(n + 1, 0xEE);
            const QOR_UC* stop = nullptr;
            const unsigned int tn = static_cast<unsigned int>(b.text.size());
            const int rc = b.sel == ALPHABET_UC_BASE16
                               ? haDecBase16UC(b.text.data(), tn, b.sel, b.flags, dst.data(), n, &len, &stop)
                               : haDecBase64UC(b.text.data(), tn, b.sel, b.flags, dst.data(), n, &len, &stop);
            EXPECT_EQ(rc, 0) << b.text;
            EXPECT_EQ(Bytes(dst.begin(), dst.begin() + len), data) << b.text;
            EXPECT_EQ(dst[n], 0xEE);
            // The break after padding is allowed input but not consumed.
            const bool padded = b.text.find('=') != std::string::npos;
            // stop points into b.text itself, so the comparison needs that same string, not a
            // copy. One byte of data gives four characters ending in "==" and a break: tn is 5 and
            // stop is expected at offset 4. Without padding, or with flags 0, the whole text is
            // consumed.
            EXPECT_EQ(stop, b.text.data() + (b.flags && padded ? tn - 1 : tn)) << b.text;
        }
    }
}

} // namespace
