/*
 * Converts trace settings between their text and their fields. The constructor starts from
 * defaults, cuts a private copy of the text at each colon and lets readItem apply the pieces from
 * left to right, so a later item can override an earlier one. toString goes the other way and
 * writes only what is switched on or set.
 */
#include "Interfaces/tools/TraceFlags.h"

#include <cstdlib>
#include <cstring>

#include "Interfaces/MERVAK/impl/ClientLibAllocator.h"
#include "Interfaces/tools/Console.h"
#include "kub/sstream"

namespace MERVAK {

namespace {

int readSize(const char* text) { return strtosize(text, int(std::strlen(text))); }

void readItem(TraceFlags& f, char* item)
{
    // For an empty item this points behind its NUL, but such an item takes the default case, which
    // does not read it.
    char* const rest = item + 1;
    switch (item[0]) {
    case 'c': f.m_call = true; break;
    case 'A': f.m_api = true; break;
    case 'd': f.m_debug = true; break;
    case 'D': f.m_distribution = true; break;
    case 'a': f.m_sql = true; break;
    case 'T': f.m_timestamp = true; break;
    case 'z': f.m_compressed = true; break;
    case 'G':
        if (*rest != '\0') {
            const int action = readSize(rest);
            // Any other number turns the action back to PROFILE_NOTSET, while a bare "G" leaves it
            // as it was.
            f.m_profile = (action == TraceSharedMemory::PROFILE_RESET || action == TraceSharedMemory::PROFILE_COLLECT)
                              ? TraceSharedMemory::ProfileAction(action)
                              : TraceSharedMemory::PROFILE_NOTSET;
        }
        break;
    case 'p':
        f.m_packet = true;
        if (*rest != '\0') {
            const int size = readSize(rest);
            // Sizes below 1 fall back to 1000. A bare "p" switches the trace on and keeps the size
            // set so far.
            f.m_packetsize = size < 1 ? TraceFlags::DEFAULT_PACKET_SIZE : size;
        }
        break;
    case 's':
        if (*rest != '\0') {
            const int size = readSize(rest);
            // -1 passes through as unlimited; any other value below 8192 is raised to it, so a
            // size of 100 becomes 8192.
            f.m_filesize = (size == -1 || size >= TraceFlags::MINIMUM_FILE_SIZE) ? size : TraceFlags::MINIMUM_FILE_SIZE;
        }
        break;
    case 'e': {
        char* const slash = std::strchr(rest, '/');
        if (slash != nullptr)
            *slash = '\0';
        f.m_errorcode = MERVAK_Int4(std::strtol(rest, nullptr, 10));
        // A code of 0, which strtol also gives for text without a number, does not switch stopping
        // on, and its count is ignored. "e-10/3" sets code -10 and count 3.
        if (f.m_errorcode != 0) {
            f.m_stop_on_error = true;
            if (slash != nullptr) {
                const long count = std::strtol(slash + 1, nullptr, 10);
                f.m_errorcount = count < 0 ? 0 : MERVAK_Int4(count);
            }
        }
        break;
    }
    default:
        // Unknown letters, empty items and the re-read request "R".
        break;
    }
}

}  // namespace

TraceFlags::TraceFlags(const char* text)
    : m_call(false),
      m_api(false),
      m_debug(false),
      m_profile(TraceSharedMemory::PROFILE_NOTSET),
      m_packet(false),
      m_sql(false),
      m_distribution(false),
      m_packetsize(DEFAULT_PACKET_SIZE),
      m_filesize(-1),
      m_timestamp(false),
      m_stop_on_error(false),
      m_errorcode(0),
      m_errorcount(0),
      m_compressed(false)
{
    // Copied because the cutting writes NULs into the text. Input beyond 4095 bytes is dropped,
    // even in the middle of an item.
    char buffer[TEXT_LIMIT + 1];
    const size_t n = strnlen(text, TEXT_LIMIT);
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    // The exit test comes after readItem so that the piece behind the last colon is read too.
    // "c::d" yields "c", an empty item and "d".
    for (char* item = buffer;;) {
        char* const colon = std::strchr(item, ':');
        if (colon != nullptr)
            *colon = '\0';
        readItem(*this, item);
        if (colon == nullptr)
            break;
        item = colon + 1;
    }
}

kub::string TraceFlags::toString() const
{
    kub::ostringstream out(clientlib_allocator());
    const char* separator = "";
    // Returns the stream so that a value can follow its letter directly. The separator is empty
    // for the first item only: the short trace with a packet trace of 1000 gives "c:p1000".
    auto item = [&out, &separator](const char* letter) -> kub::ostream& {
        out << separator << letter;
        separator = ":";
        return out;
    };
    if (m_call)
        item("c");
    if (m_api)
        item("A");
    if (m_debug)
        item("d");
    if (m_distribution)
        item("D");
    if (m_sql)
        item("a");
    if (m_compressed)
        item("z");
    // Written as a number, the form readItem expects after "G".
    if (m_profile != TraceSharedMemory::PROFILE_NOTSET)
        item("G") << int(m_profile);
    if (m_timestamp)
        item("T");
    if (m_packet)
        item("p") << m_packetsize;
    // The unlimited size of -1 is left out, and reading the text back restores it as the default.
    if (m_filesize > 0)
        item("s") << m_filesize;
    if (m_stop_on_error) {
        item("e") << m_errorcode;
        if (m_errorcount != 0)
            out << "/" << m_errorcount;
    }
    return out.str();
}

}  // namespace MERVAK
