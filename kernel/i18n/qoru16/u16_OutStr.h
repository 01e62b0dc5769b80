// The target of the UTF-16 printf engine: a libc stream (units leave as
// UTF-8) or an array of units with a limit (SIZE_MAX: none). Counts are units.
//
// Writes into a limited array never pass maxLength. In normal mode a text is
// cut to the room left and a single or padding unit may fill the last place;
// one that finds no room is cut as well, and none of these fails. The
// terminator then goes over the last unit and the count stays the limit.
// In secure mode (isSecureCall) the last place belongs to the terminator:
// any write that would take it or go past it empties the array (first unit
// 0) and fails with -1, so an output is kept only whole and terminated.
// A text of one unit 0 is stored but not counted (a stream skips it). The count
// must fit the int result: where no limit up to INT_MAX bounds it (a stream,
// an array without limit), OutputStream_writePieces checks it once for a
// literal run or a whole conversion, so the writes themselves stay bare.
// A stream fails (-1) on any write that does not go out whole, padding too.
#pragma once

#include "kernel/i18n/qoru16/u16_aux.h"

#include <cstdio>

struct OutputStream {
    FILE* targetStream;
    CHAR_T* targetString;
    std::size_t counter;
    std::size_t maxLength;
};

// A stretch of one literal run or one conversion: a text (writeString), one
// unit (writeSingleChar), a padding run of `unit` (writeMultipleChar), or a
// run of '0's that belongs to a text and is written as text, in pieces.
enum OutputPieceKind { PIECE_TEXT, PIECE_UNIT, PIECE_PADDING, PIECE_ZEROS };
struct OutputPiece {
    OutputPieceKind kind;
    const CHAR_T* text;
    CHAR_T unit;
    std::size_t length;
};

void OutputStreamCtor(OutputStream* me, FILE* destStream, CHAR_T* destString, std::size_t maxLength);
void OutputStreamXtor(OutputStream* me);
// 0 when `units` more keep the count within INT_MAX (always so below a limit
// up to INT_MAX), else -1 with errno EOVERFLOW.
int OutputStream_checkCount(const OutputStream* me, unsigned long long units);
// The units the pieces add to the count when they are written whole: the
// one rule that both the count check and the padding of a width go by.
unsigned long long OutputStream_piecesUnits(const OutputPiece* pieces, int n);
// Checks the count for all of them (nothing written when it would pass
// INT_MAX), then writes them in order. The units written, fewer when a
// limited array is full; -1 when a write or the check failed.
int OutputStream_writePieces(OutputStream* me, const OutputPiece* pieces, int n, u16_boolean isSecureCall);
// The units written, fewer when cut; -1 on failure.
int OutputStream_writeString(OutputStream* me, const CHAR_T* text, std::size_t length,
                             u16_boolean isSecureCall);
// 1; 0 when a full array in normal mode cuts it; -1 on failure.
int OutputStream_writeSingleChar(OutputStream* me, CHAR_T ch, u16_boolean isSecureCall);
// The units written (a full normal array stops early); -1 on a secure
// overflow or a failed stream write. Nothing for numOfTimes 0 or less.
int OutputStream_writeMultipleChar(OutputStream* me, CHAR_T ch, int numOfTimes,
                                   u16_boolean isSecureCall);
// An array's terminator: after the units written, or over the last one
// when they fill the limit (only normal mode fills an array).
void OutputStream_writeNullTermination(OutputStream* me);
u16_boolean OutputStream_isFileOutputStream(const OutputStream* me);
std::size_t OutputStream_getMaxLength(const OutputStream* me);
std::size_t OutputStream_getWrittenChars(const OutputStream* me);
