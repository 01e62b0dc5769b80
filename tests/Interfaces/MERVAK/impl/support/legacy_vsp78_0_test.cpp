// The conversion entry and the matrix: worked rows for every converter, and
// every sample and every block of code points against Python's codecs
// (tools/gen_enc_golden.py).
#include "Interfaces/MERVAK/impl/support/legacy_vsp78_0.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "Interfaces/MERVAK/impl/support/stringconversion.h"
#include "enc_test_util.h"

using namespace support::legacy;
using namespace enc_test;

namespace {

// The order is shared: formNames, clientEncoding, letterA, the table in descriptor() and the
// columns of the golden file are all indexed by it. A new or moved form has to be moved in each of
// them. It is not the order of the converter matrix, where UTF8 has index 3.
enum Form { Latin1, UTF8, CESU8, UCS2BE, UCS2LE, UCS4BE, UCS4LE, FormCount };
const char* const formNames[FormCount] = {"ASCII", "UTF8", "CESU8", "UCS2", "UCS2Swapped", "UCS4", "UCS4Swapped"};

// Lets a test run the same case through the client entry by indexing with the same Form, so both
// entries can be held to one set of expected bytes.
const support::UC::char_encoding clientEncoding[FormCount] = {
    support::UC::CHAR_ENCODING_ASCII,   support::UC::CHAR_ENCODING_UTF8,    support::UC::CHAR_ENCODING_CESU8,
    support::UC::CHAR_ENCODING_UCS2_BE, support::UC::CHAR_ENCODING_UCS2_LE, support::UC::CHAR_ENCODING_UCS4_BE,
    support::UC::CHAR_ENCODING_UCS4_LE};

// "A" in every form.
const char* const letterA[FormCount] = {"41", "41", "41", "00 41", "41 00", "00 00 00 41", "41 00 00 00"};

// The terminator is one zero unit of the form: two bytes for UCS-2, four for UCS-4, and one for
// the rest, including the variable-width forms.
size_t terminatorOf(Form f) { return f == UCS2BE || f == UCS2LE ? 2 : f == UCS4BE || f == UCS4LE ? 4 : 1; }

tsp81_CodePage latin1Page()
{
    // An identity map: byte i stands for code point i, and mapchar stays 0. Passing it sends a
    // conversion down the code page path while the expected characters remain those of a
    // conversion without a page.
    tsp81_CodePage cp{};
    for (int i = 0; i < 256; ++i)
        cp.map[i] = uint16_t(i);
    return cp;
}

const tsp77encoding* descriptor(Form f)
{
    // Follows the order of Form, not the order in which the descriptors are numbered.
    const tsp77encoding* const all[FormCount] = {sp77encodingAscii, sp77encodingUTF8,        sp77encodingCESU8,
                                                 sp77encodingUCS2,  sp77encodingUCS2Swapped, sp77encodingUCS4,
                                                 sp77encodingUCS4Swapped};
    return all[f];
}

// parsed counts source bytes, not characters. On a failure it and out normally describe the part
// converted before the stop, so the tests can check where a conversion gave up as well as why.
struct Outcome {
    t_sp78ConversionResult rc;
    t_len parsed;
    std::string out;  // hex of the bytes written
};

Outcome convert(Form from, const Bytes& src, Form to, t_len room, bool terminate = false,
                const tsp81_CodePage* cp = nullptr)
{
    // One byte more than the converter is told about serves as a guard. The counters start at 99
    // so that a call that leaves them unset doesn't pass for one that reports 0.
    Bytes dest(room + 1, 0xEE);
    t_len written = 99, parsed = 99;
    const t_sp78ConversionResult rc = sp78convertStringCp(descriptor(to), dest.data(), room, &written, terminate,
                                                          descriptor(from), src.data(), t_len(src.size()), &parsed,
                                                          cp);
    EXPECT_EQ(0xEE, dest[room]) << "wrote past the target";
    EXPECT_LE(written, room);
    // Only the reported bytes are turned into hex; whatever a failed conversion leaves behind them
    // inside the target is not compared.
    return {rc, parsed, hex(dest.data(), written)};
}

TEST(ConversionEntry, ArgumentChecks)
{
    unsigned char dest[8];
    const unsigned char src[] = {'a'};
    t_len written = 99, parsed = 99;
    // A null source is accepted when its length is 0, as there is nothing to read; a null target
    // or a missing descriptor is refused. No row asks for a terminator, so an empty source leaves
    // the target empty.
    struct Row {
        const char* what;
        const tsp77encoding* destEnc;
        void* destBuf;
        t_len destLen;
        const tsp77encoding* srcEnc;
        const void* srcBuf;
        t_len srcLen;
        t_sp78ConversionResult rc;
    } rows[] = {
        {"no target descriptor", nullptr, dest, 8, sp77encodingAscii, src, 1, sp78_NullArgument},
        {"no source descriptor", sp77encodingAscii, dest, 8, nullptr, src, 1, sp78_NullArgument},
        {"no source buffer", sp77encodingAscii, dest, 8, sp77encodingAscii, nullptr, 1, sp78_NullArgument},
        {"no source buffer, empty", sp77encodingAscii, dest, 8, sp77encodingAscii, nullptr, 0, sp78_Ok},
        {"no target buffer", sp77encodingAscii, nullptr, 8, sp77encodingAscii, src, 1, sp78_NullArgument},
        {"target length 0", sp77encodingAscii, dest, 0, sp77encodingAscii, src, 1, sp78_TargetExhausted},
    };
    for (const Row& r : rows) {
        // Both counters are reset for each row, because the entry has to set them to 0 even when
        // it refuses its arguments; otherwise a zero from the previous row would hide a missing
        // assignment.
        written = parsed = 99;
        EXPECT_EQ(r.rc, sp78convertStringCp(r.destEnc, r.destBuf, r.destLen, &written, 0, r.srcEnc, r.srcBuf,
                                            r.srcLen, &parsed, nullptr))
            << r.what;
        EXPECT_EQ(0u, written) << r.what;
        EXPECT_EQ(0u, parsed) << r.what;
    }
    // A descriptor whose type code has no matrix index.
    tsp77encoding foreign = *sp77encodingAscii;
    foreign.EncodingType = csp_unicode_native;
    // Both encodings are unusable here, but the target length is 0 as well, and that is what gets
    // reported. This pins the length check ahead of the matrix lookup.
    EXPECT_EQ(sp78_TargetExhausted,
              sp78convertStringCp(&foreign, dest, 0, &written, 0, &foreign, src, 1, &parsed, nullptr));
    EXPECT_EQ(sp78_BadSourceEncoding,
              sp78convertStringCp(sp77encodingAscii, dest, 8, &written, 0, &foreign, src, 1, &parsed, nullptr));
    EXPECT_EQ(sp78_BadTargetEncoding,
              sp78convertStringCp(&foreign, dest, 8, &written, 0, sp77encodingAscii, src, 1, &parsed, nullptr));
}

TEST(ConversionEntry, MatrixIndexAndTexts)
{
    for (int f = 0; f < FormCount; ++f) {
        const int index = sp78getConvertFuncIndex(descriptor(Form(f)));
        // The matrix has its own order, so the indexes are listed by Form: UCS2 is form 3 but row
        // 1, and UTF8 is form 1 but row 3. A wrong index would silently pick another converter.
        const int expected[FormCount] = {0, 3, 6, 1, 2, 4, 5};
        EXPECT_EQ(expected[f], index) << formNames[f];
    }
    // A null descriptor gives the same kind of answer as an unknown one, a negative index, which
    // has to be tested before it is used to address the matrix.
    EXPECT_EQ(-1, sp78getConvertFuncIndex(nullptr));
    // Listed in the numeric order of the result codes, 0 to 7, since the loop casts its counter to
    // the result type. The first value behind them has no text and gives null.
    const char* texts[] = {"Ok",          "SourceExhausted",     "SourceCorrupted",   "TargetExhausted",
                           "TargetNotTerminated", "BadSourceEncoding", "BadTargetEncoding", "NullArgument"};
    for (int i = 0; i < 8; ++i)
        EXPECT_STREQ(texts[i], sp78errString(t_sp78ConversionResult(i)));
    EXPECT_EQ(nullptr, sp78errString(t_sp78ConversionResult(8)));
}

TEST(ConversionEntry, Terminators)
{
    // Each row asks for a terminator of T bytes behind the W bytes written. It is stored whole or
    // not at all: an empty source into three bytes of UCS-4 stores nothing. A tail still gets its
    // prefix terminated before it is reported, while a damaged source does not.
    struct Row {
        const char* what;
        Form from;
        const char* src;
        Form to;
        t_len room;
        t_sp78ConversionResult rc;
        const char* out;
    } rows[] = {
        {"empty source, room for T", Latin1, "", UCS2LE, 2, sp78_Ok, "00 00"},
        {"empty source, short target", Latin1, "", UCS4BE, 3, sp78_TargetNotTerminated, ""},
        {"text and terminator fit", Latin1, "61 62", UTF8, 3, sp78_Ok, "61 62 00"},
        {"no room for the terminator", Latin1, "61 62", UTF8, 2, sp78_TargetNotTerminated, "61 62"},
        {"already terminated", Latin1, "61 00", UTF8, 2, sp78_Ok, "61 00"},
        // A text that is only its terminator (W = T) gets a second one.
        {"only a terminator", Latin1, "00", UTF8, 2, sp78_Ok, "00 00"},
        {"UCS-2 already terminated", UCS2BE, "00 61 00 00", UCS2BE, 4, sp78_Ok, "00 61 00 00"},
        {"tail reported after terminating", UCS2LE, "61 00 62", UTF8, 8, sp78_SourceExhausted, "61 00"},
        {"cell failure leaves it unterminated", UTF8, "61 80 62", Latin1, 8, sp78_SourceCorrupted, "61"},
        {"a cut last character is a tail", UTF8, "61 C3", Latin1, 8, sp78_SourceExhausted, "61 00"},
        {"a stray continuation byte at the end is no tail", UTF8, "61 80", Latin1, 8, sp78_SourceCorrupted, "61"},
    };
    for (const Row& r : rows) {
        // The true requests the terminator. out includes it when it was stored, so "61 62" with
        // room for three bytes is expected as "61 62 00".
        const Outcome o = convert(r.from, hex(r.src), r.to, r.room, true);
        EXPECT_EQ(r.rc, o.rc) << r.what;
        EXPECT_EQ(r.out, o.out) << r.what;
    }
}

TEST(ConversionEntry, CurrentCodePageReachesAsciiCells)
{
    tsp81_CodePage cp{};
    for (int i = 0; i < 256; ++i)
        cp.map[i] = uint16_t(i);
    // Makes byte 80 stand for U+20AC, so a result of 80 or 20 AC can only come from the page and
    // not from a plain Latin-1 reading.
    cp.map[0x80] = 0x20AC;
    const Bytes euro = hex("E2 82 AC");
    unsigned char dest[4];
    t_len written = 0, parsed = 0;
    // The two entries called next take no page argument and use the current one. The checks up to
    // the restoring call are non-fatal on purpose of control flow: a fatal one would return early
    // and leave the current page pointing at this function's local variable.
    const tsp81_CodePage* previous = sp81SetCodePage(&cp);
    EXPECT_EQ(sp78_Ok, sp78convertString(sp77encodingAscii, dest, 4, &written, 0, sp77encodingUTF8, euro.data(), 3,
                                         &parsed));
    EXPECT_EQ("80", hex(dest, written));
    // The other direction, through the buffer entry: byte 80 is looked up in the page and becomes
    // the UCS-2 unit 20 AC.
    const unsigned char b80[] = {0x80};
    EXPECT_EQ(sp78_Ok, sp78convertBuffer(sp77encodingUCS2, dest, 4, &written, sp77encodingAscii, b80, 1, &parsed));
    EXPECT_EQ("20 AC", hex(dest, written));
    sp81SetCodePage(previous);
    // With a null page given explicitly, U+20AC has no byte in the target and is replaced by '?',
    // 3F, which is still a success.
    EXPECT_EQ(sp78_Ok, sp78convertBufferCp(sp77encodingAscii, dest, 4, &written, sp77encodingUTF8, euro.data(), 3,
                                           &parsed, nullptr));
    EXPECT_EQ("3F", hex(dest, written));
}

// A cut sequence converted to ASCII is never success with bytes dropped:
// cut by a byte that follows it, it is a damaged source; cut by the end, a
// tail. Both entries give the counts of what was converted before it.
TEST(ConversionEntry, CutSequencesToAsciiAreNeverOk)
{
    const tsp81_CodePage latin1 = latin1Page();
    // The two entries use different result types, so each case names both. They don't always
    // correspond: a UCS-4 source has no converter to ASCII, which is a bad source encoding for one
    // entry and a corrupted source for the other.
    struct Case {
        Form from;
        std::string src;
        t_sp78ConversionResult rc;
        kub::UC::ConversionResult clientRc;
        t_len parsed;
        std::string out;
    };
    // Fixed-width sources cut inside a unit. In "00 41 00" the first unit converts and the odd
    // byte remains as a tail, so two bytes are parsed. A lone byte leaves nothing converted.
    std::vector<Case> cases = {
        {UCS2BE, "00 41 00", sp78_SourceExhausted, kub::UC::SourceExhausted, 2, "41"},
        {UCS2LE, "41", sp78_SourceExhausted, kub::UC::SourceExhausted, 0, ""},
        {UCS4LE, "41 00 00 00 42", sp78_BadSourceEncoding, kub::UC::SourceCorrupted, 0, ""},
    };
    // The last two CESU-8 rows start with a complete high surrogate of three bytes, which becomes
    // its own '?', and then break off inside the low one. That is why they have three whole bytes
    // and "3F" as output although the pair is never finished.
    struct Cut {
        Form from;
        const char* bytes;  // whole characters, then a sequence cut after 1..n-1 bytes
        t_len whole;        // the bytes of those whole characters
        const char* out;    // and what they become
    } cuts[] = {
        {UTF8, "C3", 0, ""},         {UTF8, "E2", 0, ""},          {UTF8, "E2 82", 0, ""},
        {UTF8, "F0", 0, ""},         {UTF8, "F0 9F", 0, ""},       {UTF8, "F0 9F 98", 0, ""},
        {CESU8, "C3", 0, ""},        {CESU8, "ED", 0, ""},         {CESU8, "ED A0", 0, ""},
        {CESU8, "ED A0 BD ED", 3, "3F"}, {CESU8, "ED A0 BD ED B8", 3, "3F"},
    };
    // What stands before and after the cut sequence. An empty second part puts the cut at the end
    // of the source, where it is a tail; otherwise a letter follows and the source is damaged.
    // Eleven cuts in five places add 55 cases to the three above.
    const std::pair<std::string, std::string> places[] = {{"", "41"}, {"41", "41"}, {"41", "41 42"}, {"", ""},
                                                          {"41", ""}};
    // Joins hex texts with a space only when both have content. The result is compared as text
    // with the output of hex(), so a stray leading or trailing space would fail a correct
    // conversion.
    const auto join = [](const std::string& a, const std::string& b) {
        return a.empty() || b.empty() ? a + b : a + " " + b;
    };
    for (const Cut& c : cuts) {
        for (const auto& place : places) {
            const bool tail = place.second.empty();
            // For "ED A0 BD ED" behind "41" at the end of the source, this expects
            // SourceExhausted, 1 + 3 = 4 bytes parsed and the output "41 3F".
            cases.push_back({c.from, join(join(place.first, c.bytes), place.second),
                             tail ? sp78_SourceExhausted : sp78_SourceCorrupted,
                             tail ? kub::UC::SourceExhausted : kub::UC::SourceCorrupted,
                             t_len(hex(place.first).size()) + c.whole, join(place.first, c.out)});
        }
    }
    // Without a page and with the identity page the results must be the same, although the code
    // page path of the converter treats a cut sequence differently when called directly.
    const tsp81_CodePage* const pages[] = {nullptr, &latin1};
    for (const Case& k : cases) {
        const Bytes src = hex(k.src);
        SCOPED_TRACE(std::string(formNames[k.from]) + " " + k.src);
        for (const tsp81_CodePage* cp : pages) {
            const Outcome o = convert(k.from, src, Latin1, 16, false, cp);
            EXPECT_EQ(k.rc, o.rc) << sp78errString(o.rc) << (cp ? " with a code page" : "");
            EXPECT_EQ(k.parsed, o.parsed);
            EXPECT_EQ(k.out, o.out);
        }
        // Runs the same case through the client entry, which counts in size_t and here adds no
        // terminator. Byte 16 is the guard behind the 16 bytes it may use.
        Bytes dest(17, 0xEE);
        size_t written = 99, parsed = 99;
        EXPECT_EQ(k.clientRc, support::UC::convertString(support::UC::CHAR_ENCODING_ASCII, dest.data(), 16, &written,
                                                         false, clientEncoding[k.from], src.data(), src.size(),
                                                         &parsed));
        EXPECT_EQ(k.parsed, parsed);
        EXPECT_EQ(k.out, hex(dest.data(), written));
        EXPECT_EQ(0xEE, dest[16]);
    }
}

// Damage that the part before a cut last sequence holds is reported at once,
// in every column: a sequence that runs into the cut-off lead byte, a stray
// continuation byte or an overlong form before it.
TEST(ConversionEntry, DamageBeforeACutLastSequenceIsNoCut)
{
    // Each source has one good letter and its damage at offset 1, which gives the same expected
    // prefix for all of them. Each also ends in an incomplete sequence, so looking at the end
    // alone would give SourceExhausted. "E0 80" and "C1 BF" are overlong forms, "C2 C3" a lead
    // byte without its follower.
    const char* const sources[] = {"41 C2 C3", "41 E2 82 E2", "41 C2 F0 9F", "41 E0 80 C3", "41 80 C3",
                                   "41 F0 9F 98 E2 82", "41 C1 BF E2"};
    for (Form from : {UTF8, CESU8}) {
        for (const char* s : sources) {
            // The columns include the copy into the same encoding, which has to check the source
            // just as the real conversions do instead of passing the bytes through.
            for (int to = 0; to < FormCount; ++to) {
                const Outcome o = convert(from, hex(s), Form(to), 16);
                SCOPED_TRACE(std::string(formNames[from]) + " " + s + " to " + formNames[to]);
                EXPECT_EQ(sp78_SourceCorrupted, o.rc) << sp78errString(o.rc);
                EXPECT_EQ(1u, o.parsed);
                EXPECT_EQ(letterA[to], o.out);
            }
        }
    }
    // A CESU-8 pair whose low half is cut by a lead byte: the columns that
    // join pairs stop before the pair, the others after its high half.
    const Bytes pair = hex("ED A0 BD ED C3");
    // UTF-8 and UCS-4 need both halves to form one character, so they have nothing to write for
    // the high half and report 0 bytes parsed. UCS-2, ASCII and CESU-8 handle each half by itself
    // and have already taken three bytes.
    struct {
        Form to;
        t_len parsed;
        const char* out;
    } pairRows[] = {{UTF8, 0, ""}, {UCS4BE, 0, ""}, {UCS2BE, 3, "D8 3D"}, {Latin1, 3, "3F"}, {CESU8, 3, "ED A0 BD"}};
    for (const auto& r : pairRows) {
        const Outcome o = convert(CESU8, pair, r.to, 16);
        EXPECT_EQ(sp78_SourceCorrupted, o.rc) << formNames[r.to];
        EXPECT_EQ(r.parsed, o.parsed) << formNames[r.to];
        EXPECT_EQ(r.out, o.out) << formNames[r.to];
    }
    // The same pair without the C3 simply ends too early, so the joining column now reports a tail
    // instead of damage.
    EXPECT_EQ(sp78_SourceExhausted, convert(CESU8, hex("ED A0 BD ED"), UCS4BE, 16).rc);
}

// The cells of the UTF-8 and CESU-8 rows on their own, as the entry calls
// them: a last sequence cut by the end of what they get is SourceExhausted
// with the counts before it (never Ok: the entry judges what lies behind
// it), a damaged one SourceCorrupted. With a code page the ASCII cell takes
// a cut one as damaged.
TEST(Converters, VariableWidthCellsOnTheirOwn)
{
    const tsp81_CodePage latin1 = latin1Page();
    // "41 E0 80" also ends early, but no third byte could make it valid: after E0 a second byte of
    // 80 is already overlong. It therefore counts as damage and not as a cut.
    struct Case {
        const char* src;
        t_sp78ConversionResult rc;
    } cases[] = {{"41 C3", sp78_SourceExhausted},        {"41 E2 82", sp78_SourceExhausted},
                 {"41 EF BF", sp78_SourceExhausted},     {"41 C3 42", sp78_SourceCorrupted},
                 {"41 E0 80 AF", sp78_SourceCorrupted}, {"41 E0 80", sp78_SourceCorrupted}};
    for (Form from : {UTF8, CESU8}) {
        for (int to = 0; to < FormCount; ++to) {
            // The matrix is addressed by source first, then target. The indexes come from
            // sp78getConvertFuncIndex and not from the Form values, which are numbered
            // differently.
            const t_sp78ConvertFunc cell =
                sp78Converter[sp78getConvertFuncIndex(descriptor(from))][sp78getConvertFuncIndex(descriptor(Form(to)))];
            for (const Case& c : cases) {
                for (const tsp81_CodePage* cp : {static_cast<const tsp81_CodePage*>(nullptr), &latin1}) {
                    // The page is varied for the ASCII column alone; the other columns run once,
                    // without one.
                    if (cp && to != Latin1)
                        continue;
                    SCOPED_TRACE(std::string(formNames[from]) + " " + c.src + " to " + formNames[to] +
                                 (cp ? " with a code page" : ""));
                    const Bytes src = hex(c.src);
                    Bytes dest(16, 0xEE);
                    t_len parsed = 0, written = 0;
                    // A cell takes the source arguments before the target ones, the reverse of the
                    // entry, and has no terminate flag. Calling it directly shows its own answer
                    // before the entry has judged the tail.
                    const t_sp78ConversionResult rc = cell(descriptor(from), src.data(), t_len(src.size()), &parsed,
                                                           descriptor(Form(to)), dest.data(), 16, &written, cp);
                    // All cases with a page are expected as corrupted, cut ones included. Through
                    // the entry the same cut sources with a page give SourceExhausted, so that
                    // distinction is not made by this cell.
                    EXPECT_EQ(cp ? sp78_SourceCorrupted : c.rc, rc) << sp78errString(rc);
                    // Whatever the failure, the letter in front must have been converted and
                    // counted, since the entry builds on these counts.
                    EXPECT_EQ(1u, parsed);
                    EXPECT_EQ(letterA[to], hex(dest.data(), written));
                }
            }
        }
    }
}

// One row per converter behaviour, through the entry (no terminator).
TEST(Converters, WorkedRows)
{
    // Both pages map 80 to U+20AC and differ only in the replacement character. With '?' the unit
    // 0100, which has no byte, becomes 3F and the conversion goes on; with mapchar left at 0 a
    // UCS-2 source stops there as corrupted.
    tsp81_CodePage cpQ{}, cpNone{};
    for (int i = 0; i < 256; ++i)
        cpQ.map[i] = cpNone.map[i] = uint16_t(i);
    cpQ.map[0x80] = cpNone.map[0x80] = 0x20AC;
    cpQ.mapchar = '?';
    // A frequent sample is U+1F600. Less 0x10000 it is 0xF600; its upper ten bits are 0x3D and its
    // lower ten 0x200, giving the surrogates D83D and DE00. In UTF-8 it is "F0 9F 98 80", in
    // CESU-8 each half is encoded alone, "ED A0 BD ED B8 80".
    struct Row {
        const char* what;
        Form from;
        const char* src;
        Form to;
        // Bytes available in the target. The cut rows choose it to end inside a character, where
        // the converter has to stop at the last whole one: seven bytes of UCS-4 hold one unit, and
        // three bytes of UTF-8 hold "61" but not the euro sign behind it.
        t_len room;
        const tsp81_CodePage* cp;
        t_sp78ConversionResult rc;
        // Usually the offset of the character that stopped the conversion. UCS-2 to ASCII is
        // different for a unit without a byte: "41 00 AC 20 42 00" reports 4, so the refused unit
        // is included, though nothing was written for it.
        t_len parsed;
        const char* out;
    } rows[] = {
        // Same-encoding copies.
        {"ascii copy", Latin1, "61 62 63", Latin1, 8, nullptr, sp78_Ok, 3, "61 62 63"},
        {"ascii copy cut", Latin1, "61 62 63", Latin1, 2, nullptr, sp78_TargetExhausted, 2, "61 62"},
        {"utf8 copy cut to whole characters", UTF8, "61 E2 82 AC", UTF8, 3, nullptr, sp78_TargetExhausted, 1, "61"},
        {"cesu8 copy", CESU8, "ED A0 BD ED B8 80", CESU8, 6, nullptr, sp78_Ok, 6, "ED A0 BD ED B8 80"},
        {"ucs2 copy cut to even", UCS2BE, "00 61 00 62", UCS2BE, 3, nullptr, sp78_TargetExhausted, 2, "00 61"},
        {"swap", UCS2BE, "00 61 20 AC", UCS2LE, 8, nullptr, sp78_Ok, 4, "61 00 AC 20"},
        {"swap target below a unit", UCS2LE, "61 00", UCS2BE, 1, nullptr, sp78_TargetExhausted, 0, ""},
        {"swap cut", UCS2LE, "61 00 62 00", UCS2BE, 3, nullptr, sp78_TargetExhausted, 2, "00 61"},
        // From ASCII.
        {"ascii E9 to utf8", Latin1, "E9", UTF8, 8, nullptr, sp78_Ok, 1, "C3 A9"},
        {"ascii to cesu8", Latin1, "41 FF", CESU8, 8, nullptr, sp78_Ok, 2, "41 C3 BF"},
        {"ascii to utf8 cut", Latin1, "41 E9", UTF8, 2, nullptr, sp78_TargetExhausted, 1, "41"},
        {"ascii to ucs2", Latin1, "41 E9", UCS2BE, 8, nullptr, sp78_Ok, 2, "00 41 00 E9"},
        {"ascii to ucs2 cut", Latin1, "41 42 43", UCS2LE, 5, nullptr, sp78_TargetExhausted, 2, "41 00 42 00"},
        {"ascii to ucs2 code page", Latin1, "41 80", UCS2BE, 8, &cpQ, sp78_Ok, 2, "00 41 20 AC"},
        {"ascii to ucs4", Latin1, "41", UCS4LE, 8, nullptr, sp78_Ok, 1, "41 00 00 00"},
        {"ascii to ucs4 code page", Latin1, "80", UCS4BE, 8, &cpQ, sp78_Ok, 1, "00 00 20 AC"},
        {"ascii to ucs4 cut", Latin1, "41 42", UCS4BE, 7, nullptr, sp78_TargetExhausted, 1, "00 00 00 41"},
        // From UCS-2.
        {"ucs2 to ascii", UCS2BE, "00 41 00 E9", Latin1, 8, nullptr, sp78_Ok, 4, "41 E9"},
        {"ucs2 to ascii stops above FF", UCS2LE, "41 00 AC 20 42 00", Latin1, 8, nullptr, sp78_SourceCorrupted, 4, "41"},
        {"ucs2 to ascii code page", UCS2LE, "41 00 AC 20 00 01", Latin1, 8, &cpQ, sp78_Ok, 6, "41 80 3F"},
        {"ucs2 to ascii code page without replacement", UCS2BE, "00 41 01 00", Latin1, 8, &cpNone,
         sp78_SourceCorrupted, 4, "41"},
        {"ucs2 to ascii cut", UCS2BE, "00 41 00 42", Latin1, 1, nullptr, sp78_TargetExhausted, 2, "41"},
        {"ucs2 pair to utf8", UCS2BE, "D8 3D DE 00", UTF8, 8, nullptr, sp78_Ok, 4, "F0 9F 98 80"},
        {"ucs2 lone high to utf8", UCS2LE, "3D D8 41 00", UTF8, 8, nullptr, sp78_Ok, 4, "ED A0 BD 41"},
        {"ucs2 final high to utf8", UCS2LE, "41 00 3D D8", UTF8, 8, nullptr, sp78_SourceExhausted, 2, "41"},
        {"ucs2 to utf8 cut", UCS2BE, "00 41 20 AC", UTF8, 3, nullptr, sp78_TargetExhausted, 2, "41"},
        {"ucs2 pair to cesu8", UCS2BE, "D8 3D DE 00", CESU8, 8, nullptr, sp78_Ok, 4, "ED A0 BD ED B8 80"},
        {"ucs2 swapped to cesu8", UCS2LE, "AC 20", CESU8, 8, nullptr, sp78_Ok, 2, "E2 82 AC"},
        {"ucs2 to ucs4", UCS2BE, "00 41 20 AC", UCS4BE, 8, nullptr, sp78_Ok, 4, "00 00 00 41 00 00 20 AC"},
        {"ucs2 swapped to ucs4 swapped", UCS2LE, "41 00", UCS4LE, 8, nullptr, sp78_Ok, 2, "41 00 00 00"},
        {"ucs2 to ucs4 other order", UCS2BE, "00 41", UCS4LE, 8, nullptr, sp78_BadTargetEncoding, 0, ""},
        {"ucs2 high D8 to ucs4", UCS2BE, "00 41 D8 3D DE 00", UCS4BE, 16, nullptr, sp78_BadSourceEncoding, 2,
         "00 00 00 41"},
        {"ucs2 to ucs4 cut", UCS2BE, "00 41 00 42", UCS4BE, 7, nullptr, sp78_TargetExhausted, 2, "00 00 00 41"},
        // From UTF-8 and CESU-8.
        {"utf8 C3 A9 to ascii", UTF8, "C3 A9", Latin1, 8, nullptr, sp78_Ok, 2, "E9"},
        {"utf8 euro to ascii", UTF8, "E2 82 AC", Latin1, 8, nullptr, sp78_Ok, 3, "3F"},
        {"utf8 euro to ascii code page", UTF8, "E2 82 AC", Latin1, 8, &cpNone, sp78_Ok, 3, "80"},
        {"utf8 to ascii cut", UTF8, "41 42", Latin1, 1, nullptr, sp78_TargetExhausted, 1, "41"},
        {"utf8 to ascii corrupted", UTF8, "41 80 42", Latin1, 8, nullptr, sp78_SourceCorrupted, 1, "41"},
        {"cesu8 pair to ascii", CESU8, "ED A0 BD ED B8 80", Latin1, 8, nullptr, sp78_Ok, 6, "3F 3F"},
        {"utf8 to ucs2", UTF8, "41 F0 9F 98 80", UCS2LE, 8, nullptr, sp78_Ok, 5, "41 00 3D D8 00 DE"},
        {"utf8 to ucs2 odd room", UTF8, "41 42", UCS2BE, 3, nullptr, sp78_TargetExhausted, 1, "00 41"},
        {"cesu8 to ucs2", CESU8, "ED A0 BD ED B8 80", UCS2BE, 8, nullptr, sp78_Ok, 6, "D8 3D DE 00"},
        {"utf8 to ucs4", UTF8, "41 F0 9F 98 80", UCS4BE, 8, nullptr, sp78_Ok, 5, "00 00 00 41 00 01 F6 00"},
        {"utf8 to ucs4 swapped", UTF8, "E2 82 AC", UCS4LE, 8, nullptr, sp78_Ok, 3, "AC 20 00 00"},
        {"utf8 low surrogate to ucs4", UTF8, "41 ED B8 80", UCS4BE, 8, nullptr, sp78_SourceCorrupted, 1,
         "00 00 00 41"},
        {"utf8 to ucs4 below a unit", UTF8, "41", UCS4BE, 3, nullptr, sp78_TargetExhausted, 0, ""},
        {"utf8 to ucs4 cut", UTF8, "41 42", UCS4LE, 7, nullptr, sp78_TargetExhausted, 1, "41 00 00 00"},
        {"utf8 to ucs4 corrupted", UTF8, "41 80 42", UCS4LE, 8, nullptr, sp78_SourceCorrupted, 1, "41 00 00 00"},
        {"cesu8 pair to ucs4", CESU8, "ED A0 BD ED B8 80", UCS4LE, 8, nullptr, sp78_Ok, 6, "00 F6 01 00"},
        {"cesu8 high then letter to ucs4", CESU8, "ED A0 BD 41", UCS4BE, 8, nullptr, sp78_SourceCorrupted, 0, ""},
        {"cesu8 lone low to ucs4", CESU8, "41 ED B8 80", UCS4BE, 8, nullptr, sp78_SourceCorrupted, 1, "00 00 00 41"},
        {"cesu8 final high to ucs4", CESU8, "ED A0 BD", UCS4BE, 8, nullptr, sp78_SourceExhausted, 0, ""},
        {"utf8 to cesu8", UTF8, "F0 9F 98 80", CESU8, 8, nullptr, sp78_Ok, 4, "ED A0 BD ED B8 80"},
        {"utf8 to cesu8 exact fill", UTF8, "41 C3 A9", CESU8, 3, nullptr, sp78_Ok, 3, "41 C3 A9"},
        {"utf8 to cesu8 full early", UTF8, "41 C3 A9 42", CESU8, 3, nullptr, sp78_TargetExhausted, 3, "41 C3 A9"},
        {"utf8 to cesu8 no room for a pair", UTF8, "41 F0 9F 98 80", CESU8, 6, nullptr, sp78_TargetExhausted, 1,
         "41"},
        {"utf8 to cesu8 bad follower", UTF8, "41 C3 E9 42", CESU8, 8, nullptr, sp78_SourceCorrupted, 1, "41"},
        {"utf8 five-byte to cesu8", UTF8, "F8 88 80 80 80", CESU8, 8, nullptr, sp78_SourceCorrupted, 0, ""},
        {"cesu8 to utf8", CESU8, "ED A0 BD ED B8 80", UTF8, 8, nullptr, sp78_Ok, 6, "F0 9F 98 80"},
        {"cesu8 lone low to utf8 copied", CESU8, "ED B8 80", UTF8, 8, nullptr, sp78_Ok, 3, "ED B8 80"},
        {"cesu8 high then letter to utf8", CESU8, "41 ED A0 BD 41", UTF8, 8, nullptr, sp78_SourceCorrupted, 1, "41"},
        {"cesu8 high then non-low to utf8", CESU8, "ED A0 BD E2 82 AC", UTF8, 8, nullptr, sp78_SourceCorrupted, 0,
         ""},
        {"cesu8 final high to utf8", CESU8, "ED A0 BD", UTF8, 8, nullptr, sp78_SourceExhausted, 0, ""},
        {"cesu8 four-byte to utf8", CESU8, "F0 9F 98 80", UTF8, 8, nullptr, sp78_SourceCorrupted, 0, ""},
        {"cesu8 to utf8 no room for a pair", CESU8, "41 ED A0 BD ED B8 80", UTF8, 4, nullptr, sp78_TargetExhausted,
         1, "41"},
        // What Python's decoder cannot judge for the damage tables: "C0 80"
        // passes where it passed before, a lone "C0" at the end is a cut,
        // overlong five- and six-byte forms are damaged, values above
        // U+10FFFF still become U+FFFD, surrogates in UTF-8 stay units.
        {"C0 80 to ascii", UTF8, "41 C0 80 42", Latin1, 16, nullptr, sp78_SourceCorrupted, 1, "41"},
        {"C0 80 to ascii code page", UTF8, "41 C0 80 42", Latin1, 16, &cpNone, sp78_Ok, 4, "41 00 42"},
        {"C0 80 to ucs2", UTF8, "41 C0 80 42", UCS2BE, 16, nullptr, sp78_Ok, 4, "00 41 00 00 00 42"},
        {"C0 80 to ucs4", UTF8, "41 C0 80 42", UCS4LE, 16, nullptr, sp78_Ok, 4,
         "41 00 00 00 00 00 00 00 42 00 00 00"},
        {"C0 80 to cesu8", UTF8, "41 C0 80 42", CESU8, 16, nullptr, sp78_Ok, 4, "41 C0 80 42"},
        {"C0 80 utf8 copy", UTF8, "41 C0 80 42", UTF8, 16, nullptr, sp78_Ok, 4, "41 C0 80 42"},
        {"cesu8 C0 80 to utf8", CESU8, "41 C0 80 42", UTF8, 16, nullptr, sp78_Ok, 4, "41 C0 80 42"},
        {"cesu8 C0 80 to ucs2", CESU8, "41 C0 80 42", UCS2LE, 16, nullptr, sp78_Ok, 4, "41 00 00 00 42 00"},
        {"cesu8 C0 80 to ucs4", CESU8, "41 C0 80 42", UCS4BE, 16, nullptr, sp78_Ok, 4,
         "00 00 00 41 00 00 00 00 00 00 00 42"},
        {"cesu8 C0 80 copy", CESU8, "41 C0 80 42", CESU8, 16, nullptr, sp78_Ok, 4, "41 C0 80 42"},
        {"lone C0 at the end", UTF8, "41 C0", UCS2BE, 16, nullptr, sp78_SourceExhausted, 1, "00 41"},
        {"C0 81", UTF8, "41 C0 81", UCS2BE, 16, nullptr, sp78_SourceCorrupted, 1, "00 41"},
        {"C0 80 then a stray byte", UTF8, "41 C0 80 80", UCS2BE, 16, nullptr, sp78_SourceCorrupted, 3,
         "00 41 00 00"},
        {"overlong five-byte", UTF8, "41 F8 80 80 80 AF", UCS2BE, 16, nullptr, sp78_SourceCorrupted, 1, "00 41"},
        {"longest overlong five-byte", UTF8, "41 F8 87 BF BF BF", UCS4BE, 16, nullptr, sp78_SourceCorrupted, 1,
         "00 00 00 41"},
        {"overlong six-byte copy", UTF8, "41 FC 80 80 80 80 AF", UTF8, 16, nullptr, sp78_SourceCorrupted, 1, "41"},
        {"longest overlong six-byte", UTF8, "41 FC 83 BF BF BF BF", UCS2LE, 16, nullptr, sp78_SourceCorrupted, 1,
         "41 00"},
        {"cesu8 overlong six-byte", CESU8, "FC 80 80 80 80 AF", UCS4LE, 16, nullptr, sp78_SourceCorrupted, 0, ""},
        {"five-byte above Unicode", UTF8, "F8 88 80 80 80", UCS2BE, 16, nullptr, sp78_Ok, 5, "FF FD"},
        {"six-byte copy", UTF8, "FC 84 80 80 80 80", UTF8, 16, nullptr, sp78_Ok, 6, "FC 84 80 80 80 80"},
        {"F4 90 above Unicode", UTF8, "F4 90 80 80", UCS2LE, 16, nullptr, sp78_Ok, 4, "FD FF"},
        {"cesu8 F4 90 above Unicode", CESU8, "F4 90 80 80", UCS2BE, 16, nullptr, sp78_Ok, 4, "FF FD"},
        {"utf8 surrogate to ucs2", UTF8, "ED A0 80", UCS2BE, 16, nullptr, sp78_Ok, 3, "D8 00"},
        // From UCS-4.
        {"ucs4 to ascii", UCS4LE, "41 00 00 00", Latin1, 8, nullptr, sp78_BadSourceEncoding, 0, ""},
        {"ucs4 to ucs4", UCS4BE, "00 00 00 41", UCS4LE, 8, nullptr, sp78_BadSourceEncoding, 0, ""},
        {"ucs4 to ucs2", UCS4BE, "00 00 20 AC", UCS2BE, 8, nullptr, sp78_Ok, 4, "20 AC"},
        {"ucs4 to ucs2 other order", UCS4BE, "00 00 20 AC", UCS2LE, 8, nullptr, sp78_BadTargetEncoding, 0, ""},
        {"ucs4 supplementary to ucs2", UCS4LE, "41 00 00 00 00 F6 01 00", UCS2LE, 8, nullptr,
         sp78_BadSourceEncoding, 4, "41 00"},
        {"ucs4 D8 unit to ucs2", UCS4BE, "00 00 D8 00", UCS2BE, 8, nullptr, sp78_BadSourceEncoding, 0, ""},
        {"ucs4 to ucs2 cut", UCS4LE, "41 00 00 00 42 00 00 00", UCS2LE, 3, nullptr, sp78_TargetExhausted, 4,
         "41 00"},
        {"ucs4 to utf8", UCS4BE, "00 01 F6 00 00 00 00 41", UTF8, 8, nullptr, sp78_Ok, 8, "F0 9F 98 80 41"},
        {"ucs4 surrogate to utf8", UCS4LE, "00 D8 00 00", UTF8, 8, nullptr, sp78_Ok, 4, "ED A0 80"},
        {"ucs4 31-bit to utf8", UCS4BE, "7F FF FF FE", UTF8, 8, nullptr, sp78_Ok, 4, "FD BF BF BF BF BE"},
        {"ucs4 above 31 bits to utf8", UCS4BE, "00 00 00 41 7F FF FF FF", UTF8, 8, nullptr, sp78_SourceCorrupted, 4,
         "41"},
        {"ucs4 to utf8 cut", UCS4LE, "41 00 00 00 AC 20 00 00", UTF8, 3, nullptr, sp78_TargetExhausted, 4, "41"},
        {"ucs4 partial unit to utf8", UCS4LE, "41 00 00 00 42", UTF8, 8, nullptr, sp78_SourceExhausted, 4, "41"},
        {"ucs4 euro to cesu8", UCS4BE, "00 00 20 AC", CESU8, 8, nullptr, sp78_Ok, 4, "E2 82 AC"},
        {"ucs4 supplementary to cesu8", UCS4LE, "00 F6 01 00", CESU8, 8, nullptr, sp78_Ok, 4, "ED A0 BD ED B8 80"},
        {"ucs4 to cesu8 cut", UCS4LE, "00 F6 01 00", CESU8, 5, nullptr, sp78_TargetExhausted, 0, ""},
    };
    // No row asks for a terminator, so out holds converted characters alone and a full target is
    // reported as TargetExhausted, not as a missing terminator.
    for (const Row& r : rows) {
        const Outcome o = convert(r.from, hex(r.src), r.to, r.room, false, r.cp);
        EXPECT_EQ(r.rc, o.rc) << r.what << ": " << sp78errString(o.rc);
        EXPECT_EQ(r.parsed, o.parsed) << r.what;
        EXPECT_EQ(r.out, o.out) << r.what;
    }
}

// --- Against Python's codecs. ---

std::ifstream golden()
{
    // The path starts at the source directory set by the build, so the file is found whatever
    // directory the test runs in.
    std::ifstream f(MERVAK_SOURCE_DIR "/tests/Interfaces/MERVAK/impl/support/data/enc_golden.txt");
    // This failure doesn't end the test: the caller gets a stream that yields no lines, its loop
    // is skipped, and the count checked at its end fails too.
    EXPECT_TRUE(f.good()) << "golden file missing";
    return f;
}

// What the matrix gives for a text, by source and target: the Python form,
// or a failure.
struct Expectation {
    // True if the output must equal the golden form of the target. False with an Ok result means
    // that the conversion succeeds but writes something other than Python does.
    bool golden;
    t_sp78ConversionResult rc;
};

// The order of the checks matters: the pairs without a converter come first, then byte order, then
// the contents of the text. A supplementary text from UCS-4 to UCS-2 of the other order is thus
// expected to fail for its target encoding, not for its characters.
Expectation expectFor(Form from, Form to, bool latin1, bool supplementary)
{
    const bool ucs2 = from == UCS2BE || from == UCS2LE, ucs4 = from == UCS4BE || from == UCS4LE;
    const bool toUcs2 = to == UCS2BE || to == UCS2LE, toUcs4 = to == UCS4BE || to == UCS4LE;
    // True when both forms are low byte first or neither is. The single-byte and variable-width
    // forms count as "not low byte first", so the value means something only for two fixed-width
    // forms, and it is used only there.
    const bool sameOrder = (from == UCS2LE || from == UCS4LE) == (to == UCS2LE || to == UCS4LE);
    if (ucs4 && (to == Latin1 || toUcs4))
        return {false, sp78_BadSourceEncoding};
    if ((ucs4 && toUcs2) || (ucs2 && toUcs4)) {
        if (!sameOrder)
            return {false, sp78_BadTargetEncoding};
        // Every supplementary sample starts its first pair with a D8xx unit.
        return supplementary ? Expectation{false, sp78_BadSourceEncoding} : Expectation{true, sp78_Ok};
    }
    // No code page is passed in this test, so a UCS-2 unit above FF stops the conversion. UTF-8
    // sources replace such characters with '?' instead and match the golden form, which is why
    // only UCS-2 is listed.
    if (ucs2 && to == Latin1 && !latin1)
        return {false, sp78_SourceCorrupted};
    if (from == CESU8 && to == Latin1 && supplementary)
        return {false, sp78_Ok};  // each half of a pair becomes its own '?'
    return {true, sp78_Ok};
}

TEST(ConversionGolden, SamplesThroughEveryCell)
{
    std::ifstream f = golden();
    std::string line;
    int samples = 0;
    // A sample line has the word "text", a name and seven hex fields in the order of Form. Lines
    // of other kinds share the file and are skipped.
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string kind, name, field;
        in >> kind >> name;
        if (kind != "text")
            continue;
        ++samples;
        Bytes forms[FormCount];
        for (int i = 0; i < FormCount; ++i) {
            in >> field;
            // Reading by whitespace can't return an empty field, so the file writes an empty text
            // as "-".
            forms[i] = field == "-" ? Bytes() : hex(field);
        }
        // UCS-4 takes four bytes per character and UCS-2 two, so the sizes differ by exactly two
        // unless a pair is present. For "A" and one supplementary character they are 8 and 6, and
        // 6 * 2 is not 8.
        const bool supplementary = forms[UCS4BE].size() != forms[UCS2BE].size() * 2;
        // The replaced form also has one byte per character, so the size alone doesn't show a
        // loss; the search for '?' does. A sample with a real question mark would be classed as
        // not Latin-1 too.
        const bool latin1 = forms[Latin1].size() == forms[UCS4BE].size() / 4 &&
                            std::string(forms[Latin1].begin(), forms[Latin1].end()).find('?') == std::string::npos;
        for (int from = 0; from < FormCount; ++from) {
            if (from == Latin1 && !latin1)
                continue;  // the replaced form does not stand for the text
            for (int to = 0; to < FormCount; ++to) {
                SCOPED_TRACE(name + ": " + formNames[from] + " to " + formNames[to]);
                const Outcome o = convert(Form(from), forms[from], Form(to), 256);
                // An empty source succeeds for all pairs, even those without a converter such as
                // UCS-4 to ASCII, so it has to be handled before expectFor is asked.
                if (forms[from].empty()) {
                    EXPECT_EQ(sp78_Ok, o.rc);
                    EXPECT_EQ("", o.out);
                    continue;
                }
                const Expectation e = expectFor(Form(from), Form(to), latin1, supplementary);
                EXPECT_EQ(e.rc, o.rc) << sp78errString(o.rc);
                // The parsed count is compared only where the full golden text is expected,
                // because a failing pair stops at a place that depends on the sample.
                if (e.golden) {
                    EXPECT_EQ(hex(forms[to]), o.out);
                    EXPECT_EQ(forms[from].size(), o.parsed);
                }
            }
        }
    }
    // The loop passes without a single check if the file is missing or its lines are not
    // recognised, so the number of samples is part of the test. It has to be raised when one is
    // added.
    EXPECT_EQ(10, samples);
}

