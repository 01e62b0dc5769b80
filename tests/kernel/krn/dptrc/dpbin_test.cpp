/*
 * Writes small byte areas through the dump routines into a captured stream and compares the
 * resulting text with hand-built lines. Lines strips the thread tag, after which index 0 is the
 * title, 1 a rule, 2 onwards the data at 16 bytes a line, and the last entry the closing rule; the
 * fixed indexes in the tests rest on this. DumpColumns goes further and joins the hex and
 * character columns, so hidden runs can be checked across line breaks. The last tests call the
 * character conversions and the pointer formatter directly, without a dump.
 */
#include "dptrc_fixture.h"

#include <cstring>
#include <vector>

namespace {

using DpDump = DpTrcTest;

const std::string kDashes(72, '-');

// Formats with %p, the form in which a dump line starts, so expected lines can be built although
// addresses differ from run to run.
std::string Addr(const void* p)
{
    char b[32];
    std::snprintf(b, sizeof b, "%p", p);
    return b;
}

// The dump's lines without the thread tag each carries.
std::vector<std::string> Lines(const std::string& text)
{
    const std::string tag = ThreadTag();
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl - pos);
        EXPECT_EQ(0u, line.find(tag)) << line;
        out.push_back(line.substr(tag.size()));
        pos = nl + 1;
    }
    return out;
}

TEST_F(DpDump, SixteenBytesALineInGroupsOfFour)
{
    QOR_RAW area[20];
    for (int i = 0; i < 20; ++i)
        area[i] = static_cast<QOR_RAW>(0x41 + i);
    CapturedStream out;
    PrBinAll(out.fp(), "title", area, 20, 0);
    std::vector<std::string> lines = Lines(out.text());
    ASSERT_EQ(5u, lines.size());
    EXPECT_EQ("Adresse   Offset  title", lines[0]);
    EXPECT_EQ(kDashes, lines[1]);
    // The offset is decimal: the second line below starts at 000016, not 000010. A hex column is
    // 36 wide, four groups of eight digits with a blank behind each, so the four bytes of the
    // second line use 9 and leave 27 blanks.
    EXPECT_EQ(Addr(area) + "  000000  41424344 45464748 494a4b4c 4d4e4f50 |ABCDEFGHIJKLMNOP|",
              lines[2]);
    EXPECT_EQ(Addr(area + 16) + "  000016  51525354 " + std::string(27, ' ') + "|QRST" +
                  std::string(12, ' ') + "|",
              lines[3]);
    EXPECT_EQ(kDashes, lines[4]);
}

TEST_F(DpDump, NothingForEmptyAreasOrUnknownConversions)
{
    QOR_RAW area[4] = {1, 2, 3, 4};
    // All four calls share one stream, so output from any of them would make the final comparison
    // fail.
    CapturedStream out;
    PrBinAll(out.fp(), "t", area, 4, 3);
    PrBinAll(out.fp(), "t", area, 0, 0);
    PrBinAll(out.fp(), "t", nullptr, 4, 0);
    PrAppc2All(out.fp(), "t", area, 4, 7);
    EXPECT_EQ("", out.text());
}

TEST_F(DpDump, ConversionChangesOnlyTheCharacterColumn)
{
    QOR_RAW area[4] = {0xC1, 0xC2, 0x41, 0x7F};   // 0x41: no-break space; 0x7F: quote
    CapturedStream out;
    PrBinAll(out.fp(), "e", area, 4, 1);
    // Conversion 1 reads the bytes as EBCDIC for the character column: 0xC1 and 0xC2 become A and
    // B, 0x41 turns into an unprintable character shown as a dot, and 0x7F becomes a quote. The
    // hex column keeps the original bytes.
    EXPECT_EQ(Addr(area) + "  000000  c1c2417f " + std::string(27, ' ') + "|AB.\"" +
                  std::string(12, ' ') + "|",
              Lines(out.text())[2]);
    // Conversion 2 goes the other way: 'A' becomes 0xC1 and the tab 0x05, neither printable, hence
    // two dots and 14 blanks of padding.
    QOR_RAW ascii[2] = {'A', '\t'};
    CapturedStream back;
    PrBinAll(back.fp(), "a", ascii, 2, 2);
    EXPECT_NE(std::string::npos, Lines(back.text())[2].find("|..              |"));
}

// Dumps `data` and gives its hexadecimal digits (blanks dropped) and its
// character columns, all lines joined.
void DumpColumns(const std::string& data, std::string* hex, std::string* chars)
{
    std::vector<QOR_RAW> area(data.begin(), data.end());
    CapturedStream out;
    PrBinAll(out.fp(), "h", area.data(), static_cast<QOR_UINT>(area.size()), 0);
    std::vector<std::string> lines = Lines(out.text());
    // Skips the title and the rule at the front and the closing rule at the end. Both results are
    // appended to, so callers pass empty strings.
    for (std::size_t i = 2; i + 1 < lines.size(); ++i) {
        const std::string& l = lines[i];
        const std::size_t bar = l.find('|');
        // The hex digits start behind the address and ten more characters: two blanks, six offset
        // digits, two blanks.
        const std::size_t from = Addr(area.data()).size() + 10;
        for (char c : l.substr(from, bar - from))
            if (c != ' ')
                *hex += c;
        *chars += l.substr(bar + 1, 16);
    }
}

