/*
 * Walks the key=value lines of one section through a single line buffer: opening skips ahead to
 * the section head, next() loads a line, and the key and value calls cut that line in place. The
 * pointers they return therefore last only until another line is read. Reaching the end of the
 * file closes it, after which they return null.
 */
#include "Interfaces/tools/FileIterator.h"

#include <cstring>

namespace MERVAK {

FileIterator::FileIterator(const char* path) : m_File(nullptr), m_valPos(0), m_bufLen(0), m_sectionFinished(false)
{
    m_buffer[0] = '\0';
    if (!open(path))
        close();
}

FileIterator::~FileIterator() { close(); }

bool FileIterator::open(const char* path)
{
    m_File = std::fopen(path, "r");
    if (m_File == nullptr)
        return false;
    return nextSection("[PROFILE]");
}

void FileIterator::close()
{
    if (m_File != nullptr)
        std::fclose(m_File);
    m_File = nullptr;
    m_bufLen = 0;
    m_valPos = 0;
}

bool FileIterator::readline()
{
    if (m_File == nullptr)
        return false;
    m_valPos = 0;
    if (std::fgets(m_buffer, sizeof(m_buffer), m_File) == nullptr) {
        m_buffer[0] = '\0';
        m_bufLen = 0;
        close();
        return false;
    }
    m_bufLen = MERVAK_Int4(std::strlen(m_buffer));
    // The last line of a file may lack the newline, as does a piece of an overlong line; both are
    // kept whole.
    if (m_bufLen > 0 && m_buffer[m_bufLen - 1] == '\n')
        m_buffer[m_bufLen - 1] = '\0';
    return true;
}

bool FileIterator::nextSection(const char* name)
{
    const size_t n = std::strlen(name);
    while (readline()) {
        // Compares only the length of name, so text after the head on the same line does not
        // matter.
        if (std::strncmp(m_buffer, name, n) == 0) {
            m_sectionFinished = false;
            return true;
        }
    }
    return false;
}

bool FileIterator::next()
{
    if (m_sectionFinished)
        return false;
    while (readline()) {
        if (m_buffer[0] == '\0' || m_buffer[0] == '#')
            continue;
        if (m_buffer[0] == '[') {
            // The head of the following section is already consumed here; without the flag another
            // next() would run on into that section's lines.
            m_sectionFinished = true;
            return false;
        }
        return true;
    }
    return false;
}

bool FileIterator::split()
{
    // Guards against a second cut. "a=b=c" becomes key "a=b" and value "c" with m_valPos 4;
    // splitting again would shorten the key to "a".
    if (m_valPos != 0)
        return true;
    char* const eq = std::strrchr(m_buffer, '=');
    if (eq == nullptr)
        return false;
    *eq = '\0';
    m_valPos = MERVAK_Int4(eq - m_buffer) + 1;
    return true;
}

const char* FileIterator::currentKey()
{
    if (m_File == nullptr || !split())
        return nullptr;
    return m_buffer;
}

const char* FileIterator::currentValue()
{
    if (m_File == nullptr || !split())
        return nullptr;
    return m_buffer + m_valPos;
}

}  // namespace MERVAK