// Damaged and overlong UTF-8 and CESU-8 sources against Python's strict
// decoder (tools/gen_utf8_damage_golden.py): every column stops where Python
// does, with the prefix converted, and never reports Ok; a source that ends
// inside a sound sequence is a cut. The client entry adds its terminator
// behind the prefix.
TEST(ConversionGolden, DamagedSourcesStopWherePythonDoes)
{
    const tsp81_CodePage latin1 = latin1Page();
    const DamageGolden g = readDamageGolden();
    // Fatal checks on the amount of data, for the same reason: with too few rows the loop below
    // would succeed having tested little.
    ASSERT_EQ(6u, g.prefixes.size());
    ASSERT_GT(g.rows.size(), 1500u);
    for (const DamageRow& r : g.rows) {
        const Form from = r.cesu ? CESU8 : UTF8;
        const std::vector<Bytes>& prefix = g.prefixes.at(r.prefix);
        // Seven forms and one more at index FormCount, the ASCII text expected from a CESU-8
        // source. A pair gives two '?' there, where the UTF-8 source gives one.
        ASSERT_EQ(size_t(FormCount) + 1, prefix.size());
        Bytes src = prefix[from];
        // The damage is appended directly behind the prefix, so the recorded start has to equal
        // the prefix length in the source form. If it did not, the parsed counts checked below
        // would refer to another place.
        ASSERT_EQ(r.start, src.size());
        src.insert(src.end(), r.piece.begin(), r.piece.end());
        src.insert(src.end(), r.rest.begin(), r.rest.end());
        SCOPED_TRACE(std::string(formNames[from]) + " " + hex(src));
        for (int to = 0; to < FormCount; ++to) {
            const Bytes& want = to == Latin1 && r.cesu ? prefix[FormCount] : prefix[to];
            for (const tsp81_CodePage* cp : {static_cast<const tsp81_CodePage*>(nullptr), &latin1}) {
                if (cp && to != Latin1)
                    continue;
                // Both ASCII runs, with and without the identity page, must stop at the same byte
                // with the same prefix.
                const Outcome o = convert(from, src, Form(to), 256, false, cp);
                EXPECT_EQ(r.cut ? sp78_SourceExhausted : sp78_SourceCorrupted, o.rc)
                    << "to " << formNames[to] << ": " << sp78errString(o.rc);
                EXPECT_EQ(r.start, o.parsed) << "to " << formNames[to];
                EXPECT_EQ(hex(want), o.out) << "to " << formNames[to];
            }
            // The client entry is asked for a terminator and is expected to add it after a damaged
            // source as well, unlike the other entry, which leaves the text open then. Its size
            // follows the target, so UCS-4 gets four zero bytes.
            Bytes dest(257, 0xEE), terminated(want);
            terminated.insert(terminated.end(), terminatorOf(Form(to)), 0);
            size_t written = 99, parsed = 99;
            EXPECT_EQ(r.cut ? kub::UC::SourceExhausted : kub::UC::SourceCorrupted,
                      support::UC::convertString(clientEncoding[to], dest.data(), 256, &written, true,
                                                 clientEncoding[from], src.data(), src.size(), &parsed))
                << "client entry to " << formNames[to];
            EXPECT_EQ(hex(terminated), hex(dest.data(), written)) << "client entry to " << formNames[to];
            EXPECT_EQ(r.start, parsed) << "client entry to " << formNames[to];
        }
    }
}