struct HideCase {
    bool active;
    const char* opening;
};

TEST_F(DpDump, MarkedCredentialsAreHidden)
{
    const std::string body = std::string("ab") + "SID:ANON:" + "id12" + "-ATT" + "yz";
    const std::string escaped = std::string("ab") + "SID%3aANON%3a" + "x-NEW" + "yz";
    struct Row {
        bool active;
        std::string data;
        std::string hex_tail;   // hex columns behind the dump's first 2 bytes
    } rows[] = {
        {true, body, ""}, {false, body, ""}, {true, escaped, ""},
    };
    for (const Row& r : rows) {
        CTrcSetHiding(r.active ? 1 : 0);
        std::string hex, chars;
        DumpColumns(r.data, &hex, &chars);
        // The character column is padded to full lines of 16, so comparisons cut it to the data's
        // length.
        const std::size_t n = r.data.size();
        if (!r.active) {
            EXPECT_EQ(r.data, chars.substr(0, n));
            continue;
        }
        // The opening and closing marks are hidden along with what they enclose; only the two
        // bytes on either side stay. The first row has 21 bytes, giving 17 dots here and 34 x
        // digits in the hex column, and its run crosses from the first dump line to the second.
        EXPECT_EQ("ab" + std::string(n - 4, '.') + "yz", chars.substr(0, n)) << r.data;
        EXPECT_EQ("6162" + std::string(2 * (n - 4), 'x') + "797a", hex) << r.data;
    }
}

// Two credentials, the second starting in every column behind the end of the
// first, on the same dump line or the next: both are hidden in both columns.
TEST_F(DpDump, EveryMarkedRunIsHiddenAlsoWhenItStartsOnTheLineWhereTheLastEnded)
{
    const std::string first = "SID:ANON:a-ATT";
    const std::string seconds[] = {"SID:ANON:secretpw-ATT", "SID%3aANON%3ahunter2-NEW"};
    for (const std::string& second : seconds) {
        // Leads 0 to 15 put the first credential in each column of a line, and gaps 0 to 17 move
        // the second through more than a full line. With lead 0 and gap 2 the first ends at byte
        // 13 and the second starts at 16, the first column of the next line; with gap 0 the two
        // runs touch.
        for (std::size_t lead = 0; lead < 16; ++lead) {
            for (std::size_t gap = 0; gap <= 17; ++gap) {
                const std::string data = std::string(lead, 'p') + first + std::string(gap, 'g') + second + "yz";
                std::string want_hex, want_chars;
                for (std::size_t i = 0; i < data.size(); ++i) {
                    const std::size_t start2 = lead + first.size() + gap;
                    const bool hidden = (i >= lead && i < lead + first.size()) ||
                                        (i >= start2 && i < start2 + second.size());
                    char hex[3];
                    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(data[i]));
                    want_hex += hidden ? "xx" : hex;
                    want_chars += hidden ? '.' : data[i];
                }
                std::string hex, chars;
                DumpColumns(data, &hex, &chars);
                EXPECT_EQ(want_hex, hex) << data;
                EXPECT_EQ(want_chars, chars.substr(0, data.size())) << data;
                EXPECT_EQ(std::string::npos, chars.find("secretpw")) << data;
            }
        }
    }
}

TEST_F(DpDump, OpeningWithoutClosingHidesTheRestAcrossLines)
{
    std::string data = "SID:ANON:" + std::string(30, 'k');
    std::vector<QOR_RAW> area(data.begin(), data.end());
    CapturedStream out;
    PrBinAll(out.fp(), "h", area.data(), static_cast<QOR_UINT>(area.size()), 0);
    std::vector<std::string> lines = Lines(out.text());
    ASSERT_EQ(6u, lines.size());
    // The 39 bytes fill two lines and put 7 on the third, which is index 4. It holds neither an
    // opening nor a closing, so its dots show that hiding carries over from line to line.
    EXPECT_NE(std::string::npos, lines[4].find("|......." + std::string(9, ' ') + "|"));
    // The opening needs a byte behind it.
    std::string bare = "xSID:ANON:";
    std::vector<QOR_RAW> b(bare.begin(), bare.end());
    CapturedStream plain;
    PrBinAll(plain.fp(), "h", b.data(), static_cast<QOR_UINT>(b.size()), 0);
    EXPECT_NE(std::string::npos, plain.text().find("|xSID:ANON:      |"));
}

