/*
 * Writes the pieces of formatted text to a FILE or into an array, and counts the units written.
 * The stream is used whenever there is one; otherwise text goes to the array at counter, which
 * every later write continues from. A limited array that is too small cuts the text in normal
 * mode, while in secure mode the write fails and the array is emptied. OutputStream_writePieces
 * checks the count before the first unit goes out, and OutputStream_writeNullTermination belongs
 * after the last write.
 */
#include "kernel/i18n/qoru16/u16_OutStr.h"

#include "kernel/i18n/qoru16/u16_put.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

// SIZE_MAX stands for an array of unstated size: nothing is cut and secure mode refuses nothing.
bool limited(const OutputStream* me)
{
    return me->maxLength != SIZE_MAX;
}

// Units of room left in a limited array.
std::size_t room(const OutputStream* me)
{
    return me->counter < me->maxLength ? me->maxLength - me->counter : 0;
}

int fail(OutputStream* me)
{
    // The caller finds an empty string instead of a partial one; counter keeps its value.
    if (me->targetString != nullptr && me->maxLength > 0)
        me->targetString[0] = 0;
    return -1;
}

void store(OutputStream* me, CHAR_T ch)
{
    // Checks nothing, so callers make sure of the room first.
    me->targetString[me->counter++] = ch;
}

// The single unit 0 that stands for an empty text: it adds nothing.
bool isEmptyText(const CHAR_T* text, std::size_t length)
{
    return length == 1 && text[0] == 0;
}

// The '0's a run of zeros is written from, a block at a time.
constexpr std::size_t kZeroBlock = 512;
struct ZeroUnits {
    CHAR_T units[kZeroBlock];
    // A constexpr constructor lets the block be built at compile time; units() is there because
    // such a constructor has to initialize its members.
    constexpr ZeroUnits() : units()
    {
        for (CHAR_T& u : units)
            u = '0';
    }
};
constexpr ZeroUnits kZeros;

// As one text of `length` '0's, so a limited array cuts or refuses it as
// such (the pieces fit exactly where the whole does).
int writeZeros(OutputStream* me, std::size_t length, u16_boolean isSecureCall)
{
    std::size_t done = 0;
    while (done < length) {
        // 1300 zeros go out as 512, 512 and 276.
        const std::size_t n = length - done < kZeroBlock ? length - done : kZeroBlock;
        const int w = OutputStream_writeString(me, kZeros.units, n, isSecureCall);
        if (w < 0)
            return -1;
        done += static_cast<std::size_t>(w);
        // Fewer units than asked means the array is full, so further blocks would add nothing.
        if (static_cast<std::size_t>(w) < n)
            break;
    }
    return static_cast<int>(done);
}

int writePiece(OutputStream* me, const OutputPiece* piece, u16_boolean isSecureCall)
{
    switch (piece->kind) {
    case PIECE_TEXT:
        return OutputStream_writeString(me, piece->text, piece->length, isSecureCall);
    case PIECE_UNIT:
        return OutputStream_writeSingleChar(me, piece->unit, isSecureCall);
    case PIECE_PADDING:
        return OutputStream_writeMultipleChar(me, piece->unit, static_cast<int>(piece->length), isSecureCall);
    case PIECE_ZEROS:
        return writeZeros(me, piece->length, isSecureCall);
    }
    return -1;
}

} // namespace

void OutputStreamCtor(OutputStream* me, FILE* destStream, CHAR_T* destString, std::size_t maxLength)
{
    *me = OutputStream{destStream, destString, 0, maxLength};
}

void OutputStreamXtor(OutputStream*) {}

int OutputStream_checkCount(const OutputStream* me, unsigned long long units)
{
    // An array of at most INT_MAX units cuts or refuses what does not fit, so its count stays in
    // range by itself.
    if (me->targetStream == nullptr && me->maxLength <= INT_MAX)
        return 0;
    // The sum is made in a wider type: 2147483640 written and 8 more give 2147483648, one past
    // INT_MAX, and are refused.
    if (me->counter + units <= INT_MAX)
        return 0;
    errno = EOVERFLOW;
    return -1;
}

unsigned long long OutputStream_piecesUnits(const OutputPiece* pieces, int n)
{
    unsigned long long units = 0;
    for (int i = 0; i < n; ++i) {
        const OutputPiece& p = pieces[i];
        // A single unit counts even when it is 0, whereas a text of one 0 stands for an empty
        // string and counts nothing.
        if (p.kind == PIECE_UNIT)
            units += 1;
        else if (p.kind != PIECE_TEXT || !isEmptyText(p.text, p.length))
            units += p.length;
    }
    return units;
}

