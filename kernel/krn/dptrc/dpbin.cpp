/*
 * Writes hexadecimal and character dumps of memory areas to a trace stream while hiding certain
 * bytes. PrAppc2 overwrites bytes at fixed offsets in the caller's area and Masking restores them
 * after the dump, whereas hidden_at detects marked text runs while lines are being formatted. Both
 * kinds of dump end in DpPrintBin, which calls ThDispLine for ascending line numbers. That order
 * matters because a run may span lines and its state lives in the shared variable hiding.
 */
#include "kernel/krn/dptrc/dptrc_int.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

typedef QOR_RAW (*PR_CONVERT)(QOR_RAW);
// Indexed by the convert argument, so the order is fixed; DpPrintBin rejects values above 2 before
// using it.
const PR_CONVERT kConversions[3] = {PrEcho, PrToAscii, PrToEbcdic};

const char kOpenColon[] = "SID:ANON:";
const char kOpenEscaped[] = "SID%3aANON%3a";
const char kCloseAtt[] = "-ATT";
const char kCloseNew[] = "-NEW";
const QOR_UINT kNoEnd = UINT32_MAX;

// Carried from one dump line to the next; reset by a dump's first line.
struct HidingState {
    bool on = false;
    QOR_UINT start = 0;
    // kNoEnd means no closing marker has been found yet, so hiding goes on, if need be to the end
    // of the area.
    QOR_UINT end = kNoEnd;
};
HidingState hiding;

QOR_UC ptr_text[64];

// `marker` (without terminator) at `idx` with at least one byte behind it.
bool marker_at(const QOR_RAW* area, QOR_UINT len, QOR_UINT idx, const char* marker)
{
    const QOR_UINT n = static_cast<QOR_UINT>(std::strlen(marker));
    // Needs idx <= len, or the unsigned subtraction wraps; ThDispLine tests idx against len before
    // it gets here.
    return len - idx > n && std::memcmp(area + idx, marker, n) == 0;
}

// Advances the shared state, so it has to see each byte once and in ascending order.
bool hidden_at(const QOR_RAW* area, QOR_UINT len, QOR_UINT idx)
{
    if (!dpTrcHidingActive)
        return false;
    // A run that ended before this byte is over here, in the hexadecimal
    // pass, so that an opening on the same dump line starts a new one.
    if (hiding.on && hiding.end != kNoEnd && idx >= hiding.end)
        hiding = HidingState();
    if (!hiding.on && (marker_at(area, len, idx, kOpenColon) ||
                       marker_at(area, len, idx, kOpenEscaped))) {
        hiding.on = true;
        hiding.start = idx;
        hiding.end = kNoEnd;
    }
    if (hiding.on && hiding.end == kNoEnd) {
        // The closing marker is hidden too: with an opening at 0 and -ATT at 20, end becomes 24,
        // so bytes 0 to 23 print as xx and byte 24 is visible again.
        if (marker_at(area, len, idx, kCloseAtt) || marker_at(area, len, idx, kCloseNew))
            hiding.end = idx + 4;
    }
    return hiding.on && idx >= hiding.start && (hiding.end == kNoEnd || idx < hiding.end);
}

// One dump line: address, offset, sixteen hex columns, sixteen characters.
int ThDispLine(QOR_UC* out, std::size_t size, const QOR_RAW* area, QOR_UINT len, QOR_UINT line,
               PR_CONVERT convert, QOR_UINT conv_offset)
{
    if (line == 0)
        hiding = HidingState();
    const QOR_UINT first = line * 16;
    int pos = std::snprintf(out, size, "%p  %6.6d  ", static_cast<const void*>(area + first),
                            static_cast<int>(first));
    // Kept for the character column, because a second call to hidden_at would meet state that has
    // already moved past these bytes.
    bool hidden[16] = {};
    for (QOR_UINT col = 0; col < 16; ++col) {
        const QOR_UINT idx = first + col;
        if (idx >= len)
            pos += std::snprintf(out + pos, size - pos, "  ");
        else if ((hidden[col] = hidden_at(area, len, idx)))
            pos += std::snprintf(out + pos, size - pos, "xx");
        else
            pos += std::snprintf(out + pos, size - pos, "%02x", area[idx]);
        if (col % 4 == 3)
            out[pos++] = ' ';
    }
    out[pos++] = '|';
    for (QOR_UINT col = 0; col < 16; ++col) {
        const QOR_UINT idx = first + col;
        QOR_UC shown = ' ';
        if (idx < len) {
            // conv_offset counts from the start of the area, not of the line, so a header before
            // it stays unconverted even when both share a line.
            QOR_RAW c = idx >= conv_offset ? convert(area[idx]) : area[idx];
            shown = (!hidden[col] && c >= 32 && c <= 126) ? static_cast<QOR_UC>(c) : '.';
        }
        out[pos++] = shown;
    }
    out[pos++] = '|';
    out[pos++] = '\n';
    out[pos] = '\0';
    return pos;
}

