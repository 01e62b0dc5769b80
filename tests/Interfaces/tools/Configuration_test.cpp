// The configuration records in the user's secure record store, each test in
// a profile directory of its own.
#include "Interfaces/tools/Configuration.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "support/temp_profile.h"

namespace {

using MERVAK::Configuration;

// Builds the expected UTF-8 text, where one character takes two bytes; the fill constructor of
// std::string repeats only a single byte.
std::string repeat(const std::string& text, size_t times)
{
    std::string all;
    for (size_t i = 0; i < times; ++i)
        all += text;
    return all;
}

// googletest constructs the fixture anew for each test, so each one gets its own profile_ and
// starts without records from the others.
class ConfigurationTest : public ::testing::Test {
protected:
    ConfigurationTest() : profile_("cfg") {}

    const char* host() const { return profile_.host().c_str(); }

    // Reads the flags as the current user (null user name) and returns them. It uses EXPECT
    // because ASSERT can only stand in a function returning void.
    std::string flags(const char* section = "MERVAK")
    {
        char buffer[1024];
        // Without a terminator from the getter the buffer would hold only 'x', so an empty result
        // proves that one was written.
        std::memset(buffer, 'x', sizeof(buffer));
        char error[512] = "";
        EXPECT_EQ(0, Configuration::getTraceFlags(nullptr, section, host(), buffer, sizeof(buffer), error, 512));
        return buffer;
    }