int OutputStream_writePieces(OutputStream* me, const OutputPiece* pieces, int n, u16_boolean isSecureCall)
{
    // Checked for all pieces together, so a refused conversion leaves no part of itself behind.
    if (OutputStream_checkCount(me, OutputStream_piecesUnits(pieces, n)) < 0)
        return -1;
    std::size_t written = 0;
    for (int i = 0; i < n; ++i) {
        const int w = writePiece(me, &pieces[i], isSecureCall);
        if (w < 0)
            return -1;
        written += static_cast<std::size_t>(w);
    }
    return static_cast<int>(written);
}

int OutputStream_writeString(OutputStream* me, const CHAR_T* text, std::size_t length,
                             u16_boolean isSecureCall)
{
    if (isEmptyText(text, length)) {
        // Stored for a terminator's sake but not counted: the next write covers it.
        if (me->targetStream == nullptr && me->targetString != nullptr && room(me) > 0)
            me->targetString[me->counter] = 0;
        return 0;
    }
    if (me->targetStream != nullptr) {
        // A short write is an error, and its units are not added to counter.
        if (u16_fwriteU16(text, 1, length, me->targetStream, nullptr) != length)
            return -1;
        me->counter += length;
        return static_cast<int>(length);
    }
    std::size_t n = length;
    if (limited(me)) {
        const std::size_t left = room(me);
        // Secure mode keeps the last place for the terminator: a text that
        // would take it does not fit.
        if (isSecureCall == u16_true && length >= left)
            return fail(me);
        // With 6 places left, normal mode copies 6 units of an 8-unit text; secure mode takes 5 at
        // most.
        n = length < left ? length : left;
    }
    // memcpy needs valid pointers even for a size of 0, so the call is skipped then.
    if (n > 0)
        std::memcpy(me->targetString + me->counter, text, n * sizeof(CHAR_T));
    // Counts what was stored, not what was asked for, so counter does not pass maxLength in a
    // limited array.
    me->counter += n;
    return static_cast<int>(n);
}

int OutputStream_writeSingleChar(OutputStream* me, CHAR_T ch, u16_boolean isSecureCall)
{
    if (me->targetStream != nullptr) {
        if (fwrite_unlockedU16(&ch, 1, 1, me->targetStream, nullptr, 0) != 1)
            return -1;
        ++me->counter;
        return 1;
    }
    if (limited(me)) {
        const std::size_t left = room(me);
        // The last place is kept for the terminator, as in OutputStream_writeString.
        if (isSecureCall == u16_true && left <= 1)
            return fail(me);
        // Cut like the padding before it: a full array is no failure.
        if (left == 0)
            return 0;
    }
    store(me, ch);
    return 1;
}

int OutputStream_writeMultipleChar(OutputStream* me, CHAR_T ch, int numOfTimes,
                                   u16_boolean isSecureCall)
{
    int written = 0;
    // A count of 0 or less writes nothing.
    for (; written < numOfTimes; ++written) {
        if (me->targetStream != nullptr) {
            if (fwrite_unlockedU16(&ch, 1, 1, me->targetStream, nullptr, 0) != 1)
                return -1;
            // Counted one by one, so after a failure counter still covers the units that went out.
            ++me->counter;
            continue;
        }
        if (limited(me)) {
            const std::size_t left = room(me);
            if (isSecureCall == u16_true && left <= 1)
                return fail(me);
            // Normal mode stops at the end of the array: 5 spaces with 3 places left return 3.
            if (left == 0)
                break;
        }
        store(me, ch);
    }
    return written;
}

void OutputStream_writeNullTermination(OutputStream* me)
{
    // Besides streams this leaves out an array of size 0, where maxLength - 1 would wrap around.
    if (me->targetStream != nullptr || me->targetString == nullptr || me->maxLength == 0)
        return;
    // Only a normal-mode array is ever full here; secure writes leave a place.
    if (me->counter < me->maxLength)
        me->targetString[me->counter] = 0;
    else
        me->targetString[me->maxLength - 1] = 0;
}

u16_boolean OutputStream_isFileOutputStream(const OutputStream* me)
{
    return me->targetStream != nullptr ? u16_true : u16_false;
}

std::size_t OutputStream_getMaxLength(const OutputStream* me) { return me->maxLength; }
// The terminator is not included. A full normal-mode array reports maxLength, though its last unit
// gives way to the terminator.
std::size_t OutputStream_getWrittenChars(const OutputStream* me) { return me->counter; }