void DpPrintBin(FILE* tf, const QOR_CHAR* title, const QOR_RAW* area, QOR_UINT len,
                QOR_RAW convert, int dev_trace, QOR_UINT conv_offset)
{
    if (len == 0 || area == nullptr || convert > 2)
        return;
    // Rounds up without adding to len first, which could overflow: 17 bytes give 1 + 1 = 2 lines.
    const QOR_UINT lines = len / 16 + (len % 16 != 0 ? 1 : 0);
    char dashes[73];
    std::memset(dashes, '-', 72);
    dashes[72] = '\0';
    DpLock();
    const int saved = EntLev;
    EntLev = 2;
    if (dev_trace) {
        DpTrcNoTi(tf, "Adresse   Offset  %s\n", title != nullptr ? title : "");
        DpTrcNoTi(tf, "%s\n", dashes);
    }
    QOR_UC line[160];
    for (QOR_UINT i = 0; i < lines; ++i) {
        ThDispLine(line, sizeof line, area, len, i, kConversions[convert], conv_offset);
        if (dev_trace)
            DpTrcNoTi(tf, "%s", line);
    }
    if (dev_trace)
        DpTrcNoTi(tf, "%s\n", dashes);
    EntLev = saved;
    DpUnlock();
}

// Masks bytes inside the area and puts them back when it goes.
class Masking {
public:
    Masking(QOR_RAW* area, QOR_UINT len) : area_(area), len_(len) {}
    ~Masking()
    {
        // Newest first, so a byte masked twice ends with its original value, which was saved
        // first.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            area_[it->first] = it->second;
    }
    void mask(QOR_UINT from, QOR_UINT count, QOR_RAW value)
    {
        for (QOR_UINT i = from; i < from + count && i < len_; ++i) {
            saved_.emplace_back(i, area_[i]);
            area_[i] = value;
        }
    }
    Masking(const Masking&) = delete;
    Masking& operator=(const Masking&) = delete;

private:
    QOR_RAW* area_;
    QOR_UINT len_;
    std::vector<std::pair<QOR_UINT, QOR_RAW>> saved_;
};

const QOR_UINT kHeader = 80;
const QOR_UINT kParamBlock = 340;

void PrAppc2(FILE* tf, const QOR_CHAR* title, QOR_RAW* area, QOR_UINT len, QOR_RAW convert,
             int dev_trace, bool with_appchdr)
{
    if (area == nullptr || len == 0 || convert > 2)
        return;
    // The body is converted for display, so its fill byte depends on convert; header masks use a
    // fixed 0x58 because the header is never converted.
    const QOR_RAW hide = convert == 1 ? 0xE7 : convert == 2 ? 0xEC : 0x58;
    Masking masking(area, len);
    if (with_appchdr && len >= 2) {
        switch (area[1]) {
        case 0xC9:
            if (len > kHeader)
                masking.mask(kHeader, 8, 0x58);
            break;
        case 0x11:
            masking.mask(48, 8, 0x58);
            break;
        case 0xCA:
            if (len > 419) {
                QOR_UINT block = kNoEnd;
                if (area[0] <= 4)
                    block = 78;
                else if (len > 30 && (area[30] & 0x04) != 0)
                    block = len - kParamBlock;
                if (block != kNoEnd)
                    masking.mask(block + 228, 8, 0x58);
            }
            break;
        default:
            break;
        }
    }
    // Nothing follows the header, so no conversion applies; returning here also keeps len - body
    // below from wrapping.
    if (with_appchdr && len <= kHeader) {
        DpPrintBin(tf, title, area, len, 0, dev_trace, 0);
        return;
    }
    const QOR_UINT body = with_appchdr ? kHeader : 0;
    static const QOR_RAW kConn[4] = {0xC3, 0xD6, 0xD5, 0xD5};
    if (len - body >= 4 && std::memcmp(area + body, kConn, 4) == 0)
        masking.mask(body + 27, 8, hide);
    DpPrintBin(tf, title, area, len, convert, dev_trace, body);
}

}  // namespace

QOR_RAW PrEcho(QOR_RAW c)
{
    return c;
}

QOR_RAW PrToAscii(QOR_RAW c)
{
    return ct_ebcdic_to_ascii[c];
}

QOR_RAW PrToEbcdic(QOR_RAW c)
{
    return ct_ascii_to_ebcdic[c];
}

void PrBinAll(FILE* tf, const QOR_CHAR* title, QOR_RAW* area, QOR_UINT len, QOR_RAW convert)
{
    DpPrintBin(tf, title, area, len, convert, 1, 0);
}

void PrAppcAll(FILE* tf, const QOR_CHAR* title, QOR_RAW* area, QOR_UINT len, QOR_RAW convert)
{
    PrAppc2(tf, title, area, len, convert, 1, true);
}

void PrAppc2All(FILE* tf, const QOR_CHAR* title, QOR_RAW* area, QOR_UINT len, QOR_RAW convert)
{
    PrAppc2(tf, title, area, len, convert, 1, false);
}

// The result points to one static buffer that the next call overwrites, so use or copy it before
// then.
QOR_UC* PrPtrToStr(void* ptr)
{
    std::snprintf(ptr_text, sizeof ptr_text, "%p", ptr);
    return ptr_text;
}
