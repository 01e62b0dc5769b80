// The client library's error definitions: numbers, names, templates, one
// registration per definition, and a message rendered from its arguments.
#include "Interfaces/MERVAK/impl/ErrorDefinitions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "kub/exception"
#include "kub/ext/message_argument"
#include "runtime/Diagnose/SystemError.h"

namespace {

// The downcast is unchecked, so it holds only while the object behind each error_code really is an
// ErrorCodeImpl; the tests need it to reach name().
const kub::impl::ErrorCodeImpl& impl(const kub::error_code& c) { return static_cast<const kub::impl::ErrorCodeImpl&>(c); }

// Counts how often this very object is linked in the registry. Nodes are matched by address, so
// another definition with the same number or name does not count: 0 means not registered, 1 is
// what the tests want, and 2 or more would mean linked twice.
int registrations(const kub::error_code& c)
{
    int n = 0;
    for (const kub::impl::ErrorCodeImpl* p = kub::impl::ErrorCodeImpl::first_; p; p = p->next())
        n += p == &c;
    return n;
}

// Checks every definition against its row, both through its accessor and through the lookup by
// number.
TEST(ClientErrors, Table)
{
    struct Row {
        // The accessor itself is kept rather than its result, so that the loop can call it twice
        // and compare what comes back.
        const kub::error_code& (*accessor)();
        int number;
        const char* name;
        // The raw template: placeholders such as $uri$ stay as they are, because no arguments are
        // supplied here.
        const char* text;
    } rows[] = {
        {MERVAK__ERR_MERVAK_INVALID_PROPKEY, 200001, "ERR_MERVAK_INVALID_PROPKEY",
         "Invalid argument: key is NULL or empty"},
        {MERVAK__ERR_MERVAK_INVALID_COMMUNICATIONURI, 200100, "ERR_MERVAK_INVALID_COMMUNICATIONURI",
         "Invalid communication URI: $uri$"},
        {MERVAK__ERR_MERVAK_SESSION_ALREADY_CONNECTED, 200101, "ERR_MERVAK_SESSION_ALREADY_CONNECTED",
         "Session already connected"},
        {MERVAK__ERR_MERVAK_SESSION_NOT_CONNECTED, 200102, "ERR_MERVAK_SESSION_NOT_CONNECTED",
         "Session not connected"},
        {MERVAK__ERR_MERVAK_INVALID_SESSIONID, 200103, "ERR_MERVAK_INVALID_SESSIONID",
         "Session ID $sessionid$ is not valid"},
        {MERVAK__ERR_MERVAK_PROTOCOL_ERROR, 200104, "ERR_MERVAK_PROTOCOL_ERROR", "Protocol error"},
        {MERVAK__ERR_MERVAK_TARGET_NOT_ONE_LANDSCAPE, 200105, "ERR_MERVAK_TARGET_NOT_ONE_LANDSCAPE",
         "Connection targets are not in one landscape"},
        {MERVAK__ERR_MERVAK_PROTOCOL_ERROR_AUTHENTICATION, 200106, "ERR_MERVAK_PROTOCOL_ERROR_AUTHENTICATION",
         "Protocol error, invalid authentication packet"},
        {MERVAK__ERR_MERVAK_LOGON_CREDENTIAL_MISSING, 200107, "ERR_MERVAK_LOGON_CREDENTIAL_MISSING",
         "Missing logon credential"},
        {MERVAK__ERR_MERVAK_REPLY_TOO_LARGE, 200108, "ERR_MERVAK_REPLY_TOO_LARGE", "Server reply too large"},
        {MERVAK__ERR_MERVAK_CONNECT_TIMEOUT, 200109, "ERR_MERVAK_CONNECT_TIMEOUT", "Connect timeout"},
        {MERVAK__ERR_MERVAK_TRACESHM_CANNOT_OPEN_FILE, 200302, "ERR_MERVAK_TRACESHM_CANNOT_OPEN_FILE",
         "Cannot open shared memory file $file$, rc=$sysrc$:$sysmsg$"},
        {MERVAK__ERR_MERVAK_TRACESHM_ALREADY_ATTACHED, 200303, "ERR_MERVAK_TRACESHM_ALREADY_ATTACHED",
         "Shared memory is already attached"},
        {MERVAK__ERR_MERVAK_TRANSACTION_STARTED_ON_OTHER_CONNECTION, 200501,
         "ERR_MERVAK_TRANSACTION_STARTED_ON_OTHER_CONNECTION", "Write transaction already started on other connection"},
        {MERVAK__ERR_MERVAK_NO_TRANSACTION_STARTED, 200502, "ERR_MERVAK_NO_TRANSACTION_STARTED",
         "Expected started transaction"},
        {MERVAK__ERR_MERVAK_NO_PRIMARY_CONNECTION_SET, 200503, "ERR_MERVAK_NO_PRIMARY_CONNECTION_SET",
         "No primary connection set"},
        {MERVAK__ERR_MERVAK_NO_XA_TRANSACTION_STARTED, 200504, "ERR_MERVAK_NO_XA_TRANSACTION_STARTED",
         "Expected started distributed transaction"},
        {MERVAK__ERR_MERVAK_CONNECTION_NOT_MEMBER_OF_TRANSACTION, 200505,
         "ERR_MERVAK_CONNECTION_NOT_MEMBER_OF_TRANSACTION", "Connection $id$ is not member of distributed transaction"},
        {support__ERR_SUPPORT_INVALID_CHARACTER_ENCODING, 200901, "ERR_SUPPORT_INVALID_CHARACTER_ENCODING",
         "Invalid character encoding"},
    };
    for (const Row& r : rows) {
        const kub::error_code& c = r.accessor();
        EXPECT_EQ(r.number, c.error_no()) << r.name;
        EXPECT_STREQ(r.text, c.message()) << r.name;
        EXPECT_STREQ(r.name, impl(c).name()) << r.name;
        // Compares addresses, not contents: a second call must hand out the same object, not an
        // equal copy.
        EXPECT_EQ(&c, &r.accessor()) << r.name;
        // Runs after both accessor calls, so a registration made on each call would show up as 2.
        EXPECT_EQ(1, registrations(c)) << r.name;
        EXPECT_STREQ(r.text, kub::error_code::error_no_to_text(r.number)) << r.name;
    }
}

// Length of the whole registry, whichever definitions are in it; only differences between two
// readings are meaningful to a test.
int registrySize()
{
    int n = 0;
    for (const kub::impl::ErrorCodeImpl* p = kub::impl::ErrorCodeImpl::first_; p; p = p->next())
        ++n;
    return n;
}

TEST(ClientErrors, TwoCallsRegisterOnce)
{
    const int before = registrySize();
    const kub::error_code& first = MERVAK__ERR_MERVAK_NO_PRIMARY_CONNECTION_SET();
    const int afterFirst = registrySize();
    // Either 0 or 1 is right: 0 when the definition was registered earlier, for instance by the
    // Table test in the same process, and 1 when this first call adds it.
    EXPECT_LE(afterFirst - before, 1);
    EXPECT_EQ(&first, &MERVAK__ERR_MERVAK_NO_PRIMARY_CONNECTION_SET());
    // The second call has just been made in the line above, so an unchanged length shows that it
    // added nothing.
    EXPECT_EQ(afterFirst, registrySize());
    EXPECT_EQ(1, registrations(first));
}

TEST(ClientErrors, MessageFromArguments)
{
    kub::exception e("Interfaces/MERVAK/impl/TraceSharedMemory.cpp", 10,
                     MERVAK__ERR_MERVAK_TRACESHM_CANNOT_OPEN_FILE());
    // Two arguments fill three placeholders: the text goes to $file$, while the one system code
    // EACCES yields both $sysrc$ (13) and $sysmsg$ (Permission denied).
    e << kub::msgarg_text("file", "/tmp/x.shm") << kub::msgarg_sysrc(EACCES);
    char buf[128];
    // The string is built from the returned length, so the check does not depend on a terminating
    // null; the expected 66 characters fit the 128 bytes.
    const unsigned n = e.begin()->expand(buf, sizeof buf);
    EXPECT_EQ("Cannot open shared memory file /tmp/x.shm, rc=13:Permission denied", std::string(buf, n));
    EXPECT_TRUE(e.is_identified_by(MERVAK__ERR_MERVAK_TRACESHM_CANNOT_OPEN_FILE()));
    // Done last, once message and code have been read; this exception is never thrown, so no
    // handler does it.
    e.mark_processed();
}

}  // namespace