// The 64-bit FNV-1a hash: xor with the byte first, then multiply. Swapping the two steps gives a
// different hash and no digest in the golden file would match. The product wraps modulo 2^64,
// which is well defined for unsigned types.
uint64_t fnv(const unsigned char* p, size_t n)
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

std::string digest(const Bytes& b)
{
    // Sixteen hex digits and the closing zero. The digests are compared as text, so leading zeros
    // and lower-case letters are part of the format the golden file must use.
    char s[17];
    std::snprintf(s, sizeof s, "%016llx", static_cast<unsigned long long>(fnv(b.data(), b.size())));
    return s;
}

// Buffers reused across all blocks: the conversions of 272 blocks would
// otherwise churn through more memory than the sanitizer's 32-bit heap holds.
struct Buffers {
    Buffers()
    {
        // A block of 4096 UCS-4 characters is 16384 bytes, and convertInto asks for four times
        // that plus 16, the size reserved here. CESU-8 blocks above U+FFFF have six bytes per
        // character and ask for 98320, so the output buffer grows there and then keeps that
        // capacity.
        for (Bytes* b : {&ucs4le, &ucs4be, &utf8, &cesu8, &ucs2le, &out})
            b->reserve(4096 * 16 + 16);
    }
    Bytes ucs4le, ucs4be, utf8, cesu8, ucs2le, out;
};

