// The secure store's error definitions: numbers, templates and names, and
// their registration on first use.
#include "Interfaces/SecureStore/impl/ErrorRegistry.h"

#include <gtest/gtest.h>

#include <string.h>

namespace {

// One expected definition. It holds the accessor function rather than the error code itself, so
// filling the table builds and registers nothing; that happens when a test makes the call.
struct Definition {
    const kub::error_code& (*accessor)();
    int number;
    const char* name;
    // The unexpanded template: placeholders such as $call$ are compared literally.
    const char* text;
};

// Both tests walk this table, so a definition without a row here goes unchecked. Numbers have gaps
// (91102 is followed by 91104), and 91001 and 91201 share one text, so a text alone does not
// identify a definition.
const Definition kDefinitions[] = {
    {SecureStore__ERR_SECSTORE_SYSTEM_CALL_FAILED, 91001, "ERR_SECSTORE_SYSTEM_CALL_FAILED",
     "System call '$call$' failed, rc=$sysrc$:$sysmsg$"},
    {SecureStore__ERR_SECSTORE_DIRECTORY_UNAVAILABLE, 91002, "ERR_SECSTORE_DIRECTORY_UNAVAILABLE",
     "File $dir$ exists and is not a directory, cannot read or store profile data"},
    {SecureStore__ERR_SECSTORE_INVALID_KEY, 91003, "ERR_SECSTORE_INVALID_KEY", "Invalid secure store key"},
    {SecureStore__ERR_SECSTORE_GETAPI_INITIALIZATION_FAILED, 91004, "ERR_SECSTORE_GETAPI_INITIALIZATION_FAILED",
     "API initialization failed for read access of secure store"},
    {SecureStore__ERR_SECSTORE_SECURESTORE_CALL_FAILED, 91005, "ERR_SECSTORE_SECURESTORE_CALL_FAILED",
     "Secure store call failed: $msg$"},
    {SecureStore__ERR_SECSTORE_MUST_BE_ADMIN, 91006, "ERR_SECSTORE_MUST_BE_ADMIN", "Administrative privileges required"},
    {SecureStore__ERR_SECSTORE_USE_SUDO_FOR_IMPERSONATION, 91007, "ERR_SECSTORE_USE_SUDO_FOR_IMPERSONATION",
     "Impersonation not supported, use sudo on this platform"},
    {SecureStore__ERR_SECSTORE_RNG_FAILED, 91008, "ERR_SECSTORE_RNG_FAILED", "Random number generator failed"},
    {SecureStore__ERR_SECSTORE_USER_OPTION_NEEDS_VALUE, 91101, "ERR_SECSTORE_USER_OPTION_NEEDS_VALUE",
     "Option -u needs an argument"},
    {SecureStore__ERR_SECSTORE_UNKNOWN_OPTION, 91102, "ERR_SECSTORE_UNKNOWN_OPTION", "Unknown option $option$"},
    {SecureStore__ERR_SECSTORE_UNKNOWN_COMMAND, 91104, "ERR_SECSTORE_UNKNOWN_COMMAND", "Unknown command $command$"},
    {SecureStore__ERR_SECSTORE_KEY_MISSING, 91105, "ERR_SECSTORE_KEY_MISSING",
     "Profile key missing for command $command$"},
    {SecureStore__ERR_SECSTORE_ENV_MISSING, 91106, "ERR_SECSTORE_ENV_MISSING",
     "Connection environment argument missing for command $command$"},
    {SecureStore__ERR_SECSTORE_USERNAME_MISSING, 91107, "ERR_SECSTORE_USERNAME_MISSING",
     "Username argument missing for command $command$"},
    {SecureStore__ERR_SECSTORE_TOO_MANY_ARGUMENTS, 91108, "ERR_SECSTORE_TOO_MANY_ARGUMENTS",
     "Too many arguments for command $command$"},
    {SecureStore__ERR_SECSTORE_INVALID_CHAR_IN_KEY, 91109, "ERR_SECSTORE_INVALID_CHAR_IN_KEY",
     "Invalid character in connection profile key $key$"},
    {SecureStore__ERR_SECSTORE_HOST_OPTION_NEEDS_VALUE, 91111, "ERR_SECSTORE_HOST_OPTION_NEEDS_VALUE",
     "Option -H needs an argument"},
    {SecureStore__ERR_SECSTORE_PASSWORD_MISSING, 91112, "ERR_SECSTORE_PASSWORD_MISSING",
     "Password argument missing for command $command$ in non-interactive mode"},
    {GetPassword__ERR_GETPASSWD_SYSTEM_CALL_FAILED, 91201, "ERR_GETPASSWD_SYSTEM_CALL_FAILED",
     "System call '$call$' failed, rc=$sysrc$:$sysmsg$"},
};

TEST(SecureStoreErrors, DefinitionsCarryTheirNumberTemplateAndName)
{
    for (const Definition& d : kDefinitions) {
        const kub::error_code& code = d.accessor();
        EXPECT_EQ(code.error_no(), d.number) << d.name;
        EXPECT_STREQ(code.message(), d.text) << d.name;
        // The name is read through the implementation type. The cast is unchecked and relies on
        // each accessor returning an ErrorCodeImpl.
        EXPECT_STREQ(static_cast<const kub::impl::ErrorCodeImpl&>(code).name(), d.name);
        // Compares addresses, not contents: a second call that built an equal copy would fail.
        EXPECT_EQ(&d.accessor(), &code) << d.name << " is built once";
    }
}

// Finds each definition in the registry by identity, then looks its text up by number alone.
TEST(SecureStoreErrors, UsedDefinitionsAreRegistered)
{
    for (const Definition& d : kDefinitions) {
        // Called for its side effect: first use registers the definition, so this test also holds
        // when run alone, and the registry is not first added to while the loop below walks it.
        d.accessor();
        int found = 0;
        // Each match adds 1, so 0 means the definition was never registered and 2 that it was
        // entered twice. Other entries in the registry add 0 and do no harm.
        for (const kub::impl::ErrorCodeImpl& e : kub::error_registry::instance())
            found += &e == &d.accessor();
        EXPECT_EQ(found, 1) << d.name;
        EXPECT_STREQ(kub::error_code::error_no_to_text(d.number), d.text) << d.name;
    }
}

}  // namespace
