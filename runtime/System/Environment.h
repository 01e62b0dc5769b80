// Environment variables, the global directory and the program's name.
//
// getenv gives defaultValue only for a variable that is not set; one set to
// the empty string yields "". getGlobalDir prefers a non-empty DIR_GLOBAL,
// else QOR_DIR_GLOBAL (null when unset). getExecutable gives argument zero as
// the program was started (null when there is none) or, with baseName, the
// part after its last '/', found once and kept. putenv hands the caller's
// "name=value" text itself to the environment, so it must outlive its use.
// Nothing here locks: the environment is the platform's.
#ifndef RUNTIME_SYSTEM_ENVIRONMENT_H
#define RUNTIME_SYSTEM_ENVIRONMENT_H

namespace System {

class Environment {
public:
    static const char* getenv(const char* name, const char* defaultValue);
    static const char* getGlobalDir();
    static const char* getExecutable(bool baseName);
    static bool putenv(char* name_value);
};

}  // namespace System

#endif