// Converts all of src into dest (whose capacity is kept).
void convertInto(Form from, const Bytes& src, Form to, Bytes& dest)
{
    // Four times the source is enough for the widest growth used here, one byte of ASCII text to a
    // four-byte UCS-4 unit. src and dest must be different buffers, as this resizes and overwrites
    // dest before src is read.
    dest.resize(src.size() * 4 + 16);
    t_len written = 0, parsed = 0;
    const t_sp78ConversionResult rc =
        sp78convertStringCp(descriptor(to), dest.data(), t_len(dest.size()), &written, 0, descriptor(from),
                            src.data(), t_len(src.size()), &parsed, nullptr);
    EXPECT_EQ(sp78_Ok, rc) << formNames[from] << " to " << formNames[to] << ": " << sp78errString(rc);
    // Success alone is not enough: the whole source has to be consumed, or a digest of a shorter
    // text would be compared.
    EXPECT_EQ(src.size(), parsed) << formNames[from] << " to " << formNames[to];
    // Shrinking a vector leaves its capacity alone, so the next block reuses the memory, and the
    // digest covers exactly the bytes written.
    dest.resize(written);
}

// scratch is overwritten by each call and must not be the source. Callers pass the one spare
// buffer, since they need the digest and not the bytes.
std::string convertedDigest(Form from, const Bytes& src, Form to, Bytes& scratch)
{
    convertInto(from, src, to, scratch);
    return digest(scratch);
}

