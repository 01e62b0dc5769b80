// Where the store's files are: explicit values, the environment and its
// switch, and the names formed from them.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "support/fork_child.h"
#include "store_testutil.h"

namespace {

using storetest::takeErrorText;

// The values are set in the test process itself and stay set for the tests after it. The system
// name goes into each of the five names. The data path carries DAT, DA_ and LCK, the key path KEY
// and KE_, and the store puts in the slash between path and name.
TEST(NuvodolsConfiguration, ExplicitValuesNameTheFiveFiles)
{
    TOVI_NUvoDOLsSetConfiguration("KVX", "/h/.kvx/n", "/k/dir");
    nuvodolsConfiguration* c = nullptr;
    ASSERT_EQ(nuvodols_getConfiguration(&c), NUVO_DOLS_RC_OK);
    struct Row {
        const QOR_UC* actual;
        const char* expected;
    } rows[] = {
        {c->pDataFile, "/h/.kvx/n/DOLS_KVX.DAT"},       {c->pDataFileBackup, "/h/.kvx/n/DOLS_KVX.DA_"},
        {c->pLockFile, "/h/.kvx/n/DOLS_KVX.LCK"},       {c->pKeyFile, "/k/dir/DOLS_KVX.KEY"},
        {c->pKeyFileBackup, "/k/dir/DOLS_KVX.KE_"},
    };
    for (const Row& r : rows)
        EXPECT_STREQ(r.actual, r.expected);
    nuvodols_releaseConfiguration(c, 0);
    // A null configuration must be accepted by the release.
    nuvodols_releaseConfiguration(nullptr, 1);
    // The result is dropped: the call clears what was collected here, so that exact comparisons in
    // later tests start empty.
    takeErrorText();
}

TEST(NuvodolsConfiguration, IncompleteExplicitValuesAreRefused)
{
    // The system name is present in each row, so one missing path is enough for the refusal. Empty
    // and null count alike.
    struct Row {
        const char *sid, *data, *key;
    } rows[] = {{"KVX", "", "/k"}, {"KVX", "/d", ""}, {"KVX", nullptr, "/k"}};
    for (const Row& r : rows) {
        TOVI_NUvoDOLsSetConfiguration(r.sid, r.data, r.key);
        nuvodolsConfiguration* c = nullptr;
        EXPECT_EQ(nuvodols_getConfiguration(&c), NUVO_DOLS_RC_ENVIRONMENT);
        EXPECT_EQ(takeErrorText(),
                  "Not all configuration data (systemname, datapath, keypath) could be determined from profile or "
                  "environment");
    }
}

// Explicit values and the switch last for the process: each case runs in a child.
struct EnvCase {
    const char* name;
    const char *sid, *data, *key;  // null: unset
    bool disable;
    nuvo_dols_rc rc;
    const char* dataFile;          // expected data file name when rc is 0
};

const char kNeedsAllThree[] =
    "QOR-Profile is not used; in this case, all three environment parameters QORSYSTEMNAME, NUVO_DOLS_DATAPATH and "
    "NUVO_DOLS_KEYPATH must exist and have non-initial values";

TEST(NuvodolsConfiguration, EnvironmentGivesTheFilesWhenNothingIsSetExplicitly)
{
    const EnvCase cases[] = {
        {"all three", "ABC", "/d", "/k", false, NUVO_DOLS_RC_OK, "/d/DOLS_ABC.DAT"},
        {"none", nullptr, nullptr, nullptr, false, NUVO_DOLS_RC_ENVIRONMENT, nullptr},
        {"empty key path", "ABC", "/d", "", false, NUVO_DOLS_RC_ENVIRONMENT, nullptr},
        {"switched off", "ABC", "/d", "/k", true, NUVO_DOLS_RC_ENVIRONMENT, nullptr},
    };
    for (const EnvCase& e : cases) {
        ChildRun run = RunInChild([&e]() {
            // Three nulls clear explicit values the child inherits from earlier tests; left in
            // place, they would win over the environment.
            TOVI_NUvoDOLsSetConfiguration(nullptr, nullptr, nullptr);
            const char* names[] = {"QORSYSTEMNAME", "NUVO_DOLS_DATAPATH", "NUVO_DOLS_KEYPATH"};
            const char* values[] = {e.sid, e.data, e.key};
            for (int i = 0; i < 3; ++i) {
                // An inherited variable has to be removed, not emptied: null and the empty string
                // are separate cases in the table.
                if (values[i])
                    setenv(names[i], values[i], 1);
                else
                    unsetenv(names[i]);
            }
            // The values equal those of the first row, so the switch alone causes the refusal.
            if (e.disable)
                nuvodols_disableEnvironmentEvaluation();
            nuvodolsConfiguration* c = nullptr;
            const nuvo_dols_rc rc = nuvodols_getConfiguration(&c);
            // Stays 1 for a refusal, where there is no configuration to read and e.dataFile is
            // null.
            long nameOk = 1;
            if (rc == NUVO_DOLS_RC_OK) {
                nameOk = std::string(c->pDataFile) == e.dataFile;
                nuvodols_releaseConfiguration(c, 0);
            }
            const long textOk = rc == NUVO_DOLS_RC_OK ? takeErrorText().empty() : takeErrorText() == kNeedsAllThree;
            // A failed expectation inside the child would not be counted by the parent, so the
            // verdicts go back as numbers.
            return std::vector<long>{rc, nameOk, textOk};
        });
        ASSERT_TRUE(run.completed) << e.name << ": " << run.how;
        EXPECT_EQ(run.values, (std::vector<long>{e.rc, 1, 1})) << e.name;
    }
}

TEST(NuvodolsConfiguration, ExplicitValuesWinOverTheEnvironment)
{
    ChildRun run = RunInChild([]() {
        setenv("QORSYSTEMNAME", "ENV", 1);
        setenv("NUVO_DOLS_DATAPATH", "/env", 1);
        setenv("NUVO_DOLS_KEYPATH", "/env", 1);
        TOVI_NUvoDOLsSetConfiguration("KVX", "/x", "/y");
        nuvodolsConfiguration* c = nullptr;
        const nuvo_dols_rc rc = nuvodols_getConfiguration(&c);
        // The rc is tested first, so that c is not read after a failure. A system name or key path
        // taken from the environment would show up as DOLS_ENV or /env in this name.
        const long ok = rc == NUVO_DOLS_RC_OK && std::string(c->pKeyFile) == "/y/DOLS_KVX.KEY";
        nuvodols_releaseConfiguration(c, 0);
        return std::vector<long>{ok};
    });
    ASSERT_TRUE(run.completed) << run.how;
    EXPECT_EQ(run.values, std::vector<long>{1});
}

}  // namespace
