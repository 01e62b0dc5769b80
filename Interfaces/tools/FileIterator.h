// Reader of the "[PROFILE]" section of a profile file: lines of the form
// key=value after the section head, up to the next line that starts with
// "[". Lines starting with "#" are skipped. No command uses it yet; it is the
// reader for profile data once the tool shows any.
//
// Contract: lines are read 255 characters at a time; a longer line goes on
// as the next line. currentKey and currentValue split the current line at
// its last "=" (the key keeps any earlier "="); neither is trimmed. After the
// section ends, next() stays false.
#ifndef MERVAK_TOOLS_FILEITERATOR_H
#define MERVAK_TOOLS_FILEITERATOR_H

#include <cstdio>

#include "Interfaces/MERVAK/impl/ClientTypes.h"

namespace MERVAK {

class FileIterator {
public:
    explicit FileIterator(const char* path);
    ~FileIterator();

    bool open(const char* path);
    void close();
    bool readline();
    bool nextSection(const char* name);
    bool next();
    const char* currentKey();
    const char* currentValue();

private:
    FileIterator(const FileIterator&) = delete;
    FileIterator& operator=(const FileIterator&) = delete;

    // Splits the current line at its last "=" once; false without one.
    bool split();

    FILE* m_File;
    char m_buffer[256];
    MERVAK_Int4 m_valPos;  // 0: the line is not split
    MERVAK_Int4 m_bufLen;  // as read, the newline included
    MERVAK_Bool m_sectionFinished;
};

}  // namespace MERVAK

#endif