TEST_F(DpDump, CommunicationBuffersMaskAndRestore)
{
    std::vector<QOR_RAW> area(120, 0x41);
    area[1] = 0x11;   // header type: bytes 48..55 masked
    const QOR_RAW conn[4] = {0xC3, 0xD6, 0xD5, 0xD5};
    std::memcpy(&area[80], conn, 4);
    // The masks must not outlast the call: the caller's buffer has to hold its old bytes
    // afterwards.
    const std::vector<QOR_RAW> before = area;
    CapturedStream out;
    PrAppcAll(out.fp(), "appc", area.data(), static_cast<QOR_UINT>(area.size()), 1);
    EXPECT_EQ(before, area);
    std::vector<std::string> lines = Lines(out.text());
    // 120 bytes take eight data lines, plus the title and two rules.
    ASSERT_EQ(11u, lines.size());
    // Line 3 (bytes 48..63): eight masked header bytes, unconverted.
    EXPECT_NE(std::string::npos, lines[5].find("58585858 58585858 41414141 41414141 |XXXXXXXXAAAAAAAA|"));
    // Body bytes 27..34 (area 107..114) carry the EBCDIC hiding character.
    EXPECT_NE(std::string::npos, lines[8].find("41414141 41414141 414141e7 e7e7e7e7 "));
    // The masked body run crosses a line break: five bytes, 107 to 111, end the line before and
    // three, 112 to 114, start this one. Converted from EBCDIC, 0xE7 shows as X and 0x41 as a dot.
    EXPECT_NE(std::string::npos, lines[9].find("e7e7e741 41414141 "));
    EXPECT_NE(std::string::npos, lines[9].find("|XXX....."));

    std::vector<QOR_RAW> c9(90, 0x30);
    c9[1] = 0xC9;
    CapturedStream o2;
    PrAppcAll(o2.fp(), "c9", c9.data(), 90, 0);
    // With type 0xC9 the eight masked bytes are 80 to 87, the start of the last data line; bytes
    // 88 and 89 stay readable.
    EXPECT_NE(std::string::npos, Lines(o2.text())[7].find("58585858 58585858 3030     "));
    EXPECT_EQ(0x30, c9[80]);
}

TEST_F(DpDump, ShortBufferWithHeaderIsDumpedUnconverted)
{
    std::vector<QOR_RAW> area(60, 0xC1);
    area[1] = 0x11;
    CapturedStream out;
    PrAppcAll(out.fp(), "s", area.data(), 60, 1);
    std::vector<std::string> lines = Lines(out.text());
    EXPECT_NE(std::string::npos, lines[2].find("|................|"));   // 0xC1 unconverted
    // Bytes 48 to 55 are masked even though the buffer ends at 60, so this line holds only 12
    // bytes.
    EXPECT_NE(std::string::npos, lines[5].find("58585858 58585858 c1c1c1c1 "));
}

TEST(DpEbcdic, TablesFollowCodePage273WithTheTraceChoices)
{
    struct Pair {
        QOR_RAW ebcdic, latin1;
    } rows[] = {{0xC1, 'A'}, {0x81, 'a'}, {0xF0, '0'}, {0x40, ' '}, {0xC0, 0xE4},
                {0x4A, 0xC4}, {0xA1, 0xDF}, {0x7C, 0xA7}, {0xB5, '@'}, {0x8E, 0xDE},
                {0xAE, 0xFE}, {0xBC, 0xAF}};
    for (const Pair& p : rows) {
        EXPECT_EQ(p.latin1, PrToAscii(p.ebcdic)) << int(p.ebcdic);
        EXPECT_EQ(p.ebcdic, PrToEbcdic(p.latin1)) << int(p.latin1);
    }
    // Tab and line feed survive towards Latin-1, while the other three codes become blanks. The
    // way back is not symmetric: a tab returns to 0x05, but a line feed gives the EBCDIC blank
    // 0x40.
    EXPECT_EQ(0x09, PrToAscii(0x05));
    EXPECT_EQ(0x0A, PrToAscii(0x25));
    EXPECT_EQ(0x20, PrToAscii(0x15));
    EXPECT_EQ(0x20, PrToAscii(0x9D));
    EXPECT_EQ(0x20, PrToAscii(0xCA));
    EXPECT_EQ(0x05, PrToEbcdic('\t'));
    EXPECT_EQ(0x40, PrToEbcdic('\n'));
    EXPECT_EQ(0x40, PrToEbcdic(0xAD));
    EXPECT_EQ(0x40, PrToEbcdic(0xB8));
    EXPECT_EQ(0x40, PrToEbcdic(0x85));
    // Every printable Latin-1 character but the two made blank comes back.
    for (int a = 0x20; a < 0x100; ++a) {
        if ((a >= 0x7F && a <= 0x9F) || a == 0xAD || a == 0xB8)
            continue;
        // A round trip without loss also proves that no two of these characters share an EBCDIC
        // code.
        EXPECT_EQ(a, PrToAscii(PrToEbcdic(static_cast<QOR_RAW>(a)))) << a;
    }
    EXPECT_EQ(0x7F, PrEcho(0x7F));
}

TEST(DpDumpPointer, PointerTextIsReusedByTheNextCall)
{
    int x;
    QOR_UC* first = PrPtrToStr(&x);
    EXPECT_EQ(Addr(&x), first);
    // Compares the pointers, not the texts: both calls return the same buffer. The text is
    // therefore checked before this second call, and a caller must use or copy a result before
    // asking for the next.
    EXPECT_EQ(first, PrPtrToStr(nullptr));
}

}  // namespace