    TempProfileHost profile_;
};

TEST_F(ConfigurationTest, FreshDirectoryReadsEmptyValues)
{
    // A record that was never written is no error: the getters return 0 and an empty string.
    EXPECT_EQ("", flags());
    char name[1024] = "junk";
    char error[512] = "";
    EXPECT_EQ(0, Configuration::getTraceFileName(nullptr, "MERVAK", host(), name, sizeof(name), error, 512));
    EXPECT_STREQ("", name);
}

TEST_F(ConfigurationTest, WrittenFlagsReadBackAndALaterWriteReplacesThem)
{
    char error[512] = "";
    ASSERT_EQ(0, Configuration::setTraceFlags(nullptr, "MERVAK", host(), "c:a", error, 512)) << error;
    EXPECT_EQ("c:a", flags());
    // The second value is shorter than the first, so anything left of "c:a" would show in the
    // read.
    ASSERT_EQ(0, Configuration::setTraceFlags(nullptr, "MERVAK", host(), "d", error, 512)) << error;
    EXPECT_EQ("d", flags());
    // An empty or missing section is MERVAK; another section is its own key.
    EXPECT_EQ("d", flags(""));
    EXPECT_EQ("d", flags(nullptr));
    EXPECT_EQ("", flags("ABC"));
    ASSERT_EQ(0, Configuration::setTraceFlags(nullptr, "ABC", host(), "T", error, 512)) << error;
    EXPECT_EQ("T", flags("ABC"));
    // Writing the "ABC" record has left the MERVAK one alone.
    EXPECT_EQ("d", flags());
}

TEST_F(ConfigurationTest, ReadIsCutToTheBuffer)
{
    char error[512] = "";
    ASSERT_EQ(0, Configuration::setTraceFlags(nullptr, "MERVAK", host(), "c:a:d:D", error, 512));
    char small[4];
    // Four bytes hold "c:a" and the terminator. The cut still returns 0, so a caller cannot tell
    // from the result that flags are missing.
    ASSERT_EQ(0, Configuration::getTraceFlags(nullptr, "MERVAK", host(), small, sizeof(small), error, 512));
    EXPECT_STREQ("c:a", small);
}

TEST_F(ConfigurationTest, ValuesAreStoredAsUtf8)
{
    char error[512] = "";
    // The single byte e9 is taken as the character U+00E9 and stored as c3 a9. The getter does not
    // convert back, so a name with high bytes reads back longer than it was written.
    ASSERT_EQ(0, Configuration::setTraceFileName(nullptr, "MERVAK", host(), "/tmp/caf\xe9.prt", error, 512));
    char name[1024];
    ASSERT_EQ(0, Configuration::getTraceFileName(nullptr, "MERVAK", host(), name, sizeof(name), error, 512));
    EXPECT_STREQ("/tmp/caf\xc3\xa9.prt", name);
}

TEST_F(ConfigurationTest, FileNamesUpTo1023Bytes)
{
    char error[512] = "untouched";
    // One byte over the limit: 1023 bytes and a terminator just fill the 1024-byte buffers used
    // for reading.
    const std::string tooLong(1024, 'n');
    EXPECT_EQ(1, Configuration::setTraceFileName(nullptr, "MERVAK", host(), tooLong.c_str(), error, 512));
    EXPECT_EQ(1, Configuration::setProfileFileName(nullptr, "MERVAK", host(), nullptr, error, 512));
    // A refusal for length or for a null name shows only in the return value 1; the error buffer
    // is not written.
    EXPECT_STREQ("untouched", error);
    char name[1024];
    // The refused name was not stored in a shortened form either.
    ASSERT_EQ(0, Configuration::getTraceFileName(nullptr, "MERVAK", host(), name, sizeof(name), error, 512));
    EXPECT_STREQ("", name);
    const std::string longest(1023, 'n');
    EXPECT_EQ(0, Configuration::setTraceFileName(nullptr, "MERVAK", host(), longest.c_str(), error, 512));
    ASSERT_EQ(0, Configuration::getTraceFileName(nullptr, "MERVAK", host(), name, sizeof(name), error, 512));
    EXPECT_EQ(longest, name);
}

// The limit holds for the stored form, in which a byte of 0x80 or above takes
// two: a name that fits reads back whole into 1024 bytes, one that does not
// is refused and the record keeps its value.
TEST_F(ConfigurationTest, FileNamesOfHighBytesUpTo1023StoredBytes)
{
    // 5 bytes of "/tmp/" and 509 times 2 make exactly 1023 stored bytes; the row with one more 'x'
    // reaches 1024 and is refused.
    const std::string fitsFF = "/tmp/" + std::string(509, '\xff');
    const std::string fitsFFStored = "/tmp/" + repeat("\xc3\xbf", 509);
    // 0x80 and 0xff are the ends of the two-byte range, and 0x7f is the last byte that stays
    // single: 5 + 1018 fits, 5 + 1019 does not. The last row has 1023 bytes as passed but 2046 as
    // stored, so it is refused.
    const struct {
        std::string name;
        int rc;
        std::string stored;  // empty: refused
    } rows[] = {
        {fitsFF, 0, fitsFFStored},
        {"/tmp/x" + std::string(509, '\xff'), 1, ""},
        {"/tmp/" + std::string(509, '\x80'), 0, "/tmp/" + repeat("\xc2\x80", 509)},
        {"/tmp/" + std::string(510, '\x80'), 1, ""},
        {"/tmp/" + std::string(1018, '\x7f'), 0, "/tmp/" + std::string(1018, '\x7f')},
        {"/tmp/" + std::string(1019, '\x7f'), 1, ""},
        {std::string(1023, '\xe9'), 1, ""},
    };
    // A call through a function pointer cannot use default arguments, so the setter's last
    // parameter is spelled out and passed as nullptr below.
    typedef int (*Setter)(const char*, const char*, const char*, const char*, char*, int, kub::string*);
    typedef int (*Getter)(const char*, const char*, const char*, char*, int, char*, int);
    // Both records are read through the full-name getters, because getProfileFileName returns a
    // fixed text and not the record. The accepted names start with "/", so they come back
    // unchanged.
    const struct {
        const char* what;
        Setter set;
        Getter get;
    } records[] = {
        {"trace", &Configuration::setTraceFileName, &Configuration::getFullTraceFileName},
        {"profile", &Configuration::setProfileFileName, &Configuration::getFullProfileFileName},
    };
    for (const auto& record : records) {
        char error[512] = "";
        ASSERT_EQ(0, record.set(nullptr, "MERVAK", host(), "/tmp/before", error, 512, nullptr)) << error;
        // Holds what the record should contain now. A refused row leaves it as it is, so the read
        // after that row checks that the earlier value survived.
        std::string last = "/tmp/before";
        for (const auto& r : rows) {
            // Set again for each row, so that a refusal which wrote to the buffer would be
            // noticed.
            std::strcpy(error, "untouched");
            EXPECT_EQ(r.rc, record.set(nullptr, "MERVAK", host(), r.name.c_str(), error, 512, nullptr))
                << record.what << " " << r.name.size();
            if (r.rc == 0)
                last = r.stored;
            else
                EXPECT_STREQ("untouched", error) << record.what << " " << r.name.size();
            char name[1024];
            ASSERT_EQ(0, record.get(nullptr, "MERVAK", host(), name, sizeof(name), error, 512)) << error;
            EXPECT_EQ(last, name) << record.what << " " << r.name.size();
        }
    }
}

TEST_F(ConfigurationTest, AnotherUserFailsWithTheProfilePathText)
{
    char buffer[1024] = "kept";
    char error[512] = "";
    EXPECT_EQ(1, Configuration::getTraceFlags("someoneelse", "MERVAK", host(), buffer, sizeof(buffer), error, 512));
    EXPECT_STREQ("profile path error: Impersonation not supported, use sudo on this platform", error);
    // Emptied so that the text compared next must come from the setter and not from the getter
    // before it.
    error[0] = '\0';
    EXPECT_EQ(1, Configuration::setTraceFlags("someoneelse", "MERVAK", host(), "c", error, 512));
    EXPECT_STREQ("profile path error: Impersonation not supported, use sudo on this platform", error);
    // The text is cut to the caller's buffer.
    char shortError[8];
    // Eight bytes hold the seven letters of "profile" and the terminator.
    EXPECT_EQ(1, Configuration::setTraceFlags("someoneelse", "MERVAK", host(), "c", shortError, sizeof(shortError)));
    EXPECT_STREQ("profile", shortError);
    // The refused writes did not end up in the current user's own record.
    EXPECT_EQ("", flags());
}

TEST_F(ConfigurationTest, SharedMemoryNameDefaultsAfterTheSection)
{
    char name[1024];
    char error[512] = "";
    ASSERT_EQ(0, Configuration::getSharedMemoryName(nullptr, "ABC", host(), name, sizeof(name), error, 512));
    EXPECT_STREQ("", name);  // a readable store gives no fallback
    // The plain getter reports the unset name as an empty string with 0; the full variant treats
    // the same empty value as a failure.
    EXPECT_EQ(1, Configuration::getFullSharedMemoryName(nullptr, "ABC", host(), name, sizeof(name), error, 512));
}

TEST_F(ConfigurationTest, FullPathRule)
{
    char cwd[512];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
    // Ends in exactly one slash: "/work" becomes "/work/", while "/" stays as it is.
    const std::string base = std::string(cwd) + (std::string(cwd) == "/" ? "" : "/");
    // Absolute names pass unchanged, and "./" or ".\" is replaced by the working directory. A bare
    // name and "../" are refused, not resolved.
    struct Row {
        const char* name;
        int rc;
        std::string full;
    } rows[] = {
        {"/tmp/t.prt", 0, "/tmp/t.prt"},
        {"./t.prt", 0, base + "t.prt"},
        {".\\t.prt", 0, base + "t.prt"},
        {"t.prt", 1, ""},
        {"../t.prt", 1, ""},
        {"", 1, ""},
    };
    for (const Row& r : rows) {
        char out[1024] = "";
        EXPECT_EQ(r.rc, Configuration::getFullFileName(nullptr, "MERVAK", host(), r.name, out, sizeof(out), nullptr, 0))
            << r.name;
        if (r.rc == 0) {
            EXPECT_EQ(r.full, out) << r.name;
        }
    }
    // A "./" name asks for its own length, the working directory's and one
    // more, whatever the working directory is ("/" too).
    const int room = int(std::strlen("./t") + std::strlen(cwd) + 1);
    // With "/work" as working directory room is 3 + 5 + 1 = 9. The result "/work/t" would fit in 8
    // bytes with its terminator, yet 8 is refused, because the length asked for still counts the
    // dot.
    std::string out(size_t(room), 'x');
    EXPECT_EQ(1, Configuration::getFullFileName(nullptr, "MERVAK", host(), "./t", &out[0], room - 1, nullptr, 0));
    EXPECT_EQ(0, Configuration::getFullFileName(nullptr, "MERVAK", host(), "./t", &out[0], room, nullptr, 0));
    // Compared through c_str() because the string keeps its full size, with filler possibly left
    // behind the terminator.
    EXPECT_EQ(base + "t", out.c_str());
    char tight[8];
    // A full name that does not fit is refused, not cut as the flags are.
    EXPECT_EQ(1, Configuration::getFullFileName(nullptr, "MERVAK", host(), "/tmp/too-long", tight, sizeof(tight),
                                                 nullptr, 0));

    char error[512] = "";
    // The name is stored with its "./" and resolved when the full name is read; "%p" passes
    // through unexpanded.
    ASSERT_EQ(0, Configuration::setProfileFileName(nullptr, "MERVAK", host(), "./prof-%p.prt", error, 512));
    char full[1024];
    ASSERT_EQ(0, Configuration::getFullProfileFileName(nullptr, "MERVAK", host(), full, sizeof(full), error, 512));
    EXPECT_EQ(base + "prof-%p.prt", full);
}

// Needs no profile directory: the getter gives the same text even with null for user, section and
// host.
TEST(ConfigurationFixedName, ProfileFileNameIsAFixedText)
{
    char name[64];
    EXPECT_EQ(0, Configuration::getProfileFileName(nullptr, nullptr, nullptr, name, sizeof(name), nullptr, 0));
    EXPECT_STREQ("c:\\temp\\mervakprofile.log", name);
    // Five bytes take the four characters c, colon, backslash and t plus the terminator; the cut
    // again returns 0.
    char cut[5];
    EXPECT_EQ(0, Configuration::getProfileFileName(nullptr, nullptr, nullptr, cut, sizeof(cut), nullptr, 0));
    EXPECT_STREQ("c:\\t", cut);
}

}  // namespace
