/*
 * Gives access to the process environment and the program's name through the C library, returning
 * pointers into their storage and not copies.
 */
#include "runtime/System/Environment.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace System {

namespace {
const char* s_executableBaseName = nullptr;
}  // namespace

const char* Environment::getenv(const char* name, const char* defaultValue)
{
    const char* value = ::getenv(name);
    return value != nullptr ? value : defaultValue;
}

const char* Environment::getGlobalDir()
{
    const char* dir = ::getenv("DIR_GLOBAL");
    // An empty DIR_GLOBAL counts as unset, whereas an empty QOR_DIR_GLOBAL is returned as it is.
    if (dir != nullptr && *dir != '\0')
        return dir;
    return ::getenv("QOR_DIR_GLOBAL");
}

const char* Environment::getExecutable(bool baseName)
{
    // The loader's argument zero, as the C library keeps it for its messages.
    const char* path = program_invocation_name;
    if (!baseName || path == nullptr)
        return path;
    const char* kept = __atomic_load_n(&s_executableBaseName, __ATOMIC_ACQUIRE);
    if (kept == nullptr) {
        const char* slash = ::strrchr(path, '/');
        // The result points into path: "/usr/bin/tool" gives "tool", and a name without a slash is
        // kept whole. Threads racing here derive the same pointer from the same path.
        kept = slash != nullptr ? slash + 1 : path;
        __atomic_store_n(&s_executableBaseName, kept, __ATOMIC_RELEASE);
    }
    return kept;
}

bool Environment::putenv(char* name_value) { return ::putenv(name_value) == 0; }

}  // namespace System
