// The secure store's registered error definitions, 91001 to 91201. Each
// accessor builds its definition on first use and links it into the process-
// wide registry; only 91001, 91002, 91005 and 91007 are raised in this system
// (by the profile directory), the rest belong to the store's command-line
// front end and password reader.
#ifndef INTERFACES_SECURESTORE_IMPL_ERRORREGISTRY_H
#define INTERFACES_SECURESTORE_IMPL_ERRORREGISTRY_H

#include "kub/error_code"

// X(component, name, number, template)
#define SECSTORE_ERROR_DEFINITIONS(X)                                                                              \
    X(SecureStore, ERR_SECSTORE_SYSTEM_CALL_FAILED, 91001, "System call '$call$' failed, rc=$sysrc$:$sysmsg$")      \
    X(SecureStore, ERR_SECSTORE_DIRECTORY_UNAVAILABLE, 91002,                                                      \
      "File $dir$ exists and is not a directory, cannot read or store profile data")                               \
    X(SecureStore, ERR_SECSTORE_INVALID_KEY, 91003, "Invalid secure store key")                                    \
    X(SecureStore, ERR_SECSTORE_GETAPI_INITIALIZATION_FAILED, 91004,                                               \
      "API initialization failed for read access of secure store")                                                 \
    X(SecureStore, ERR_SECSTORE_SECURESTORE_CALL_FAILED, 91005, "Secure store call failed: $msg$")                 \
    X(SecureStore, ERR_SECSTORE_MUST_BE_ADMIN, 91006, "Administrative privileges required")                        \
    X(SecureStore, ERR_SECSTORE_USE_SUDO_FOR_IMPERSONATION, 91007,                                                 \
      "Impersonation not supported, use sudo on this platform")                                                    \
    X(SecureStore, ERR_SECSTORE_RNG_FAILED, 91008, "Random number generator failed")                               \
    X(SecureStore, ERR_SECSTORE_USER_OPTION_NEEDS_VALUE, 91101, "Option -u needs an argument")                     \
    X(SecureStore, ERR_SECSTORE_UNKNOWN_OPTION, 91102, "Unknown option $option$")                                  \
    X(SecureStore, ERR_SECSTORE_UNKNOWN_COMMAND, 91104, "Unknown command $command$")                               \
    X(SecureStore, ERR_SECSTORE_KEY_MISSING, 91105, "Profile key missing for command $command$")                   \
    X(SecureStore, ERR_SECSTORE_ENV_MISSING, 91106, "Connection environment argument missing for command $command$") \
    X(SecureStore, ERR_SECSTORE_USERNAME_MISSING, 91107, "Username argument missing for command $command$")        \
    X(SecureStore, ERR_SECSTORE_TOO_MANY_ARGUMENTS, 91108, "Too many arguments for command $command$")             \
    X(SecureStore, ERR_SECSTORE_INVALID_CHAR_IN_KEY, 91109, "Invalid character in connection profile key $key$")   \
    X(SecureStore, ERR_SECSTORE_HOST_OPTION_NEEDS_VALUE, 91111, "Option -H needs an argument")                     \
    X(SecureStore, ERR_SECSTORE_PASSWORD_MISSING, 91112,                                                           \
      "Password argument missing for command $command$ in non-interactive mode")                                   \
    X(GetPassword, ERR_GETPASSWD_SYSTEM_CALL_FAILED, 91201, "System call '$call$' failed, rc=$sysrc$:$sysmsg$")

// One list entry becomes one declaration: component and name are pasted with two underscores
// between them, so the entry for 91008 gives the function SecureStore__ERR_SECSTORE_RNG_FAILED(),
// which returns a reference the caller does not own. Number and text are dropped here;
// ErrorRegistry.cpp runs the same list through a second macro that takes them, so both macros need
// the same four parameters and must yield the same function names. The semicolon belongs to this
// macro because the list puts nothing between its entries.
#define SECSTORE_DECLARE_ERROR(component, name, number, text) const kub::error_code& component##__##name();
// The list expands at global scope, so the component prefix is what keeps the names apart;
// UserProfilePath.cpp calls them unqualified from inside its own namespaces. A new entry is
// declared here and defined in ErrorRegistry.cpp without further edits, and a renamed one stops
// its callers from compiling. The $...$ parts of a text have no such check: the raising code names
// them as strings, as msgarg_text("dir", ...) does for $dir$ of 91002, so the two must be changed
// together. The list macro stays defined because ErrorRegistry.cpp expands it again.
SECSTORE_ERROR_DEFINITIONS(SECSTORE_DECLARE_ERROR)
#undef SECSTORE_DECLARE_ERROR

#endif