// Every scalar value, a block of 4096 at a time, from UCS-4 into the
// variable-width forms and from there into all others.
TEST(ConversionGolden, EveryScalarValue)
{
    std::ifstream f = golden();
    std::string line;
    int blocks = 0;
    Buffers b;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string kind, start, count;
        in >> kind >> start >> count;
        if (kind != "block")
            continue;
        // Counts the blocks for the check at the end, which fails if the file is missing or has
        // gaps in number.
        ++blocks;
        std::string want[FormCount];
        for (int i = 0; i < FormCount; ++i)
            in >> want[i];
        // The start is written in hexadecimal, while the count in the loop below is read as
        // decimal.
        const uint32_t first = uint32_t(std::stoul(start, nullptr, 16));
        SCOPED_TRACE("block " + start);
        b.ucs4le.clear();
        b.ucs4be.clear();
        for (uint32_t c = first; c < first + uint32_t(std::stoul(count)); ++c) {
            // Surrogates are not scalar values and have no place in the golden data. The block at
            // D000 therefore holds 2048 characters instead of 4096.
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            // Builds both byte orders by hand, without a converter. U+20AC is appended as "AC 20
            // 00 00" to one buffer and as "00 00 20 AC" to the other.
            for (int i = 0; i < 4; ++i) {
                b.ucs4le.push_back(uint8_t(c >> (8 * i)));
                b.ucs4be.push_back(uint8_t(c >> (8 * (3 - i))));
            }
        }
        // Checks the input before any conversion. If the hand-built block differs from Python's,
        // the later digests would all fail for the wrong reason, so this one ends the test.
        ASSERT_EQ(want[UCS4LE], digest(b.ucs4le));
        // One form is made from each byte order, which tests both UCS-4 sources. The results are
        // compared with the golden digests first and then serve as sources themselves.
        convertInto(UCS4LE, b.ucs4le, UTF8, b.utf8);
        convertInto(UCS4BE, b.ucs4be, CESU8, b.cesu8);
        EXPECT_EQ(want[UTF8], digest(b.utf8));
        EXPECT_EQ(want[CESU8], digest(b.cesu8));
        // ASCII is checked from UTF-8 only. From CESU-8 a supplementary character becomes two '?',
        // so its digest would differ from the golden one.
        EXPECT_EQ(want[Latin1], convertedDigest(UTF8, b.utf8, Latin1, b.out));
        for (Form to : {UCS2BE, UCS2LE, UCS4BE, UCS4LE, CESU8})
            EXPECT_EQ(want[to], convertedDigest(UTF8, b.utf8, to, b.out)) << "from UTF8 to " << formNames[to];
        for (Form to : {UCS2BE, UCS2LE, UCS4BE, UCS4LE, UTF8})
            EXPECT_EQ(want[to], convertedDigest(CESU8, b.cesu8, to, b.out)) << "from CESU8 to " << formNames[to];
        // Gives a UCS-2 source for the three conversions that follow. It contains pairs for blocks
        // above U+FFFF, so joining them for UTF-8 and keeping them apart for CESU-8 are both
        // tested.
        convertInto(UTF8, b.utf8, UCS2LE, b.ucs2le);
        EXPECT_EQ(want[UTF8], convertedDigest(UCS2LE, b.ucs2le, UTF8, b.out));
        EXPECT_EQ(want[CESU8], convertedDigest(UCS2LE, b.ucs2le, CESU8, b.out));
        EXPECT_EQ(want[UCS2BE], convertedDigest(UCS2LE, b.ucs2le, UCS2BE, b.out));
        // The direct cells between UCS-2 and UCS-4 refuse supplementary characters and need the
        // same byte order on both sides, so they are run for the first sixteen blocks only, once
        // in each order.
        if (first < 0x10000) {
            EXPECT_EQ(want[UCS2BE], convertedDigest(UCS4BE, b.ucs4be, UCS2BE, b.out));
            EXPECT_EQ(want[UCS4LE], convertedDigest(UCS2LE, b.ucs2le, UCS4LE, b.out));
        }
    }
    // 0x110000 code points in blocks of 4096 make 272, so a golden file with missing blocks can't
    // pass.
    EXPECT_EQ(0x110000 / 4096, blocks);
}

}  // namespace
